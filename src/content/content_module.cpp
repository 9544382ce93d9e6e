#include "content/content_module.h"

#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/task.h"
#include "online/analytics_services.h"

namespace {

// The download screen, until content delivery exists: builds the bundle table from the bundles that
// ship with the app (as a first session does), starts the analytics sinks, then goes on to the hub.
class DownloaderPlaceholder : public engine::Component {
 public:
  void Start() override { StartTask(GoOn()); }

 private:
  engine::Task GoOn() {
    StartAnalyticsServices();
    bool ready = true;
    if (auto* bundles = AssetBundleManager::Instance(); bundles && !bundles->IsInitialized()) {
      bool done = false;
      bundles->InitializeDefaultAssetBundles([&done, &ready](AssetBundleManager::InitializeResults aResult) {
        if (aResult != AssetBundleManager::InitializeResults::Success) {
          engine::Log::Error("AssetBundleDownloader: the shipped content could not be read.");
          ready = false;
        }
        done = true;
      });
      engine::WaitUntil tableBuilt([&done] { return done; });
      co_await tableBuilt;
    }
    // With the content ready the screen leaves straight away, still behind the loading veil, so the
    // hub follows without the veil fading out and in again. Only a failure ends the veil here (the
    // screen would show its panel), and then the hub is loaded after the usual fade.
    if (!ready) {
      if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
      co_await engine::NextFrame{};
    }
    if (auto* loading = LoadingController::Instance()) loading->StartLoadToScene(SceneNames::kTitleScreen);
  }
};

}  // namespace

void RegisterContent() {
  RegisterServiceFactory(
      "AssetBundleManager",
      [] { engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>(); },
      ServiceOrder::kContent);
  RegisterAppScene(SceneNames::kAssetBundleDownloader, [] {
    engine::GameObject::Create("AssetBundleDownloader")->AddComponent<DownloaderPlaceholder>();
  });
}
