/*
 * Sends one analytics event to the app's log, to PlayFab or to Firebase, depending on which
 * logger's LogEvent is called. The log gets text from FormatLine; the other two copy the field
 * that paramType selects, so integers and doubles arrive as numbers, not text.
 */
#include "online/event_loggers.h"

#include "engine/log.h"
#include "online/playfab_manager.h"
#include "services/analytics/firebase_analytics.h"

namespace Tessaro::Analytics {

// An event without parameters still gets both braces, one line apart, so each entry closes the
// same way.
std::string LogEventWithDebugLog::FormatLine(const AnalyticsEvent& aEvent) {
  std::string line = "[Analytics] - EVENT: " + aEvent.eventName + " | PARAMS: {\n";
  for (auto& p : aEvent.eventParams) line += " NAME: " + p.paramName + " - VALUE: " + p.ValueText() + " " + "\n";
  return line + "}";
}

void LogEventWithDebugLog::LogEvent(const AnalyticsEvent& aEvent) { engine::Log::Info(FormatLine(aEvent)); }

void LogEventWithPlayFab::LogEvent(const AnalyticsEvent& aEvent) {
  // Without a session the event is dropped quietly: the back-end would only refuse it.
  if (!PlayFab::PlayFabManager::IsLoggedIn()) return;
  PlayFab::EventBody body;
  // Assignment by name lets a later parameter replace an earlier one of the same name; the
  // Firebase list below keeps both entries, in order.
  for (auto& p : aEvent.eventParams) {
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

}  // namespace Tessaro::Analytics
