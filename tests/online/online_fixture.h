// A headless world with PlayFabManager and analytics reset around each test; the back-end is the
// embedded one in the world's data folder unless a test configures a server.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/app_world.h"
#include "engine/application.h"
#include "engine/test_world.h"
#include "online/analytics_manager.h"
#include "online/playfab_manager.h"
#include "services/analytics/firebase_analytics.h"
#include "services/backend/embedded_backend.h"

namespace online_test {

using Tessaro::PlayFab::PlayFabManager;

class OnlineTest : public testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<AppWorld>();
    GrantConsentForTests();
  }
  void TearDown() override {
    world.reset();
  }

  // The embedded back-end PlayFabManager uses by default.
  services::backend::EmbeddedBackend& Backend() {
    if (!backend) {
      PlayFabManager::Client();
      backend = services::backend::EmbeddedBackend::Shared(engine::Application::PersistentDataPath() + "/" +
                                                           PlayFabManager::EMBEDDED_DATABASE_FILE);
    }
    return *backend;
  }

  template <typename F>
  bool PumpUntil(F aCondition, double aSeconds = 10) {
    return world->FramesUntilWallClock(aCondition, aSeconds);
  }

  // A device login through PlayFabManager, waited for.
  bool LoginDevice(const Tessaro::PlayFab::GetPlayerCombinedInfoRequestParams& aParams = {}) {
    bool done = false, ok = false;
    PlayFabManager::LoginWithAndroidDeviceID(
        aParams, [&](const auto&) { done = ok = true; }, [&](const auto&) { done = true; });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    return ok;
  }

  std::unique_ptr<AppWorld> world;
  std::shared_ptr<services::backend::EmbeddedBackend> backend;
};

}  // namespace online_test
