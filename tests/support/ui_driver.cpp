#include "support/ui_driver.h"

#include "engine/input.h"
#include "engine/ui/rect_transform.h"

engine::GameObject* UiDriver::Find(const std::string& aName) {
  engine::GameObject* found = nullptr;
  for (auto* o : engine::AllObjects())
    if (o->name == aName && o->activeInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) found = o;
  return found;
}

std::optional<engine::Vector2> UiDriver::Centre(const std::string& aName) {
  if (auto* w = Find(aName)) return w->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
  return std::nullopt;
}

bool UiDriver::WaitFor(const std::string& aName, int aMaxFrames) {
  return world.FramesUntil([&] { return IsShown(aName); }, aMaxFrames);
}

void UiDriver::TapAt(engine::Vector2 aScreenPoint) {
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, aScreenPoint);
  world.Frames(1);
  engine::Input::InjectTouch(0, engine::TouchPhase::Ended, aScreenPoint);
  world.Frames(2);
}

::testing::AssertionResult UiDriver::Tap(const std::string& aName, int aWaitFrames) {
  if (!WaitFor(aName, aWaitFrames)) return ::testing::AssertionFailure() << aName << " is not shown";
  TapAt(*Centre(aName));
  return ::testing::AssertionSuccess();
}
