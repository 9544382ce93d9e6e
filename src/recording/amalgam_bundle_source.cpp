#include "recording/amalgam_bundle_source.h"

#include "content/asset_bundle_manager.h"

namespace AmalgamBundleSource {

bool Available() { return AssetBundleManager::Instance() != nullptr; }

void LoadTemplate(const std::string& aBundleName, const std::string& aAssetName, bool aSafetyCheck,
                  std::function<void(std::shared_ptr<void>)> aDone) {
  AssetBundleManager* bundles = AssetBundleManager::Instance();
  if (!bundles) {
    aDone(nullptr);
    return;
  }
  bundles->LoadAssetBundle(
      aBundleName,
      [aBundleName, aAssetName, aDone](bool aLoaded) {
        AssetBundleManager* manager = AssetBundleManager::Instance();
        aDone(aLoaded && manager ? manager->LoadAsset(aBundleName, aAssetName, engine::AssetTypes::kObjectTemplate) : nullptr);
      },
      aSafetyCheck);
}

}  // namespace AmalgamBundleSource
