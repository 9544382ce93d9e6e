// WatchAdButton: the "free coins" button. It offers a rewarded advert and shows what the next one pays
// ("+150"); it is shown only while an advert is ready and the session's schedule still pays, and it
// shows itself as soon as the network has one ready. Sits on the button's object.
// Main thread only.
#pragma once

#include "engine/object.h"

namespace engine::ui {
class Button;
class Label;
}  // namespace engine::ui

class WatchAdButton : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> rewardText;

  // Bound to the button: asks for a rewarded advert.
  void WatchAd();
  // Shows or hides the button and sets its amount.
  void Refresh();
  void WakeUpObj();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  int completedListener = 0;
};

// A themed "free coins" button with a WatchAdButton, named aName, under aParent.
engine::ui::Button* CreateWatchAdButton(engine::GameObject* aParent, const std::string& aName = "FreeCoins");
