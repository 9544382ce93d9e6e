// RecordKeeper: putting content on the stage and into the entity list.
//
// allResources and allEntities stay in step: a resource record is appended only together with the
// entity it describes (AddEntity does both at once). The segment index lists one resource name per
// entity, and movie assembly pairs names with entity data by position, so a record without an entity
// (an asset that failed to load, an object without a RecordKeeperEntity) would shift every later
// entity onto the wrong data. A name whose addition is still loading, or has failed, is instead kept
// in pendingResourceNames / failedResourceNames: duplicates are refused exactly as if its record
// existed (a failed asset is not tried again), but nothing without data reaches the index file.
//
// Names are checked before anything is loaded: bundle, asset and part names must be plain names
// (AssetBundleManager::IsSafeBundleName). They are joined with "/" into the index file's resource
// names, so a "/" or " (" in one would be cut or split when the movie is read back.
#include <algorithm>
#include <memory>

#include "collection/custom_character.h"
#include "content/asset_bundle_manager.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/task.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace {

constexpr const char* kResourcesBundleName = "Resources";
constexpr const char* kMissingResourceName = "MissingResource";

bool IsPlainName(const std::string& aName) { return AssetBundleManager::IsSafeBundleName(aName); }

}  // namespace

// One designed doll's own count of outstanding bundles. The shared counter alone cannot say when this
// doll's bundles are all in: with another addition outstanding it would never reach 0 in the doll's
// last completion, and the doll would never be made.
struct RecordKeeper::DollAddition {
  CustomCharacterBlueprint blueprint;
  std::string blueprintKey;
  std::string entityName;
  EntityAddedCallback onAdded;
  int remaining = 3;
  bool componentsLoaded = false;
};

bool RecordKeeper::IsResourceNameTaken(const std::string& aResourceName) const {
  if (pendingResourceNames.count(aResourceName) || failedResourceNames.count(aResourceName)) return true;
  return std::any_of(allResources.begin(), allResources.end(),
                     [&](const ResourceData& r) { return r.resourceName == aResourceName; });
}

void RecordKeeper::Register(engine::GameObject* aInstance, RecordKeeperEntity* aEntity, ResourceData aResource,
                            EntityAddedCallback aOnAdded) {
  if (IsRecording()) {
    // A bundle that arrives while a segment is being recorded: the sessions of that segment are sized
    // by the entity list, so the piece waits, hidden, and joins when the recording stops.
    aInstance->SetActive(false);
    pendingResourceNames.insert(aResource.resourceName);
    engine::Ref<engine::GameObject> instance(aInstance);
    engine::Ref<RecordKeeperEntity> entity(aEntity);
    StartTask(JoinAfterRecording(instance, entity, std::move(aResource), std::move(aOnAdded)));
    return;
  }
  RecordKeeperEntity* added = AddEntity(aEntity, std::move(aResource)) ? aEntity : nullptr;
  if (!added) engine::Destroy(aInstance);
  if (aOnAdded) aOnAdded(added);
}

engine::Task RecordKeeper::JoinAfterRecording(engine::Ref<engine::GameObject> aInstance, engine::Ref<RecordKeeperEntity> aEntity,
                                              ResourceData aResource, EntityAddedCallback aOnAdded) {
  auto recordingOver = engine::WaitWhile([this] { return IsRecording(); });
  co_await recordingOver;
  pendingResourceNames.erase(aResource.resourceName);
  engine::GameObject* instance = aInstance.get();
  RecordKeeperEntity* entity = aEntity.get();
  if (!instance || !entity) {
    if (aOnAdded) aOnAdded(nullptr);
    co_return;
  }
  instance->SetActive(true);
  Register(instance, entity, std::move(aResource), std::move(aOnAdded));
}

RecordKeeperEntity* RecordKeeper::AddEntityFromResources(const std::string& aResourceName, const std::string& aEntityName) {
  if (IsResourceNameTaken(aResourceName)) return nullptr;
  if (IsRecording()) {
    engine::Log::Warning("RecordKeeper.AddEntityFromResources: Entities cannot be added while recording.");
    return nullptr;
  }
  if (!IsPlainName(aResourceName)) {
    engine::Log::Warning("RecordKeeper.AddEntityFromResources: \"" + aResourceName + "\" is not a valid resource name.");
    return nullptr;
  }
  auto original = engine::Resources::Load<engine::ObjectTemplate>(aResourceName);
  auto chosen = original ? original : engine::Resources::Load<engine::ObjectTemplate>(kMissingResourceName);
  if (!original) engine::Log::Warning("RecordKeeper.AddEntityFromResources: there is no built-in object " + aResourceName + ".");
  engine::GameObject* instance = chosen ? engine::Instantiate(chosen) : nullptr;
  if (!instance) return nullptr;
  instance->name = aEntityName;
  auto* entity = instance->GetComponent<RecordKeeperEntity>();
  if (!entity && !original) {
    // The stand-in keeps the missing piece's place in the movie: it is recorded like any prop.
    entity = instance->AddComponent<RecordKeeperEntity>();
  }
  if (!entity) {
    engine::Log::Warning("RecordKeeper.AddEntityFromResources: " + aResourceName + " does not contain a RecordKeeperEntityComponent.");
    engine::Destroy(instance);
    return nullptr;
  }
  RecordKeeperEntity* added = nullptr;
  Register(instance, entity, {aResourceName, kResourcesBundleName, nullptr}, [&added](RecordKeeperEntity* aAdded) { added = aAdded; });
  return added;
}

bool RecordKeeper::AddEntityFromAssetBundle(const std::string& aBundleName, const std::string& aAssetName, const std::string& aEntityName,
                                            bool aSafetyCheck, EntityAddedCallback aOnAdded) {
  if (IsResourceNameTaken(aAssetName)) return false;
  auto* manager = AssetBundleManager::Instance();
  if (!manager) {
    engine::Log::Warning("RecordKeeper.AddEntityFromAssetBundle: AssetBundleManager does not exist.");
    return false;
  }
  if (!IsPlainName(aBundleName) || !IsPlainName(aAssetName)) {
    engine::Log::Warning("RecordKeeper.AddEntityFromAssetBundle: \"" + aBundleName + "/" + aAssetName + "\" is not a valid content name.");
    return false;
  }
  ++isLoadingAssetBundle;
  pendingResourceNames.insert(aAssetName);
  if (manager->trackingData.count(aBundleName) && manager->IsBundleLoaded(aBundleName)) {
    FinishAssetAddition(true, aBundleName, aAssetName, aEntityName, aOnAdded);
    return true;
  }
  engine::Ref<RecordKeeper> self(this);
  manager->LoadAssetBundle(
      aBundleName,
      [self, aBundleName, aAssetName, aEntityName, aOnAdded](bool aLoaded) {
        if (auto* recorder = self.get()) recorder->FinishAssetAddition(aLoaded, aBundleName, aAssetName, aEntityName, aOnAdded);
      },
      aSafetyCheck);
  return true;
}

void RecordKeeper::FinishAssetAddition(bool aLoaded, const std::string& aBundleName, const std::string& aAssetName,
                                       const std::string& aEntityName, const EntityAddedCallback& aOnAdded) {
  --isLoadingAssetBundle;
  pendingResourceNames.erase(aAssetName);
  auto fail = [&] {
    failedResourceNames.insert(aAssetName);
    if (aOnAdded) aOnAdded(nullptr);
  };
  if (IsResourceNameTaken(aAssetName)) {
    if (aOnAdded) aOnAdded(nullptr);
    return;
  }
  auto* manager = AssetBundleManager::Instance();
  auto asset = aLoaded && manager ? manager->LoadAsset<engine::ObjectTemplate>(aBundleName, aAssetName) : nullptr;
  if (!asset) {
    engine::Log::Warning("RecordKeeper.AddEntityFromAssetBundle: Could not load asset " + aAssetName + " from bundle " + aBundleName);
    return fail();
  }
  engine::GameObject* instance = engine::Instantiate(asset);
  if (!instance) return fail();
  instance->name = aEntityName;
  auto* entity = instance->GetComponent<RecordKeeperEntity>();
  if (!entity) {
    engine::Log::Warning("RecordKeeper.AddEntityFromAssetBundle: Loaded GameObject does not contain a RecordKeeperEntityComponent.");
    engine::Destroy(instance);
    return fail();
  }
  Register(instance, entity, {aAssetName, aBundleName, nullptr}, aOnAdded);
}

bool RecordKeeper::AddCustomCharacters(const CustomCharacterBlueprint& aBlueprint, const std::string& aBlueprintKey,
                                       const std::string& aEntityName, bool aSafetyCheck, EntityAddedCallback aOnAdded) {
  if (IsResourceNameTaken(aBlueprintKey)) return false;
  auto* manager = AssetBundleManager::Instance();
  if (!manager) {
    engine::Log::Warning("RecordKeeper.AddCustomCharacters: AssetBundleManager does not exist.");
    return false;
  }
  if (!IsPlainName(aBlueprintKey)) {
    engine::Log::Warning("RecordKeeper.AddCustomCharacters: \"" + aBlueprintKey + "\" is not a valid blueprint key.");
    return false;
  }
  for (const std::string* name : {&aBlueprint.hairContentId, &aBlueprint.hairContentAssetBundle, &aBlueprint.clothingContentId,
                                  &aBlueprint.clothingContentAssetBundle})
    if (!name->empty() && !IsPlainName(*name)) {
      engine::Log::Warning("RecordKeeper.AddCustomCharacters: the blueprint of " + aBlueprintKey + " names \"" + *name +
                           "\", which is not a valid content name.");
      return false;
    }

  auto addition = std::make_shared<DollAddition>();
  addition->blueprint = aBlueprint;
  addition->blueprintKey = aBlueprintKey;
  addition->entityName = aEntityName;
  addition->onAdded = std::move(aOnAdded);
  isLoadingAssetBundle += 3;
  pendingResourceNames.insert(aBlueprintKey);

  engine::Ref<RecordKeeper> self(this);
  auto completion = [self, addition](bool aIsComponents, bool aLoaded) {
    auto* recorder = self.get();
    if (!recorder) return;
    --recorder->isLoadingAssetBundle;
    if (aIsComponents) addition->componentsLoaded = aLoaded;
    if (--addition->remaining > 0) return;
    recorder->FinishDollAddition(*addition);
  };
  const std::string bundles[3] = {CustomCharacter::componentsBundleName, aBlueprint.hairContentAssetBundle,
                                  aBlueprint.clothingContentAssetBundle};
  for (int i = 0; i < 3; ++i) {
    const std::string& bundle = bundles[i];
    const bool isComponents = i == 0;
    if (bundle.empty() || !manager->trackingData.count(bundle)) {
      // A doll without that part (or naming a bundle this device does not have) is still made; the
      // part is left as the template has it.
      if (!bundle.empty()) engine::Log::Warning("RecordKeeper.AddCustomCharacters: " + bundle + " is an invalid bundle name.");
      completion(isComponents, false);
    } else if (manager->IsBundleLoaded(bundle)) {
      completion(isComponents, true);
    } else {
      manager->LoadAssetBundle(bundle, [completion, isComponents](bool aLoaded) { completion(isComponents, aLoaded); }, aSafetyCheck);
    }
  }
  return true;
}

void RecordKeeper::FinishDollAddition(DollAddition& aAddition) {
  pendingResourceNames.erase(aAddition.blueprintKey);
  auto fail = [&] {
    failedResourceNames.insert(aAddition.blueprintKey);
    if (aAddition.onAdded) aAddition.onAdded(nullptr);
  };
  if (IsResourceNameTaken(aAddition.blueprintKey)) {
    if (aAddition.onAdded) aAddition.onAdded(nullptr);
    return;
  }
  auto* manager = AssetBundleManager::Instance();
  auto doll = aAddition.componentsLoaded && manager
                  ? manager->LoadAsset<engine::ObjectTemplate>(CustomCharacter::componentsBundleName, CustomCharacter::templateName)
                  : nullptr;
  if (!doll) {
    engine::Log::Warning(std::string("RecordKeeper.AddCustomCharacters: Could not load asset ") + CustomCharacter::templateName +
                         " from bundle " + CustomCharacter::componentsBundleName);
    return fail();
  }
  engine::GameObject* instance = engine::Instantiate(doll);
  if (!instance) return fail();
  instance->name = aAddition.entityName;
  if (auto* look = instance->GetComponent<CustomCharacter>())
    look->LoadBlueprint(aAddition.blueprint);
  else
    engine::Log::Warning("RecordKeeper.AddCustomCharacters: the doll template has no CustomCharacter component.");
  auto* entity = instance->GetComponent<RecordKeeperEntity>();
  if (!entity) {
    engine::Log::Warning("RecordKeeper.AddCustomCharacters: Loaded GameObject does not contain a RecordKeeperEntityComponent.");
    engine::Destroy(instance);
    return fail();
  }
  auto look = std::make_shared<const RecordingStorage::DollLook>(aAddition.blueprint.ToDollLook());
  Register(instance, entity, {aAddition.blueprintKey, CustomCharacter::componentsBundleName, look}, aAddition.onAdded);
}
