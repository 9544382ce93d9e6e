// Content objects from data: object templates, the component registry, asset lookup by name,
// Instantiate, and the built-in resources.
//
// An ObjectTemplate is a parsed JSON tree of objects with components and their fields (the shape is
// below). Instantiate builds a live copy inside a ConstructionScope, so every component has all its
// fields before any Awake runs. Component "type" strings are looked up in ComponentRegistry, where each
// component type (engine and app) registers a reader; an unknown type logs a warning and is skipped.
// Asset names inside a template (sprites, controllers, clips, templates, audio clips) are resolved by
// the AssetResolver the template was loaded with: a bundle's table (then its dependencies) or the
// built-in Resources. Everything here is main-thread only, except that ObjectTemplate::FromJson and
// AssetTable lookups touch no engine state.
//
// Template JSON:
//   { "name": "Rosa", "active": true, "tag": "",
//     "position": [x, y, z], "euler": [x, y, z], "scale": [x, y, z],        // local; all optional
//     "components": [ { "type": "SpriteRenderer", ...fields... }, ... ],
//     "children": [ { ...same shape... } ] }
// Object references inside a template are strings "@path": the path of an object from the template's
// root ("@" the root itself, "@Body/Arm" a descendant), resolved after the whole tree is built
// (ComponentFields::ObjectReference).
//
// Fields of the engine's components (every field optional; defaults are the component's own):
//   "SpriteRenderer"   "sprite": sprite name; "color": [r, g, b, a] (0..1); "flipX", "flipY": bool;
//                      "sortingLayer": layer name; "order": int; "enabled": bool.
//   "Camera"           "orthographic": bool; "orthographicSize", "fieldOfView", "near", "far", "depth":
//                      number; "clearFlags": "SolidColor" | "Nothing"; "backgroundColor": colour;
//                      "targetTexture": [width, height] (a new render texture of that size).
//   "Animator"         "controller": a controller name, or an inline controller object (the JSON form in
//                      engine/anim/animation_clip.h); or inline "parameters" and "layers" (or one layer's
//                      "states" with "defaultState") directly in the component; "speed": number;
//                      "enabled": bool.
//   "ParticleSystem"   "duration", "startDelay", "gravityModifier", "simulationSpeed",
//                      "rotationOverLifetime": number; "loop", "playOnAwake": bool; "maxParticles",
//                      "randomSeed": int; "startLifetime", "startSpeed", "startSize", "startRotation":
//                      number or [min, max]; "startColor": colour; "simulationSpace": "Local" | "World";
//                      "emission": { "enabled": bool, "rateOverTime": number, "bursts": [[time, count]] };
//                      "shape": { "shape": "Point" | "Circle" | "Cone" | "Box", "radius", "angle": number,
//                      "boxSize": [w, h] }; "sizeOverLifetime": [[t, multiplier], ...];
//                      "colorOverLifetime": gradient, or a list of colours spread evenly over the
//                      lifetime; "renderer": { "sprite", "sortingLayer", "order" } (these three may also
//                      stand at the top of the component; a ParticleSystemRenderer is added either way).
//                      Also read: "looping" for "loop", "emissionRate" for emission.rateOverTime,
//                      shape "type" for shape "shape".
//   "TrailRenderer"    "time", "startWidth", "endWidth", "minVertexDistance": number; "emitting": bool;
//                      "colorGradient": gradient; "sortingLayer", "order".
//   "PolygonCollider2D" "points": [[x, y], ...] (one path) or "paths": [[[x, y], ...], ...];
//                      "offset": [x, y]; "enabled": bool.
//   "BoxCollider2D"    "size": [w, h]; "offset": [x, y]; "enabled": bool.
//   "CircleCollider2D" "radius": number; "offset": [x, y]; "enabled": bool.
//   "AudioSource"      registered by the audio module (engine/audio/audio_source.h documents its fields).
// A gradient is { "colors": [[t, r, g, b], ...], "alphas": [[t, a], ...] }. A colour is [r, g, b] or
// [r, g, b, a], or an HTML string "#RRGGBB" / "#RRGGBBAA".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {

class ObjectTemplate;
class InstantiateContext;
class Sprite;

// Plain text content ("SeriesList", translations).
struct TextAsset {
  std::string name;
  std::string text;
};

// Finds assets by type and name. A bundle implements it over its contents; AssetTable is the plain map.
class AssetResolver {
 public:
  virtual ~AssetResolver() = default;
  // None when there is no asset of that type and name.
  virtual std::shared_ptr<void> FindAsset(std::type_index aType, const std::string& aName) const = 0;

  template <typename T>
  std::shared_ptr<T> Find(const std::string& aName) const {
    return std::static_pointer_cast<T>(FindAsset(std::type_index(typeid(T)), aName));
  }
};

// A map of named assets per type, with fallbacks tried in order when a name is not here (a bundle's
// dependencies). Lookups never build a file path from the name.
class AssetTable : public AssetResolver {
 public:
  template <typename T>
  void Add(const std::string& aName, std::shared_ptr<T> aAsset) {
    AddAsset(std::type_index(typeid(T)), aName, std::static_pointer_cast<void>(std::move(aAsset)));
  }
  void AddAsset(std::type_index aType, const std::string& aName, std::shared_ptr<void> aAsset);
  void AddFallback(std::shared_ptr<const AssetResolver> aFallback);
  std::shared_ptr<void> FindAsset(std::type_index aType, const std::string& aName) const override;
  // Names held here (not in fallbacks) of one type, sorted.
  template <typename T>
  std::vector<std::string> Names() const {
    return NamesOf(std::type_index(typeid(T)));
  }
  std::vector<std::string> NamesOf(std::type_index aType) const;
  void Clear();

 private:
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> assets;
  std::vector<std::shared_ptr<const AssetResolver>> fallbacks;
};

// Read access to one component's JSON fields, handed to its reader. Missing or mistyped fields give the
// default (a mistyped one with a warning naming the template and field).
class ComponentFields {
 public:
  ComponentFields(const nlohmann::ordered_json& aJson, const AssetResolver* aAssets, std::string aContext,
                  InstantiateContext* aInstantiate = nullptr);

  bool Has(const std::string& aKey) const;
  float Float(const std::string& aKey, float aDefault = 0) const;
  int Int(const std::string& aKey, int aDefault = 0) const;
  bool Bool(const std::string& aKey, bool aDefault = false) const;
  std::string String(const std::string& aKey, const std::string& aDefault = "") const;
  Vector2 Vec2(const std::string& aKey, Vector2 aDefault = {}) const;
  Vector3 Vec3(const std::string& aKey, Vector3 aDefault = {}) const;
  Color GetColor(const std::string& aKey, Color aDefault = Color::White()) const;
  std::vector<float> Floats(const std::string& aKey) const;
  std::vector<std::string> Strings(const std::string& aKey) const;
  std::vector<Vector2> Vec2s(const std::string& aKey) const;
  AnimationCurve Curve(const std::string& aKey) const;
  Gradient GetGradient(const std::string& aKey, const Gradient& aDefault = {}) const;
  // A nested object's fields (empty when missing).
  ComponentFields Object(const std::string& aKey) const;
  std::vector<ComponentFields> Objects(const std::string& aKey) const;
  // The raw JSON, for readers with nested data of their own (include json_utility.h in the .cpp).
  const nlohmann::ordered_json& json() const { return *node; }
  const nlohmann::ordered_json* Find(const std::string& aKey) const;

  // The asset named by a string field; none (with a warning) when named but missing.
  template <typename T>
  std::shared_ptr<T> Asset(const std::string& aKey) const {
    std::string assetName = String(aKey);
    if (assetName.empty()) return nullptr;
    auto found = assets ? assets->Find<T>(assetName) : nullptr;
    if (!found) MissingAsset(aKey, assetName);
    return found;
  }
  const AssetResolver* resolver() const { return assets; }

  // Calls aSet with the object a "@path" field names, once the whole template is built (none when the
  // path names nothing). Outside Instantiate (no context) aSet is never called.
  void ObjectReference(const std::string& aKey, std::function<void(GameObject*)> aSet) const;
  template <typename T>
  void ComponentReference(const std::string& aKey, std::function<void(T*)> aSet) const {
    ObjectReference(aKey, [aSet](GameObject* aObject) { aSet(aObject ? aObject->GetComponent<T>() : nullptr); });
  }

  void Warn(const std::string& aMessage) const;
  const std::string& context() const { return where; }

 private:
  void MissingAsset(const std::string& aKey, const std::string& aName) const;
  const nlohmann::ordered_json* node;
  const AssetResolver* assets;
  std::string where;
  InstantiateContext* instantiate;
};

// Reads a component's fields onto a new component of the right type on the object.
using ComponentReader = std::function<Component*(GameObject&, const ComponentFields&)>;
// A named method of a component type (animation events, designer-bound events).
using ComponentMethod = std::function<void(Component&, const MethodArgument&)>;
// An animatable float property of a component type.
struct FloatProperty {
  std::function<float(Component&)> get;
  std::function<void(Component&, float)> set;
};

class ComponentRegistry {
 public:
  // Registers (or replaces) the reader for aType: adds a T to the object and lets aRead fill it.
  template <typename T>
  static void Register(const std::string& aType, std::function<void(T&, const ComponentFields&)> aRead) {
    RegisterReader(aType, std::type_index(typeid(T)), [aRead](GameObject& aObject, const ComponentFields& aFields) -> Component* {
      T* component = aObject.AddComponent<T>();
      if (aRead) aRead(*component, aFields);
      return component;
    });
  }
  static void RegisterReader(const std::string& aType, std::type_index aCppType, ComponentReader aReader);
  static bool IsRegistered(const std::string& aType);
  // The type name a component was registered under ("" when none).
  static std::string TypeNameOf(const Component& aComponent);
  // Adds the component described by aFields' "type"; none (with a warning) for an unknown type.
  static Component* Read(GameObject& aObject, const ComponentFields& aFields);

  // A method callable by name on components of type T (and types derived from it).
  template <typename T>
  static void RegisterMethod(const std::string& aMethod, std::function<void(T&, const MethodArgument&)> aCall) {
    AddMethod(aMethod, [aCall](Component& aComponent, const MethodArgument& aArgument) -> bool {
      auto* target = dynamic_cast<T*>(&aComponent);
      if (!target) return false;
      aCall(*target, aArgument);
      return true;
    });
  }
  // Calls the method on every enabled component of the object that has one; the number called.
  static int SendMessage(GameObject& aObject, const std::string& aMethod, const MethodArgument& aArgument = {});

  // Animatable properties: aType is the type name used in clips ("SpriteRenderer"), aProperty the
  // property name ("color.a").
  template <typename T>
  static void RegisterFloatProperty(const std::string& aType, const std::string& aProperty, std::function<float(T&)> aGet,
                                    std::function<void(T&, float)> aSet) {
    AddFloatProperty(aType, aProperty,
                     {[aGet](Component& c) { auto* t = dynamic_cast<T*>(&c); return t ? aGet(*t) : 0.0f; },
                      [aSet](Component& c, float v) { if (auto* t = dynamic_cast<T*>(&c)) aSet(*t, v); }});
  }
  template <typename T>
  static void RegisterSpriteProperty(const std::string& aType, std::function<void(T&, std::shared_ptr<Sprite>)> aSet) {
    AddSpriteProperty(aType, [aSet](Component& c, std::shared_ptr<Sprite> s) {
      if (auto* t = dynamic_cast<T*>(&c)) aSet(*t, std::move(s));
    });
  }
  // The component of the object that a property of aType lives on (none when it has none).
  static Component* FindPropertyTarget(GameObject& aObject, const std::string& aType);
  static const FloatProperty* FindFloatProperty(const std::string& aType, const std::string& aProperty);
  static const std::function<void(Component&, std::shared_ptr<Sprite>)>* FindSpriteProperty(const std::string& aType);

 private:
  static void AddMethod(const std::string& aMethod, std::function<bool(Component&, const MethodArgument&)> aCall);
  static void AddFloatProperty(const std::string& aType, const std::string& aProperty, FloatProperty aProperty2);
  static void AddSpriteProperty(const std::string& aType, std::function<void(Component&, std::shared_ptr<Sprite>)> aSet);
};

class ObjectTemplate {
 public:
  // None, with an error line naming aName, when the text is not JSON or not an object.
  static std::shared_ptr<ObjectTemplate> FromJson(const std::string& aJson, const std::string& aName,
                                                  std::shared_ptr<const AssetResolver> aAssets = nullptr);
  static std::shared_ptr<ObjectTemplate> LoadFile(const std::string& aPath, std::shared_ptr<const AssetResolver> aAssets = nullptr);
  ~ObjectTemplate();

  const std::string& name() const { return templateName; }
  const nlohmann::ordered_json& json() const { return *root; }
  const std::shared_ptr<const AssetResolver>& assets() const { return resolver; }
  std::string ToJson() const;

 private:
  ObjectTemplate();
  std::string templateName;
  std::unique_ptr<nlohmann::ordered_json> root;
  std::shared_ptr<const AssetResolver> resolver;
};

// Builds a live copy of the template under aParent (keeping the template's local position, angles and
// scale). Asset names resolve through the template's resolver, else the built-in Resources. Returns
// none (with an error line) for a missing template.
GameObject* Instantiate(const ObjectTemplate* aTemplate, GameObject* aParent = nullptr);
GameObject* Instantiate(const std::shared_ptr<ObjectTemplate>& aTemplate, GameObject* aParent = nullptr);
// The same at a world position.
GameObject* Instantiate(const std::shared_ptr<ObjectTemplate>& aTemplate, Vector3 aWorldPosition, GameObject* aParent = nullptr);

// The built-in resources, found by name (never a path joined from the name). Filled at start-up from
// the shipped data folder's "Resources" (see LoadFolder) and with the engine's own entries, among
// them the template "MissingResource" (a magenta box with a collider) and its sprite.
class Resources {
 public:
  template <typename T>
  static std::shared_ptr<T> Load(const std::string& aName) {
    return std::static_pointer_cast<T>(table()->FindAsset(std::type_index(typeid(T)), aName));
  }
  static std::shared_ptr<AssetTable> table();
  // Reads a folder tree: "x.png" -> Texture and Sprite "x" (whole texture, centred pivot, 100 px per
  // unit, or as "x.sprite.json" beside it says: "pivot", "pixelsPerUnit", "rect"); "x.template.json" -> ObjectTemplate "x"; "x.controller.json" -> AnimatorController "x";
  // "x.clip.json" -> AnimationClip "x"; "x.txt", "x.xml", "x.json" -> TextAsset "x". Names keep their
  // folders ("Localization/Text/en"). Clips load before controllers, controllers before templates.
  // The number of assets read.
  static int LoadFolder(const std::string& aFolder);
  // Drops everything and adds the engine's own entries again.
  static void Reset();
};

}  // namespace engine
