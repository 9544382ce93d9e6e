// AnalyticsManager, its loggers, the controller that installs them and the service start-ups.
#include <sstream>

#include "engine/log.h"
#include "online/analytics_controller.h"
#include "online/analytics_events.h"
#include "online/analytics_manager.h"
#include "online/analytics_services.h"
#include "online/event_loggers.h"
#include "online/playfab_manager.h"
#include "services/analytics/firebase_analytics.h"

namespace Tessaro::Analytics {

namespace {
// The loggers list keeps the loggers alive for the listeners on the signal, which hold only weak
// references to them.
struct State {
  std::vector<std::shared_ptr<IEventLogger>> loggers;
  bool initialized = false;
  std::unique_ptr<AnalyticsEventSignal> onEventLogged;
};
// Built on first use, so code that runs during static start-up finds it ready.
State& S() {
  static State state;
  return state;
}
}  // namespace

// Reads just the field that paramType selects; the empty text at the end is for a paramType
// outside the enum.
std::string AnalyticsParameter::ValueText() const {
  switch (paramType) {
    case ParamType::paramString: return paramString;
    case ParamType::paramLong: return std::to_string(paramLong);
    case ParamType::paramDouble: {
      // Shortest text that reads back the same number, as the platform prints doubles.
      std::ostringstream text;
      // The stream's default of six digits would print 1234567.5 as 1.23457e+06.
      text.precision(15);
      text << paramDouble;
      return text.str();
    }
  }
  return {};
}

// Hooks each logger on to the signal as a listener. A signal that already exists is kept, along
// with the listeners others have added to it.
void AnalyticsManager::Initialize(std::vector<std::shared_ptr<IEventLogger>> aLoggers) {
  auto& s = S();
  if (s.initialized) {
    engine::Log::Warning("[Analytics Manager] - We attempted to initialize analytics after it was already initialized!");
    return;
  }
  s.loggers = std::move(aLoggers);
  for (auto& logger : s.loggers) {
    // The listener must not own the logger: once the logger is gone, lock() gives null and the
    // event is skipped.
    std::weak_ptr<IEventLogger> weak = logger;
    OnEventLogged().AddListener([weak](const AnalyticsEvent& aEvent) {
      if (auto l = weak.lock()) l->LogEvent(aEvent);
    });
  }
  s.initialized = true;
}

bool AnalyticsManager::IsInitialized() { return S().initialized; }

// The other overloads end here. The signal works before Initialize too, so a listener added by
// hand hears events while no logger is installed.
void AnalyticsManager::LogEvent(const AnalyticsEvent& aEvent) { OnEventLogged().Invoke(aEvent); }
void AnalyticsManager::LogEvent(const std::string& aEvent) { LogEvent(AnalyticsEvent(aEvent, {})); }
void AnalyticsManager::LogEvent(const std::string& aEvent, const AnalyticsParameter& aParam) {
  LogEvent(AnalyticsEvent(aEvent, {aParam}));
}
void AnalyticsManager::LogEvent(const std::string& aEvent, const std::vector<AnalyticsParameter>& aParams) {
  LogEvent(AnalyticsEvent(aEvent, aParams));
}

// Makes the signal when it is missing, which covers use before Initialize and after a reset. The
// reference holds until the signal is replaced or reset.
AnalyticsEventSignal& AnalyticsManager::OnEventLogged() {
  auto& s = S();
  if (!s.onEventLogged) s.onEventLogged = std::make_unique<AnalyticsEventSignal>();
  return *s.onEventLogged;
}

// The listeners belong to the signal, so replacing it drops those Initialize added, and
// initialized stays set. Null is accepted: the next OnEventLogged makes a new signal.
void AnalyticsManager::SetOnEventLogged(std::unique_ptr<AnalyticsEventSignal> aSignal) {
  S().onEventLogged = std::move(aSignal);
}

// Also clears initialized, so that the next Initialize installs loggers again.
void AnalyticsManager::ResetForTests() { S() = State{}; }

// --- loggers -------------------------------------------------------------------------------------

std::string LogEventWithDebugLog::FormatLine(const AnalyticsEvent& aEvent) {
  // A parameter balls of 3 gives the line " NAME: balls - VALUE: 3 ", trailing space included.
  // Without parameters the closing brace follows directly on the second line.
  std::string line = "[Analytics] - EVENT: " + aEvent.eventName + " | PARAMS: {\n";
  for (auto& p : aEvent.eventParams) line += " NAME: " + p.paramName + " - VALUE: " + p.ValueText() + " " + "\n";
  return line + "}";
}

void LogEventWithDebugLog::LogEvent(const AnalyticsEvent& aEvent) { engine::Log::Info(FormatLine(aEvent)); }

void LogEventWithPlayFab::LogEvent(const AnalyticsEvent& aEvent) {
  // Without a session the event is dropped quietly: the back-end would only refuse it.
  if (!PlayFab::PlayFabManager::IsLoggedIn()) return;
  PlayFab::EventBody body;
  for (auto& p : aEvent.eventParams) {
    // Each value is stored from the field of its own type, so a count of 3 goes out as a number
    // and not as text.
    switch (p.paramType) {
      case AnalyticsParameter::ParamType::paramString: body[p.paramName] = p.paramString; break;
      case AnalyticsParameter::ParamType::paramLong: body[p.paramName] = p.paramLong; break;
      case AnalyticsParameter::ParamType::paramDouble: body[p.paramName] = p.paramDouble; break;
    }
  }
  PlayFab::PlayFabManager::WritePlayerEvent(aEvent.eventName, body);
}

void LogEventWithFirebase::LogEvent(const AnalyticsEvent& aEvent) {
  using services::analytics::FirebaseAnalytics;
  // A list, so the parameters keep their order and repeated names stay.
  std::vector<FirebaseAnalytics::Parameter> params;
  for (auto& p : aEvent.eventParams) {
    switch (p.paramType) {
      case AnalyticsParameter::ParamType::paramString: params.push_back({p.paramName, p.paramString}); break;
      case AnalyticsParameter::ParamType::paramLong: params.push_back({p.paramName, p.paramLong}); break;
      case AnalyticsParameter::ParamType::paramDouble: params.push_back({p.paramName, p.paramDouble}); break;
    }
  }
  FirebaseAnalytics::LogEvent(aEvent.eventName, params);
}

// --- controller and start-ups --------------------------------------------------------------------

void AnalyticsController::Awake() {
  loggers = {std::make_shared<LogEventWithDebugLog>(), std::make_shared<LogEventWithPlayFab>()};
  // logDevEvents is read once, here; setting it after Awake changes nothing. A title that is
  // neither live nor development gets the first two loggers.
  if (PlayFab::PlayFabManager::IsLiveEnvironment() || (PlayFab::PlayFabManager::IsDevEnvironment() && logDevEvents))
    loggers.push_back(std::make_shared<LogEventWithFirebase>());
  // Passed as a copy, so the manager keeps the loggers alive after this component is gone.
  AnalyticsManager::Initialize(loggers);
}

void FirebaseController::Initialize() {
  using services::analytics::FirebaseAnalytics;
  // The answer may come after the component is destroyed, so ready is written only while self has
  // not expired. Collection is switched on either way.
  std::weak_ptr<engine::Component> self = weak_from_this();
  FirebaseAnalytics::CheckAndFixDependenciesAsync([self, this](FirebaseAnalytics::DependencyStatus aStatus) {
    if (aStatus == FirebaseAnalytics::DependencyStatus::Available) {
      FirebaseAnalytics::SetAnalyticsCollectionEnabled(true);
      if (!self.expired()) ready = true;
    } else {
      engine::Log::Error(std::string("Could not resolve all Firebase dependencies: ") +
                         FirebaseAnalytics::DependencyStatusName(aStatus));
    }
  });
}

void StartGameAnalytics() { engine::Log::Info("[Game Analytics] - Started (no client in this build; no events are sent)."); }

void StartAppsFlyer() { engine::Log::Info("[AppsFlyer] - Started (no client in this build; no events are sent)."); }

namespace Events {
std::string DoruvEDedCoinEvent(long long aCoins) {
  static const char* brackets[] = {"0-30", "30-60", "60-90", "90-120", "120-150", "150-180", "180-210", "210-240", "240-270"};
  // Must come before the table is used: 271 would give index 9, one past the last bracket.
  if (aCoins > 270) return "doruveded_coin_270+";
  // 0..30 -> 0, 31..60 -> 1, ... 241..270 -> 8
  long long index = aCoins <= 30 ? 0 : (aCoins - 1) / 30;
  return std::string("doruveded_coin_") + brackets[index];
}
}  // namespace Events

}  // namespace Tessaro::Analytics
