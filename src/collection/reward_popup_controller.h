// RewardPopupController: the pop-up that tells the child what a rewarded advert gave ("+150 coins"),
// or, when it gave nothing, why in words a child understands (no video ready now; the video was
// closed before its end). It listens while enabled; the amount is the one the advert service paid.
// Main thread only.
#pragma once

#include "engine/object.h"

namespace engine::ui {
class CanvasGroup;
class Image;
class Label;
}  // namespace engine::ui

class RewardPopupController : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> rewardText;
  // The line under the amount, and the two that replace it when an advert paid nothing.
  engine::Ref<engine::ui::Label> messageText;
  engine::Ref<engine::ui::Label> noAdvertText;
  engine::Ref<engine::ui::Label> closedEarlyText;
  engine::Ref<engine::ui::Image> background;
  engine::Ref<engine::ui::CanvasGroup> rewardCanvasGroup;
  engine::Ref<engine::GameObject> coinPicture;
  int cachedRewardAmount = 0;

  // Shows the pop-up with "+" and the amount.
  void ShowPopup();
  void ShowPopup(int aAmount);
  // Shows why an advert paid nothing instead of an amount.
  void ShowMessage(bool aClosedEarly);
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
