// Shared set-up of the back-end tests: a headless world, a back-end in a temporary database (a
// SQLite file, or a fresh database on the process's throwaway PostgreSQL server), and a client that
// reaches it either in-process (embedded) or over HTTP through a real server on a free loopback
// port that the fixture starts and stops itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "backend/postgres_cluster.h"
#include "support/app_world.h"
#include "engine/test_world.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_server.h"
#include "services/backend/embedded_backend.h"

namespace backend_test {

using namespace services::backend;

enum class Mode { Embedded, Http };
enum class Store { Sqlite, Postgres };

struct Setup {
  Mode mode = Mode::Embedded;
  Store store = Store::Sqlite;
};

inline std::string SetupName(const testing::TestParamInfo<Setup>& aInfo) {
  std::string name = aInfo.param.mode == Mode::Embedded ? "Embedded" : "Http";
  return aInfo.param.store == Store::Postgres ? name + "Postgres" : name;
}

inline void PrintTo(const Setup& aSetup, std::ostream* aOut) {
  *aOut << (aSetup.mode == Mode::Embedded ? "embedded" : "HTTP") << " over "
        << (aSetup.store == Store::Postgres ? "PostgreSQL" : "SQLite");
}
inline void PrintTo(Store aStore, std::ostream* aOut) { *aOut << (aStore == Store::Postgres ? "PostgreSQL" : "SQLite"); }

// Every transport over every store.
inline auto AllSetups() {
  return testing::Values(Setup{Mode::Embedded, Store::Sqlite}, Setup{Mode::Http, Store::Sqlite},
                         Setup{Mode::Embedded, Store::Postgres}, Setup{Mode::Http, Store::Postgres});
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
  // A harness over PostgreSQL whose server is unavailable is not ready(): the fixture's SetUp then
  // skips or fails the test (POMZEE_REQUIRE_POSTGRES).
  explicit BackendHarness(Mode aMode, Store aStore = Store::Sqlite) : mode(aMode), store(aStore) {
    world = std::make_unique<AppWorld>();
    contentPath = world->dataPath() + "/content";
    std::filesystem::create_directories(contentPath);
    if (store == Store::Postgres) {
      auto* cluster = PostgresCluster::Get();
      if (!cluster) return;
      databasePath = cluster->NewDatabase();
      if (databasePath.empty()) return;
    } else {
      databasePath = world->dataPath() + "/backend-test.sqlite";
    }
    if (mode == Mode::Embedded) {
      backend = EmbeddedBackend::Shared(databasePath);
    } else {
      backend = EmbeddedBackend::Open(databasePath);
      server = std::make_unique<BackendServer>(backend->store(), backend->service());
      if (!server->Start(0)) ADD_FAILURE() << "the test server did not start";
    }
    if (!backend) {
      ADD_FAILURE() << "the test back-end did not open";
      return;
    }
    backend->store().SetContentFolder(contentPath);
    // Keeps password hashing quick in tests; the stored count travels with each hash.
    backend->store().passwordIterations = 1000;
  }
  bool ready() const { return backend != nullptr; }

  // Everything the store has written, to check what it keeps in the clear.
  std::string StoredBytes() const {
    if (store == Store::Postgres) return PostgresCluster::Get()->StoredBytes();
    std::string bytes;
    for (const char* suffix : {"", "-wal", "-journal"}) {
      std::ifstream file(databasePath + suffix, std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return bytes;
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
  Store store;
  std::unique_ptr<AppWorld> world;
  std::string databasePath;
  std::string contentPath;
  std::shared_ptr<EmbeddedBackend> backend;
  std::unique_ptr<BackendServer> server;
  std::vector<std::unique_ptr<BackendClient>> clients;
};

}  // namespace backend_test
