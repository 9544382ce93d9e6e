#include "core/android_back_button_controller.h"

#include "engine/input.h"

void AndroidBackButtonController::AddBackButtonActionToStack(Action aOnButtonPressed, const engine::Component* aOwner) {
  Entry entry{std::move(aOnButtonPressed), {}, aOwner != nullptr};
  if (aOwner) entry.owner = aOwner->weak_from_this();
  onAndroidButtonPressedStack.push_back(std::move(entry));
}

AndroidBackButtonController::Action AndroidBackButtonController::Pop() {
  if (onAndroidButtonPressedStack.empty()) return {};
  Action top = std::move(onAndroidButtonPressedStack.back().action);
  onAndroidButtonPressedStack.pop_back();
  return top;
}

void AndroidBackButtonController::ClearStack() { onAndroidButtonPressedStack.clear(); }

int AndroidBackButtonController::Count() const { return static_cast<int>(onAndroidButtonPressedStack.size()); }

void AndroidBackButtonController::DropDeadTop() {
  // An owner that has been destroyed can never pop its own action: drop such entries from the top.
  while (!onAndroidButtonPressedStack.empty() && !onAndroidButtonPressedStack.back().Live())
    onAndroidButtonPressedStack.pop_back();
}

void AndroidBackButtonController::Update() {
  if (!engine::Input::GetKeyUp(engine::KeyCode::Escape)) return;
  DropDeadTop();
  if (onAndroidButtonPressedStack.empty()) return;
  // Copy: the action may push or pop.
  Action top = onAndroidButtonPressedStack.back().action;
  if (top) top();
}
