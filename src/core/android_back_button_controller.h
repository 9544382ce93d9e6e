// The back-key stack. The topmost action runs when the back key (escape on a desktop) is released;
// it is not removed: the action, or the menu it closes, calls Pop(). Each scene controller empties
// the stack and pushes its own handler; each menu pushes its close action when it opens.
//
// Actions are bound to the component that pushed them where one is given: an action whose owner
// has been destroyed (a menu of a scene that has gone) is never invoked, and is dropped when found.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/singleton.h"

class AndroidBackButtonController : public Singleton<AndroidBackButtonController> {
 public:
  using Action = std::function<void()>;

  // Pushes an action; with aOwner, the action lives only as long as that component.
  void AddBackButtonActionToStack(Action aOnButtonPressed, const engine::Component* aOwner = nullptr);
  // Removes and returns the top action; none on an empty stack.
  Action Pop();
  void ClearStack();
  int Count() const;

  void Update() override;

 private:
  struct Entry {
    Action action;
    std::weak_ptr<const engine::Component> owner;
    bool owned = false;
    bool Live() const { return !owned || !owner.expired(); }
  };
  void DropDeadTop();
  std::vector<Entry> onAndroidButtonPressedStack;
};
