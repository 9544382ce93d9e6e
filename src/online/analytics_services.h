// Start-up of the outside analytics services, called by the download screen: the Firebase sink
// (dependency check, then collection on), and the GameAnalytics and AppsFlyer start-ups, which this
// build has no client for and only log. Main thread.
#pragma once

#include <functional>

#include "engine/object.h"

namespace Tessaro::Analytics {

// The Firebase start-up component of the download screen.
class FirebaseController : public engine::Component {
 public:
  // Checks the dependencies; on "available" enables collection, otherwise logs the error
  // "Could not resolve all Firebase dependencies: " + status.
  void Initialize();
  bool IsReady() const { return ready; }

 private:
  bool ready = false;
};

void StartGameAnalytics();
void StartAppsFlyer();

}  // namespace Tessaro::Analytics

// Installs the analytics loggers once per run (the download screen, or any scene started on its own),
// and only once the user has agreed: before consent nothing is collected, the local file included.
// Returns whether the loggers run.
bool StartAnalyticsServices();
// Where the user's agreement is read (the save data installs it); without a source there is none.
void SetConsentSource(std::function<bool()> aSource);
bool UserHasConsented();
