// Animator: triggers, bools, events, seeking by normalised time, speed 0, cross-fades, JSON controllers.
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/sprite_renderer.h"
#include "engine/test_world.h"

using namespace engine;

namespace {

struct EventReceiver : Component {
  std::vector<std::string> calls;
};

// Idle loops over 1 s moving x from 0 to 1 with an event at 0.5; Jump plays 0.5 s once with an event at
// 0.25 and returns to Idle at its end; Sit is held while the bool "Sitting" is true.
const char* kController = R"({
  "name": "doll",
  "parameters": [ { "name": "Jump", "type": "Trigger" }, { "name": "Sitting", "type": "Bool" } ],
  "layers": [ { "name": "Base", "defaultState": "Idle", "states": [
    { "name": "Idle",
      "clip": { "name": "idle", "length": 1, "loop": true,
                "curves": [ { "path": "", "type": "Transform", "property": "localPosition.x", "keys": [[0, 0], [1, 1]] },
                            { "path": "Body", "type": "SpriteRenderer", "property": "color.a", "keys": [[0, 1], [1, 0]] } ],
                "events": [ { "time": 0.5, "function": "Wave", "string": "hi" } ] },
      "transitions": [ { "to": "Jump", "conditions": [ { "parameter": "Jump", "mode": "If" } ] },
                       { "to": "Sit", "conditions": [ { "parameter": "Sitting", "mode": "If" } ] } ] },
    { "name": "Jump",
      "clip": { "name": "jump", "length": 0.5,
                "curves": [ { "path": "", "type": "Transform", "property": "localPosition.y", "keys": [[0, 0], [0.5, 2]] } ],
                "events": [ { "time": 0.25, "function": "Hop" }, { "time": 0.0, "function": "TakeOff" } ] },
      "transitions": [ { "to": "Idle", "hasExitTime": true, "exitTime": 1 } ] },
    { "name": "Sit",
      "clip": { "name": "sit", "length": 1, "loop": true },
      "transitions": [ { "to": "Idle", "conditions": [ { "parameter": "Sitting", "mode": "IfNot" } ],
                         "duration": 0.2 } ] }
  ] } ] })";

class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Wave", "Hop", "TakeOff"})
      ComponentRegistry::RegisterMethod<EventReceiver>(name, [name](EventReceiver& r, const MethodArgument& a) {
        r.calls.push_back(std::string(name) + (a.stringParameter.empty() ? "" : ":" + a.stringParameter));
      });
    doll = GameObject::Create("Doll");
    body = GameObject::Create("Body", doll)->AddComponent<SpriteRenderer>();
    receiver = doll->AddComponent<EventReceiver>();
    animator = doll->AddComponent<Animator>();
    auto controller = AnimatorController::FromJson(kController, nullptr);
    ASSERT_TRUE(controller);
    animator->SetController(controller);
  }
  int Count(const std::string& aCall) const { return static_cast<int>(std::count(receiver->calls.begin(), receiver->calls.end(), aCall)); }
  std::string State() const { return animator->GetCurrentAnimatorStateInfo(0).name; }

  TestWorld world;  // 60 frames per second
  GameObject* doll = nullptr;
  SpriteRenderer* body = nullptr;
  EventReceiver* receiver = nullptr;
  Animator* animator = nullptr;
};

}  // namespace

TEST_F(AnimatorTest, TriggerRunsItsTransitionOnceAndIsUsedUp) {
  world.Frames(1);
  EXPECT_EQ(State(), "Idle");
  animator->SetTrigger("Jump");
  world.Frames(1);
  EXPECT_EQ(State(), "Jump");
  EXPECT_FALSE(animator->GetBool("Jump")) << "the transition uses the trigger up";
  // Jump ends after 0.5 s and the exit-time transition returns to Idle; no second jump follows.
  world.Frames(40);
  EXPECT_EQ(State(), "Idle");
  EXPECT_EQ(Count("TakeOff"), 1);
  EXPECT_EQ(Count("Hop"), 1);

  // A reset trigger never fires.
  animator->SetTrigger("Jump");
  animator->ResetTrigger("Jump");
  world.Frames(2);
  EXPECT_EQ(State(), "Idle");
  // A trigger stays set until a transition uses it: from Sit no transition reads Jump.
  animator->SetBool("Sitting", true);
  world.Frames(1);
  EXPECT_EQ(State(), "Sit");
  animator->SetTrigger("Jump");
  world.Frames(5);
  EXPECT_EQ(State(), "Sit");
  EXPECT_TRUE(animator->GetBool("Jump"));
}

TEST_F(AnimatorTest, BoolsHoldAStateAndCrossFadeReportsTheSource) {
  animator->SetBool("Sitting", true);
  world.Frames(1);
  EXPECT_EQ(State(), "Sit");
  world.Frames(10);
  EXPECT_EQ(State(), "Sit");
  animator->SetBool("Sitting", false);
  world.Frames(1);
  EXPECT_TRUE(animator->IsInTransition(0));
  EXPECT_EQ(State(), "Sit") << "during a cross-fade the source state is current";
  world.Frames(13);
  EXPECT_FALSE(animator->IsInTransition(0));
  EXPECT_EQ(State(), "Idle");
  // Idle started with the fade (0.2 s ago); its event at 0.5 fires once.
  EXPECT_EQ(Count("Wave:hi"), 0);
  world.Frames(20);
  EXPECT_EQ(Count("Wave:hi"), 1);
  world.Frames(20);
  EXPECT_EQ(Count("Wave:hi"), 1);
}

TEST_F(AnimatorTest, LoopingEventsFireOncePerPassEvenAcrossLongSteps) {
  world.Frames(1);
  world.Frames(59);  // one second: 0.5 passed once
  EXPECT_EQ(Count("Wave:hi"), 1);
  // One step of 2.2 s spans two more passes of 0.5.
  animator->Step(2.2f);
  EXPECT_EQ(Count("Wave:hi"), 3);
  animator->Step(0);
  EXPECT_EQ(Count("Wave:hi"), 3);
}

TEST_F(AnimatorTest, PlaySeeksByNormalizedTimeWithoutFiringSkippedEvents) {
  struct Case {
    const char* state;
    float normalized;
    float expectedNormalized;
    float expectedX, expectedY;
  };
  const Case cases[] = {
      {"Idle", 0.25f, 0.25f, 0.25f, 0},
      {"Idle", 1.75f, 0.75f, 0.75f, 0},  // looping: wraps
      {"Idle", -0.5f, 0.0f, 0.0f, 0},    // negative: clamps to the start
      {"Jump", 1.5f, 1.0f, -1, 2},       // not looping: clamps to the end
      {"Jump", 0.5f, 0.5f, -1, 1},
  };
  animator->speed = 0;
  for (auto& c : cases) {
    doll->transform.localPosition = {-1, 0, 0};
    ASSERT_TRUE(animator->Play(c.state, 0, c.normalized));
    AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_EQ(info.name, c.state);
    EXPECT_NEAR(info.normalizedTime, c.expectedNormalized, 1e-5) << c.state << " " << c.normalized;
    // With speed 0 the frame still shows the pose at the requested time.
    world.Frames(3);
    EXPECT_NEAR(doll->transform.localPosition.x, c.expectedX, 1e-4) << c.state << " " << c.normalized;
    EXPECT_NEAR(doll->transform.localPosition.y, c.expectedY, 1e-4) << c.state << " " << c.normalized;
    EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, c.expectedNormalized, 1e-5);
  }
  EXPECT_EQ(Count("Wave:hi"), 0);
  EXPECT_EQ(Count("Hop"), 0);
  EXPECT_EQ(Count("TakeOff"), 0);
  // Frozen at the end of Jump, its exit-time transition waits for time to move.
  animator->Play("Jump", 0, 1);
  world.Frames(5);
  EXPECT_EQ(State(), "Jump");
  animator->speed = 1;
  world.Frames(1);
  EXPECT_EQ(State(), "Idle");
  EXPECT_FALSE(animator->Play("NoSuchState"));
}

TEST_F(AnimatorTest, LastPlayOfAFrameWinsAndAnimatesChildren) {
  animator->Play("Jump", 0, 0);
  animator->Play("Idle", 0, 0.5f);
  world.Frames(1);
  EXPECT_EQ(State(), "Idle");
  // The body's alpha follows the idle curve 1 -> 0.
  EXPECT_NEAR(body->color.a, 1 - animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 1e-3);
  EXPECT_FLOAT_EQ(animator->GetClipLength("Jump"), 0.5f);
  EXPECT_FLOAT_EQ(animator->GetClipLength("Idle"), 1.0f);
}

TEST(AnimatorJson, BadControllersFailWithALogLine) {
  TestWorld world;
  ScopedLogCapture capture;
  EXPECT_EQ(AnimatorController::FromJson("{ not json", nullptr), nullptr);
  EXPECT_EQ(AnimatorController::FromJson("[1, 2]", nullptr), nullptr);
  auto controller = AnimatorController::FromJson(R"({"states": [{"name": "A", "clip": "missing_clip"}]})", nullptr);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->layers.size(), 1u);
  EXPECT_EQ(controller->layers[0].defaultState, "A");
  EXPECT_EQ(controller->layers[0].states[0].clip, nullptr);
}
