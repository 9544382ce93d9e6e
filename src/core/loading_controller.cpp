/*
 * Covers the screen while one scene is swapped for another. StartLoadToScene sets the overlay's
 * target alpha and starts the LoadToScene coroutine, which waits out the fade and loads the two
 * scenes in turn; meanwhile the overlay's Update moves its alpha towards the target. IsLoading
 * ties the calls together: while it is set, further requests skip the fade, and FinishLoad clears
 * it.
 */
#include "core/loading_controller.h"

#include <algorithm>

#include "core/scene_names.h"
#include "core/ui_text.h"
#include "engine/ui/ui.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace {
// Above every other canvas, dropdown lists included.
constexpr int kOverlayCanvasOrder = 32500;
}  // namespace

void LoadingOverlay::SetTrigger(const std::string& aName) {
  if (aName == "FadeIn") targetAlpha = 1;
  if (aName == "FadeOut") targetAlpha = 0;
}

// Nothing to cancel: a trigger here only sets targetAlpha, and the latest one wins.
void LoadingOverlay::ResetTrigger(const std::string&) {}

void LoadingOverlay::SetShownImmediately(bool aShown) {
  currentAlpha = targetAlpha = aShown ? 1.0f : 0.0f;
  Apply();
}

void LoadingOverlay::Awake() {
  using namespace engine::ui;
  Canvas* canvas = CreateCanvas("LoadingOverlay Canvas", kOverlayCanvasOrder, &gameObject());
  group = canvas->gameObject().AddComponent<CanvasGroup>();
  Image* veil = CreateImage(&canvas->gameObject(), "Veil", color);
  RectOf(&veil->gameObject())->Stretch();
  const Theme& theme = CurrentTheme();
  Image* badge = CreateImage(&canvas->gameObject(), "Badge", theme.panel, 48);
  RectOf(&badge->gameObject())->Place(Anchor::Center, {0, 0}, {360, 120});
  badge->raycastTarget = false;
  Label* label = CreateLabel(&badge->gameObject(), "Label", "Loading...", 48);
  RectOf(&label->gameObject())->Stretch();
  label->bold = true;
  label->color = theme.accent;
  label->raycastTarget = false;
  BindText(label, "Common_Loading");
  Apply();
}

void LoadingOverlay::Apply() {
  if (auto* g = group.get()) {
    g->alpha = currentAlpha;
    // Taps are taken while a change is under way; once the new scene is ready they pass, fade or not.
    g->blocksRaycasts = targetAlpha > 0;
    // Switches off the canvas object, not this component's own, so Update goes on and can show it
    // again.
    g->gameObject().SetActive(currentAlpha > 0.001f);
  }
}

void LoadingOverlay::Update() {
  // Unscaled time keeps the fade moving when game time is paused. With fadeTime 0.5 a frame of
  // 0.02 s moves alpha by 0.04; a fadeTime of 0 or less finishes in one step.
  float step = fadeTime > 0 ? engine::Time::UnscaledDeltaTime() / fadeTime : 1.0f;
  if (currentAlpha < targetAlpha) currentAlpha = std::min(targetAlpha, currentAlpha + step);
  if (currentAlpha > targetAlpha) currentAlpha = std::max(targetAlpha, currentAlpha - step);
  Apply();
}

void LoadingController::Awake() {
  if (Instance()) {
    engine::Destroy(&gameObject());
    return;
  }
  engine::DontDestroyOnLoad(&gameObject());
  instance.Reset(this);
}

void LoadingController::StartLoadToScene(const std::string& aSceneName) {
  // Being in the empty scene or reloading the same one does not count as leaving a scene, so the
  // earlier name is kept.
  if (std::string active = engine::SceneManager::ActiveSceneName(); active != SceneNames::kNothing && active != aSceneName)
    previousSceneName = active;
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

// aSceneName is taken by value because the coroutine outlives the call; a reference could dangle
// after the first co_await.
engine::Task LoadingController::LoadToScene(std::string aSceneName, float aTime) {
  if (aTime > 0) co_await engine::WaitSeconds(aTime);
  auto nothing = engine::SceneManager::LoadSceneAsync(SceneNames::kNothing);
  // A named awaiter: GCC 12 can destroy a lambda temporary inside a co_await expression twice.
  engine::WaitUntil nothingLoaded([nothing] { return nothing->isDone; });
  co_await nothingLoaded;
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
