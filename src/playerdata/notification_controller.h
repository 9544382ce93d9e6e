// Local notifications about the daily gift: a gift-waiting notice at the next daily reset and a
// reminder to claim today's gift two hours before it would be missed.
//
// NotificationController (a Singleton service) decides what to schedule and when, on the server clock
// (UTC); its handler, an INotificationHandler, hands each notification to the device's scheduler in
// device time and registers the device's push token with the back-end. Nothing is scheduled before
// the player has opened a capsule once (readyForPushNotifications) and then allowed notifications
// (registeredPush, set only when the platform says yes).
//
// The rules people trip over: every start of the app cancels everything the app had scheduled, and
// the hub schedules again on each entry; the gift-waiting notice is scheduled once per server day and
// run, the reminder is replaced at every entry and at every claim. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/date_time.h"
#include "core/singleton.h"
#include "engine/events.h"
#include "engine/object.h"

namespace services::backend {
struct LoginResultBase;
}

class NotificationController;

namespace Tessaro::Notifications {

class INotificationHandler {
 public:
  virtual ~INotificationHandler() = default;
  virtual void Initialize(NotificationController* aController) = 0;
  // Asks the platform; aOnAuthorized(granted) follows once, later.
  virtual void Authorize(std::function<void(bool aGranted)> aOnAuthorized) = 0;
  // The platform's identifier of the scheduled notification as text; empty when it was not scheduled.
  virtual std::string ScheduleNotification(const std::string& aTitle, const std::string& aDesc, DateTime aPushTime) = 0;
  virtual void ClearNotification(const std::string& aNotifId) = 0;
};

// The handler over the platform's notification scheduler and push-messaging service (the services
// provided to services::notifications). Named after the platform the app first shipped on.
class AndroidNotificationHandler : public INotificationHandler {
 public:
  static constexpr const char* kChannelId = "pomzee_movie_maker_channel";
  static constexpr const char* kChannelName = "Pomzee Movie Maker Channel";
  static constexpr const char* kChannelDescription = "Generic notifications for Pomzee Movie Maker";
  static constexpr const char* kPushConfirmMessage = "Android Push Notifications registered";

  ~AndroidNotificationHandler() override;
  void Initialize(NotificationController* aController) override;
  void Authorize(std::function<void(bool aGranted)> aOnAuthorized) override;
  std::string ScheduleNotification(const std::string& aTitle, const std::string& aDesc, DateTime aPushTime) override;
  void ClearNotification(const std::string& aNotifId) override;

  // The push token received (empty before one came).
  const std::string& PushToken() const { return pushToken; }

 private:
  void OnTokenReceived(const std::string& aToken);
  void RegisterToken();
  void StopWaitingForLogin();
  NotificationController* parent = nullptr;
  bool subscribed = false;
  bool waitingForLogin = false;
  int loginListener = 0;
  engine::Event<const services::backend::LoginResultBase&>* loginEvent = nullptr;
  std::string pushToken;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace Tessaro::Notifications

class NotificationController : public Singleton<NotificationController> {
 public:
  static constexpr const char* kGiftTitle = "Gift Waiting 🎁";
  static constexpr const char* kGiftText = "Hurry, login now! Your daily gift is waiting for you! 🎁";
  static constexpr const char* kReminderTitle = "⏳ Hurry ⏳";
  static constexpr const char* kReminderText = "Claim your daily gift before it's missed. 😱";

  // The handler in use; made and initialised when the service is created.
  std::unique_ptr<Tessaro::Notifications::INotificationHandler> notifications;
  // The server day (its midnight) on which the gift-waiting notice was last scheduled in this run.
  std::optional<DateTime> scheduledDailyNotificationDay;

  // Asks the handler; a yes sets registeredPush and schedules, a no clears registeredPush.
  // aOnAuthorized(granted) follows.
  void RequestAuthorization(std::function<void(bool aGranted)> aOnAuthorized = nullptr);
  // An identifier, or none when the time has passed on the server clock or the player has not allowed
  // notifications.
  std::optional<std::string> ScheduleNotification(const std::string& aTitle, const std::string& aDesc, DateTime aPushTime);
  void ClearNotification(const std::string& aNotifId);
  // The hub's entry and the authorisation: the reminder, then (once per server day) the gift notice.
  void ScheduleDailyNotification();
  // Replaces the claim reminder: 22 h after today's midnight while unclaimed, 46 h once claimed.
  void ScheduleRewardClaimWarningNotification();
  // Whether the gift-waiting notice has been scheduled for the current server day.
  bool scheduledDailyNotificationToday() const;

  // The server time the controller schedules on (the save data's clock).
  static DateTime ServerNow();
  // Creates the service's object (for the list every scene creates).
  static NotificationController* CreateServiceObject();

  // Shows a due notification inside the app as a toast for a few seconds (where the desktop has no
  // notification server). Always true.
  bool ShowToast(const std::string& aTitle, const std::string& aText);

  void Awake() override;
  void Update() override;

 private:
  float pumpCountdown = 0;

};
