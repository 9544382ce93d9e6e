/*
 * Keeps timed notifications in memory, mirrors them to a JSON file and shows those that have
 * fallen due; separately, it gives a subscriber the install's push token. The constructor loads
 * the file, and Schedule, Cancel and CancelAll write their changes back through Store. Nothing
 * fires by itself: Pump must be called with the current time, and it offers due entries to Desktop
 * first, then to the fallback presenter. Channels are not stored, so each run has to register them
 * before Schedule accepts their ids.
 */
#include "services/notifications/notification_service.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/service_locator.h"
#include "services/backend/backend_crypto.h"

#ifdef POMZEE_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace services::notifications {

namespace {

const std::string kPrefix = "[Notification Scheduler] - ";

}  // namespace

NotificationService& NotificationService::Current() { return engine::Service<NotificationService>(); }

void NotificationService::Provide(std::unique_ptr<NotificationService> aService) {
  engine::ProvideService<NotificationService>(std::move(aService));
}

void NotificationService::Null::RequestPermission(std::function<void(bool)> aOnAnswer) {
  if (aOnAnswer) engine::MainThread::Post([aOnAnswer = std::move(aOnAnswer)] { aOnAnswer(false); });
}

// --- the desktop ---------------------------------------------------------------------------------

struct NotificationScheduler::Desktop {
  bool tried = false;
  bool available = false;

  // libnotify talks to a notification server over the session bus. Without a bus address GLib would
  // try to start one (dbus-launch), which a headless run must never do, so that case is ruled out first.
  bool Available() {
    if (tried) return available;
    // Set before the probe, so a failed one is remembered too and the session bus is asked at most
    // once per Desktop.
    tried = true;
#ifdef POMZEE_HAVE_LIBNOTIFY
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return available = false;
    if (!notify_is_initted() && !notify_init("Pomzee Movie Maker")) return available = false;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    // notify_init succeeds without contacting a server, so only this round trip shows that one
    // answers. The strings start as null, which g_free accepts if the call fills none of them.
    available = notify_get_server_info(&name, &vendor, &version, &spec);
    if (available) engine::Log::Info(kPrefix + "Desktop notifications through " + (name ? name : "a notification server") + ".");
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec);
#endif
    return available;
  }

  bool Show(const ScheduledNotification& aNotification) {
    if (!Available()) return false;
#ifdef POMZEE_HAVE_LIBNOTIFY
    NotifyNotification* shown =
        notify_notification_new(aNotification.title.c_str(), aNotification.text.c_str(), "dialog-information");
    GError* error = nullptr;
    bool ok = notify_notification_show(shown, &error);
    if (!ok) {
      engine::Log::Warning(kPrefix + "The desktop did not show a notification: " + (error ? error->message : "no reason given"));
      g_clear_error(&error);
    }
    // Drops only our reference to the local object; the notification already sent stays with the
    // server.
    g_object_unref(G_OBJECT(shown));
    return ok;
#else
    return false;
#endif
  }

  ~Desktop() {
#ifdef POMZEE_HAVE_LIBNOTIFY
    if (available && notify_is_initted()) notify_uninit();
#endif
  }
};

// --- the scheduler -------------------------------------------------------------------------------

NotificationScheduler::NotificationScheduler(std::string aStorePath, Presenter aFallback, bool aUseDesktop)
    : storePath(std::move(aStorePath)), fallback(std::move(aFallback)), useDesktop(aUseDesktop),
      desktop(std::make_unique<Desktop>()) {
  // Runs last, because it needs storePath and raises nextId from its default of 1.
  Load();
}

// Defined here, where Desktop is a complete type, as the unique_ptr needs that to delete it.
NotificationScheduler::~NotificationScheduler() = default;

// With useDesktop off, the short circuit keeps the bus untouched. Otherwise the first call makes
// the probe itself.
bool NotificationScheduler::HasDesktopServer() const { return useDesktop && desktop->Available(); }

void NotificationScheduler::RegisterChannel(const Channel& aChannel) {
  auto it = std::find_if(channels.begin(), channels.end(), [&](const Channel& c) { return c.id == aChannel.id; });
  if (it != channels.end())
    *it = aChannel;
  else
    channels.push_back(aChannel);
}

void NotificationScheduler::RequestPermission(std::function<void(bool)> aOnAnswer) {
  if (!aOnAnswer) return;
  // The answer is fixed at the time of the call. The copy also spares the posted task from
  // reaching into a scheduler that may be gone by then.
  bool granted = permissionGranted;
  engine::MainThread::Post([aOnAnswer = std::move(aOnAnswer), granted] { aOnAnswer(granted); });
}

int NotificationScheduler::Schedule(const std::string& aTitle, const std::string& aText, std::int64_t aFireUnixSeconds,
                                    const std::string& aChannelId) {
  if (std::none_of(channels.begin(), channels.end(), [&](const Channel& c) { return c.id == aChannelId; })) {
    engine::Log::Warning(kPrefix + "No channel \"" + aChannelId + "\" is registered; the notification is not scheduled.");
    return 0;
  }
  if (!permissionGranted) {
    engine::Log::Warning(kPrefix + "Notifications are not allowed; the notification is not scheduled.");
    return 0;
  }
  // Restarting at 1 keeps the increment below from overflowing and the identifier above 0, the
  // value that means refused.
  if (nextId == INT_MAX) nextId = 1;
  ScheduledNotification entry{nextId++, aTitle, aText, aChannelId, aFireUnixSeconds};
  entries.push_back(entry);
  if (!Store()) {
    // An entry that could not be stored is taken back, so a caller given 0 never sees it fire. Its
    // number stays used up.
    entries.pop_back();
    return 0;
  }
  return entry.id;
}

bool NotificationScheduler::Cancel(int aId) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const ScheduledNotification& e) { return e.id == aId; });
  if (it == entries.end()) return false;
  entries.erase(it);
  Store();
  return true;
}

void NotificationScheduler::CancelAll() {
  // nextId is left alone, so numbering carries on after the cancelled entries.
  entries.clear();
  Store();
}

// Collects first and shows afterwards. An entry due exactly now counts, as does one whose time
// passed while the app was closed, so the first call after a start can show several. They appear
// in the order they were scheduled, not by firing time.
void NotificationScheduler::Pump(std::int64_t aNowUnixSeconds) {
  std::vector<ScheduledNotification> due;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->fireUnixSeconds <= aNowUnixSeconds) {
      due.push_back(*it);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (due.empty()) return;
  // Stored before anything is shown, so a crash while showing does not bring the same entries back
  // at the next start. The loop below walks the local copy, which lets a presenter call Schedule
  // or Cancel without upsetting the iteration.
  Store();
  for (const auto& entry : due) {
    bool shown = useDesktop && desktop->Show(entry);
    // Reached when the desktop is off, missing or refuses the entry. One that this cannot show
    // either is only logged, not queued again.
    if (!shown && fallback) shown = fallback(entry);
    engine::Log::Info(kPrefix + "Notification " + std::to_string(entry.id) + (shown ? " shown: " : " was due but nothing could show it: ") +
                      entry.title);
  }
}

bool NotificationScheduler::Store() const {
  // Without a path the scheduler works in memory only, and that counts as success, or Schedule
  // would refuse everything.
  if (storePath.empty()) return true;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : entries)
    list.push_back({{"id", e.id}, {"title", e.title}, {"text", e.text}, {"channel", e.channelId}, {"fireTime", e.fireUnixSeconds}});
  // nextId is saved along with the list so that numbers of fired or cancelled entries are not
  // handed out again after a restart.
  nlohmann::json doc{{"nextId", nextId}, {"notifications", list}};
  // The replace handler swaps invalid UTF-8 in a title or text for a replacement character, where
  // the default would throw.
  if (engine::Files::WriteAtomic(storePath, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) return true;
  engine::Log::Error(kPrefix + "The scheduled notifications could not be stored in " + storePath + ".");
  return false;
}

void NotificationScheduler::Load() {
  if (storePath.empty() || !engine::Files::Exists(storePath)) return;
  auto text = engine::Files::ReadText(storePath);
  // Parsing without exceptions yields a discarded value for bad JSON, and a failed read yields
  // null. Neither is an object, so both end in the warning below.
  auto doc = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!doc.is_object()) {
    engine::Log::Warning(kPrefix + "The stored notifications in " + storePath + " are unreadable; none are kept.");
    return;
  }
  if (auto it = doc.find("nextId"); it != doc.end() && it->is_number_integer()) {
    auto value = it->get<std::int64_t>();
    nextId = value >= 1 && value < INT_MAX ? static_cast<int>(value) : 1;
  }
  auto list = doc.find("notifications");
  if (list == doc.end() || !list->is_array()) return;
  auto textOf = [](const nlohmann::json& aItem, const char* aKey) {
    auto it = aItem.find(aKey);
    return it != aItem.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    auto fire = item.find("fireTime");
    if (id == item.end() || !id->is_number_integer() || fire == item.end() || !fire->is_number_integer()) continue;
    const auto idValue = id->get<std::int64_t>();
    // Stopping short of INT_MAX keeps e.id + 1 below within an int.
    if (idValue <= 0 || idValue >= INT_MAX) continue;
    ScheduledNotification e;
    e.id = static_cast<int>(idValue);
    e.title = textOf(item, "title");
    e.text = textOf(item, "text");
    e.channelId = textOf(item, "channel");
    e.fireUnixSeconds = fire->get<std::int64_t>();
    entries.push_back(e);
    // Lifts nextId above each kept entry, whatever the file claimed: a stored nextId of 3 with an
    // entry 5 gives 6.
    if (e.id >= nextId) nextId = e.id + 1;
  }
}

// --- push tokens ---------------------------------------------------------------------------------

PushTokenService& PushTokenService::Current() { return engine::Service<PushTokenService>(); }

void PushTokenService::Provide(std::unique_ptr<PushTokenService> aService) {
  engine::ProvideService<PushTokenService>(std::move(aService));
}

std::string LocalPushTokenService::Token() {
  if (!token.empty()) return token;
  if (auto stored = engine::Files::ReadText(tokenPath)) {
    // Only the first line counts. A file holding "abc" and a newline gives 3 characters, below the
    // minimum of 16, so a new token replaces it.
    std::string text = stored->substr(0, stored->find_first_of("\r\n"));
    if (text.size() >= 16 && text.size() <= 128) return token = text;
  }
  std::string fresh = backend::crypto::RandomHex(32);
  if (fresh.empty() || !engine::Files::WriteAtomic(tokenPath, fresh)) {
    engine::Log::Warning("[Push Token Service] - A push token could not be made or stored.");
    return {};
  }
  // Remembered only after the write succeeded, so a failed call is tried afresh next time.
  return token = fresh;
}

void LocalPushTokenService::Subscribe(std::function<void(const std::string&)> aOnToken,
                                      std::function<void(const std::string&)>) {
  // A new subscriber replaces the old one; a token still on its way to the old one is dropped.
  const int mine = ++*generation;
  if (!aOnToken) return;
  std::string value = Token();
  if (value.empty()) return;
  // A weak pointer, so the task also does nothing once the service has been destroyed.
  std::weak_ptr<int> alive = generation;
  engine::MainThread::Post([alive, mine, value, aOnToken = std::move(aOnToken)] {
    auto g = alive.lock();
    if (g && *g == mine) aOnToken(value);
  });
}

}  // namespace services::notifications
