/*
 * Chooses the loggers on Awake and hands a copy of the list to AnalyticsManager, so the loggers
 * stay alive after the component is gone.
 */
#include "online/analytics_controller.h"

#include "online/event_loggers.h"
#include "online/playfab_manager.h"

namespace Tessaro::Analytics {

void AnalyticsController::Awake() {
  loggers = {std::make_shared<LogEventWithDebugLog>(), std::make_shared<LogEventWithPlayFab>()};
  if (PlayFab::PlayFabManager::IsLiveEnvironment() || (PlayFab::PlayFabManager::IsDevEnvironment() && logDevEvents))
    loggers.push_back(std::make_shared<LogEventWithFirebase>());
  AnalyticsManager::Initialize(loggers);
}

}  // namespace Tessaro::Analytics
