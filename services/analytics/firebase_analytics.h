// Local stand-in for the Firebase analytics client: after its dependency check has answered
// "available" and collection is enabled, each logged event is appended as one JSON line
// {"time":..., "name":..., "params":{...}} to a file in the data folder. Nothing leaves the device.
// Main thread only; the dependency check answers through the main-thread queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace services::analytics {

class FirebaseAnalytics {
 public:
  struct Parameter {
    std::string name;
    std::variant<std::string, std::int64_t, double> value;
  };
  enum class DependencyStatus { Available, UnavailableDisabled, UnavailableInvalid, UnavailableMissing, UnavailableOther };
  static const char* DependencyStatusName(DependencyStatus aStatus);

  // Answers (later, on the main thread) with the status set by SetDependencyStatusForTests
  // (Available unless told otherwise).
  static void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> aOnDone);
  static void SetAnalyticsCollectionEnabled(bool aEnabled);
  static bool IsCollectionEnabled();
  // Appends the event when collection is enabled; false when it was not written.
  static bool LogEvent(const std::string& aName, const std::vector<Parameter>& aParameters);

  // The events file (default: "analytics_events.jsonl" in the data folder).
  static std::string EventsFilePath();
  static void SetEventsFilePathForTests(const std::string& aPath);
  static void SetDependencyStatusForTests(DependencyStatus aStatus);
  static void ResetForTests();
};

}  // namespace services::analytics
