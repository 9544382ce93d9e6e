/*
 * Passes analytics events to the loggers through one signal, held in a state that the whole
 * process shares. The LogEvent overloads build an AnalyticsEvent and invoke the signal, on which
 * Initialize has placed a listener for each logger. The signal is made when first asked for, so
 * listeners may be added before Initialize.
 */
#include "online/analytics_manager.h"

#include "engine/log.h"

namespace Tessaro::Analytics {

namespace {
struct State {
  std::vector<std::shared_ptr<IEventLogger>> loggers;
  bool initialized = false;
  std::unique_ptr<AnalyticsEventSignal> onEventLogged;
};
State& S() {
  static State state;
  return state;
}
}  // namespace

void AnalyticsManager::Initialize(std::vector<std::shared_ptr<IEventLogger>> aLoggers) {
  auto& s = S();
  if (s.initialized) {
    engine::Log::Warning("[Analytics Manager] - We attempted to initialize analytics after it was already initialized!");
    return;
  }
  s.loggers = std::move(aLoggers);
  for (auto& logger : s.loggers) {
    // A weak reference leaves ownership with the state's list and whoever else holds the logger.
    std::weak_ptr<IEventLogger> weak = logger;
    OnEventLogged().AddListener([weak](const AnalyticsEvent& aEvent) {
      if (auto l = weak.lock()) l->LogEvent(aEvent);
    });
  }
  s.initialized = true;
}

bool AnalyticsManager::IsInitialized() { return S().initialized; }

void AnalyticsManager::LogEvent(const AnalyticsEvent& aEvent) { OnEventLogged().Invoke(aEvent); }
void AnalyticsManager::LogEvent(const std::string& aEvent) { LogEvent(AnalyticsEvent(aEvent, {})); }
void AnalyticsManager::LogEvent(const std::string& aEvent, const AnalyticsParameter& aParam) {
  LogEvent(AnalyticsEvent(aEvent, {aParam}));
}
void AnalyticsManager::LogEvent(const std::string& aEvent, const std::vector<AnalyticsParameter>& aParams) {
  LogEvent(AnalyticsEvent(aEvent, aParams));
}

AnalyticsEventSignal& AnalyticsManager::OnEventLogged() {
  auto& s = S();
  if (!s.onEventLogged) s.onEventLogged = std::make_unique<AnalyticsEventSignal>();
  return *s.onEventLogged;
}

// Call it before Initialize if the loggers are to hear the new signal.
void AnalyticsManager::SetOnEventLogged(std::unique_ptr<AnalyticsEventSignal> aSignal) {
  S().onEventLogged = std::move(aSignal);
}

void AnalyticsManager::ResetForTests() { S() = State{}; }

}  // namespace Tessaro::Analytics
