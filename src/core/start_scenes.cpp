// The scenes of the start-up path, and the placeholders of scenes still to come: each placeholder
// finishes its load at once and offers the back key to return to the hub.
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_controller.h"
#include "core/scene_names.h"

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

// The download screen, until content delivery exists: nothing to fetch, so it finishes and goes on
// to the hub.
class DownloaderPlaceholder : public engine::Component {
 public:
  void Start() override { StartTask(GoOn()); }

 private:
  engine::Task GoOn() {
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
    co_await engine::NextFrame{};
    if (auto* loading = LoadingController::Instance()) loading->StartLoadToScene(SceneNames::kTitleScreen);
  }
};

void BuildPlaceholder(const char* aName) {
  engine::GameObject::Create(std::string(aName) + "Controller")->AddComponent<PlaceholderSceneController>();
}

}  // namespace

void BuildSplashScene() { engine::GameObject::Create("SplashController")->AddComponent<SplashController>(); }

void BuildNothingScene() {}

void BuildAssetBundleDownloaderScene() {
  engine::GameObject::Create("AssetBundleDownloader")->AddComponent<DownloaderPlaceholder>();
}

void BuildRecordingScene() { BuildPlaceholder(SceneNames::kRecording); }
void BuildOpenBlindBoxScene() { BuildPlaceholder(SceneNames::kOpenBlindBox); }
void BuildStoreScene() { BuildPlaceholder(SceneNames::kStore); }
void BuildGalleryScene() { BuildPlaceholder(SceneNames::kGallery); }
void BuildBoutiqueScene() { BuildPlaceholder(SceneNames::kBoutique); }
void BuildDanceAndJamScene() { BuildPlaceholder(SceneNames::kDanceAndJam); }
