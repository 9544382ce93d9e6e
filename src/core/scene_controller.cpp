/*
 * Gives each scene its own back-key behaviour, moves the splash on after a delay and opens the
 * store page. Awake resets the shared back stack, whose bottom action then fires this scene's
 * event.
 */
#include "core/scene_controller.h"

#include "core/outbound_links.h"

#include "core/android_back_button_controller.h"
#include "core/app_settings.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"

void SceneController::Awake() {
  auto* back = AndroidBackButtonController::Instance();
  if (!back) return;
  back->ClearStack();
  // The stored action can outlast the scene, so it goes through a reference that is checked on
  // each use.
  engine::Ref<SceneController> self(this);
  back->AddBackButtonActionToStack(
      [self] {
        if (auto* controller = self.get()) controller->InvokeBackButtonEvents();
      },
      this);
}

void SceneController::InvokeBackButtonEvents() { onAndroidBackButton.Invoke(); }

void SplashController::Start() { StartTask(ShowThenLeave()); }

engine::Task SplashController::ShowThenLeave() {
  co_await engine::WaitSeconds(showTime);
  GoToAssetBundleDownloader();
}

void SplashController::GoToAssetBundleDownloader() {
  // The timer and a direct call can both arrive here; only the first starts a load.
  if (left) return;
  left = true;
  if (auto* loading = LoadingController::Instance()) loading->StartLoadToScene(SceneNames::kAssetBundleDownloader);
}

void VersionNotSupportedController::StorePage() { OpenOutboundLink(OutboundLink::StorePage); }
