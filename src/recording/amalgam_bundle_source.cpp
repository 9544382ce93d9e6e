/*
 * Forwards bundle requests to the AssetBundleManager singleton. Each function looks the instance
 * up again instead of keeping a pointer, and without one it reports false, null or absent, or does
 * nothing. EnsureReady is the exception that creates the service, so it belongs before the loads
 * when a scene may have started without one. An asset then comes from LoadTemplate in one call, or
 * from LoadBundle followed by LoadAsset.
 */
#include "recording/amalgam_bundle_source.h"

#include "content/asset_bundle_manager.h"

namespace AmalgamBundleSource {

bool Available() { return AssetBundleManager::Instance() != nullptr; }

void LoadTemplate(const std::string& aBundleName, const std::string& aAssetName, bool aSafetyCheck,
                  std::function<void(std::shared_ptr<void>)> aDone) {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  if (!bundles) {
    // This answer arrives before LoadTemplate returns, so a caller must have its own state ready
    // before calling.
    aDone(nullptr);
    return;
  }
  // The names and aDone are captured by value, so the callback does not depend on the caller's
  // references staying alive.
  bundles->LoadAssetBundle(
      aBundleName,
      [aBundleName, aAssetName, aDone](bool aLoaded) {
        // Looked up again rather than captured, so a service that is gone by the time of the
        // callback gives null and not a dangling pointer.
        AssetBundleManager* manager = AssetBundleManager::Instance();
        aDone(aLoaded && manager ? manager->LoadAsset(aBundleName, aAssetName, engine::AssetTypes::kObjectTemplate) : nullptr);
      },
      aSafetyCheck);
}

}  // namespace AmalgamBundleSource

namespace AmalgamBundleSource {

bool IsBundleLoaded(const std::string& aBundleName) {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  return bundles && bundles->IsBundleLoaded(aBundleName);
}

void LoadBundle(const std::string& aBundleName, bool aSafetyCheck, std::function<void(bool)> aDone) {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  if (!bundles) {
    aDone(false);
    return;
  }
  bundles->LoadAssetBundle(aBundleName, AssetBundleManager::LoadResponse([aDone](bool aLoaded) { aDone(aLoaded); }), aSafetyCheck);
}

std::shared_ptr<void> LoadAsset(const std::string& aBundleName, const std::string& aAssetName, const std::string& aType) {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  return bundles ? bundles->LoadAsset(aBundleName, aAssetName, aType) : nullptr;
}

std::optional<std::vector<std::string>> DefaultAssetBundles() {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  // Absent is kept apart from an empty list, so a caller can tell "not configured" from
  // "configured with none".
  if (!bundles || !bundles->defaultAssetBundles) return std::nullopt;
  return bundles->DefaultAssetBundles();
}

void UnloadAllBundles() {
  if (AssetBundleManager* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
}

}  // namespace AmalgamBundleSource

namespace AmalgamBundleSource {

void EnsureReady(std::function<void(bool)> aDone) {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  if (!bundles) bundles = engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>();
  // A service that is already initialized answers at once and does not build its table again; a
  // component that could not be added answers false.
  if (!bundles || bundles->IsInitialized()) {
    aDone(bundles != nullptr);
    return;
  }
  bundles->InitializeDefaultAssetBundles([aDone](AssetBundleManager::InitializeResults aResult) {
    aDone(aResult == AssetBundleManager::InitializeResults::Success);
  });
}

}  // namespace AmalgamBundleSource
