/*
 * Drives the stage with injected touches and mouse input and checks how pieces are grabbed, moved,
 * turned, scaled, mirrored and let go. Tests give finger positions in world units; the fixture
 * turns them into screen points through the camera, and the next frame lets the touch handler act
 * on them. Results are read from the piece's transform and from a list of events filled by the
 * handler's listeners. Input must therefore be injected before the frame that is meant to see it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/app_world.h"
#include "engine/input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/test_world.h"
#include "moviemaker/draggable.h"
#include "moviemaker/touch_handler.h"

namespace {

using engine::Vector3;

// The event list is declared before the world so that it is destroyed after it; the listeners
// living in the world write to it.
struct StageFixture : ::testing::Test {
  std::vector<std::string> events;
  AppWorld world;
  engine::Camera* camera = nullptr;
  TouchHandler* handler = nullptr;
  bool overUi = false;

  void SetUp() override {
    auto* cameraObject = engine::GameObject::Create("Main Camera");
    cameraObject->tag = "MainCamera";
    cameraObject->transform.localPosition = {0, 0, -10};
    camera = cameraObject->AddComponent<engine::Camera>();
    camera->orthographicSize = 5;
    handler = engine::GameObject::Create("TouchHandler")->AddComponent<TouchHandler>();
    handler->onTouchDraggable.AddListener([this](Draggable* aPiece, Vector3) { events.push_back("touch " + aPiece->name()); });
    handler->onLetGoOfDraggable.AddListener([this](Draggable* aPiece, Vector3) { events.push_back("letgo " + aPiece->name()); });
    handler->onDrag.AddListener([this](Draggable* aPiece, Vector3, Vector3) { events.push_back("drag " + aPiece->name()); });
    // This hook is reached through the class, not the handler object, so it outlasts one test. The
    // lambda reads overUi at each call, which lets a test change it midway.
    TouchHandler::IsOverUi() = [this](int) { return overUi; };
    world.Frames(1);
  }
  // The hook captured this fixture, so it must be replaced before the fixture is destroyed.
  void TearDown() override {
    TouchHandler::IsOverUi() = [](int) { return false; };
  }

  // Creates a piece with a 2 x 2 square collider centred on its position. The collider is added
  // first, so it is already there when Draggable is added.
  Draggable* AddPiece(const std::string& aName, Vector3 aPosition) {
    auto* object = engine::GameObject::Create(aName);
    object->transform.localPosition = aPosition;
    auto* collider = object->AddComponent<engine::PolygonCollider2D>();
    collider->SetPath(0, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    return object->AddComponent<Draggable>();
  }
  // Uses the camera as it is at the time of the call, so a test must change the projection before
  // it places fingers.
  engine::Vector2 Screen(Vector3 aWorld) const { return camera->WorldToScreenPoint(aWorld).xy(); }
  void Finger(int aId, engine::TouchPhase aPhase, Vector3 aWorld) { engine::Input::InjectTouch(aId, aPhase, Screen(aWorld)); }
  // Landing and lifting fall in separate frames, so one tap takes two frames.
  void Tap(Vector3 aWorld) {
    Finger(0, engine::TouchPhase::Began, aWorld);
    world.Frames(1);
    Finger(0, engine::TouchPhase::Ended, aWorld);
    world.Frames(1);
  }
};

// The finger lands (0.5, -0.5) off the piece's centre and travels (2, -1), taking the piece from
// (1, 1) to (3, 0). Snapping the centre to the finger would give (3.5, -0.5) instead.
TEST_F(StageFixture, OneFingerDragMovesThePieceByTheFingersMotion) {
  auto* piece = AddPiece("doll", {1, 1, 0});
  Finger(0, engine::TouchPhase::Began, {1.5f, 0.5f, 0});
  world.Frames(1);
  for (int i = 1; i <= 5; ++i) {
    Finger(0, engine::TouchPhase::Moved, {1.5f + 0.4f * i, 0.5f - 0.2f * i, 0});
    world.Frames(1);
  }
  Vector3 p = piece->transform().position();
  EXPECT_NEAR(p.x, 3.0f, 1e-3);
  EXPECT_NEAR(p.y, 0.0f, 1e-3);
  EXPECT_NEAR(piece->transform().localScale.x, 1.0f, 1e-5) << "one finger does not scale";
  Finger(0, engine::TouchPhase::Ended, {3.5f, -0.5f, 0});
  world.Frames(1);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "touch doll");
  EXPECT_EQ(events.back(), "letgo doll");
  EXPECT_EQ(std::count(events.begin(), events.end(), "touch doll"), 1);
  EXPECT_TRUE(handler->allDraggables.empty());
}

TEST_F(StageFixture, TwoFingersTurnAndScaleAboutTheirMidpointWithinLimits) {
  auto* piece = AddPiece("doll", {0, 0, 0});
  Finger(0, engine::TouchPhase::Began, {0, -0.5f, 0});
  world.Frames(1);
  Finger(1, engine::TouchPhase::Began, {0, 0.5f, 0});
  world.Frames(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "touch doll"), 1) << "the second finger sends no grab";
  // Pinch out by one world unit in one frame: 1 -> 1.15.
  Finger(0, engine::TouchPhase::Moved, {0, -1.0f, 0});
  Finger(1, engine::TouchPhase::Moved, {0, 1.0f, 0});
  world.Frames(1);
  // The fingers go from 1 to 2 units apart, which adds 0.15. Scaling by the ratio of the distances
  // would have doubled the piece.
  EXPECT_NEAR(piece->transform().localScale.x, 1.15f, 1e-4);
  // Turn the fingers by 90 degrees about their midpoint.
  Finger(0, engine::TouchPhase::Moved, {1.0f, 0, 0});
  // Finger 0 goes from below the midpoint to its right, a counterclockwise quarter turn. The
  // distance stays 2, so the scale is not asked to change.
  Finger(1, engine::TouchPhase::Moved, {-1.0f, 0, 0});
  world.Frames(1);
  // Adding 360 before the remainder maps an equal angle such as -270 to 90.
  float angle = std::fmod(piece->transform().EulerAngles().z + 360.0f, 360.0f);
  EXPECT_NEAR(angle, 90.0f, 1e-3);
  EXPECT_NEAR(piece->transform().position().x, 0, 1e-4) << "turning about the midpoint keeps the centred piece";
  // Pinch in hard: the scale stops at scaleMin.
  for (int i = 0; i < 10; ++i) {
    Finger(0, engine::TouchPhase::Moved, {0.05f, 0, 0});
    Finger(1, engine::TouchPhase::Moved, {-0.05f, 0, 0});
    world.Frames(1);
    Finger(0, engine::TouchPhase::Moved, {1.0f, 0, 0});
    Finger(1, engine::TouchPhase::Moved, {-1.0f, 0, 0});
    world.Frames(1);
  }
  // Both fingers on one point have no distance and no direction between them. The scale must still
  // be a number within the limit; a NaN would fail the comparison below.
  Finger(0, engine::TouchPhase::Moved, {0.0f, 0, 0});
  Finger(1, engine::TouchPhase::Moved, {0.0f, 0, 0});
  world.Frames(1);
  EXPECT_GE(piece->transform().localScale.x, 0.5f - 1e-5);
  // Lifting the first finger leaves the piece where it is and the other finger drags on.
  Vector3 before = piece->transform().position();
  Finger(0, engine::TouchPhase::Ended, {0, 0, 0});
  world.Frames(1);
  EXPECT_NEAR((piece->transform().position() - before).Magnitude(), 0, 1e-4);
  // Finger 1 was left at the origin, so its move of (2, 1) must be measured from there and not
  // from where the lifted finger was.
  Finger(1, engine::TouchPhase::Moved, {2, 1, 0});
  world.Frames(1);
  EXPECT_NEAR(piece->transform().position().x, before.x + 2, 1e-3);
  EXPECT_NEAR(piece->transform().position().y, before.y + 1, 1e-3);
}

TEST_F(StageFixture, AGradualTwoFingerTurnTurnsThePieceWhereItWasGrabbed) {
  // Grabbed off-centre: the fingers' midpoint lies half a unit right of the piece's position.
  auto* piece = AddPiece("doll", {0, 0, 0});
  const Vector3 midpoint{0.5f, 0, 0};
  // Places a finger 0.4 from the midpoint, with side 1 and side -1 opposite each other. At 0
  // degrees side 1 is at (0.5, -0.4), and at 90 degrees at (0.9, 0), so the distance stays 0.8 and
  // only the angle changes.
  auto fingerAt = [&](float aDegrees, float aSide) {
    const float r = aDegrees * 3.14159265f / 180.0f;
    return Vector3{midpoint.x + aSide * 0.4f * std::sin(r), midpoint.y - aSide * 0.4f * std::cos(r), 0};
  };
  Finger(0, engine::TouchPhase::Began, fingerAt(0, 1));
  world.Frames(1);
  Finger(1, engine::TouchPhase::Began, fingerAt(0, -1));
  world.Frames(1);
  // A quarter turn in thirty small steps, as a real twist of the fingers arrives.
  for (int step = 1; step <= 30; ++step) {
    // Both fingers move before the frame runs, so the handler never sees a shifted midpoint.
    // Thirty steps of 3 degrees make 90.
    Finger(0, engine::TouchPhase::Moved, fingerAt(3.0f * step, 1));
    Finger(1, engine::TouchPhase::Moved, fingerAt(3.0f * step, -1));
    world.Frames(1);
  }
  float angle = std::fmod(piece->transform().EulerAngles().z + 360.0f, 360.0f);
  EXPECT_NEAR(angle, 90.0f, 0.5f) << "the piece turns with the fingers";
  Vector3 p = piece->transform().position();
  // A rigid turn about the midpoint would carry the piece to (0.5, -0.5), far outside this
  // tolerance.
  EXPECT_NEAR(p.x, 0, 0.05f) << "the piece stays where it was grabbed instead of swinging round the fingers";
  EXPECT_NEAR(p.y, 0, 0.05f);
}

TEST_F(StageFixture, PinchScalesStopAtTheLargestScale) {
  auto* piece = AddPiece("prop", {0, 0, 0});
  piece->scaleMax = 2;
  Finger(0, engine::TouchPhase::Began, {0, -0.2f, 0});
  Finger(1, engine::TouchPhase::Began, {0, 0.2f, 0});
  world.Frames(1);
  // The distance grows from 0.4 to 8. At 0.15 per unit that would give 1 + 7.6 * 0.15 = 2.14,
  // which is past the limit of 2.
  Finger(0, engine::TouchPhase::Moved, {0, -4, 0});
  Finger(1, engine::TouchPhase::Moved, {0, 4, 0});
  world.Frames(1);
  EXPECT_FLOAT_EQ(piece->transform().localScale.y, 2.0f);
}

TEST_F(StageFixture, ADoubleTapWithinTheWindowMirrorsAndASlowOneDoesNot) {
  auto* piece = AddPiece("doll", {0, 0, 0});
  Tap({0, 0, 0});
  world.Frames(30);  // 0.5 s later
  Tap({0, 0, 0});
  EXPECT_TRUE(piece->flipped);
  EXPECT_LT(piece->transform().localScale.x, 0) << "mirrored by a negative x scale";
  world.Frames(16);  // 0.3 s later: the flip reset the timer, so this starts a new window
  // Without that reset this tap would pair with the one before it and turn the piece back.
  Tap({0, 0, 0});
  EXPECT_TRUE(piece->flipped);
  world.Frames(60);  // more than 0.75 s
  // Sixty frames are one second here, so the third tap no longer counts as the first of a pair. A
  // flip would show as flipped being false.
  Tap({0, 0, 0});
  EXPECT_TRUE(piece->flipped);
}

TEST_F(StageFixture, AFingerLandingAgainUnderTheSameIdLetsGoAndGrabsAnew) {
  // Some devices report a lift and the next landing under one id with no end phase between them.
  auto* left = AddPiece("left", {-2, 0, 0});
  auto* right = AddPiece("right", {3, 0, 0});
  Finger(0, engine::TouchPhase::Began, {-2, 0, 0});
  world.Frames(1);
  Finger(0, engine::TouchPhase::Moved, {-1.5f, 0, 0});
  world.Frames(1);
  ASSERT_NEAR(left->transform().position().x, -1.5f, 1e-3);
  // No end phase comes first, so the handler has to let go of the left piece itself before it
  // grabs the right one.
  Finger(0, engine::TouchPhase::Began, {3, 0, 0});
  world.Frames(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "letgo left"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "touch right"), 1);
  EXPECT_EQ(left->FirstFingerId(), Draggable::untouchId);
  Finger(0, engine::TouchPhase::Moved, {4, 1, 0});
  world.Frames(1);
  EXPECT_NEAR(left->transform().position().x, -1.5f, 1e-3) << "the piece let go does not jump to the new finger";
  EXPECT_NEAR(right->transform().position().x, 4, 1e-3);
  EXPECT_NEAR(right->transform().position().y, 1, 1e-3);
}

TEST_F(StageFixture, WithAPerspectiveCameraAPieceFollowsTheFingerOnTheStage) {
  // The touch is now a ray that spreads from the camera. One unit in front of the camera, the ray
  // to (3.2, 1.3) passes (0.32, 0.13), which lies over "centre", so a hit test that ignored depth
  // would pick the wrong piece.
  camera->orthographic = false;
  camera->fieldOfView = 60;
  AddPiece("centre", {0, 0, 0});  // under the camera, between it and the doll's direction on the stage
  auto* piece = AddPiece("doll", {3, 1.5f, 0});
  Finger(0, engine::TouchPhase::Began, {3.2f, 1.3f, 0});
  world.Frames(1);
  ASSERT_EQ(std::count(events.begin(), events.end(), "touch doll"), 1) << "the touch's ray meets the piece under the finger";
  EXPECT_EQ(std::count(events.begin(), events.end(), "touch centre"), 0);
  for (int i = 1; i <= 4; ++i) {
    Finger(0, engine::TouchPhase::Moved, {3.2f + 0.25f * i, 1.3f - 0.25f * i, 0});
    world.Frames(1);
  }
  // The finger travels (1, -1) on the stage, and the piece goes from (3, 1.5) by the same amount.
  EXPECT_NEAR(piece->transform().position().x, 4.0f, 1e-2);
  EXPECT_NEAR(piece->transform().position().y, 0.5f, 1e-2);
}

TEST_F(StageFixture, TouchesOverWidgetsOrNothingGrabNothing) {
  auto* piece = AddPiece("doll", {0, 0, 0});
  overUi = true;
  Finger(0, engine::TouchPhase::Began, {0, 0, 0});
  world.Frames(1);
  // Cleared while the finger is still down, so that just the place where the touch began can keep
  // it from grabbing.
  overUi = false;
  Finger(0, engine::TouchPhase::Moved, {0.5f, 0, 0});
  world.Frames(1);
  EXPECT_TRUE(events.empty()) << "a touch that starts on a widget and slides onto a piece never grabs it";
  EXPECT_FLOAT_EQ(piece->transform().position().x, 0);
  Finger(0, engine::TouchPhase::Ended, {0.5f, 0, 0});
  world.Frames(1);
  // The earlier touch has ended, so this is a new one. It lands on empty stage, outside the square
  // from -1 to 1.
  Finger(0, engine::TouchPhase::Began, {4, 4, 0});
  world.Frames(1);
  EXPECT_TRUE(events.empty());
}

// The finger stays down while interaction is switched off. Its later move and lift must neither
// shift the piece nor report a let go.
TEST_F(StageFixture, DisablingInteractionDropsHeldPiecesWithoutLetGo) {
  auto* piece = AddPiece("doll", {0, 0, 0});
  Finger(0, engine::TouchPhase::Began, {0, 0, 0});
  world.Frames(1);
  handler->DisableInteraction();
  Finger(0, engine::TouchPhase::Moved, {2, 0, 0});
  world.Frames(1);
  Finger(0, engine::TouchPhase::Ended, {2, 0, 0});
  world.Frames(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "letgo doll"), 0);
  EXPECT_EQ(piece->FirstFingerId(), Draggable::untouchId);
  EXPECT_FLOAT_EQ(piece->transform().position().x, 0);
  handler->EnableInteratction();
  Tap({0, 0, 0});
  // The single let go comes from the tap after enabling, which shows that the piece can be grabbed
  // again.
  EXPECT_EQ(std::count(events.begin(), events.end(), "letgo doll"), 1);
}

TEST_F(StageFixture, AMouseUserScalesWithTheWheelAndTurnsWithTheRightButton) {
  auto* piece = AddPiece("doll", {0, 0, 0});
  // The pointer has to rest on the piece before the wheel turns; x = 0.5 is inside its square. Two
  // scroll steps add 0.1 each.
  engine::Input::InjectMouseMove(Screen({0.5f, 0, 0}));
  engine::Input::InjectScroll(2);
  world.Frames(1);
  EXPECT_NEAR(piece->transform().localScale.x, 1.2f, 1e-4);
  engine::Input::InjectMouseButton(1, true, Screen({0.5f, 0, 0}));
  world.Frames(1);
  // The pointer goes from the right of the piece's centre to above it at the same distance, a turn
  // of 90 degrees.
  engine::Input::InjectMouseMove(Screen({0, 0.5f, 0}));
  world.Frames(1);
  engine::Input::InjectMouseButton(1, false, Screen({0, 0.5f, 0}));
  world.Frames(1);
  EXPECT_NEAR(piece->transform().EulerAngles().z, 90, 1e-2);
  EXPECT_TRUE(events.empty()) << "the right button does not grab";
}

}  // namespace
