#include "core/app_scenes.h"

#include <vector>

#include "audio/app_audio.h"
#include "content/asset_bundle_manager.h"
#include "core/android_back_button_controller.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/scene.h"
#include "engine/ui/widget_gallery.h"
#include "localization/localization_manager.h"
#include "playerdata/ads_controller.h"
#include "playerdata/persistent_game_data.h"

namespace {
struct ServiceFactory {
  std::string name;
  std::function<void()> create;
};

std::vector<ServiceFactory>& Factories() {
  static std::vector<ServiceFactory> factories;
  return factories;
}

void CreateCoreServices() {
  // The save data and the language first: the overlay's texts and every screen read them.
  PersistentGameData::CreateServiceObject();
  engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  auto* loading = engine::GameObject::Create("LoadingController");
  auto* controller = loading->AddComponent<LoadingController>();
  auto* overlay = loading->AddComponent<LoadingOverlay>();
  controller->loadingAnimator = overlay;
  engine::GameObject::Create("AndroidBackButtonController")->AddComponent<AndroidBackButtonController>();
  engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>();
}

template <void (*Build)()>
engine::SceneManager::BuildFunction WithServices() {
  return [] {
    CreateServiceObjects();
    Build();
  };
}
}  // namespace

void RegisterServiceFactory(const std::string& aName, std::function<void()> aCreate) {
  for (auto& f : Factories())
    if (f.name == aName) {
      f.create = std::move(aCreate);
      return;
    }
  Factories().push_back({aName, std::move(aCreate)});
}

void CreateServiceObjects() {
  CreateCoreServices();
  for (auto& f : Factories()) f.create();
}

void RegisterAppScenes() {
  using engine::SceneManager;
  RegisterAudioServices();
  RegisterAdvertServices();
  SceneManager::RegisterScene(SceneNames::kSplash, WithServices<BuildSplashScene>());
  SceneManager::RegisterScene(SceneNames::kNothing, BuildNothingScene);
  SceneManager::RegisterScene(SceneNames::kAssetBundleDownloader, WithServices<BuildAssetBundleDownloaderScene>());
  SceneManager::RegisterScene(SceneNames::kTitleScreen, WithServices<BuildTitleScreenScene>());
  SceneManager::RegisterScene(SceneNames::kRecording, WithServices<BuildRecordingScene>());
  SceneManager::RegisterScene(SceneNames::kPlayback, WithServices<BuildPlaybackScene>());
  SceneManager::RegisterScene(SceneNames::kSavedMovieViewer, WithServices<BuildSavedMovieViewerScene>());
  SceneManager::RegisterScene(SceneNames::kOpenBlindBox, WithServices<BuildOpenBlindBoxScene>());
  SceneManager::RegisterScene(SceneNames::kStore, WithServices<BuildStoreScene>());
  SceneManager::RegisterScene(SceneNames::kGallery, WithServices<BuildGalleryScene>());
  SceneManager::RegisterScene(SceneNames::kBoutique, WithServices<BuildBoutiqueScene>());
  SceneManager::RegisterScene(SceneNames::kDanceAndJam, WithServices<BuildDanceAndJamScene>());
  // The UI showcase, for looking at the widgets on a screen shape (--scene WidgetGallery).
  RegisterWidgetGalleryScene();
}
