/*
 * Writes analytics events to a local file, behind a switch that starts off. The static methods
 * share one process-wide state: the collection flag, the status the dependency check reports, and
 * an optional file path. LogEvent tests the flag first, so collection must be enabled before the
 * first event that should be kept; the dependency status is only reported and does not block
 * writing.
 */
#include "services/analytics/firebase_analytics.h"
#include "engine/clock.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/main_thread.h"

namespace services::analytics {
namespace {
struct State {
  bool collectionEnabled = false;
  FirebaseAnalytics::DependencyStatus status = FirebaseAnalytics::DependencyStatus::Available;
  std::string pathOverride;
};
// Built on first use, so a call made during another file's static initialisation still finds a
// constructed state.
State& S() {
  static State state;
  return state;
}
}  // namespace

const char* FirebaseAnalytics::DependencyStatusName(DependencyStatus aStatus) {
  switch (aStatus) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
  }
  return "UnavailableOther";
}

void FirebaseAnalytics::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> aOnDone) {
  // Read now, not when the task runs: a status set after this call does not change an answer
  // already queued.
  auto status = S().status;
  engine::MainThread::Post([aOnDone = std::move(aOnDone), status] {
    if (aOnDone) aOnDone(status);
  });
}

void FirebaseAnalytics::SetAnalyticsCollectionEnabled(bool aEnabled) { S().collectionEnabled = aEnabled; }
bool FirebaseAnalytics::IsCollectionEnabled() { return S().collectionEnabled; }

std::string FirebaseAnalytics::EventsFilePath() {
  if (!S().pathOverride.empty()) return S().pathOverride;
  return engine::Application::PersistentDataPath() + "/analytics_events.jsonl";
}

bool FirebaseAnalytics::LogEvent(const std::string& aName, const std::vector<Parameter>& aParameters) {
  if (!S().collectionEnabled) return false;
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  // Each value keeps its JSON type; a repeated name overwrites the earlier value, so the last one
  // wins.
  for (auto& p : aParameters) std::visit([&](const auto& v) { params[p.name] = v; }, p.value);
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(engine::Now().time_since_epoch());
  nlohmann::ordered_json line{{"time", now.count()}, {"name", aName}, {"params", params}};
  std::ofstream file(EventsFilePath(), std::ios::app | std::ios::binary);
  // Replacement characters instead of an exception for names that are not valid UTF-8.
  file << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  // Pushes the buffered line out so that the test below sees a failed write as well as a failed
  // open.
  file.flush();
  if (!file) {
    engine::Log::Warning("[Firebase Analytics] - Could not write the event '" + aName + "' to " + EventsFilePath() + ".");
    return false;
  }
  return true;
}

void FirebaseAnalytics::SetEventsFilePathForTests(const std::string& aPath) { S().pathOverride = aPath; }
void FirebaseAnalytics::SetDependencyStatusForTests(DependencyStatus aStatus) { S().status = aStatus; }
void FirebaseAnalytics::ResetForTests() { S() = State{}; }

}  // namespace services::analytics
