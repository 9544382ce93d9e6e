/*
 * Checks an operation that finishes later: its callback runs inside MarkComplete, while a
 * coroutine awaiting it resumes by the next frame.
 */
#include "support/app_world.h"
#include "core/async_op.h"

#include <gtest/gtest.h>

#include "engine/test_world.h"

TEST(BaseAsyncOp, TasksWaitUntilCompleteAndCallbacksHearTheResult) {
  AppWorld world;
  int heard = 0;
  bool heardSuccess = false;
  auto op = Utilities::VoidAsyncOp::Create([&](Utilities::VoidAsyncOp* aOp) {
    ++heard;
    heardSuccess = aOp->success;
  });
  bool resumed = false;
  // Parameters are copied into the coroutine's frame, so the shared pointer keeps the operation
  // alive during the wait.
  auto waiter = [](std::shared_ptr<Utilities::VoidAsyncOp> aOp, bool* aResumed) -> engine::Task {
    co_await *aOp;
    *aResumed = true;
  };
  engine::StartGlobalTask(waiter(op, &resumed));
  world.Frames(3);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(op->MarkComplete(true), op.get());
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(heardSuccess);
  world.Frames(1);
  EXPECT_TRUE(resumed);

  // heardSuccess is still true from above, so finding it false proves this callback ran.
  auto failed = Utilities::VoidAsyncOp::Failure([&](Utilities::VoidAsyncOp* aOp) { heardSuccess = aOp->success; });
  EXPECT_TRUE(failed->isComplete);
  EXPECT_FALSE(failed->success);
  EXPECT_FALSE(heardSuccess);
}
