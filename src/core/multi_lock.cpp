/*
 * Keeps the held ids in a vector without duplicates, so one RemoveLock releases an id however
 * often it was added; removing an absent id does nothing.
 */
#include "core/multi_lock.h"

#include <algorithm>
#include <string>

#include "engine/log.h"

namespace Utilities {

void MultiLock::AddLock(int aId) {
  if (std::find(locks.begin(), locks.end(), aId) == locks.end()) locks.push_back(aId);
}

void MultiLock::RemoveLock(int aId) { std::erase(locks, aId); }

int MultiLock::GetUniqueLock() { return uniqueLock++; }

void MultiLock::OutputList() const {
  std::string text;
  for (int id : locks) text += std::to_string(id) + ", ";
  engine::Log::Info(text);
}

}  // namespace Utilities
