// BaseAsyncOp: a waitable operation. A task waits on it with co_await (it resumes on the first frame
// step after MarkComplete); the callback hears the result once. Made with Create and held by
// shared_ptr, so a task waiting on an operation that is dropped stops waiting instead of reading a
// freed object. Derived types name themselves (VoidAsyncOp is a BaseAsyncOp of itself). Main thread.
#pragma once

#include <functional>
#include <memory>

#include "engine/task.h"

namespace Utilities {

template <typename T>
class BaseAsyncOp : public std::enable_shared_from_this<T> {
 public:
  using Callback = std::function<void(T*)>;

  static std::shared_ptr<T> Create(Callback aCallback = nullptr) {
    auto op = std::make_shared<T>();
    op->callback = std::move(aCallback);
    return op;
  }
  // Made and completed unsuccessfully at once (the callback hears it now).
  static std::shared_ptr<T> Failure(Callback aCallback = nullptr) {
    auto op = Create(std::move(aCallback));
    op->MarkComplete(false);
    return op;
  }
  virtual ~BaseAsyncOp() = default;

  // Sets complete and the success flag, calls the callback with the operation, returns it.
  T* MarkComplete(bool aSuccess) {
    isComplete = true;
    success = aSuccess;
    T* self = static_cast<T*>(this);
    if (callback) callback(self);
    return self;
  }

  // Waits while the operation is not complete.
  engine::WaitUntil Wait() const {
    std::weak_ptr<const T> weak = this->weak_from_this();
    return engine::WaitUntil([weak] {
      auto op = weak.lock();
      return !op || op->isComplete;
    });
  }
  engine::WaitUntil operator co_await() const { return Wait(); }

  bool isComplete = false;
  bool success = false;
  Callback callback;
};

class VoidAsyncOp : public BaseAsyncOp<VoidAsyncOp> {};

}  // namespace Utilities
