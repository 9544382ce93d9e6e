// Tasks: resumable work on C++20 coroutines, stepped once per frame by the engine.
//
// A coroutine returning Task is started with Component::StartTask (owned by that component) or
// StartGlobalTask. A started task runs its first step at once, before the starting code goes on; then
// it resumes on the frame its wait is over. Waits: NextFrame, WaitSeconds (scaled game time),
// WaitUnscaledSeconds, WaitUntil / WaitWhile, WaitEndOfFrame, another task's handle, or a Task
// awaited directly (run as a child with the same owner). Main thread only.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>

namespace engine {

class Component;

struct TaskState {
  bool done = false;
  bool cancelled = false;
};

// Observes a started task. Empty when the task could not start.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<TaskState> aState) : state(std::move(aState)) {}
  // Finished, stopped, or never started.
  bool IsDone() const { return !state || state->done; }
  bool IsRunning() const { return state && !state->done; }
  // Stops the task; it gets no further step.
  void Stop();
  explicit operator bool() const { return static_cast<bool>(state); }
  bool operator==(const TaskHandle& aOther) const { return state == aOther.state; }

 private:
  std::shared_ptr<TaskState> state;
};

enum class WaitKind { None, Frame, ScaledSeconds, UnscaledSeconds, Condition, EndOfFrame, Handle };

class Task {
 public:
  struct promise_type {
    WaitKind wait = WaitKind::None;
    int resumeFrame = 0;
    double resumeTime = 0;
    std::function<bool()> condition;
    TaskHandle awaited;
    std::weak_ptr<Component> owner;
    bool hasOwner = false;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle aHandle) : handle(aHandle) {}
  Task(Task&& aOther) noexcept : handle(aOther.handle) { aOther.handle = {}; }
  Task& operator=(Task&& aOther) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  bool valid() const { return static_cast<bool>(handle); }
  // Hands the coroutine over to the scheduler.
  Handle Release() {
    Handle h = handle;
    handle = {};
    return h;
  }

  // Awaiting a Task runs it as a child task with the parent's owner and waits until it ends.
  struct ChildAwaiter {
    Task* child;
    TaskHandle childHandle;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Handle aParent);
    void await_resume() const noexcept {}
  };
  ChildAwaiter operator co_await() && { return ChildAwaiter{this, {}}; }

 private:
  Handle handle;
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle aHandle) const;
  void await_resume() const noexcept {}
};

struct WaitSeconds {
  float seconds;
  explicit WaitSeconds(float aSeconds) : seconds(aSeconds) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle aHandle) const;
  void await_resume() const noexcept {}
};

struct WaitUnscaledSeconds {
  float seconds;
  explicit WaitUnscaledSeconds(float aSeconds) : seconds(aSeconds) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle aHandle) const;
  void await_resume() const noexcept {}
};

// Resumes on the first frame step in which the condition holds (checked once per frame; true at once
// continues without waiting). Name the awaiter (`WaitUntil ready(...); co_await ready;`) rather than
// awaiting a temporary: GCC 12 can destroy a temporary's lambda twice inside a co_await expression.
struct WaitUntil {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> aCondition) : condition(std::move(aCondition)) {}
  bool await_ready() const { return condition(); }
  void await_suspend(Task::Handle aHandle);
  void await_resume() const noexcept {}
};

inline WaitUntil WaitWhile(std::function<bool()> aCondition) {
  return WaitUntil([c = std::move(aCondition)] { return !c(); });
}

// Resumes after this frame has been rendered, before the next one starts.
struct WaitEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle aHandle) const;
  void await_resume() const noexcept {}
};

// Waits for another task to end.
struct WaitFor {
  TaskHandle handle;
  explicit WaitFor(TaskHandle aHandle) : handle(std::move(aHandle)) {}
  bool await_ready() const noexcept { return handle.IsDone(); }
  void await_suspend(Task::Handle aHandle);
  void await_resume() const noexcept {}
};

// A task with no owner; it runs until it ends or the engine shuts down.
TaskHandle StartGlobalTask(Task aTask);
// Starts a task owned by aOwner (none: a global task).
TaskHandle StartTaskOn(Component* aOwner, Task aTask);

namespace tasks {
// Frame loop entry points.
void StepFrame();
void StepEndOfFrame();
void StopTasksOf(const Component* aOwner);
void StopAll();
int RunningCount();
}  // namespace tasks

}  // namespace engine
