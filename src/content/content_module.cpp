/*
 * Hands the content subsystem to the rest of the program as callbacks: how to create the bundle
 * store's object, build the downloader scene, reset the consented services and start two of them.
 */
#include "content/content_module.h"

#include "content/asset_bundle_download_controller.h"
#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/scene.h"
#include "engine/service_locator.h"
#include "online/playfab_login_controller.h"
#include "playerdata/iron_source_controller.h"

void RegisterContent() {
  RegisterServiceFactory(
      "AssetBundleManager",
      [] { engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>(); },
      ServiceOrder::kContent);
  RegisterAppScene(SceneNames::kAssetBundleDownloader, BuildAssetBundleDownloaderScene);
  engine::AddServiceResetHook("ConsentedServices", ResetConsentedServices);
  AddConsentedServiceStart("Google Play Games", [] { Tessaro::PlayFab::GooglePlayGamesController::Initialize(); });
  // The advert network waits for consent by itself; starting it here makes it begin in the same frame.
  AddConsentedServiceStart("the advert network", [] {
    // Instance() is tested first, so with no controller present this start simply does nothing.
    if (auto* ads = IronSourceController::Instance()) ads->Initialize();
  });
}
