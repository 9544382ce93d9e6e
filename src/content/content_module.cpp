#include "content/content_module.h"

#include "content/asset_bundle_download_controller.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/scene.h"
#include "engine/service_locator.h"
#include "online/playfab_login_controller.h"

void RegisterContent() {
  RegisterServiceFactory(
      "AssetBundleManager",
      [] { engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>(); },
      ServiceOrder::kContent);
  RegisterAppScene(SceneNames::kAssetBundleDownloader, BuildAssetBundleDownloaderScene);
  engine::AddServiceResetHook("ConsentedServices", ResetConsentedServices);
  AddConsentedServiceStart("Google Play Games", [] { Tessaro::PlayFab::GooglePlayGamesController::Initialize(); });
}
