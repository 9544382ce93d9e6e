// The daily gift over several days of a server clock the tests move: the reset at UTC midnight, the
// streak and the missed-day rule, one payment per day (taps, back key, restarts, clocks moved back
// and forward), and the notifications that remind of the next gift.
#include "playerdata/daily_login_menu_controller.h"

#include <gtest/gtest.h>

#include "support/app_world.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/android_back_button_controller.h"
#include "engine/clock.h"
#include "engine/files.h"
#include "engine/service_locator.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "engine/ui/rect_transform.h"
#include "online/playfab_manager.h"
#include "playerdata/notification_controller.h"
#include "playerdata/persistent_game_data.h"
#include "services/backend/embedded_backend.h"
#include "services/notifications/notification_service.h"
#include "support/ui_driver.h"
#include "engine/application.h"

using namespace std::chrono;
namespace n = services::notifications;

namespace {

// Plays the daily gift, the hub's reset and the reminder notifications over days the tests choose
// by moving `now`, which the save data reads as server time. StartApp installs the hooks, a
// file-backed notification scheduler and a menu with a three-step schedule. EnterHub then runs the
// reset, the scheduling and the menu in that order, and ClaimToday plays the child. Restart runs
// StartApp again over the same world, so progress has to come back from the save. StartApp also
// renews the fixture's raw pointers, so a pointer copied before a restart must not be used after
// it.
DateTime At(int aYear, unsigned aMonth, unsigned aDay, int aHour = 0, int aMinute = 0, int aSecond = 0) {
  return DateTime{sys_days{year{aYear} / month{aMonth} / day{aDay}}} + hours{aHour} + minutes{aMinute} + seconds{aSecond};
}

// Sets the process's local time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* aZone) {
    const char* old = std::getenv("TZ");
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (old) previous = old;
    hadPrevious = old != nullptr;
    setenv("TZ", aZone, 1);
    // The C library keeps its own copy of the zone; tzset makes it read the changed variable.
    tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one are different settings, so the flag decides between restoring a
    // value and removing the variable.
    if (hadPrevious)
      setenv("TZ", previous.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string previous;
  bool hadPrevious = false;
};

class DailyLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager's state is static and would carry over from one test to the next, so it is reset
    // before and after each. The offline test depends on this: it asserts that no server time was
    // ever fetched.
    Tessaro::PlayFab::PlayFabManager::ResetForTests();
    world = std::make_unique<engine::TestWorld>();
    GrantConsentForTests();
    StartApp();
  }
  void TearDown() override {
    // The world goes before the services and hooks, so whatever its objects do while they are
    // destroyed still finds them in place.
    world.reset();
    n::NotificationService::Provide(nullptr);
    n::PushTokenService::Provide(nullptr);
    PersistentGameData::ResetHooks();
    Tessaro::PlayFab::PlayFabManager::ResetForTests();
  }
  // The services and the menu as a run of the app has them (again after a restart).
  void StartApp() {
    auto& h = PersistentGameData::hooks();
    // Reads the member at every call, so assigning `now` is enough to move the server clock.
    h.serverTime = [this] { return now; };
    h.playerId = [] { return std::string("PLAYER-1"); };
    h.uploadSave = [](const std::string&) {};
    auto scheduler = std::make_unique<n::NotificationScheduler>(
        world->dataPath() + "/notifications.json",
        [this](const n::ScheduledNotification& aShown) {
          shown.push_back(aShown);
          return true;
        },
        false);
    // Taken before the move gives ownership to the service; it stays valid until the next Provide.
    schedulerView = scheduler.get();
    n::NotificationService::Provide(std::move(scheduler));
    engine::GameObject::Create("Back")->AddComponent<AndroidBackButtonController>();
    data = engine::GameObject::Create("PersistentGameData")->AddComponent<PersistentGameData>();
    // Set before the first frame, in which the service reads its save file. A fresh world
    // therefore starts at 0 coins, while after a restart the saved amount takes its place.
    data->coins.value = 0;
    data->coins.maxValue = 1000000;
    notifications = NotificationController::CreateServiceObject();
    menu = BuildDailyLoginMenu(kSchedule);
    world->Frames(1);
    // The gift waits for the first capsule opening, done long ago for these players.
    data->hasCompletedFTUEEnterCapsuleOpen = true;
  }
  void Restart() {
    world->Restart();
    StartApp();
  }
  void AllowNotifications() {
    // Both flags are needed: with either one false, scheduling is refused.
    data->readyForPushNotifications = true;
    data->registeredPush = true;
  }
  // The hub's entry at the current server time.
  void EnterHub() {
    // The reset comes first because the other two depend on it: it clears yesterday's claim, which
    // decides the day of the reminder and whether the menu opens.
    RunHubResetChecks(*data, PersistentGameData::ServerTimeNow());
    notifications->ScheduleDailyNotification();
    menu->Init();
    world->Frames(1);
  }
  void Tap(const std::string& aName) { ASSERT_TRUE(UiDriver(*world).Tap(aName)); }
  // Today's section as a child would claim it: wait for it to open, tap its button, close the pop-up.
  void ClaimToday() {
    ASSERT_TRUE(menu->IsOpen()) << "no gift waits";
    auto* section = menu->CurrentSection();
    ASSERT_NE(section, nullptr);
    // The section takes some frames to open, and its button ignores taps until then.
    ASSERT_TRUE(world->FramesUntil([&] { return section->IsOpen(); }, 60));
    Tap(section->claimRewardButton.get()->gameObject().name);
    ASSERT_TRUE(menu->IsClaimShown());
    Tap("PressAnywhere");
    EXPECT_FALSE(menu->IsOpen());
  }
  // Returns a copy of the first entry with this title, so a caller can still compare it after the
  // entry is cancelled. With two gift notices scheduled it finds only one of them.
  std::optional<n::ScheduledNotification> Scheduled(const std::string& aTitle) const {
    for (const auto& e : n::NotificationService::Current().Scheduled())
      if (e.title == aTitle) return e;
    return std::nullopt;
  }
  // The server time a scheduled entry fires at (entries are kept on the device clock).
  DateTime ServerFireTime(const n::ScheduledNotification& aEntry) const {
    // `now` minus the device time is the server's lead over the device. With the device at 12:00
    // and the server at 10:00 the lead is -2 h, so an entry kept as 24:00 on the device fires at
    // 22:00 server time.
    return DateTime{seconds{aEntry.fireUnixSeconds}} + (now - UtcNow());
  }

  // Each step is coins, then capsules: 100 coins, 3 capsules, 250 coins. The totals expected in
  // the tests follow from these numbers.
  const std::vector<DailyLoginReward> kSchedule{{100, 0}, {0, 3}, {250, 0}};
  std::unique_ptr<engine::TestWorld> world;
  // At 10:00 both the 22:00 reminder and the midnight gift notice still lie ahead.
  DateTime now = At(2026, 6, 1, 10, 0);
  PersistentGameData* data = nullptr;
  NotificationController* notifications = nullptr;
  DailyLoginMenuController* menu = nullptr;
  n::NotificationScheduler* schedulerView = nullptr;
  // Filled by the scheduler's callback and not cleared by a restart.
  std::vector<n::ScheduledNotification> shown;
};

TEST_F(DailyLoginTest, GiftsFollowTheScheduleDayByDayAndAMissedDayAfterAClaimStartsOver) {
  struct Visit {
    const char* what;
    DateTime enter;
    bool claim;
    // The index names the next section to claim. After the last of three it is 3, one past the
    // end, and goes back to the first only when the next gift is shown.
    int coins, capsules, indexAfter;
  };
  // Capsules: two from every reset, plus the capsule rewards.
  const std::vector<Visit> visits{
      {"day 1: the first gift", At(2026, 6, 1, 10), true, 100, 2, 1},
      {"day 1 again: nothing more", At(2026, 6, 1, 23), false, 100, 2, 1},
      {"day 2 at 00:30: the second section", At(2026, 6, 2, 0, 30), true, 100, 4 + 3, 2},
      {"day 3: the last section", At(2026, 6, 3, 12), true, 350, 9, 3},
      {"day 4: the schedule wraps to the first", At(2026, 6, 4, 8), true, 450, 11, 1},
      {"day 5: visited, not claimed", At(2026, 6, 5, 8), false, 450, 13, 1},
      {"day 7: a day skipped without a claim keeps the place", At(2026, 6, 7, 8), true, 450, 15 + 3, 2},
      {"day 9: a day skipped after a claim starts over", At(2026, 6, 9, 8), true, 550, 20, 1},
  };
  // The state carries over from visit to visit. On day 7 the 13 capsules gain one reset's 2, not 2
  // for each day passed, and the second section's 3, making 18. On day 9 the index 2 would have
  // paid 250 coins, but the skipped day after a claim brings back the first section: 450 + 100 =
  // 550.
  for (const auto& v : visits) {
    now = v.enter;
    EnterHub();
    // The second half covers day 5, where the gift waits but the visit leaves it unclaimed.
    EXPECT_EQ(menu->IsOpen(), v.claim || !data->dailyRewardClaimed) << v.what;
    if (v.claim) ClaimToday();
    EXPECT_EQ(data->coins.Value(), v.coins) << v.what;
    EXPECT_EQ(data->capsulesCount, v.capsules) << v.what;
    EXPECT_EQ(data->currentDailyReward, v.indexAfter) << v.what;
    // The next reset is the coming midnight, not 24 hours after the visit: entering on 2 June at
    // 00:30 sets it to 3 June 00:00.
    EXPECT_EQ(data->dailyResetTimestamp, DateOf(now) + days{1}) << v.what;
  }
}

TEST_F(DailyLoginTest, ASectionIndexOutsideTheScheduleShowsTheFirstSection) {
  // A negative index, the first one past the three sections, and one far beyond.
  for (int saved : {-4, 3, 99}) {
    auto* fresh = BuildDailyLoginMenu(kSchedule);
    // With today's gift marked as claimed, SetDailyReward would return false and select nothing.
    data->dailyRewardClaimed = false;
    data->currentDailyReward = saved;
    ASSERT_TRUE(fresh->SetDailyReward()) << saved;
    EXPECT_EQ(fresh->CurrentSection(), fresh->dailyRewardSections[0].get()) << saved;
    // The corrected index is written back to the save data, not only used for the display.
    EXPECT_EQ(data->currentDailyReward, 0) << saved;
    for (size_t i = 1; i < fresh->dailyRewardSections.size(); ++i)
      EXPECT_EQ(fresh->dailyRewardSections[i].get()->Status(), DailyLoginSection::LoginRewardStatus::UNOBTAINED) << saved;
    engine::Destroy(&fresh->gameObject());
    world->Frames(1);
  }
  // Fewer strip positions than sections (a designer's slip): the strip stays where it is.
  auto* short_ = BuildDailyLoginMenu(kSchedule);
  // One position for three sections: index 2 has none, yet its section must still be selected.
  short_->offsets.resize(1);
  data->currentDailyReward = 2;
  const float x = short_->contentRectTransform.get()->anchoredPosition.x;
  engine::ScopedLogCapture capture;
  ASSERT_TRUE(short_->SetDailyReward());
  EXPECT_EQ(short_->contentRectTransform.get()->anchoredPosition.x, x);
  EXPECT_EQ(short_->CurrentSection(), short_->dailyRewardSections[2].get());
}

TEST_F(DailyLoginTest, ARewardOfNothingPaysNothingAndTakesNothing) {
  data->capsulesCount = 5;
  const int coins = data->coins.Value();
  EnterHub();
  // Adding the -4 as it stands would leave 5 + 2 - 4 = 3 capsules.
  menu->ClaimReward(DailyLoginReward{0, -4});
  EXPECT_EQ(data->capsulesCount, 5 + 2) << "the reset's two, and nothing taken";
  EXPECT_EQ(data->coins.Value(), coins);
  EXPECT_EQ(menu->rewardText.get()->text, "+0");
  // An empty reward still uses up the day.
  EXPECT_TRUE(data->dailyRewardClaimed);
}

TEST_F(DailyLoginTest, AClaimPaysOnceWhateverIsPressedAndAfterARestart) {
  EnterHub();
  ASSERT_TRUE(menu->IsOpen());
  auto* section = menu->CurrentSection();
  ASSERT_NE(section, nullptr);
  // Before it has opened, today's claim button takes no taps.
  EXPECT_FALSE(section->claimRewardButton.get()->IsInteractable());
  ASSERT_TRUE(world->FramesUntil([&] { return section->IsOpen(); }, 60));
  // The button, the back key and a second tap, all in one go.
  section->claimRewardButton.get()->Press();
  section->ClaimReward();
  menu->ClaimReward(section->reward);
  section->claimRewardButton.get()->Press();
  // Four further calls after the first frame of opening, one payment: 100 coins and not 400, and
  // the index moves by one step, not four.
  EXPECT_EQ(data->coins.Value(), 100);
  EXPECT_EQ(data->currentDailyReward, 1);
  ASSERT_TRUE(menu->IsClaimShown());
  EXPECT_EQ(menu->rewardText.get()->text, "+100");
  menu->CloseMenu();
  EXPECT_FALSE(menu->IsOpen());
  // The gift button later the same day opens nothing.
  EXPECT_FALSE(menu->SetDailyReward());
  world->Frames(2);

  Restart();
  EnterHub();
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(data->coins.Value(), 100);
  EXPECT_EQ(data->capsulesCount, 2) << "the reset ran once, before the restart";
  now += hours{14};  // 00:00 of day 2
  EnterHub();
  EXPECT_TRUE(menu->IsOpen());
  // The index came back through the save, so day 2 goes on with the second section.
  EXPECT_EQ(menu->CurrentSection(), menu->dailyRewardSections[1].get());
}

TEST_F(DailyLoginTest, TheBackKeyClaimsTodaysGiftAndThenClosesTheMenu) {
  EnterHub();
  auto* back = AndroidBackButtonController::Instance();
  // Taken with the claim action already registered. The first key press swaps it for the close
  // action, leaving the count equal; the second removes that one, hence `before - 1`.
  const int before = back->Count();
  ASSERT_TRUE(world->FramesUntil([&] { return menu->CurrentSection()->IsOpen(); }, 60));
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world->Frames(3);
  EXPECT_EQ(data->coins.Value(), 100);
  EXPECT_TRUE(menu->IsClaimShown());
  EXPECT_EQ(back->Count(), before) << "the claim action gave way to the close action";
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world->Frames(3);
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(back->Count(), before - 1);
  EXPECT_EQ(data->coins.Value(), 100);
}

TEST_F(DailyLoginTest, TheResetFallsExactlyAtUtcMidnightInEveryLocalTimeZone) {
  // The zones reach from UTC-11 to UTC+14. At the reset it is 13:00 on 1 June in Pago Pago and
  // 14:00 on 2 June in Kiritimati, so a reset tied to local midnight would show up here.
  for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    ScopedTimeZone tz(zone);
    data->dailyResetTimestamp = At(2026, 6, 2);
    data->dailyRewardClaimed = true;
    data->currentDailyReward = 1;
    // Without this the first zone's gift for 2 June would count as given, and the later zones
    // would get no reset.
    data->dailyGiftDays.clear();
    data->capsulesCount = 0;
    // One millisecond before midnight must not reset; midnight itself must.
    now = At(2026, 6, 1, 23, 59, 59) + milliseconds{999};
    EXPECT_FALSE(RunHubResetChecks(*data, now).dailyReset) << zone;
    EXPECT_TRUE(data->dailyRewardClaimed) << zone;
    now = At(2026, 6, 2);
    EXPECT_TRUE(RunHubResetChecks(*data, now).dailyReset) << zone;
    EXPECT_FALSE(data->dailyRewardClaimed) << zone;
    EXPECT_EQ(data->currentDailyReward, 1) << zone;
    EXPECT_EQ(data->capsulesCount, 2) << zone;
    EXPECT_EQ(data->dailyResetTimestamp, At(2026, 6, 3)) << zone;
  }
}

TEST_F(DailyLoginTest, ADeviceClockMovedForwardAndBackPaysNoExtraGiftsAndBlocksNoLaterOnes) {
  // Offline: no server time was ever fetched, so the save data runs on the device's clock, which the
  // child moves.
  auto fixed = std::make_unique<engine::FixedClock>(time_point_cast<system_clock::duration>(now));
  // The service owns the clock; this pointer is kept to move it.
  engine::FixedClock* deviceClock = fixed.get();
  engine::ProvideService<engine::Clock>(std::move(fixed));
  // With neither this hook nor a fetched server time, ServerTimeNow falls back to the device
  // clock.
  PersistentGameData::hooks().serverTime = nullptr;
  ASSERT_FALSE(Tessaro::PlayFab::PlayFabManager::ServerTimeFetched());
  EnterHub();
  ClaimToday();  // day 1: 100 coins
  struct Step {
    const char* what;
    DateTime clock;
    bool gift;  // a reset (two capsules) and an open menu
  };
  // A gift is tied to its calendar day, so day 6 pays on the first jump and not when it really
  // comes. After that jump the next reset would lie at day 7; going back to day 1 has to pull it
  // in to day 2, or the gifts of days 2 and 3 would be held back.
  const std::vector<Step> steps{
      {"forward to day 6: that day's gift", At(2026, 6, 6, 9), true},
      {"back to day 1: nothing", At(2026, 6, 1, 15), false},
      {"forward to day 6 again: not twice", At(2026, 6, 6, 10), false},
      {"back to day 1 once more", At(2026, 6, 1, 16), false},
      {"day 2 really comes: its gift", At(2026, 6, 2, 8), true},
      {"day 3: its gift", At(2026, 6, 3, 8), true},
      {"day 6 really comes: it was given early", At(2026, 6, 6, 8), false},
      {"day 7: its gift", At(2026, 6, 7, 8), true},
  };
  for (const auto& s : steps) {
    deviceClock->Set(time_point_cast<system_clock::duration>(s.clock));
    // Kept equal to the device clock, since the check on the next reset is worked out from `now`.
    now = s.clock;
    ASSERT_EQ(PersistentGameData::ServerTimeNow(), s.clock);
    const int capsules = data->capsulesCount;
    const int coins = data->coins.Value();
    EnterHub();
    EXPECT_EQ(data->capsulesCount - capsules, s.gift ? 2 : 0) << s.what;
    EXPECT_EQ(menu->IsOpen(), s.gift) << s.what;
    if (menu->IsOpen()) {
      // A second baseline, taken after the reset's two capsules: the claimed step may pay capsules
      // instead of coins, so either total may be the one that rises.
      const int capsulesBeforeClaim = data->capsulesCount;
      ClaimToday();
      EXPECT_TRUE(data->coins.Value() > coins || data->capsulesCount > capsulesBeforeClaim) << s.what;
    }
    EXPECT_LE(data->dailyResetTimestamp, DateOf(now) + days{1}) << s.what << ": the next reset is never held far off";
    world->Frames(1);
  }
  // Every reset is written through the save, so a restart keeps the days already given.
  Restart();
  now = At(2026, 6, 3, 20);
  deviceClock->Set(time_point_cast<system_clock::duration>(now));
  // Restart installed the server time hook again, so it has to be removed once more to stay
  // offline.
  PersistentGameData::hooks().serverTime = nullptr;
  EnterHub();
  EXPECT_FALSE(menu->IsOpen());
}

TEST_F(DailyLoginTest, TheRemindersFollowTheGiftOnTheServerClock) {
  AllowNotifications();
  now = At(2026, 6, 1, 10);
  EnterHub();
  auto reminder = Scheduled(NotificationController::kReminderTitle);
  auto gift = Scheduled(NotificationController::kGiftTitle);
  ASSERT_TRUE(reminder && gift);
  // Two seconds of tolerance: entries hold whole seconds, and the device clock may move on between
  // scheduling and this check.
  EXPECT_NEAR(duration_cast<seconds>(ServerFireTime(*reminder) - At(2026, 6, 1, 22)).count(), 0, 2);
  EXPECT_NEAR(duration_cast<seconds>(ServerFireTime(*gift) - At(2026, 6, 2)).count(), 0, 2);
  EXPECT_EQ(reminder->text, NotificationController::kReminderText);
  EXPECT_EQ(gift->text, NotificationController::kGiftText);
  // The identifier is saved as decimal text, the form ClearNotification takes to cancel the entry.
  EXPECT_EQ(data->warningNotificationId, std::to_string(reminder->id));

  // The claim moves the reminder to 22:00 of the next day; the old one is gone.
  ClaimToday();
  auto moved = Scheduled(NotificationController::kReminderTitle);
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->id, reminder->id);
  EXPECT_EQ(n::NotificationService::Current().Scheduled().size(), 2u);
  EXPECT_NEAR(duration_cast<seconds>(ServerFireTime(*moved) - At(2026, 6, 2, 22)).count(), 0, 2);
  EXPECT_EQ(data->warningNotificationId, std::to_string(moved->id));

  // A second entry the same day replaces the reminder and leaves the gift notice alone.
  {
    engine::ScopedLogCapture capture;
    EnterHub();
    EXPECT_TRUE(capture.Contains("[Notification Controller] - Daily Notification already scheduled."));
  }
  EXPECT_EQ(n::NotificationService::Current().Scheduled().size(), 2u);

  // The same run goes on past midnight: the next day's gift notice is scheduled too.
  now = At(2026, 6, 2, 23);
  {
    engine::ScopedLogCapture capture;
    EnterHub();
    // Unclaimed at 23:00: the reminder's time has passed.
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, "Attempted to schedule a notfication with an invalid DateTime."));
  }
  // The old reminder was cancelled and no new one could be scheduled, so no identifier is kept.
  EXPECT_EQ(data->warningNotificationId, "");
  auto nextGift = Scheduled(NotificationController::kGiftTitle);
  ASSERT_TRUE(nextGift);
  auto gifts = 0;
  for (const auto& e : n::NotificationService::Current().Scheduled()) gifts += e.title == NotificationController::kGiftTitle;
  // Only `now` jumped, not the device clock that entries fire by, so the notice for 2 June is
  // still waiting beside the one for 3 June.
  EXPECT_EQ(gifts, 2);
}

TEST_F(DailyLoginTest, NothingIsScheduledBeforeThePlayerAllowsIt) {
  struct Case {
    bool ready, registered;
  };
  // The three combinations that must be refused; both flags true is the allowed case.
  for (auto c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    data->readyForPushNotifications = c.ready;
    data->registeredPush = c.registered;
    engine::ScopedLogCapture capture;
    notifications->ScheduleDailyNotification();
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "Attempted to schedule a push notification before player authorized."));
    EXPECT_TRUE(n::NotificationService::Current().Scheduled().empty());
    EXPECT_EQ(data->warningNotificationId, "");
  }
  // The platform says no: the player is not taken as registered.
  data->readyForPushNotifications = true;
  data->registeredPush = true;
  schedulerView->permissionGranted = false;
  // An optional tells "no answer yet" from a refusal, as the answer may come some frames later.
  std::optional<bool> answer;
  notifications->RequestAuthorization([&](bool aGranted) { answer = aGranted; });
  ASSERT_TRUE(world->FramesUntil([&] { return answer.has_value(); }, 10));
  EXPECT_FALSE(*answer);
  // The flag was true before the question, so a refusal has to clear it.
  EXPECT_FALSE(data->registeredPush);
  EXPECT_TRUE(n::NotificationService::Current().Scheduled().empty());
  // It says yes: registered, and the day's notifications follow at once.
  schedulerView->permissionGranted = true;
  // Otherwise the wait below would end at once on the earlier answer.
  answer.reset();
  notifications->RequestAuthorization([&](bool aGranted) { answer = aGranted; });
  ASSERT_TRUE(world->FramesUntil([&] { return answer.has_value(); }, 10));
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(data->registeredPush);
  EXPECT_EQ(n::NotificationService::Current().Scheduled().size(), 2u);
}

TEST_F(DailyLoginTest, StoredIdentifiersThatAreNotOursCancelNothing) {
  AllowNotifications();
  EnterHub();
  const auto before = n::NotificationService::Current().Scheduled().size();
  ASSERT_EQ(before, 2u);
  // Empty, no number, zero, negative, digits followed by letters, and a number too large for a
  // 32-bit int. A parser that stopped at the first letter would read "12abc" as 12.
  for (const char* id : {"", "abc", "0", "-1", "12abc", "99999999999999"}) {
    engine::ScopedLogCapture capture;
    notifications->ClearNotification(id);
    EXPECT_EQ(n::NotificationService::Current().Scheduled().size(), before) << id;
  }
  // The counterpart: a genuine identifier removes its own entry and leaves the gift notice.
  notifications->ClearNotification(data->warningNotificationId);
  EXPECT_EQ(n::NotificationService::Current().Scheduled().size(), before - 1);
}

TEST_F(DailyLoginTest, EachStartBeginsWithNothingScheduledAndDueNotificationsAreShownOnce) {
  AllowNotifications();
  EnterHub();
  ASSERT_EQ(n::NotificationService::Current().Scheduled().size(), 2u);
  Restart();
  EXPECT_TRUE(n::NotificationService::Current().Scheduled().empty()) << "the handler cancels everything at start";

  // The scheduler keeps its entries in its file, and shows each one when it falls due.
  auto& scheduler = n::NotificationService::Current();
  // Entries fire by the device clock in whole Unix seconds, so `now` plays no part here.
  const std::int64_t deviceNow = floor<seconds>(UtcNow()).time_since_epoch().count();
  const int soon = scheduler.Schedule("Soon", "now", deviceNow - 1, Tessaro::Notifications::AndroidNotificationHandler::kChannelId);
  const int later = scheduler.Schedule("Later", "tomorrow", deviceNow + 86400,
                                       Tessaro::Notifications::AndroidNotificationHandler::kChannelId);
  // Accepted entries get rising positive identifiers; 0 is the answer to a refused one, as for the
  // unknown channel below.
  ASSERT_GT(soon, 0);
  ASSERT_GT(later, soon);
  EXPECT_EQ(scheduler.Schedule("No channel", "", deviceNow, "elsewhere"), 0);
  // A second scheduler on the same file sees only what the first has written to it.
  n::NotificationScheduler reread(world->dataPath() + "/notifications.json", nullptr, false);
  ASSERT_EQ(reread.Scheduled().size(), 2u);
  EXPECT_EQ(reread.Scheduled()[1].title, "Later");
  world->Frames(70);  // the controller looks once a second
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Soon");
  // A second round of checks: "Soon" left the list when it was shown, so it does not come again.
  world->Frames(70);
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_EQ(scheduler.Scheduled().size(), 1u);
  EXPECT_EQ(scheduler.Scheduled()[0].id, later);
}

TEST_F(DailyLoginTest, AnUnreadableNotificationStoreStartsEmpty) {
  const std::string path = world->dataPath() + "/broken-notifications.json";
  // Empty text, cut-off JSON, an array where an object belongs, and a list whose entries are each
  // unusable: a textual identifier, a negative one, and a bare number.
  for (const char* text : {"", "{", "[1,2]", R"({"notifications":[{"id":"x"},{"id":-3,"fireTime":5},7]})"}) {
    engine::Files::WriteAtomic(path, std::string(text));
    engine::ScopedLogCapture capture;
    n::NotificationScheduler scheduler(path, nullptr, false);
    EXPECT_TRUE(scheduler.Scheduled().empty()) << text;
  }
}

TEST_F(DailyLoginTest, TheMenuWaitsForTheFirstCapsuleOpeningAndClosesOnlyAfterTheClaim) {
  // Undoes what StartApp sets for every other test.
  data->hasCompletedFTUEEnterCapsuleOpen = false;
  EnterHub();
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(data->capsulesCount, 2) << "the reset itself does not wait";
  menu->requiresFirstCapsuleOpening = false;  // a hub without that first-run step
  menu->Init();
  world->Frames(1);
  ASSERT_TRUE(menu->IsOpen());
  Tap("PressAnywhere");  // before the claim the veil does not close the menu
  EXPECT_TRUE(menu->IsOpen());
  ClaimToday();
  EnterHub();
  EXPECT_FALSE(menu->IsOpen());
}

}  // namespace

namespace {

TEST_F(DailyLoginTest, ThePushTokenIsRegisteredOnceAfterTheNextLogin) {
  using Tessaro::PlayFab::PlayFabManager;
  n::PushTokenService::Provide(std::make_unique<n::LocalPushTokenService>(world->dataPath() + "/push_token.txt"));
  data->readyForPushNotifications = true;
  engine::ScopedLogCapture capture;
  // The settings menu asks at every opening.
  int answers = 0;
  // All three requests are made before a frame runs, so they overlap and each must still get its
  // answer.
  for (int i = 0; i < 3; ++i) notifications->RequestAuthorization([&](bool) { ++answers; });
  ASSERT_TRUE(world->FramesUntil([&] { return answers == 3; }, 30));
  // The controller holds its handler through a base type, and the token is read from the Android
  // one.
  auto* handler = dynamic_cast<Tessaro::Notifications::AndroidNotificationHandler*>(notifications->notifications.get());
  ASSERT_NE(handler, nullptr);
  const std::string token = handler->PushToken();
  ASSERT_GE(token.size(), 16u);
  auto registering = [&] {
    int count = 0;
    for (const auto& line : capture.Lines())
      count += line.text.find("[Android Notification Handler] - Registering for notifications...") != std::string::npos;
    return count;
  };
  EXPECT_EQ(registering(), 1) << "one subscription, however often permission is asked";

  // Not logged in yet: the token goes with the next login.
  bool loggedIn = false;
  PlayFabManager::LoginWithAndroidDeviceID({}, [&](const auto&) { loggedIn = true; });
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return loggedIn; }));
  // Opened with the path the manager uses, so the test looks into the same store the login writes
  // to.
  auto backend = services::backend::EmbeddedBackend::Shared(engine::Application::PersistentDataPath() + "/" +
                                                             PlayFabManager::EMBEDDED_DATABASE_FILE);
  // The token may reach the store some time after the login answer, so it is polled. An absent
  // token reads as "", which cannot match one of at least 16 characters.
  ASSERT_TRUE(world->FramesUntilWallClock(
      [&] { return backend->store().PushToken(PlayFabManager::CurrentUser().ID()).value_or("") == token; }));
  // The same token on the next start of the app.
  EXPECT_EQ(n::LocalPushTokenService(world->dataPath() + "/push_token.txt").Token(), token);
}

}  // namespace
