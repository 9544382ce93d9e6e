// Shared set-up of the back-end tests: a headless world, a back-end in a temporary database, and a
// client that reaches it either in-process (embedded) or over HTTP through a real server on a free
// loopback port that the fixture starts and stops itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/app_world.h"
#include "engine/test_world.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_server.h"
#include "services/backend/embedded_backend.h"

namespace backend_test {

using namespace services::backend;

enum class Mode { Embedded, Http };

inline std::string ModeName(const testing::TestParamInfo<Mode>& aInfo) {
  return aInfo.param == Mode::Embedded ? "Embedded" : "Http";
}

template <typename R>
struct Outcome {
  bool done = false;
  int answers = 0;
  std::optional<R> result;
  std::optional<Error> error;
};

class BackendHarness {
 public:
  explicit BackendHarness(Mode aMode) : mode(aMode) {
    world = std::make_unique<AppWorld>();
    databasePath = world->dataPath() + "/backend-test.sqlite";
    contentPath = world->dataPath() + "/content";
    std::filesystem::create_directories(contentPath);
    if (mode == Mode::Embedded) {
      backend = EmbeddedBackend::Shared(databasePath);
    } else {
      backend = EmbeddedBackend::Open(databasePath);
      server = std::make_unique<BackendServer>(backend->store(), backend->service());
      if (!server->Start(0)) ADD_FAILURE() << "the test server did not start";
    }
    backend->store().SetContentFolder(contentPath);
    // Keeps password hashing quick in tests; the stored count travels with each hash.
    backend->store().passwordIterations = 1000;
  }
  ~BackendHarness() {
    clients.clear();
    if (server) server->Stop();
  }

  BackendClient& NewClient(double aTimeoutSeconds = 10) {
    BackendClient::Settings settings;
    if (mode == Mode::Http) settings.serverUrl = server->url();
    settings.embeddedDatabasePath = databasePath;
    settings.titleId = "D3V01";
    settings.timeoutSeconds = aTimeoutSeconds;
    clients.push_back(std::make_unique<BackendClient>(settings));
    return *clients.back();
  }

  // Runs frames until the condition holds or the wall-clock limit passes.
  template <typename F>
  bool PumpUntil(F aCondition, double aSeconds = 10) {
    return world->FramesUntilWallClock(aCondition, aSeconds);
  }

  // Starts a call and waits for its one answer.
  template <typename R, typename F>
  Outcome<R> Await(F aCall, double aSeconds = 10) {
    auto outcome = std::make_shared<Outcome<R>>();
    aCall(
        [outcome](const R& aResult) {
          ++outcome->answers;
          outcome->result = aResult;
          outcome->done = true;
        },
        [outcome](const Error& aError) {
          ++outcome->answers;
          outcome->error = aError;
          outcome->done = true;
        });
    EXPECT_FALSE(outcome->done) << "a callback ran inside the call";
    EXPECT_TRUE(PumpUntil([&] { return outcome->done; }, aSeconds)) << "no answer";
    world->Frames(2);
    EXPECT_EQ(outcome->answers, 1);
    return *outcome;
  }

  Outcome<LoginResult> DeviceLogin(BackendClient& aClient, const std::string& aDevice, bool aCreate = true,
                                   InfoRequestParameters aInfo = {}) {
    return Await<LoginResult>([&](auto ok, auto fail) { aClient.LoginWithAndroidDeviceID(aDevice, aCreate, aInfo, ok, fail); });
  }

  std::string GoogleCode(BackendClient& aClient, const std::string& aGoogleId) {
    auto code = Await<std::string>(
        [&](auto ok, auto fail) { aClient.RequestGoogleServerAuthCode(aGoogleId, "Player " + aGoogleId, ok, fail); });
    return code.result.value_or("");
  }

  Mode mode;
  std::unique_ptr<AppWorld> world;
  std::string databasePath;
  std::string contentPath;
  std::shared_ptr<EmbeddedBackend> backend;
  std::unique_ptr<BackendServer> server;
  std::vector<std::unique_ptr<BackendClient>> clients;
};

}  // namespace backend_test
