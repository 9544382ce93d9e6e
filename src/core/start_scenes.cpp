// The scenes of the start-up path, and the placeholders of scenes still to come: each placeholder
// finishes its load at once and offers the back key to return to the hub.
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_controller.h"
#include "core/scene_names.h"
#include "content/asset_bundle_manager.h"
#include "engine/log.h"
#include "online/analytics_controller.h"
#include "online/analytics_services.h"

namespace {

// Finishes the overlay as soon as the scene starts and returns to the hub on the back key.
class PlaceholderSceneController : public SceneController {
 public:
  bool returnsToHub = true;
  void Awake() override {
    SceneController::Awake();
    if (returnsToHub) {
      onAndroidBackButton.AddListener(engine::OwnerToken(this), [] {
        if (auto* loading = LoadingController::Instance(); loading && !loading->IsLoading)
          loading->StartLoadToScene(SceneNames::kTitleScreen);
      });
    }
  }
  void Start() override {
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
  }
};

// The download screen, until content delivery exists: builds the bundle table from the bundles that
// ship with the app (as a first session does), starts the analytics sinks, then goes on to the hub.
class DownloaderPlaceholder : public engine::Component {
 public:
  void Start() override { StartTask(GoOn()); }

 private:
  engine::Task GoOn() {
    StartAnalyticsServices();
    if (auto* bundles = AssetBundleManager::Instance(); bundles && !bundles->IsInitialized()) {
      bool done = false;
      bundles->InitializeDefaultAssetBundles([&done](AssetBundleManager::InitializeResults aResult) {
        if (aResult != AssetBundleManager::InitializeResults::Success)
          engine::Log::Error("AssetBundleDownloader: the shipped content could not be read.");
        done = true;
      });
      engine::WaitUntil tableBuilt([&done] { return done; });
      co_await tableBuilt;
    }
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
    co_await engine::NextFrame{};
    if (auto* loading = LoadingController::Instance()) loading->StartLoadToScene(SceneNames::kTitleScreen);
  }
};

void BuildPlaceholder(const char* aName) {
  engine::GameObject::Create(std::string(aName) + "Controller")->AddComponent<PlaceholderSceneController>();
}

}  // namespace

void StartAnalyticsServices() {
  using namespace Tessaro::Analytics;
  if (AnalyticsManager::IsInitialized()) return;
  engine::ConstructionScope scope;
  auto* object = engine::GameObject::Create("AnalyticsController");
  engine::DontDestroyOnLoad(object);
  // This build's own sink is a local file, so development builds log to it as well.
  object->AddComponent<AnalyticsController>()->logDevEvents = true;
  object->AddComponent<FirebaseController>()->Initialize();
  StartGameAnalytics();
  StartAppsFlyer();
}


void BuildSplashScene() { engine::GameObject::Create("SplashController")->AddComponent<SplashController>(); }

void BuildNothingScene() {}

void BuildAssetBundleDownloaderScene() {
  engine::GameObject::Create("AssetBundleDownloader")->AddComponent<DownloaderPlaceholder>();
}

void BuildOpenBlindBoxScene() { BuildPlaceholder(SceneNames::kOpenBlindBox); }
void BuildStoreScene() { BuildPlaceholder(SceneNames::kStore); }
void BuildGalleryScene() { BuildPlaceholder(SceneNames::kGallery); }
void BuildBoutiqueScene() { BuildPlaceholder(SceneNames::kBoutique); }
