// Analytics: gameplay code hands named events to the static AnalyticsManager, which passes each to
// every installed logger in install order (the app's log, the back-end's event stream, the local
// Firebase sink). Loggers are installed once per run (AnalyticsController does it); events sent
// before that reach nobody. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/events.h"
#include "online/analytics_event.h"

namespace Tessaro::Analytics {

using AnalyticsEventSignal = engine::Event<const AnalyticsEvent&>;

class IEventLogger {
 public:
  virtual ~IEventLogger() = default;
  virtual void LogEvent(const AnalyticsEvent& aEvent) = 0;
};

class AnalyticsManager {
 public:
  // Installs the loggers once; a second call logs a warning and changes nothing.
  static void Initialize(std::vector<std::shared_ptr<IEventLogger>> aLoggers);
  static bool IsInitialized();

  static void LogEvent(const AnalyticsEvent& aEvent);
  static void LogEvent(const std::string& aEvent);
  static void LogEvent(const std::string& aEvent, const AnalyticsParameter& aParam);
  static void LogEvent(const std::string& aEvent, const std::vector<AnalyticsParameter>& aParams);

  static AnalyticsEventSignal& OnEventLogged();
  static void SetOnEventLogged(std::unique_ptr<AnalyticsEventSignal> aSignal);

  // Uninstalls the loggers and clears the signal.
  static void ResetForTests();
};

}  // namespace Tessaro::Analytics
