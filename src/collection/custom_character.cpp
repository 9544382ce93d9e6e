/*
 * Dresses a doll: it tints the face and skin renderers and hangs hair and clothing templates under
 * two anchors. Awake must come first, since it turns the template's paths into the references that
 * everything else uses. LoadBlueprint then sets the colours at once and asks LoadComponent for
 * each part, which spawns it now or after its bundle has loaded. SpawnComponent does the swap and
 * reports it through onComponentLoaded. MakeDoll runs the whole chain from the doll's own
 * template.
 */
#include "collection/custom_character.h"

#include "content/asset_bundle_manager.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"

namespace {

const char* PartName(CustomCharacter::PartType aType) {
  return aType == CustomCharacter::PartType::Clothing ? "Clothing" : "Hair";
}

// The slot of the part type in latestRequest, so that hair and clothing requests are numbered
// apart and do not cancel each other.
int PartIndex(CustomCharacter::PartType aType) { return aType == CustomCharacter::PartType::Clothing ? 1 : 0; }

// "@Face/Eyes" and "Face/Eyes" find the same object, while "@", "." and an empty path mean the
// root itself. Callers for which an empty path means "not set" must test for that before calling.
engine::GameObject* FindPath(engine::GameObject& aRoot, std::string aPath) {
  if (!aPath.empty() && aPath[0] == '@') aPath.erase(0, 1);
  if (aPath.empty() || aPath == ".") return &aRoot;
  engine::Transform* found = aRoot.transform.Find(aPath);
  return found ? &found->gameObject() : nullptr;
}

engine::SpriteRenderer* FindRenderer(engine::GameObject& aRoot, const std::string& aPath) {
  // An empty path is a part the doll simply does not have, so it gives null without a warning. A
  // path that leads nowhere is warned about.
  if (aPath.empty()) return nullptr;
  engine::GameObject* o = FindPath(aRoot, aPath);
  auto* renderer = o ? o->GetComponent<engine::SpriteRenderer>() : nullptr;
  if (!renderer) engine::Log::Warning("CustomCharacter: \"" + aPath + "\" names no sprite renderer on " + aRoot.name + ".");
  return renderer;
}

}  // namespace

void CustomCharacter::Awake() {
  // The paths are freed at the end of Awake, so a second call, or a doll made without paths,
  // leaves the references as they are.
  if (!paths) return;
  engine::GameObject& root = gameObject();
  skin.clear();
  for (const std::string& p : paths->skin)
    if (auto* r = FindRenderer(root, p)) skin.emplace_back(r);
  eyes.Reset(FindRenderer(root, paths->eyes));
  eyeBrows.Reset(FindRenderer(root, paths->eyeBrows));
  lips.Reset(FindRenderer(root, paths->lips));
  makeup.Reset(FindRenderer(root, paths->makeup));
  auto anchor = [&](const std::string& aPath, engine::Ref<engine::GameObject>& aOut) {
    engine::GameObject* o = aPath.empty() ? nullptr : FindPath(root, aPath);
    if (!o) engine::Log::Warning("CustomCharacter: the anchor \"" + aPath + "\" is missing on " + root.name + ".");
    aOut.Reset(o);
  };
  anchor(paths->hairAnchor, hairAnchor);
  anchor(paths->clothingAnchor, clothingAnchor);
  paths.reset();
}

void CustomCharacter::LoadBlueprint(const CustomCharacterBlueprint* aBlueprint) {
  if (!aBlueprint) return;
  SetColor(aBlueprint->skinColor, ColorType::Skin);
  SetColor(aBlueprint->eyeColor, ColorType::Eyes);
  SetColor(aBlueprint->eyeBrowColor, ColorType::EyeBrows);
  SetColor(aBlueprint->lipColor, ColorType::Lips);
  SetColor(aBlueprint->makeupColor, ColorType::Makeup);
  LoadComponent(aBlueprint->hairContentId, aBlueprint->hairContentAssetBundle, PartType::Hair);
  LoadComponent(aBlueprint->clothingContentId, aBlueprint->clothingContentAssetBundle, PartType::Clothing);
}

void CustomCharacter::SetColor(engine::Color aColor, ColorType aComponentType) {
  auto tint = [&](const engine::Ref<engine::SpriteRenderer>& aRenderer) {
    // A renderer the doll lacks is skipped, so a template without makeup, for example, still takes
    // a full blueprint.
    if (auto* r = aRenderer.get()) r->color = aColor;
  };
  switch (aComponentType) {
    case ColorType::Skin:
      for (auto& r : skin) tint(r);
      break;
    case ColorType::Eyes: tint(eyes); break;
    case ColorType::EyeBrows: tint(eyeBrows); break;
    case ColorType::Lips: tint(lips); break;
    case ColorType::Makeup: tint(makeup); break;
    default: break;
  }
}

engine::GameObject* CustomCharacter::AnchorOf(PartType aType) const {
  return aType == PartType::Clothing ? clothingAnchor.get() : hairAnchor.get();
}

bool CustomCharacter::LoadComponent(const std::string& aComponentId, const std::string& aAssetBundle, PartType aComponentType) {
  // An empty id or bundle leaves the part now on the doll in place; it does not take it off. These
  // early refusals return false without firing onComponentLoaded.
  if (aComponentId.empty() || aAssetBundle.empty()) return false;
  if (aComponentType != PartType::Hair && aComponentType != PartType::Clothing) return false;
  auto* manager = AssetBundleManager::Instance();
  if (!manager) {
    engine::Log::Warning("CustomCharacter.LoadComponent: AssetBundleManager does not exist.");
    return false;
  }
  // Blueprints also come out of recordings; a name the bundle store does not know would otherwise be
  // reported as a part that is on its way but never arrives.
  if (!AssetBundleManager::IsSafeBundleName(aAssetBundle) || !AssetBundleManager::IsSafeAssetName(aComponentId) ||
      !manager->trackingData.count(aAssetBundle)) {
    engine::Log::Warning("CustomCharacter.LoadComponent: " + std::string(PartName(aComponentType)) + " part \"" + aComponentId +
                         "\" from \"" + aAssetBundle + "\" is not known content.");
    return false;
  }
  const int index = PartIndex(aComponentType);
  // Counted up even when the bundle is already open, so that an older load still under way is
  // outdated too. Say hair A waits as request 1 and hair B, from an open bundle, becomes request 2
  // and shows at once: when A's bundle arrives, 1 is not 2 and A is dropped.
  const uint64_t request = ++latestRequest[index];
  if (manager->IsBundleLoaded(aAssetBundle)) return SpawnComponent(aComponentId, aAssetBundle, aComponentType);

  ++pendingLoads;
  // The doll may be destroyed before the bundle arrives. The callback goes through this reference
  // and stops when it is empty, where a plain "this" would dangle.
  engine::Ref<CustomCharacter> self(this);
  manager->LoadAssetBundle(
      aAssetBundle,
      [self, aComponentId, aAssetBundle, aComponentType, index, request](bool aLoaded) {
        CustomCharacter* doll = self.get();
        if (!doll) return;
        // Counted down before the checks below, so outdated and failed loads leave pendingLoads
        // right as well.
        --doll->pendingLoads;
        // A later choice of the same part type has been made meanwhile: it is the one to show.
        if (doll->latestRequest[index] != request) return;
        if (!aLoaded) {
          engine::Log::Warning("CustomCharacter.LoadComponent: bundle " + aAssetBundle + " could not be loaded for " + aComponentId + ".");
          doll->onComponentLoaded.Invoke(aComponentType, false);
          return;
        }
        doll->SpawnComponent(aComponentId, aAssetBundle, aComponentType);
      },
      true);
  // True here means only that the load has been asked for. Whether the part appears is told later
  // by onComponentLoaded, which stays silent for a request overtaken by a newer one.
  return true;
}

bool CustomCharacter::SpawnComponent(const std::string& aComponentId, const std::string& aAssetBundle, PartType aComponentType) {
  auto* manager = AssetBundleManager::Instance();
  auto fail = [&] {
    onComponentLoaded.Invoke(aComponentType, false);
    return false;
  };
  if (!manager) return fail();
  engine::GameObject* anchor = AnchorOf(aComponentType);
  if (!anchor) {
    engine::Log::Warning(std::string("CustomCharacter.SpawnComponent: the doll has no ") + PartName(aComponentType) + " anchor.");
    return fail();
  }
  auto part = manager->LoadAsset<engine::ObjectTemplate>(aAssetBundle, aComponentId);
  // Everything that can fail is done before the old part is touched, so a failure leaves the doll
  // dressed as it was.
  if (!part) return fail();
  engine::GameObject* instance = engine::Instantiate(part);
  if (!instance) return fail();
  // Children go at the end of the frame; hidden now, so the old part never shows beside the new one.
  std::vector<engine::Transform*> old = anchor->transform.children();
  // This walks a copy of the child list taken before the new part is attached, so the new part is
  // never among those destroyed.
  for (engine::Transform* child : old) {
    child->gameObject().SetActive(false);
    engine::Destroy(&child->gameObject());
  }
  instance->transform.SetParent(&anchor->transform, false);
  // The part sits exactly on the anchor at its natural size. Position and scale set on the part
  // template's root are dropped; its rotation is not touched here.
  instance->transform.localPosition = {};
  instance->transform.localScale = {1, 1, 1};
  // Fired last, so listeners find the new part already in place.
  onComponentLoaded.Invoke(aComponentType, true);
  return true;
}

void CustomCharacter::MakeDoll(const CustomCharacterBlueprint& aBlueprint, std::function<void(CustomCharacter*)> aOnMade, bool aSafetyCheck) {
  // The blueprint and the callback are captured by copy, because the load may finish long after
  // MakeDoll has returned.
  auto make = [aBlueprint, aOnMade](bool aLoaded) {
    auto* manager = AssetBundleManager::Instance();
    auto doll = aLoaded && manager ? manager->LoadAsset<engine::ObjectTemplate>(componentsBundleName, templateName) : nullptr;
    engine::GameObject* instance = doll ? engine::Instantiate(doll) : nullptr;
    auto* look = instance ? instance->GetComponent<CustomCharacter>() : nullptr;
    if (!look) {
      engine::Log::Warning("CustomCharacter.MakeDoll: the designed doll could not be made.");
      // A template without a CustomCharacter is of no use to the caller, who gets null and could
      // not remove the object, so it is destroyed here.
      if (instance) engine::Destroy(instance);
    } else {
      look->LoadBlueprint(aBlueprint);
    }
    // The doll handed over has its colours, but hair and clothing from bundles not yet open may
    // still be on their way; pendingLoads is above zero until they have been answered.
    if (aOnMade) aOnMade(look);
  };
  auto* manager = AssetBundleManager::Instance();
  if (!manager) {
    engine::Log::Warning("CustomCharacter.MakeDoll: AssetBundleManager does not exist.");
    if (aOnMade) aOnMade(nullptr);
    return;
  }
  // With the bundle open the doll is made and aOnMade runs before MakeDoll returns. Otherwise it
  // runs from the load's callback, and the bundle is left open afterwards.
  if (manager->trackingData.count(componentsBundleName) && manager->IsBundleLoaded(componentsBundleName)) {
    make(true);
    return;
  }
  manager->LoadAssetBundle(componentsBundleName, make, aSafetyCheck);
}
