// Touch input: quick taps keep both phases, lifted-and-landed fingers keep theirs, device finger ids
// become small stable ids, and the mouse is the first touch.
#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/test_world.h"

using namespace engine;

namespace {
// Looks a touch up by id, so the tests don't rely on the order of the list. Null means that no
// touch in the current frame has that id, which the device id test uses as its check for a freed
// id.
const Touch* FindFinger(int aId) {
  for (auto& t : Input::Touches())
    if (t.fingerId == aId) return &t;
  return nullptr;
}
}  // namespace

// Both events arrive before a frame runs, yet they are shown one per frame: Began at (10, 20),
// then Ended at (12, 20), then no touch. Code that polls once a frame would otherwise miss the
// tap.
TEST(TouchInput, ATapBetweenTwoFramesShowsBeganThenEnded) {
  TestWorld world;
  Input::InjectTouch(3, TouchPhase::Began, {10, 20});
  Input::InjectTouch(3, TouchPhase::Ended, {12, 20});
  world.Frames(1);
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(0).position, (Vector2{10, 20}));
  world.Frames(1);
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(0).position, (Vector2{12, 20}));
  world.Frames(1);
  EXPECT_EQ(Input::TouchCount(), 0);
}

TEST(TouchInput, ALiftAndALandingOnOneIdInOneFrameStayApart) {
  TestWorld world;
  Input::InjectTouch(0, TouchPhase::Began, {1, 1});
  Input::InjectTouch(1, TouchPhase::Began, {50, 50});
  // The first frame shows Began and the second Stationary, so both fingers are settled before the
  // lift.
  world.Frames(2);
  ASSERT_EQ(Input::TouchCount(), 2);
  EXPECT_EQ(FindFinger(0)->phase, TouchPhase::Stationary);
  // Finger 0 lifts and a new finger lands with the same id before the next frame; finger 1 moves.
  Input::InjectTouch(0, TouchPhase::Ended, {2, 2});
  // This landing has to wait a frame behind the lift. Merged into one frame, (300, 300) would hide
  // the lift at (2, 2).
  Input::InjectTouch(0, TouchPhase::Began, {300, 300});
  Input::InjectTouch(1, TouchPhase::Moved, {55, 50});
  world.Frames(1);
  EXPECT_EQ(FindFinger(0)->phase, TouchPhase::Ended);
  EXPECT_EQ(FindFinger(0)->position, (Vector2{2, 2}));
  // The wait on finger 0 must not hold back finger 1, whose move from x 50 to 55 shows at once as
  // a delta of 5.
  EXPECT_EQ(FindFinger(1)->phase, TouchPhase::Moved);
  EXPECT_EQ(FindFinger(1)->deltaPosition, (Vector2{5, 0}));
  world.Frames(1);
  EXPECT_EQ(FindFinger(0)->phase, TouchPhase::Began);
  EXPECT_EQ(FindFinger(0)->position, (Vector2{300, 300}));
}

TEST(TouchInput, DeviceFingersGetTheLowestFreeId) {
  TestWorld world;
  // One id is too large for 32 bits and the next is negative, so neither can serve as a small
  // finger id directly.
  Input::InjectDeviceTouch(9000000001LL, TouchPhase::Began, {1, 1});
  Input::InjectDeviceTouch(-5, TouchPhase::Began, {2, 2});
  world.Frames(1);
  ASSERT_TRUE(FindFinger(0));
  ASSERT_TRUE(FindFinger(1));
  EXPECT_EQ(FindFinger(1)->position, (Vector2{2, 2}));
  Input::InjectDeviceTouch(9000000001LL, TouchPhase::Ended, {1, 1});
  // The first frame still shows the lifted finger as Ended under id 0; the second drops it and
  // frees the id.
  world.Frames(2);
  EXPECT_FALSE(FindFinger(0));
  Input::InjectDeviceTouch(77, TouchPhase::Began, {3, 3});
  Input::InjectDeviceTouch(1234, TouchPhase::Moved, {3, 3});  // never went down: ignored
  world.Frames(1);
  ASSERT_TRUE(FindFinger(0)) << "a lifted finger's id is reused";
  EXPECT_EQ(FindFinger(0)->position, (Vector2{3, 3}));
  EXPECT_EQ(Input::TouchCount(), 2);
}

TEST(TouchInput, AQuickClickIsAPressAndAFirstTouch) {
  TestWorld world;
  Input::InjectMouseButton(0, true, {40, 40});
  Input::InjectMouseButton(0, false, {40, 40});
  world.Frames(1);
  // Down and up are both true in the one frame, while the touch made from the same click is spread
  // over two.
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  world.Frames(1);
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  world.Frames(1);
  EXPECT_EQ(Input::TouchCount(), 0);
  // The escape key is the back key: up in the frame it is released.
  Input::InjectKeyPress(KeyCode::Escape);
  world.Frames(1);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
  world.Frames(1);
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
}
