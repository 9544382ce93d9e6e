// The app's test world: a headless engine::TestWorld (fresh data folder, fixed frame time, every
// service reset) with every subsystem registered through InitApp, as the app starts them. Every
// test of the app gets its world from here, so no test starts fewer subsystems than the app does.
#pragma once

#include "app/init_app.h"
#include "engine/test_world.h"
#include "moviemaker/tutorial_controller.h"
#include "online/analytics_services.h"

class AppWorld : public engine::TestWorld {
 public:
  AppWorld() : AppWorld(Options{}) {}
  // The first-visit tours are off, as for a child who has seen them; tests of the tours turn them on
  // (TutorialController::showTours) after making the world.
  explicit AppWorld(const Options& aOptions) : engine::TestWorld(aOptions) {
    InitApp();
    TutorialController::showTours = false;
  }
};

// As if a grown-up agreed on an earlier run: the back-end session and analytics may start. Lasts
// until the next world registers the subsystems again (which reads the agreement from the save).
inline void GrantConsentForTests() {
  SetConsentSource([] { return true; });
}
