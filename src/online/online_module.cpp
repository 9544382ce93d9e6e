/*
 * Gives the engine four named reset hooks, for the session manager, analytics manager, login hooks
 * and Firebase analytics. The lambdas capture nothing and so hold on to no object between
 * registration and reset.
 */
#include "online/online_module.h"

#include "engine/service_locator.h"
#include "online/analytics_manager.h"
#include "online/playfab_login.h"
#include "online/playfab_manager.h"
#include "services/analytics/firebase_analytics.h"

void RegisterOnline() {
  engine::AddServiceResetHook("PlayFabManager", [] { Tessaro::PlayFab::PlayFabManager::ResetForTests(); });
  engine::AddServiceResetHook("AnalyticsManager", [] { Tessaro::Analytics::AnalyticsManager::ResetForTests(); });
  engine::AddServiceResetHook("LoginHooks", [] { Tessaro::PlayFab::ResetLoginHooks(); });
  engine::AddServiceResetHook("FirebaseAnalytics", [] { services::analytics::FirebaseAnalytics::ResetForTests(); });
}
