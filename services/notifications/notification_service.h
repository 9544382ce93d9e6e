// Stand-in for the device's local-notification scheduler: notifications with a title, a text and a
// firing time on a channel, each with an integer identifier, cancelled one by one or all at once.
//
// NotificationScheduler keeps its entries in a JSON file in the data folder and shows the entries
// that fall due while the app runs: as a desktop notification through libnotify where a notification
// server answers on the session bus, otherwise through the app's in-app presenter (a toast). Times are
// the device's clock, in seconds since the Unix epoch. NotificationService::Null schedules nothing and
// refuses permission: what builds and tests without the service get.
// Main thread only (permission answers come later, from the frame loop's main-thread queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace services::notifications {

struct Channel {
  std::string id;
  std::string name;
  std::string description;
  enum class Importance { Low, Default, High } importance = Importance::Default;
  bool canBypassDnd = false;
  bool canShowBadge = false;
  bool enableLights = false;
  bool enableVibration = false;
  enum class LockScreenVisibility { Public, Private, Secret } lockScreenVisibility = LockScreenVisibility::Private;
};

struct ScheduledNotification {
  int id = 0;
  std::string title;
  std::string text;
  std::string channelId;
  // Device clock, seconds since the Unix epoch.
  std::int64_t fireUnixSeconds = 0;
};

class NotificationService {
 public:
  class Null;
  virtual ~NotificationService() = default;

  virtual void RegisterChannel(const Channel& aChannel) = 0;
  // Asks whether notifications may be shown; aOnAnswer(granted) runs once, later, on the main thread.
  virtual void RequestPermission(std::function<void(bool aGranted)> aOnAnswer) = 0;
  // A new notification; its identifier (above 0), or 0 when it was refused (unknown channel, no
  // permission, a store that cannot be written).
  virtual int Schedule(const std::string& aTitle, const std::string& aText, std::int64_t aFireUnixSeconds,
                       const std::string& aChannelId) = 0;
  // False when there was no such notification.
  virtual bool Cancel(int aId) = 0;
  virtual void CancelAll() = 0;
  virtual std::vector<ScheduledNotification> Scheduled() const = 0;
  // Shows every entry due at aNowUnixSeconds and forgets it.
  virtual void Pump(std::int64_t aNowUnixSeconds) = 0;

  // The service in use through the service locator (Null until one is provided); Provide(nullptr)
  // goes back to Null.
  static NotificationService& Current();
  static void Provide(std::unique_ptr<NotificationService> aService);
};

class NotificationService::Null : public NotificationService {
 public:
  void RegisterChannel(const Channel&) override {}
  void RequestPermission(std::function<void(bool)> aOnAnswer) override;
  int Schedule(const std::string&, const std::string&, std::int64_t, const std::string&) override { return 0; }
  bool Cancel(int) override { return false; }
  void CancelAll() override {}
  std::vector<ScheduledNotification> Scheduled() const override { return {}; }
  void Pump(std::int64_t) override {}
};

// Shows one due notification to the person; false when it could not.
using Presenter = std::function<bool(const ScheduledNotification& aNotification)>;

class NotificationScheduler : public NotificationService {
 public:
  // aStorePath: the JSON file of entries (read now if it exists). aFallback shows what the desktop
  // cannot (the in-app toast); the desktop is tried first when aUseDesktop is set.
  NotificationScheduler(std::string aStorePath, Presenter aFallback, bool aUseDesktop);
  ~NotificationScheduler() override;

  void RegisterChannel(const Channel& aChannel) override;
  void RequestPermission(std::function<void(bool)> aOnAnswer) override;
  int Schedule(const std::string& aTitle, const std::string& aText, std::int64_t aFireUnixSeconds,
               const std::string& aChannelId) override;
  bool Cancel(int aId) override;
  void CancelAll() override;
  std::vector<ScheduledNotification> Scheduled() const override { return entries; }
  void Pump(std::int64_t aNowUnixSeconds) override;

  // What RequestPermission answers (a person saying no, in tests).
  bool permissionGranted = true;
  // Whether a desktop notification server was found (after the first due entry or Init).
  bool HasDesktopServer() const;

 private:
  bool Store() const;
  void Load();
  std::string storePath;
  Presenter fallback;
  bool useDesktop;
  std::vector<Channel> channels;
  std::vector<ScheduledNotification> entries;
  int nextId = 1;
  struct Desktop;
  std::unique_ptr<Desktop> desktop;
};

// Stand-in for the push-messaging service: a random token made once per install and kept in a file,
// handed to the subscriber from the main loop after it subscribes. Messages never arrive here.
class PushTokenService {
 public:
  class Null;
  virtual ~PushTokenService() = default;
  // Replaces any earlier subscriber (one subscriber, so a token is never handled twice).
  virtual void Subscribe(std::function<void(const std::string& aToken)> aOnToken,
                         std::function<void(const std::string& aMessage)> aOnMessage) = 0;

  static PushTokenService& Current();
  static void Provide(std::unique_ptr<PushTokenService> aService);
};

class PushTokenService::Null : public PushTokenService {
 public:
  void Subscribe(std::function<void(const std::string&)>, std::function<void(const std::string&)>) override {}
};

class LocalPushTokenService : public PushTokenService {
 public:
  explicit LocalPushTokenService(std::string aTokenPath) : tokenPath(std::move(aTokenPath)) {}
  void Subscribe(std::function<void(const std::string&)> aOnToken,
                 std::function<void(const std::string&)> aOnMessage) override;
  // The install's token (made and stored on first use; empty if it could not be stored).
  std::string Token();

 private:
  std::string tokenPath;
  std::string token;
  std::shared_ptr<int> generation = std::make_shared<int>(0);
};

}  // namespace services::notifications
