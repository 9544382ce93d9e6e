/*
 * Starts analytics once the user has agreed, and leaves it off until then. StartAnalyticsServices
 * asks the installed consent source, then creates one lasting object that carries the logger
 * controller and the Firebase start-up. A call made without consent changes nothing and can be
 * repeated later.
 */
#include "online/analytics_services.h"

#include "engine/log.h"
#include "online/analytics_controller.h"
#include "online/analytics_manager.h"
#include "services/analytics/firebase_analytics.h"

namespace Tessaro::Analytics {

void FirebaseController::Initialize() {
  using services::analytics::FirebaseAnalytics;
  // Guards ready against an answer that comes after the component is destroyed.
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

}  // namespace Tessaro::Analytics

namespace {
std::function<bool()>& ConsentSource() {
  static std::function<bool()> source;
  return source;
}
}  // namespace

void SetConsentSource(std::function<bool()> aSource) { ConsentSource() = std::move(aSource); }

// The source is asked afresh on each call. The first test is needed because calling an empty
// std::function throws.
bool UserHasConsented() { return ConsentSource() && ConsentSource()(); }

bool StartAnalyticsServices() {
  using namespace Tessaro::Analytics;
  // Keeps a second call from creating a second object.
  if (AnalyticsManager::IsInitialized()) return true;
  if (!UserHasConsented()) {
    engine::Log::Info("Analytics: waiting for consent; nothing is collected.");
    return false;
  }
  // Awake reads logDevEvents to choose the loggers, so it has to run after the flag is set below.
  engine::ConstructionScope scope;
  auto* object = engine::GameObject::Create("AnalyticsController");
  engine::DontDestroyOnLoad(object);
  // This build's own sink is a local file, so development builds log to it as well.
  object->AddComponent<AnalyticsController>()->logDevEvents = true;
  object->AddComponent<FirebaseController>()->Initialize();
  StartGameAnalytics();
  StartAppsFlyer();
  return true;
}
