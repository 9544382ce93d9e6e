// NumberCounter: a label that counts to a new number instead of jumping to it, digits grouped in
// threes ("12,500"). A count takes at most masterAnimTime seconds, at least 2000 numbers per second;
// a new target during a count re-times it so that bound still holds, and every frame moves it at least
// one step, also while game time stands still. With usePersistentGameData it follows the coin balance
// by itself; a screen that drives it (the capsule opening tallies refunds) turns that off.
// Main thread only.
#pragma once

#include "engine/object.h"

namespace engine {
class Animator;
}
namespace engine::ui {
class Label;
}

class NumberCounter : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> numberText;
  // Optional; triggers "GettingCoins" and "DoneGettingCoins".
  engine::Ref<engine::Animator> numberAnimator;
  bool usePersistentGameData = true;
  int64_t currentNumber = 0;
  int64_t displayNumber = 0;
  bool gettingCoins = false;
  float changeRate = 1000;
  float masterAnimTime = 2;

  // Shows n at once.
  void SetNumberText(int64_t aNumber);
  // Counts the shown number to n.
  void SetNumberTextCounting(int64_t aNumber);

  void Start() override;
  void Update() override;

 private:
  engine::Task StartAfterFrame();
  void Show();
  void Retime();
};
