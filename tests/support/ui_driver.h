// Finds shown widgets by object name and taps them as a finger would (a touch that begins and ends
// at the widget's centre), so screen tests read as what a child does: ui.Tap("Record Button").
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/test_world.h"

class UiDriver {
 public:
  explicit UiDriver(engine::TestWorld& aWorld) : world(aWorld) {}

  // The last shown object of that name that has a UI rectangle, or null.
  static engine::GameObject* Find(const std::string& aName);
  // The first component of type T on the shown widget of that name, or null.
  template <typename T>
  static T* Find(const std::string& aName) {
    auto* object = Find(aName);
    return object ? object->GetComponent<T>() : nullptr;
  }
  static bool IsShown(const std::string& aName) { return Find(aName) != nullptr; }
  // The widget's centre on the screen, when shown.
  static std::optional<engine::Vector2> Centre(const std::string& aName);

  // Waits up to aWaitFrames for the widget to be shown, then taps its centre; fails when it never shows.
  ::testing::AssertionResult Tap(const std::string& aName, int aWaitFrames = 120);
  // Taps a point of the screen.
  void TapAt(engine::Vector2 aScreenPoint);
  // Runs frames until the widget is shown; false when it is not within aMaxFrames.
  bool WaitFor(const std::string& aName, int aMaxFrames = 120);
  // Answers the open age gate as a grown-up (born 30 years ago) or as a child (born 5 years ago),
  // picking the year from its list and tapping confirm.
  ::testing::AssertionResult AnswerAgeGate(bool aGrownUp);
  // On the hub: the first visit of the day opens the daily gift over it; takes it as a child would.
  ::testing::AssertionResult TakeDailyGiftIfShown();

 private:
  engine::TestWorld& world;
};
