// CustomCharacter: the component on the designed-doll template "CustomCharacter" (bundle
// "custom_character_components"). It applies a blueprint: five tints on the doll's white layers and
// two exchangeable parts (hair, outfit), each an object template from a content bundle placed under
// its anchor.
//
// Parts from a bundle that is not open yet arrive in a later frame: LoadComponent starts the load and
// answers true, and the part is spawned when the bundle has loaded. Only the latest request of each
// part type is spawned (a hair picked while an earlier one is still loading wins), and
// onComponentLoaded tells whether the part actually arrived. A part that is not in its bundle leaves
// the anchor as it was. Main thread only.
//
// Template fields ("CustomCharacter"): "skin": ["@path", ...]; "eyes", "eyeBrows", "lips", "makeup":
// "@path" of an object with a SpriteRenderer; "hairAnchor", "clothingAnchor": "@path" of an object.
// Paths are taken from the template's root; the leading "@" may be left out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collection/custom_character_blueprint.h"
#include "engine/events.h"
#include "engine/object.h"

namespace engine {
class SpriteRenderer;
}

// Authoring component: the colours the boutique offers for one colour type (the app reads the
// inventory instead).
class CustomCharacterColorContainer : public engine::Component {
 public:
  enum class ComponentType : int { Skin = 0, Eyes = 1, EyeBrows = 2, Lips = 3, Makeup = 4 };
  ComponentType componentType = ComponentType::Skin;
  std::vector<engine::Color> possibleColors;
};

// Authoring component: one part the boutique offers (the app reads the inventory instead).
class CustomCharacterComponentContainer : public engine::Component {
 public:
  enum class ComponentType : int { Hair = 0, Clothing = 1 };
  ComponentType componentType = ComponentType::Hair;
  CustomCharacterComponent componentData;
};

class CustomCharacter : public engine::Component {
 public:
  using ColorType = CustomCharacterColorContainer::ComponentType;
  using PartType = CustomCharacterComponentContainer::ComponentType;

  static constexpr int maxSlots = CustomCharacterSlots::slotCount;
  static constexpr const char* templateName = "CustomCharacter";
  static constexpr const char* componentsBundleName = "custom_character_components";

  std::vector<engine::Ref<engine::SpriteRenderer>> skin;
  engine::Ref<engine::SpriteRenderer> eyes, eyeBrows, lips, makeup;
  engine::Ref<engine::GameObject> hairAnchor, clothingAnchor;

  // A part request ended: true when the part is on the doll, false when it could not be spawned.
  engine::Event<PartType, bool> onComponentLoaded;

  // Tints every layer and loads both parts; nothing without a blueprint.
  void LoadBlueprint(const CustomCharacterBlueprint* aBlueprint);
  void LoadBlueprint(const CustomCharacterBlueprint& aBlueprint) { LoadBlueprint(&aBlueprint); }
  // Tints the renderer(s) of one colour type (every skin renderer for Skin); other values do nothing.
  void SetColor(engine::Color aColor, ColorType aComponentType);
  void SetColor(engine::Color aColor, int aComponentType) { SetColor(aColor, static_cast<ColorType>(aComponentType)); }
  // False when either name is empty, not a plain name or not a known bundle. With the bundle open,
  // spawns at once and answers SpawnComponent's result; otherwise starts the bundle's load (safety
  // check on) and answers true.
  bool LoadComponent(const std::string& aComponentId, const std::string& aAssetBundle, PartType aComponentType);
  // Replaces the anchor's children with an instance of the part template (local position zero, scale
  // one); false, anchor untouched, when the template is not in the open bundle.
  bool SpawnComponent(const std::string& aComponentId, const std::string& aAssetBundle, PartType aComponentType);

  // Makes a doll from a blueprint: opens "custom_character_components" when needed, makes an instance
  // of the template "CustomCharacter" and dresses it. aOnMade gets the doll (its parts may still be
  // loading: see PendingComponentLoads and onComponentLoaded), or none when it cannot be made.
  static void MakeDoll(const CustomCharacterBlueprint& aBlueprint, std::function<void(CustomCharacter*)> aOnMade,
                       bool aSafetyCheck = true);

  // How many part loads are still waiting for their bundle.
  int PendingComponentLoads() const { return pendingLoads; }

  void Awake() override;

 private:
  friend void RegisterCollectionComponents();
  engine::GameObject* AnchorOf(PartType aType) const;
  // Object paths read from a template, resolved when the doll wakes.
  struct Paths {
    std::vector<std::string> skin;
    std::string eyes, eyeBrows, lips, makeup, hairAnchor, clothingAnchor;
  };
  std::unique_ptr<Paths> paths;
  uint64_t latestRequest[2] = {0, 0};
  int pendingLoads = 0;
};
