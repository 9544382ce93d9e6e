// Dolls' mouths: the follower that turns the voice's loudness into shapes, and the mouth recorded as
// the doll's animation state over two animator layers, the body's animation running on through it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/animator.h"
#include "recording/doll_mouth.h"
#include "recording/layered_state_name.h"
#include "recording/recording_fixture.h"

namespace {
using recording_test::RecorderWorld;
using Shape = DollMouth::Shape;

constexpr float kFrame = 1.0f / 60;

// Runs the follower over levels, one a frame, and gives the shapes.
std::vector<Shape> Follow(const std::vector<float>& aLevels, DollMouth::Follower aFollower = {}) {
  std::vector<Shape> shapes;
  for (float level : aLevels) shapes.push_back(aFollower.Step(level, kFrame));
  return shapes;
}
std::vector<float> Levels(std::initializer_list<std::pair<float, int>> aRuns) {
  std::vector<float> out;
  for (auto [level, frames] : aRuns) out.insert(out.end(), static_cast<size_t>(frames), level);
  return out;
}

TEST(MouthFollower, TalksWithTheVoiceRatherThanFlickering) {
  struct Case {
    const char* name;
    std::vector<float> levels;
    // Expected shape of the last frame, and how many times the shape may change on the way.
    Shape last;
    int maxChanges;
  };
  const Case cases[] = {
      {"a steady voice opens the mouth and keeps it open", Levels({{0, 10}, {0.2f, 30}}), Shape::Open, 1},
      {"a quiet word after a loud one opens it half", Levels({{0.3f, 30}, {0, 20}, {0.07f, 20}}), Shape::Half, 4},
      {"a whisper below the noise floor keeps it shut", Levels({{0.003f, 60}}), Shape::Closed, 0},
      {"a shy child on a quiet microphone still talks", Levels({{0.0005f, 10}, {0.02f, 30}}), Shape::Open, 1},
      {"a voice wavering about the opening level stays open", [] {
         std::vector<float> v = Levels({{0.2f, 20}});
         for (int i = 0; i < 40; ++i) v.push_back(i % 2 ? 0.2f * 0.45f : 0.2f);
         return v;
       }(), Shape::Open, 1},
      {"silence after a word shuts it", Levels({{0.2f, 30}, {0, 10}}), Shape::Closed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shapes = Follow(c.levels);
    EXPECT_EQ(shapes.back(), c.last);
    int changes = 0;
    for (size_t i = 1; i < shapes.size(); ++i) changes += shapes[i] != shapes[i - 1];
    EXPECT_LE(changes, c.maxChanges);
  }
}

TEST(MouthFollower, FollowsEachEdgeWithinTwoFramesAtEitherFrameRate) {
  for (float dt : {1.0f / 30, 1.0f / 60}) {
    SCOPED_TRACE(dt);
    DollMouth::Follower follower;
    int frame = 0, opened = -1, closed = -1;
    for (; frame < 20; ++frame) follower.Step(0, dt);
    for (int f = 0; f < 20; ++f, ++frame)
      if (follower.Step(0.15f, dt) == Shape::Open && opened < 0) opened = f;
    for (int f = 0; f < 20; ++f, ++frame)
      if (follower.Step(0, dt) == Shape::Closed && closed < 0) closed = f;
    EXPECT_LE(opened, 1);
    EXPECT_GE(opened, 0);
    EXPECT_LE(closed, 1);
    EXPECT_GE(closed, 0);
  }
}

// A controller with a body layer and a mouth layer, the way the content builder makes a doll's.
std::shared_ptr<engine::AnimatorController> TalkingController() {
  auto controller = recording_test::Controller();
  controller->layers[0].name = "Base";
  engine::AnimatorLayer mouth;
  mouth.name = DollMouth::kLayerName;
  mouth.defaultState = DollMouth::kShapeStates[0];
  for (const char* name : DollMouth::kShapeStates) {
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->name = name;
    clip->length = 0.1f;
    clip->loop = true;
    mouth.states.push_back({name, clip, 1, {}});
  }
  controller->layers.push_back(mouth);
  return controller;
}

RecordKeeperEntity* MakeTalkingDoll(const std::string& aName) {
  auto* doll = recording_test::MakeEntity(aName, {.animator = true});
  doll->myAnimator->SetController(TalkingController());
  doll->possibleAnimStates = {"Idle", "Wave", "Jump", "Idle|MouthHalf", "Wave|MouthHalf", "Jump|MouthHalf",
                              "Idle|MouthOpen", "Wave|MouthOpen", "Jump|MouthOpen"};
  doll->animStateClipTimes = {1.0f, 0.5f, 2.0f, 1.0f, 0.5f, 2.0f, 1.0f, 0.5f, 2.0f};
  return doll;
}

TEST(TalkingDoll, BodyAndMouthMakeOneStateNumberBothWays) {
  AppWorld world;
  RecordKeeperEntity* doll = MakeTalkingDoll("Doll");
  ASSERT_TRUE(DollMouth::Has(*doll));
  EXPECT_FALSE(DollMouth::Has(*recording_test::MakeEntity("Prop", {.animator = true}))) << "a one-layer animator has no mouth";
  struct Case {
    const char* body;
    Shape mouth;
    int32_t state;
  };
  const Case cases[] = {{"Idle", Shape::Closed, 0}, {"Wave", Shape::Closed, 1}, {"Wave", Shape::Half, 4},
                        {"Jump", Shape::Open, 8}, {"Idle", Shape::Open, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(doll->possibleAnimStates[c.state]);
    doll->myAnimator->Play(c.body, 0, 0);
    DollMouth::Show(*doll, c.mouth);
    doll->CheckAnimState();
    EXPECT_EQ(doll->CurrentAnimState(), c.state);
    // And back: the number puts the doll into the same body state and mouth.
    doll->myAnimator->Play("Jump", 0, 0);
    DollMouth::Show(*doll, c.mouth == Shape::Open ? Shape::Closed : Shape::Open);
    doll->PlayAnimation(c.state, 0.25f);
    EXPECT_EQ(doll->myAnimator->GetCurrentAnimatorStateInfo(0).name, c.body);
    EXPECT_EQ(DollMouth::Shown(*doll), c.mouth);
  }
  // A plain name shuts the mouth: movies from before mouths play with the mouth at rest.
  DollMouth::Show(*doll, Shape::Open);
  doll->PlayAnimation(std::string("Wave"));
  EXPECT_EQ(DollMouth::Shown(*doll), Shape::Closed);
  EXPECT_TRUE(doll->SameBaseState(1, 7));
  EXPECT_FALSE(doll->SameBaseState(1, 6));
  EXPECT_FALSE(doll->SameBaseState(1, 99));
}

TEST(TalkingDoll, AMouthThatMovesMidWaveIsRecordedAndTheWaveGoesOn) {
  RecorderWorld w;
  RecordKeeperEntity* doll = MakeTalkingDoll("Doll");
  w.Add(doll);
  doll->PlayAnimation(std::string("Wave"));
  ASSERT_TRUE(w.recorder->StartRecording("Film", true));
  w.script->step = [&](int f) {
    if (f == 10) DollMouth::Show(*doll, Shape::Open);
    if (f == 20) DollMouth::Show(*doll, Shape::Half);
    if (f == 25) DollMouth::Show(*doll, Shape::Closed);
  };
  w.world.Frames(40);
  ASSERT_TRUE(w.recorder->StopRecording(true));
  w.recorder->WaitForFileWork();
  auto records = recording_test::RecordsOf(w.DataFile(0), w.recorder->allFileData[0], 0);
  ASSERT_EQ(records.size(), 4u);
  // A take's first frame is the stage as it stood when recording began; step n is frame n.
  const int32_t states[] = {1, 7, 4, 1};
  const int32_t frames[] = {10, 10, 5, 15};
  const int32_t waveFrames[] = {0, 9, 19, 24};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].animState, states[i]);
    EXPECT_EQ(records[i].frames, frames[i]);
    // The wave's frame count runs on through the mouth's changes rather than starting again.
    EXPECT_EQ(records[i].animFrame, waveFrames[i]);
  }

  // Played back, the mouth follows the records while the wave runs on: no seek of the body at a
  // mouth's change, so its time rises by one frame every frame.
  w.recorder->SetSaveLocation(w.recorder->saveLocation());
  ASSERT_TRUE(w.recorder->Play());
  std::vector<Shape> shapes;
  std::vector<float> waveTimes;
  for (int f = 0; f < 40; ++f) {
    w.world.Frames(1);
    shapes.push_back(DollMouth::Shown(*doll));
    waveTimes.push_back(doll->myAnimator->GetCurrentAnimatorStateInfo(0).normalizedTime);
  }
  for (int f = 0; f < 40; ++f) {
    const Shape expected = f < 10 ? Shape::Closed : f < 20 ? Shape::Open : f < 25 ? Shape::Half : Shape::Closed;
    EXPECT_EQ(shapes[f], expected) << "played frame " << f;
    if (f > 1) EXPECT_GT(waveTimes[f], waveTimes[f - 1]) << "played frame " << f;
  }
}

}  // namespace
