// The three analytics loggers: the app's own log, the back-end's player-event stream (dropped
// without a session) and the Firebase analytics sink. None keeps state.
#pragma once

#include <string>

#include "online/analytics_manager.h"

namespace Tessaro::Analytics {

class LogEventWithDebugLog : public IEventLogger {
 public:
  void LogEvent(const AnalyticsEvent& aEvent) override;
  // "[Analytics] - EVENT: name | PARAMS: {\n NAME: n - VALUE: v \n}"
  static std::string FormatLine(const AnalyticsEvent& aEvent);
};

class LogEventWithPlayFab : public IEventLogger {
 public:
  void LogEvent(const AnalyticsEvent& aEvent) override;
};

class LogEventWithFirebase : public IEventLogger {
 public:
  void LogEvent(const AnalyticsEvent& aEvent) override;
};

}  // namespace Tessaro::Analytics
