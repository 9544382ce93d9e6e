/*
 * Carries an answer from the platform and a server time through to a notification on the device.
 * RequestAuthorization passes through the handler's Authorize, and the answer comes back to set
 * registeredPush and, on a yes, to schedule. For each notice the controller checks the time and
 * the player's permission, then the handler moves the time to the device clock and returns an
 * identifier as text. The reminder's identifier is kept in the save data so that the next reminder
 * can cancel it. The push token takes a separate path: it goes to the back-end at once, or at the
 * next login when there is no session yet.
 */
#include "playerdata/notification_controller.h"

#include <charconv>
#include <ctime>

#include "engine/log.h"
#include "engine/time.h"
#include "core/screen_kit.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"
#include "services/notifications/notification_service.h"

using namespace std::chrono;

namespace Tessaro::Notifications {

namespace {

const std::string kPrefix = "[Android Notification Handler] - ";

// Looked up at each use and not kept, so a service replaced between two calls is the one that gets
// the second.
services::notifications::NotificationService& Scheduler() {
  return services::notifications::NotificationService::Current();
}

// The device's wall clock shown in its own time zone, for the log line.
std::string LocalText(std::int64_t aUnixSeconds) {
  std::time_t t = static_cast<std::time_t>(aUnixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  // Date, time and the space after them take 20 characters, which leaves 19 for the zone name and
  // one for the terminator.
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
  return text;
}

}  // namespace

// The token subscription is not taken back here, so its callback can still be called later; it
// tests this flag through a weak pointer before it touches the handler.
AndroidNotificationHandler::~AndroidNotificationHandler() {
  *alive = false;
  StopWaitingForLogin();
}

void AndroidNotificationHandler::Initialize(NotificationController* aController) {
  parent = aController;
  services::notifications::Channel channel;
  channel.id = kChannelId;
  channel.name = kChannelName;
  channel.description = kChannelDescription;
  channel.importance = services::notifications::Channel::Importance::Default;
  channel.canBypassDnd = channel.canShowBadge = channel.enableLights = channel.enableVibration = false;
  channel.lockScreenVisibility = services::notifications::Channel::LockScreenVisibility::Private;
  Scheduler().RegisterChannel(channel);
  engine::Log::Info(kPrefix + "Android Notification Channel created.");
  // Must come before this run schedules anything, or it would cancel the new notices too.
  Scheduler().CancelAll();
}

void AndroidNotificationHandler::Authorize(std::function<void(bool)> aOnAuthorized) {
  // Subscribed once per run: the settings menu asks again at every opening, and each subscription
  // would register the token with the back-end once more.
  if (!subscribed) {
    subscribed = true;
    std::weak_ptr<bool> weak = alive;
    services::notifications::PushTokenService::Current().Subscribe(
        [this, weak](const std::string& aToken) {
          // The weak pointer fails once the handler is gone, and the flag covers a call that comes
          // while it is being destroyed.
          if (auto a = weak.lock(); a && *a) OnTokenReceived(aToken);
        },
        [](const std::string&) {});
  }
  // The platform is asked each time: the player may have changed the answer in the device settings.
  Scheduler().RequestPermission([aOnAuthorized = std::move(aOnAuthorized)](bool aGranted) {
    if (!aGranted) engine::Log::Warning(kPrefix + "Notifications are not allowed on this device.");
    if (aOnAuthorized) aOnAuthorized(aGranted);
  });
}

// The token is stored first because RegisterToken reads it from the field, whether it runs now or
// at login.
void AndroidNotificationHandler::OnTokenReceived(const std::string& aToken) {
  engine::Log::Info(kPrefix + "Registering for notifications...");
  pushToken = aToken;
  if (PlayFab::PlayFabManager::IsLoggedIn()) {
    RegisterToken();
    return;
  }
  // One listener is enough: a second token before login only replaces pushToken, and the login
  // then registers the newer one.
  if (waitingForLogin) return;
  waitingForLogin = true;
  std::weak_ptr<bool> weak = alive;
  loginEvent = &PlayFab::PlayFabManager::OnPlayFabLogin();
  loginListener = loginEvent->AddListener([this, weak](const auto&) {
    auto a = weak.lock();
    if (!a || !*a || !waitingForLogin) return;
    RegisterToken();
  });
}

// A loginListener of 0 means none is held, so calling this without a wait changes nothing. A
// remembered event that has been replaced is only compared by address, not used.
void AndroidNotificationHandler::StopWaitingForLogin() {
  // Only from the event it was added to (tests replace the back-end's events).
  if (loginListener != 0 && loginEvent == &PlayFab::PlayFabManager::OnPlayFabLogin()) loginEvent->RemoveListener(loginListener);
  loginListener = 0;
  loginEvent = nullptr;
}

// Ends the wait before registering, so one wait leads to one registration and a later login does
// not send the token again.
void AndroidNotificationHandler::RegisterToken() {
  StopWaitingForLogin();
  waitingForLogin = false;
  PlayFab::PlayFabManager::RegisterForAndroidPushNotification(pushToken, kPushConfirmMessage, true);
}

std::string AndroidNotificationHandler::ScheduleNotification(const std::string& aTitle, const std::string& aDesc,
                                                             DateTime aPushTime) {
  // The times are the server's; the device fires on its own clock, so the difference is carried over.
  const DateTime serverNow = NotificationController::ServerNow();
  const DateTime deviceNow = UtcNow();
  // With the server at 12:00 and the device at 12:05 the difference is minus 5 minutes, so a push
  // time of 22:00 becomes 22:05 on the device, the same moment.
  const DateTime deviceFire = aPushTime - (serverNow - deviceNow);
  const std::int64_t fireSeconds = floor<seconds>(deviceFire).time_since_epoch().count();
  int id = Scheduler().Schedule(aTitle, aDesc, fireSeconds, kChannelId);
  if (id == 0) {
    engine::Log::Warning(kPrefix + "The device did not schedule the notification \"" + aTitle + "\".");
    return {};
  }
  engine::Log::Info(kPrefix + "Android Notification scheduled. Notif ID: " + std::to_string(id) + " | Notif Title: " + aTitle +
                    " | Notif Text: " + aDesc + " | Notif Firetime: " + LocalText(fireSeconds));
  return std::to_string(id);
}

void AndroidNotificationHandler::ClearNotification(const std::string& aNotifId) {
  if (aNotifId.empty()) return;
  int id = 0;
  // The whole text must be one positive number that fits an int: "12" cancels 12, while "12a",
  // "0", "-3" and a number too large for int are refused.
  auto [end, error] = std::from_chars(aNotifId.data(), aNotifId.data() + aNotifId.size(), id);
  // An identifier that is not one of ours cancels nothing (it must not cancel some other notification).
  if (error != std::errc() || end != aNotifId.data() + aNotifId.size() || id <= 0) {
    engine::Log::Warning(kPrefix + "\"" + aNotifId + "\" is not a notification identifier; nothing is cancelled.");
    return;
  }
  Scheduler().Cancel(id);
}

}  // namespace Tessaro::Notifications

// --- NotificationController ----------------------------------------------------------------------

namespace {
const std::string kControllerPrefix = "[Notification Controller] - ";
}

DateTime NotificationController::ServerNow() { return PersistentGameData::ServerTimeNow(); }

NotificationController* NotificationController::CreateServiceObject() {
  engine::ConstructionScope scope;
  return engine::GameObject::Create("NotificationController")->AddComponent<NotificationController>();
}

void NotificationController::Awake() {
  Singleton<NotificationController>::Awake();
  // A duplicate object or a second Awake must not get as far as Initialize, which would cancel
  // what is already scheduled.
  if (Instance() != this || notifications) return;
  notifications = std::make_unique<Tessaro::Notifications::AndroidNotificationHandler>();
  notifications->Initialize(this);
}

bool NotificationController::ShowToast(const std::string& aTitle, const std::string& aText) {
  ScreenKit::Toast::Show(aTitle + "\n" + aText, 5);
  return true;
}

void NotificationController::Update() {

  // Due notifications are shown while the app runs; once a second is often enough.
  pumpCountdown -= engine::Time::UnscaledDeltaTime();
  if (pumpCountdown > 0) return;
  // Set to 1 and not raised by 1, so a frame of several seconds is followed by one pump and not by
  // a burst.
  pumpCountdown = 1;
  // The device clock, because the handler has already turned every fire time into device time.
  services::notifications::NotificationService::Current().Pump(
      floor<seconds>(UtcNow()).time_since_epoch().count());
}

// Without a handler the request ends here and aOnAuthorized is not called. The answer may outlive
// the controller; the reference is then empty and the caller still gets the answer.
void NotificationController::RequestAuthorization(std::function<void(bool)> aOnAuthorized) {
  if (!notifications) return;
  engine::Ref<NotificationController> self(this);
  notifications->Authorize([self, aOnAuthorized = std::move(aOnAuthorized)](bool aGranted) {
    auto* controller = self.get();
    auto* data = PersistentGameData::Instance();
    if (controller && data) {
      // The settings menu asks again and again; only a changed answer is worth a new save.
      if (data->registeredPush != aGranted) {
        data->registeredPush = aGranted;
        data->MarkDirty();
      }
      // registeredPush has to be set by now, because ScheduleNotification reads it and would
      // discard the notice.
      if (aGranted) controller->ScheduleDailyNotification();
    }
    if (aOnAuthorized) aOnAuthorized(aGranted);
  });
}

// A time equal to the server's present time is still accepted. The caller gets no identifier for a
// past time, for a player who is not ready or has not allowed notifications, and when the device
// refuses.
std::optional<std::string> NotificationController::ScheduleNotification(const std::string& aTitle, const std::string& aDesc,
                                                                        DateTime aPushTime) {
  // Compared on the server clock, the one the times were computed on.
  if (aPushTime < ServerNow()) {
    engine::Log::Error(kControllerPrefix +
                       "Attempted to schedule a notfication with an invalid DateTime. Notification will not be scheduled.");
    return std::nullopt;
  }
  auto* data = PersistentGameData::Instance();
  if (data && data->readyForPushNotifications && data->registeredPush && notifications) {
    std::string id = notifications->ScheduleNotification(aTitle, aDesc, aPushTime);
    if (id.empty()) return std::nullopt;
    return id;
  }
  engine::Log::Warning(kControllerPrefix +
                       "Attempted to schedule a push notification before player authorized. Notification discarded.");
  return std::nullopt;
}

void NotificationController::ClearNotification(const std::string& aNotifId) {
  if (notifications) notifications->ClearNotification(aNotifId);
}

void NotificationController::ScheduleRewardClaimWarningNotification() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  ClearNotification(data->warningNotificationId);
  // Unclaimed, this is 22:00 today; claimed, 46 hours after midnight is 22:00 tomorrow. Unclaimed
  // at 23:00 the time has already passed, so no reminder is scheduled.
  const DateTime due = DateOf(ServerNow()) + hours{data->dailyRewardClaimed ? 46 : 22};
  // An empty identifier stands for no reminder, and ClearNotification ignores it at the next
  // replacement.
  data->warningNotificationId = ScheduleNotification(kReminderTitle, kReminderText, due).value_or("");
  data->MarkDirty();
}

// Compares midnights, so the answer turns to false when the server day changes. The day is not
// saved, which fits the cancelling of everything at each start.
bool NotificationController::scheduledDailyNotificationToday() const {
  return scheduledDailyNotificationDay && *scheduledDailyNotificationDay == DateOf(ServerNow());
}

void NotificationController::ScheduleDailyNotification() {
  ScheduleRewardClaimWarningNotification();
  // Once per server day, not once per run: a run that crosses midnight schedules the next notice.
  if (scheduledDailyNotificationToday()) {
    engine::Log::Info(kControllerPrefix + "Daily Notification already scheduled.");
    return;
  }
  const DateTime today = DateOf(ServerNow());
  // The day is recorded only when the notice was really scheduled, so a call refused for want of
  // permission leaves the next one free to try again.
  if (ScheduleNotification(kGiftTitle, kGiftText, today + days{1})) scheduledDailyNotificationDay = today;
}
