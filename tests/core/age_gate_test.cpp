// The age gate in front of every grown-up door: the age rule at its edge, the date picker's
// impossible dates, one answer per opening, the back key, and every link out of the app behind it.
#include "core/age_gate.h"

#include <gtest/gtest.h>

#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/outbound_links.h"
#include "engine/application.h"
#include "engine/clock.h"
#include "engine/input.h"
#include "engine/service_locator.h"
#include "engine/ui/button.h"
#include "engine/ui/dropdown.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {
using namespace std::chrono;

// Members are built in declaration order, so world must stay above ui, which is constructed from
// it. The three counters record which primed action ran and how often.
struct AgeGateTest : ::testing::Test {
  AppWorld world;
  UiDriver ui{world};
  engine::FixedClock* clock = nullptr;
  int success = 0, failure = 0, abort = 0;

  void SetUp() override {
    // Noon on 15 March 2031 serves as the present, so ages and year labels do not depend on the
    // day the tests run.
    auto fixed = std::make_unique<engine::FixedClock>(sys_days{year{2031} / March / 15} + hours{12});
    // The raw pointer has to be taken before the move, which leaves fixed empty. It lets a test
    // shift time later on.
    clock = fixed.get();
    engine::ProvideService<engine::Clock>(std::move(fixed));
    CreateServiceObjects();
    if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
    world.Frames(60);
  }
  AgeGate& Gate() { return *AgeGate::Instance(); }
  void Prime() {
    Gate().PrimeAgeGate([this] { ++success; }, [this] { ++failure; }, [this] { ++abort; });
  }
};

TEST_F(AgeGateTest, AnAgeExactlyAtTheThresholdFailsAndADayMorePasses) {
  Prime();
  const auto now = clock->Now();
  // Thirteen mean years of 365.2425 days come to 4748.15 days, so 4748 days fall just short and
  // 4749 pass.
  Gate().QueryAgeGate(now - days{4748});  // 12.9996 years
  EXPECT_EQ(failure, 1);
  EXPECT_EQ(success, 0);
  Gate().QueryAgeGate(now - days{4749});  // 13.0023 years
  EXPECT_EQ(success, 1);
  // Priming again keeps only the newest asker's actions.
  int other = 0;
  Gate().PrimeAgeGate([&] { ++other; }, nullptr, nullptr);
  // About 54.8 years, a clear pass, so only the new success action may run; the older count
  // staying at 1 shows it was replaced, not added to.
  Gate().QueryAgeGate(now - days{20000});
  EXPECT_EQ(other, 1);
  EXPECT_EQ(success, 1);
}

TEST_F(AgeGateTest, TheYearListStartsAtThisYearAndFollowsTheDate) {
  auto labels = AgeGateController::YearLabels();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "2031");
  // Moving the clock between two calls proves the labels follow the current date and are not kept
  // from the first call.
  clock->Set(sys_days{year{2040} / June / 1});
  EXPECT_EQ(AgeGateController::YearLabels().front(), "2040");
}

TEST_F(AgeGateTest, AnImpossibleDateCannotBeConfirmedAndAPossibleOneCan) {
  Prime();
  auto* menu = AgeGateController::Menu();
  menu->OpenMenu();
  world.Frames(1);
  // Dropdown values count from zero, so 30 means day 31 and 1 means February.
  menu->dayDropdown->SetValue(30);   // 31
  menu->monthDropdown->SetValue(1);  // February
  EXPECT_FALSE(menu->selectedDateIsValid);
  EXPECT_FALSE(menu->confirmButton->interactable);
  // Calling the handler directly goes past the disabled button, so the handler itself must refuse
  // the date.
  menu->ReportConfirmPressed();
  EXPECT_EQ(success + failure, 0) << "an impossible date was submitted";
  // February has a 28th in every year, so this date is valid whatever year is selected.
  menu->dayDropdown->SetValue(27);  // 28
  EXPECT_TRUE(menu->selectedDateIsValid);
  EXPECT_TRUE(menu->confirmButton->interactable);
}

TEST_F(AgeGateTest, TwoQuickConfirmsSubmitOneQueryAndTheBackKeyAborts) {
  Prime();
  auto* menu = AgeGateController::Menu();
  menu->OpenMenu();
  menu->yearDropdown->SetValue(40);
  menu->ReportConfirmPressed();
  // No frame runs between the two presses, so the first must shut out the second at once.
  menu->ReportConfirmPressed();
  EXPECT_EQ(success, 1);
  EXPECT_FALSE(menu->IsOpen());

  // Nothing is primed again here: the abort action given at the start of the test must still be in
  // place for this second opening.
  menu->OpenMenu();
  world.Frames(1);
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world.Frames(2);
  EXPECT_EQ(abort, 1);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(success, 1);
}

TEST_F(AgeGateTest, EveryLinkOutOfTheAppOpensOnlyForAGrownUp) {
  for (OutboundLink link : AllOutboundLinks()) {
    SCOPED_TRACE(OutboundLinkName(link));
    // The list of opened addresses keeps growing over the loop, so each round compares with the
    // count at its own start.
    const size_t opened = engine::Application::OpenedUrls().size();
    OpenOutboundLink(link, "It is great");
    EXPECT_EQ(engine::Application::OpenedUrls().size(), opened) << "opened before the gate was answered";
    ASSERT_TRUE(ui.AnswerAgeGate(false));
    EXPECT_EQ(engine::Application::OpenedUrls().size(), opened) << "a child's answer opened it";
    EXPECT_FALSE(AgeGateController::Menu()->IsOpen());

    OpenOutboundLink(link, "It is great");
    ASSERT_TRUE(ui.AnswerAgeGate(true));
    // This has to be an ASSERT, since back() on an empty list is undefined.
    ASSERT_EQ(engine::Application::OpenedUrls().size(), opened + 1);
    EXPECT_EQ(engine::Application::OpenedUrls().back(), OutboundLinkUrl(link, "It is great"));
  }
}

TEST(OutboundLinks, TheFeedbackMailEscapesItsTextWithSpacesAsPercentTwenty) {
  // A space must become %20 because mail links take a plus sign literally; a real plus becomes
  // %2B.
  EXPECT_EQ(EscapeForMail("Hi there + bye&x=1"), "Hi%20there%20%2B%20bye%26x%3D1");
  // The accented letter is two bytes in UTF-8, C3 and A1, and each is escaped by itself.
  const std::string mail = OutboundLinkUrl(OutboundLink::FeedbackMail, "Más dolls");
  EXPECT_NE(mail.find("?subject=Pomzee_Feedback&body=M%C3%A1s%20dolls"), std::string::npos) << mail;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix check.
  EXPECT_EQ(mail.rfind("mailto:", 0), 0u);
}

}  // namespace
