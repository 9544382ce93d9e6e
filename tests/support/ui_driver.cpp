/*
 * Drives screens by object name: Find looks the name up among the shown objects, Centre turns it
 * into a screen point, and TapAt injects a touch there while running the world's frames. Tap joins
 * these with the waiting, and the age gate and daily gift helpers are built on Tap. Failures come
 * back as assertion results, so the calling test decides how to report them.
 */
#include "support/ui_driver.h"

#include "core/age_gate.h"
#include "core/loading_controller.h"
#include "playerdata/daily_login_menu_controller.h"
#include "engine/ui/button.h"
#include "engine/input.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/rect_transform.h"

engine::GameObject* UiDriver::Find(const std::string& aName) {
  engine::GameObject* found = nullptr;
  // The loop has no early exit, so the last match in AllObjects() order wins when names repeat.
  for (auto* o : engine::AllObjects())
    if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) found = o;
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
  // The press gets a frame of its own before the lift is injected.
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, aScreenPoint);
  world.Frames(1);
  engine::Input::InjectTouch(0, engine::TouchPhase::Ended, aScreenPoint);
  world.Frames(2);
}

::testing::AssertionResult UiDriver::Tap(const std::string& aName, int aWaitFrames) {
  if (!WaitFor(aName, aWaitFrames)) return ::testing::AssertionFailure() << aName << " is not shown";
  // The loading veil takes every tap until it has faded, as it does for a finger.
  auto veilUp = [] {
    // Without a loading controller or its animator there is no veil to wait for.
    auto* loading = LoadingController::Instance();
    auto* veil = loading ? loading->loadingAnimator.get() : nullptr;
    return veil && veil->alpha() > 0.01f;
  };
  // This wait has its own budget, so with the default of 120 a tap can take up to 240 frames
  // before it touches anything.
  for (int i = 0; i < aWaitFrames && veilUp(); ++i) world.Frames(1);
  // Frames ran while the veil faded, and the widget may have been hidden meanwhile.
  if (!Centre(aName)) return ::testing::AssertionFailure() << aName << " went away";
  TapAt(*Centre(aName));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult UiDriver::AnswerAgeGate(bool aGrownUp) {
  if (!WaitFor("Age Gate Confirm")) return ::testing::AssertionFailure() << "the age gate is not open";
  auto* menu = AgeGateController::Menu();
  if (!menu->yearDropdown) return ::testing::AssertionFailure() << "the age gate has no year list";
  menu->yearDropdown->SetValue(aGrownUp ? 30 : 5);
  world.Frames(1);
  return Tap("Age Gate Confirm");
}

::testing::AssertionResult UiDriver::TakeDailyGiftIfShown() {
  auto* gift = engine::FindObjectOfType<DailyLoginMenuController>();
  // No open gift counts as success, so tests can call this without checking first.
  if (!gift || !gift->IsOpen()) return ::testing::AssertionSuccess();
  if (!world.FramesUntil([&] { return gift->CurrentSection() && gift->CurrentSection()->IsOpen(); }, 60))
    return ::testing::AssertionFailure() << "the daily gift never showed its section";
  // Tap works by name, so the claim button's object name is passed on. On failure r carries Tap's
  // own message to the caller.
  if (auto r = Tap(gift->CurrentSection()->claimRewardButton.get()->gameObject().name); !r) return r;
  if (auto r = Tap("PressAnywhere"); !r) return r;
  if (gift->IsOpen()) return ::testing::AssertionFailure() << "the daily gift stayed open";
  return ::testing::AssertionSuccess();
}
