/*
 * Keeps posted functions in one mutex-guarded queue, which Drain takes over as a batch and runs.
 */
#include "engine/main_thread.h"

#include <mutex>
#include <vector>

namespace engine::MainThread {
namespace {
std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::function<void()>>& Queue() {
  static std::vector<std::function<void()>> queue;
  return queue;
}
}  // namespace

void Post(std::function<void()> aWork) {
  std::lock_guard lock(Mutex());
  Queue().push_back(std::move(aWork));
}

void Drain() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(Mutex());
    // The swap lets the batch run unlocked: a function that calls Post would otherwise deadlock,
    // and its work waits for the next Drain.
    work.swap(Queue());
  }
  for (auto& w : work) w();
}

void Clear() {
  std::lock_guard lock(Mutex());
  Queue().clear();
}

}  // namespace engine::MainThread
