/*
 * Moves a displayed number toward a target, one step per frame. SetNumberTextCounting sets the
 * target and the speed, Update closes the gap and Show writes the label. gettingCoins is true only
 * while a count runs, so Update is idle otherwise and a new target mid-count does not fire the
 * start trigger again.
 */
#include "collection/number_counter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/utilities.h"
#include "engine/anim/animator.h"
#include "engine/time.h"
#include "engine/ui/label.h"
#include "playerdata/persistent_game_data.h"

void NumberCounter::Start() { StartTask(StartAfterFrame()); }

engine::Task NumberCounter::StartAfterFrame() {
  co_await engine::NextFrame{};
  Show();
  auto* data = PersistentGameData::Instance();
  if (!data || !usePersistentGameData) co_return;
  SetNumberText(data->coins.Value());
  data->coins.OnValueChanged.AddListener(engine::OwnerToken(this), [this] {
    if (!usePersistentGameData) return;
    if (auto* d = PersistentGameData::Instance()) SetNumberTextCounting(d->coins.Value());
  });
}

void NumberCounter::SetNumberText(int64_t aNumber) {
  currentNumber = aNumber;
  displayNumber = aNumber;
  gettingCoins = false;
  Show();
}

void NumberCounter::Retime() {
  // With masterAnimTime at 2, a gap of 10,000 gives 5,000 per second; a gap of 500 takes the floor
  // of 2,000 and ends in a quarter of a second.
  const double distance = std::fabs(static_cast<double>(displayNumber - currentNumber));
  changeRate = static_cast<float>(std::max(2000.0, distance / std::max(0.01f, masterAnimTime)));
}

void NumberCounter::SetNumberTextCounting(int64_t aNumber) {
  currentNumber = aNumber;
  // If a count is still running here, the next Update finds no gap and ends it.
  if (aNumber == displayNumber) return;
  // Re-timed for the new distance even mid-count, so no count outlasts masterAnimTime.
  Retime();
  if (gettingCoins) return;
  gettingCoins = true;
  if (auto* animator = numberAnimator.get()) animator->SetTrigger("GettingCoins");
}

void NumberCounter::Update() {
  if (!gettingCoins) return;
  float delta = engine::Time::DeltaTime();
  if (delta <= 0) delta = engine::Time::UnscaledDeltaTime();
  const int64_t step = std::max<int64_t>(1, std::llround(static_cast<double>(delta) * changeRate));
  const int64_t gap = currentNumber - displayNumber;
  // Clamping the gap to one step either way counts up or down and lands exactly on the target.
  displayNumber += std::clamp<int64_t>(gap, -step, step);
  Show();
  if (displayNumber == currentNumber) {
    gettingCoins = false;
    if (auto* animator = numberAnimator.get()) animator->SetTrigger("DoneGettingCoins");
  }
}

void NumberCounter::Show() {
  if (auto* label = numberText.get()) label->text = Utilities::GetNumberString(displayNumber);
}
