/*
 * Checks in which frame a coroutine task resumes and what ends it. Each test starts tasks on a
 * component, steps the world by whole frames and reads what the tasks wrote through pointers to
 * the test's locals. A task runs up to its first wait inside StartTask; after that it moves on
 * only as frames run, until it finishes, is stopped or loses its owner.
 */
#include <gtest/gtest.h>

#include "engine/object.h"
#include "engine/task.h"
#include "engine/test_world.h"
#include "engine/time.h"

namespace {

struct Owner : engine::Component {};

// Notes the frame number at the start, after one frame and after half a second, so the gaps
// between entries measure the waits.
engine::Task Steps(std::vector<int>* aLog) {
  aLog->push_back(engine::Time::FrameCount());
  co_await engine::NextFrame{};
  aLog->push_back(engine::Time::FrameCount());
  co_await engine::WaitSeconds(0.5f);
  aLog->push_back(engine::Time::FrameCount());
}

TEST(Tasks, FirstStepRunsAtOnceThenWaitsFollowTheFrameClock) {
  engine::TestWorld world;  // 60 fps fixed
  world.Frames(1);
  auto* owner = engine::GameObject::Create("o")->AddComponent<Owner>();
  std::vector<int> log;
  auto handle = owner->StartTask(Steps(&log));
  ASSERT_EQ(log.size(), 1u) << "the first step runs before StartTask returns";
  EXPECT_TRUE(handle.IsRunning());
  world.Frames(1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], log[0] + 1);
  world.Frames(40);
  ASSERT_EQ(log.size(), 3u);
  // 0.5 s times 60 frames per second is 30 frames.
  EXPECT_EQ(log[2] - log[1], 30) << "half a second at 60 fps";
  EXPECT_TRUE(handle.IsDone());
}

TEST(Tasks, ScaledWaitsStopWithTimeScaleButUnscaledOnesDoNot) {
  engine::TestWorld world;
  auto* owner = engine::GameObject::Create("o")->AddComponent<Owner>();
  bool scaledDone = false, unscaledDone = false;
  // The flag is passed as a parameter, not captured. A coroutine keeps copies of its parameters,
  // while captures would die with the temporary lambda at the end of this statement.
  owner->StartTask([](bool* aDone) -> engine::Task {
    co_await engine::WaitSeconds(0.1f);
    *aDone = true;
  }(&scaledDone));
  owner->StartTask([](bool* aDone) -> engine::Task {
    co_await engine::WaitUnscaledSeconds(0.1f);
    *aDone = true;
  }(&unscaledDone));
  engine::Time::SetTimeScale(0);
  // 20 frames are a third of a second, well over the 0.1 s wait, but scaled time stands still.
  world.Frames(20);
  EXPECT_FALSE(scaledDone);
  EXPECT_TRUE(unscaledDone);
  engine::Time::SetTimeScale(1);
  world.Frames(10);
  EXPECT_TRUE(scaledDone);
}

TEST(Tasks, WaitUntilWaitForAndChildTasks) {
  engine::TestWorld world;
  auto* owner = engine::GameObject::Create("o")->AddComponent<Owner>();
  bool flag = false;
  std::vector<std::string> log;
  auto child = [](std::vector<std::string>* aLog) -> engine::Task {
    aLog->push_back("child start");
    co_await engine::NextFrame{};
    aLog->push_back("child end");
  };
  auto waiter = owner->StartTask([](bool* aFlag, std::vector<std::string>* aLog, auto aChild) -> engine::Task {
    engine::WaitUntil flagSet([aFlag] { return *aFlag; });
    co_await flagSet;
    aLog->push_back("flag seen");
    co_await aChild(aLog);
    aLog->push_back("after child");
  }(&flag, &log, child));
  world.Frames(3);
  EXPECT_TRUE(log.empty());
  flag = true;
  // One frame is enough for both entries, as awaiting a child runs its first step at once.
  world.Frames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"flag seen", "child start"}));
  world.Frames(1);
  EXPECT_EQ(log, (std::vector<std::string>{"flag seen", "child start", "child end", "after child"}))
      << "the parent goes on in the same frame its child ends";
  bool sawDone = false;
  owner->StartTask([](engine::TaskHandle aOther, bool* aSeen) -> engine::Task {
    co_await engine::WaitFor(aOther);
    *aSeen = true;
  }(waiter, &sawDone));
  EXPECT_TRUE(sawDone) << "waiting for a finished task does not wait";
}

TEST(Tasks, StopAndOwnerDestructionEndTasks) {
  engine::TestWorld world;
  auto* object = engine::GameObject::Create("o");
  auto* owner = object->AddComponent<Owner>();
  int ticks = 0;
  auto forever = [](int* aTicks) -> engine::Task {
    for (;;) {
      ++*aTicks;
      co_await engine::NextFrame{};
    }
  };
  auto a = owner->StartTask(forever(&ticks));
  auto b = owner->StartTask(forever(&ticks));
  world.Frames(2);
  // Two tasks each count once at the start and once in each of two frames: 2 * 3 = 6.
  EXPECT_EQ(ticks, 6);
  a.Stop();
  EXPECT_TRUE(a.IsDone());
  world.Frames(1);
  // Only the second task is left to count, so 6 becomes 7.
  EXPECT_EQ(ticks, 7);
  engine::Destroy(object);
  world.Frames(2);
  EXPECT_EQ(ticks, 7);
  EXPECT_TRUE(b.IsDone());
  EXPECT_EQ(engine::tasks::RunningCount(), 0);
}

TEST(Tasks, EndOfFrameWaitsResumeAfterRendering) {
  engine::TestWorld world;
  auto* owner = engine::GameObject::Create("o")->AddComponent<Owner>();
  int frameSeen = -1;
  int startFrame = engine::Time::FrameCount();
  owner->StartTask([](int* aSeen) -> engine::Task {
    co_await engine::WaitEndOfFrame{};
    *aSeen = engine::Time::FrameCount();
  }(&frameSeen));
  world.Frames(1);
  // The task starts between frames, so the end it waits for is that of the next frame to run.
  EXPECT_EQ(frameSeen, startFrame + 1);
}

}  // namespace
