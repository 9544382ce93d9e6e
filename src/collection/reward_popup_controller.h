// RewardPopupController: the pop-up that tells the child what a rewarded advert gave ("+150 coins"),
// or, when it gave nothing, why in words a child understands (no video ready now; the video was
// closed before its end). It listens while enabled; the amount is the one the advert service paid.
// Main thread only.
#pragma once

#include <string>

#include "engine/object.h"

namespace engine::ui {
class CanvasGroup;
class Image;
class Label;
}  // namespace engine::ui

class RewardPopupController : public engine::Component {
 public:
  static constexpr const char* kNoAdvertText = "No video right now. Please try again in a little while!";
  static constexpr const char* kClosedEarlyText = "The video stopped before the end, so no coins this time.";

  engine::Ref<engine::ui::Label> rewardText;
  engine::Ref<engine::ui::Label> messageText;
  engine::Ref<engine::ui::Image> background;
  engine::Ref<engine::ui::CanvasGroup> rewardCanvasGroup;
  engine::Ref<engine::GameObject> coinPicture;
  int cachedRewardAmount = 0;

  // Shows the pop-up with "+" and the amount.
  void ShowPopup();
  void ShowPopup(int aAmount);
  // Shows a message instead of an amount.
  void ShowMessage(const std::string& aText);
  void ClosePopup();
  bool IsOpen() const { return open; }

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void SetOpen(bool aOpen);
  bool open = false;
  float shown = 0;
  int startListener = 0;
  int paidListener = 0;
  int missedListener = 0;
};

// The pop-up on its own canvas, closed, under the current scene.
RewardPopupController* CreateRewardPopup();
