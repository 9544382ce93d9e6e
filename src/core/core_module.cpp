#include "core/core_module.h"

#include "core/age_gate.h"
#include "core/android_back_button_controller.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_controller.h"
#include "core/scene_names.h"
#include "engine/scene.h"
#include "engine/ui/widget_gallery.h"

namespace {
void CreateCoreServices() {
  auto* loading = engine::GameObject::Create("LoadingController");
  auto* controller = loading->AddComponent<LoadingController>();
  auto* overlay = loading->AddComponent<LoadingOverlay>();
  controller->loadingAnimator = overlay;
  engine::GameObject::Create("AndroidBackButtonController")->AddComponent<AndroidBackButtonController>();
  engine::GameObject::Create("AgeGate")->AddComponent<AgeGate>();
}
}  // namespace

void RegisterCore() {
  // The splash first: the build's first scene is the first one registered.
  RegisterAppScene(SceneNames::kSplash,
                   [] { engine::GameObject::Create("SplashController")->AddComponent<SplashController>(); });
  engine::SceneManager::RegisterScene(SceneNames::kNothing, [] {});
  RegisterServiceFactory("LoadingController", CreateCoreServices, ServiceOrder::kCore);
  // The UI showcase, for looking at the widgets on a screen shape (--scene WidgetGallery).
  RegisterWidgetGalleryScene();
}
