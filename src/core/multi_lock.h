// MultiLock: a lock held by any number of named holders (ids). Something is locked while at least one
// id is held; each holder takes a unique id from GetUniqueLock. A counter of holders, not a thread
// lock: main thread only.
#pragma once

#include <vector>

namespace Utilities {

class MultiLock {
 public:
  // Adds the id once (a second add of the same id changes nothing).
  void AddLock(int aId);
  void RemoveLock(int aId);
  bool IsLocked() const { return !locks.empty(); }
  // 0, 1, 2, ... in turn, across all locks.
  static int GetUniqueLock();
  // Logs the held ids, each followed by ", ".
  void OutputList() const;

  std::vector<int> locks;

 private:
  inline static int uniqueLock = 0;
};

}  // namespace Utilities
