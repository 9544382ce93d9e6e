#include "core/loading_controller.h"

#include <algorithm>

#include "core/scene_names.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace {
// Above the world and every canvas.
constexpr int kRenderOrderLoadingOverlay = 1000;
}

void LoadingOverlay::SetTrigger(const std::string& aName) {
  if (aName == "FadeIn") targetAlpha = 1;
  if (aName == "FadeOut") targetAlpha = 0;
}

void LoadingOverlay::ResetTrigger(const std::string&) {}

void LoadingOverlay::SetShownImmediately(bool aShown) {
  currentAlpha = targetAlpha = aShown ? 1.0f : 0.0f;
}

void LoadingOverlay::Awake() {
  engine::Ref<LoadingOverlay> self(this);
  renderSystem = engine::Engine::AddSystem(
      engine::FramePhase::Render,
      [self] {
        auto* overlay = self.get();
        if (!overlay || overlay->currentAlpha <= 0.001f) return;
        engine::Vector2 size = engine::Display::logicalSize();
        engine::Display::FillRect({0, 0, size.x, size.y}, overlay->color.WithAlpha(overlay->currentAlpha));
      },
      kRenderOrderLoadingOverlay);
}

void LoadingOverlay::Update() {
  float step = fadeTime > 0 ? engine::Time::unscaledDeltaTime() / fadeTime : 1.0f;
  if (currentAlpha < targetAlpha) currentAlpha = std::min(targetAlpha, currentAlpha + step);
  if (currentAlpha > targetAlpha) currentAlpha = std::max(targetAlpha, currentAlpha - step);
}

void LoadingOverlay::OnDestroy() { engine::Engine::RemoveSystem(renderSystem); }

void LoadingController::Awake() {
  if (Instance()) {
    engine::Destroy(&gameObject());
    return;
  }
  engine::DontDestroyOnLoad(&gameObject());
  instance.Reset(this);
}

void LoadingController::StartLoadToScene(const std::string& aSceneName) {
  float delay = 0;
  if (!IsLoading) {
    if (auto* overlay = loadingAnimator.get()) {
      overlay->ResetTrigger("FadeOut");
      overlay->SetTrigger("FadeIn");
    }
    delay = fadeInTime;
    IsLoading = true;
  }
  StartTask(LoadToScene(aSceneName, delay));
}

engine::Task LoadingController::LoadToScene(std::string aSceneName, float aTime) {
  if (aTime > 0) co_await engine::WaitSeconds(aTime);
  auto nothing = engine::SceneManager::LoadSceneAsync(SceneNames::kNothing);
  co_await engine::WaitUntil([nothing] { return nothing->isDone; });
  engine::SceneManager::LoadSceneAsync(aSceneName);
}

void LoadingController::FinishLoad() {
  if (!IsLoading) return;
  if (auto* overlay = loadingAnimator.get()) {
    overlay->ResetTrigger("FadeIn");
    overlay->SetTrigger("FadeOut");
  }
  IsLoading = false;
}
