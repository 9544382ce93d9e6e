/*
 * Checks a lock that keeps a list of holder numbers and stays locked until the list is empty.
 */
#include "core/multi_lock.h"

#include <gtest/gtest.h>

#include "engine/log.h"

TEST(MultiLock, LockedWhileAnyHolderRemains) {
  Utilities::MultiLock lock;
  int a = Utilities::MultiLock::GetUniqueLock();
  int b = Utilities::MultiLock::GetUniqueLock();
  EXPECT_EQ(b, a + 1);
  EXPECT_FALSE(lock.IsLocked());
  lock.AddLock(a);
  // A repeated holder is stored once, so a single RemoveLock(a) is enough to release it.
  lock.AddLock(a);
  lock.AddLock(b);
  EXPECT_EQ(lock.locks, (std::vector<int>{a, b}));
  {
    engine::ScopedLogCapture capture;
    lock.OutputList();
    EXPECT_TRUE(capture.Contains(engine::LogType::Log, std::to_string(a) + ", " + std::to_string(b) + ", "));
  }
  lock.RemoveLock(a);
  EXPECT_TRUE(lock.IsLocked());
  lock.RemoveLock(b);
  lock.RemoveLock(12345);
  EXPECT_FALSE(lock.IsLocked());
}
