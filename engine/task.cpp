/*
 * Keeps each started coroutine in one list of shared entries and moves it forward when the wait
 * stored in its promise is over. An awaiter writes the kind of wait, and mostly the earliest
 * frame, into the promise; StepFrame and StepEndOfFrame read them back and call Resume, which
 * destroys the coroutine once it has ended or been cancelled. Loops that resume tasks walk a copy
 * of the list, because a resumed task may start others and grow it. Dead entries stay listed until
 * Compact runs at the end of a step.
 */
#include "engine/task.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/time.h"

namespace engine {
namespace {

struct Entry {
  Task::Handle handle;
  std::shared_ptr<TaskState> state;
  // Only compared by address in StopTasksOf; the promise's weak owner tells whether the component
  // still lives.
  const Component* ownerRaw = nullptr;
  bool running = false;
  bool dead = false;
};

std::vector<std::shared_ptr<Entry>>& Entries() {
  static std::vector<std::shared_ptr<Entry>> entries;
  return entries;
}

// Marks the entry dead and clears the handle before destroying the frame, so destructors running
// inside it see a finished task and a second Kill does nothing.
void Kill(Entry& aEntry) {
  if (aEntry.dead) return;
  aEntry.dead = true;
  aEntry.state->done = true;
  if (aEntry.handle) {
    auto h = aEntry.handle;
    aEntry.handle = {};
    h.destroy();
  }
}

// hasOwner tells a global task from one whose owner has expired, as the weak pointer locks to null
// in both cases.
bool OwnerGone(const Entry& aEntry) {
  auto& promise = aEntry.handle.promise();
  if (!promise.hasOwner) return false;
  auto owner = promise.owner.lock();
  return !owner || owner->IsDestroyed();
}

void ResumeWaitersOn(const std::shared_ptr<TaskState>& aState);

void Resume(const std::shared_ptr<Entry>& aEntry) {
  if (aEntry->dead) return;
  aEntry->handle.promise().wait = WaitKind::None;
  aEntry->running = true;
  aEntry->handle.resume();
  aEntry->running = false;
  // final_suspend suspends, so a finished coroutine still holds its frame until Kill frees it. A
  // task cancelled during its own step is destroyed here too, now that it is suspended.
  if (aEntry->handle.done() || aEntry->state->cancelled) {
    Kill(*aEntry);
    ResumeWaitersOn(aEntry->state);
  }
}

void ResumeWaitersOn(const std::shared_ptr<TaskState>& aState) {
  // A parent waiting on a finished task continues in the same step rather than a frame later.
  auto snapshot = Entries();
  for (auto& e : snapshot) {
    if (e->dead || e->running) continue;
    auto& p = e->handle.promise();
    // A child wait may end in the current frame, while WaitFor sets resumeFrame to the next one
    // and so is not woken early here.
    if (p.wait == WaitKind::Handle && p.awaited.IsDone() && Time::FrameCount() >= p.resumeFrame) {
      Resume(e);
    }
  }
}

void Compact() {
  std::erase_if(Entries(), [](const std::shared_ptr<Entry>& e) { return e->dead; });
}

void Arm(Task::Handle aHandle, WaitKind aKind) {
  auto& p = aHandle.promise();
  p.wait = aKind;
  // A wait armed in frame 10 can end in frame 11 at the earliest, even WaitSeconds(0).
  p.resumeFrame = Time::FrameCount() + 1;
}

}  // namespace

// The exception goes no further than the log. The coroutine then reaches its final suspend, so
// Resume cleans up and wakes waiters as after a normal end.
void Task::promise_type::unhandled_exception() {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    Log::Exception(std::string("Task ended by an exception: ") + e.what());
  } catch (...) {
    Log::Exception("Task ended by an unknown exception");
  }
}

Task& Task::operator=(Task&& aOther) noexcept {
  if (this != &aOther) {
    if (handle) handle.destroy();
    handle = aOther.handle;
    aOther.handle = {};
  }
  return *this;
}

Task::~Task() {
  if (handle) handle.destroy();
}

void TaskHandle::Stop() {
  if (!state || state->done) return;
  // A running task cannot be destroyed from inside its own step; the flag makes Resume do it at
  // the next suspension, while handles report it done at once.
  state->cancelled = true;
  for (auto& e : Entries()) {
    if (e->state == state && !e->running) Kill(*e);
  }
  state->done = true;
}

bool Task::ChildAwaiter::await_suspend(Handle aParent) {
  auto& parent = aParent.promise();
  Component* owner = nullptr;
  if (parent.hasOwner) {
    auto locked = parent.owner.lock();
    if (!locked || locked->IsDestroyed()) return true;  // the parent is being stopped anyway
    owner = locked.get();
  }
  // The child's first step runs inside this call. The parent is still marked running, so a child
  // that ends at once cannot resume it; returning false lets the parent carry on instead.
  childHandle = StartTaskOn(owner, std::move(*child));
  if (childHandle.IsDone()) return false;
  parent.wait = WaitKind::Handle;
  parent.awaited = childHandle;
  parent.resumeFrame = Time::FrameCount();
  return true;
}

void NextFrame::await_suspend(Task::Handle aHandle) const { Arm(aHandle, WaitKind::Frame); }

void WaitSeconds::await_suspend(Task::Handle aHandle) const {
  Arm(aHandle, WaitKind::ScaledSeconds);
  aHandle.promise().resumeTime = Time::time() + seconds;
}

void WaitUnscaledSeconds::await_suspend(Task::Handle aHandle) const {
  Arm(aHandle, WaitKind::UnscaledSeconds);
  aHandle.promise().resumeTime = Time::UnscaledTime() + seconds;
}

void WaitUntil::await_suspend(Task::Handle aHandle) {
  Arm(aHandle, WaitKind::Condition);
  aHandle.promise().condition = std::move(condition);
}

// Sets no earliest frame, so the wait can end in the same frame's StepEndOfFrame.
void WaitEndOfFrame::await_suspend(Task::Handle aHandle) const {
  aHandle.promise().wait = WaitKind::EndOfFrame;
}

void WaitFor::await_suspend(Task::Handle aHandle) {
  auto& p = aHandle.promise();
  p.wait = WaitKind::Handle;
  p.awaited = handle;
  p.resumeFrame = Time::FrameCount() + 1;
}

TaskHandle StartGlobalTask(Task aTask) { return StartTaskOn(nullptr, std::move(aTask)); }

TaskHandle StartTaskOn(Component* aOwner, Task aTask) {
  if (!aTask.valid()) return {};
  if (aOwner && (aOwner->IsDestroyed() || !aOwner->gameObject().ActiveInHierarchy())) {
    Log::Error("Task cannot start: the object \"" + aOwner->name() + "\" is inactive or destroyed.");
    return {};
  }
  auto entry = std::make_shared<Entry>();
  entry->handle = aTask.Release();
  entry->state = std::make_shared<TaskState>();
  entry->ownerRaw = aOwner;
  if (aOwner) {
    entry->handle.promise().owner = aOwner->weak_from_this();
    entry->handle.promise().hasOwner = true;
  }
  // Listed before the first step, so a StopTasksOf called from within that step finds the task.
  Entries().push_back(entry);
  TaskHandle result(entry->state);
  Resume(entry);
  return result;
}

namespace tasks {

void StepFrame() {
  auto snapshot = Entries();
  int frame = Time::FrameCount();
  for (auto& e : snapshot) {
    if (e->dead || e->running) continue;
    if (e->state->cancelled || OwnerGone(*e)) {
      Kill(*e);
      continue;
    }
    auto& p = e->handle.promise();
    if (p.wait == WaitKind::EndOfFrame) continue;
    // A parent woken earlier in this loop by its child may already wait for the next frame; this
    // keeps it from getting a second step now.
    if (frame < p.resumeFrame) continue;
    bool ready = false;
    switch (p.wait) {
      case WaitKind::None: ready = true; break;
      case WaitKind::Frame: ready = true; break;
      case WaitKind::ScaledSeconds: ready = Time::time() >= p.resumeTime - 1e-9; break;
      case WaitKind::UnscaledSeconds: ready = Time::UnscaledTime() >= p.resumeTime - 1e-9; break;
      case WaitKind::Condition: ready = !p.condition || p.condition(); break;
      case WaitKind::Handle: ready = p.awaited.IsDone(); break;
      case WaitKind::EndOfFrame: break;
    }
    if (ready) Resume(e);
  }
  Compact();
}

void StepEndOfFrame() {
  auto snapshot = Entries();
  for (auto& e : snapshot) {
    if (e->dead || e->running) continue;
    if (e->state->cancelled || OwnerGone(*e)) {
      Kill(*e);
      continue;
    }
    if (e->handle.promise().wait == WaitKind::EndOfFrame) Resume(e);
  }
  Compact();
}

void StopTasksOf(const Component* aOwner) {
  for (auto& e : Entries()) {
    if (e->ownerRaw != aOwner || e->dead) continue;
    if (e->running) {
      e->state->cancelled = true;
    } else {
      Kill(*e);
    }
  }
}

void StopAll() {
  // Emptied before the killing starts, so destructors that look at the list find none of these
  // tasks.
  auto entries = std::move(Entries());
  Entries().clear();
  for (auto& e : entries) Kill(*e);
}

int RunningCount() {
  int n = 0;
  for (auto& e : Entries()) n += e->dead ? 0 : 1;
  return n;
}

}  // namespace tasks
}  // namespace engine
