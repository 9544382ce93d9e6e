// LoadingController: the one scene-change service. StartLoadToScene fades the loading overlay in,
// passes through the empty scene "Nothing", then loads the target; the target's controller calls
// FinishLoad when its content is ready, which fades the overlay out. The app starts behind the overlay
// (IsLoading is true), so the first change from the splash skips the fade.
//
// The first controller created is kept across scene loads; later copies destroy themselves.
#pragma once

#include <string>

#include "engine/object.h"
#include "engine/task.h"

namespace engine::ui {
class CanvasGroup;
}

// The overlay's animator: a full-screen veil with the triggers "FadeIn" and "FadeOut". It sits on the
// topmost canvas and takes every tap while it shows, so nothing beneath reacts during a scene change.
class LoadingOverlay : public engine::Component {
 public:
  // Seconds of a full fade.
  float fadeTime = 0.5f;
  engine::Color color{0.55f, 0.36f, 0.78f, 1};

  void SetTrigger(const std::string& aName);
  void ResetTrigger(const std::string& aName);
  // 0 hidden .. 1 covering the screen.
  float alpha() const { return currentAlpha; }
  void SetShownImmediately(bool aShown);

  void Awake() override;
  void Update() override;

 private:
  void Apply();
  float currentAlpha = 1;
  float targetAlpha = 1;
  engine::Ref<engine::ui::CanvasGroup> group;
};

class LoadingController : public engine::Component {
 public:
  static LoadingController* Instance() { return instance.get(); }

  float fadeInTime = 1.0f;
  engine::Ref<LoadingOverlay> loadingAnimator;
  bool IsLoading = true;

  void StartLoadToScene(const std::string& aSceneName);
  // The scene that was showing when the current (or last) change began; empty before the first.
  const std::string& PreviousSceneName() const { return previousSceneName; }
  void FinishLoad();

  void Awake() override;

 private:
  engine::Task LoadToScene(std::string aSceneName, float aTime);
  inline static engine::Ref<LoadingController> instance;
  std::string previousSceneName;
};
