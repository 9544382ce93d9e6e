// Load on the real server over loopback: 50 clients, each repeating login, user-data update and
// event write for a bounded time (3 s in the suite; POMZEE_LOAD_SECONDS=20 for the long run;
// POMZEE_LOAD_CLIENTS changes the number of clients).
// No call may fail and no acknowledged write may be missing afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "backend/backend_fixture.h"

namespace backend_test {
namespace {

// State of one simulated client, shared by its callbacks through references. At most one request
// per client is open at a time, so a single send time and a single busy flag are enough.
struct LoadClient {
  BackendClient* client = nullptr;
  int index = 0;
  int round = 0;
  // True from the start of a round until the deadline or an error ends this client's chain; the
  // pump below waits until it is false for each client.
  bool busy = false;
  std::string playerId;
  std::string lastWritten;
  std::int64_t eventsAcknowledged = 0;
  std::chrono::steady_clock::time_point sent;
};

class BackendLoadTest : public testing::TestWithParam<Store> {};

TEST_P(BackendLoadTest, FiftyClientsLoginWriteDataAndEventsWithoutErrorOrLostWrite) {
  if (GetParam() == Store::Postgres) {
    POMZEE_REQUIRE_POSTGRES(cluster);
  }
  int kClients = 50;
  // Text that is not a number gives 0 from atoi and is raised to 1 client; 500 is lowered to 200.
  if (const char* text = std::getenv("POMZEE_LOAD_CLIENTS")) kClients = std::clamp(std::atoi(text), 1, 200);
  double seconds = 3;
  if (const char* text = std::getenv("POMZEE_LOAD_SECONDS")) seconds = std::clamp(std::atof(text), 1.0, 60.0);
  BackendHarness h(Mode::Http, GetParam());
  ASSERT_TRUE(h.ready());
  // Sized once, because the callbacks keep references to the elements; growing it while calls are
  // open would leave them dangling.
  std::vector<LoadClient> load(kClients);
  for (int i = 0; i < kClients; ++i) {
    load[i].client = &h.NewClient(10);
    load[i].index = i;
  }

  std::int64_t requests = 0;
  double slowestSeconds = 0;
  // Counts one answer and its waiting time, then restarts the clock. The next call of the round is
  // sent from the same callback, so it is timed from this moment without setting the time again.
  auto answered = [&](LoadClient& aClient) {
    ++requests;
    auto now = std::chrono::steady_clock::now();
    slowestSeconds = std::max(slowestSeconds, std::chrono::duration<double>(now - aClient.sent).count());
    aClient.sent = now;
  };
  int errors = 0;
  std::string firstError;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto onError = [&](LoadClient& aClient) {
    return [&](const Error& aError) {
      // Only the first failure's report is kept, as later ones may just follow from it. The failed
      // client starts no further round, while the others go on.
      if (errors++ == 0) firstError = aError.GenerateErrorReport();
      aClient.busy = false;
    };
  };
  // One round: login, then the write, then the event; the next round starts from the event's answer.
  std::function<void(LoadClient&)> startRound = [&](LoadClient& c) {
    // The deadline is checked only between rounds. A round begun just before it still makes its
    // three calls, so nothing is cut off halfway and the totals can be compared exactly.
    if (std::chrono::steady_clock::now() >= deadline) {
      c.busy = false;
      return;
    }
    c.busy = true;
    c.sent = std::chrono::steady_clock::now();
    c.client->LoginWithAndroidDeviceID(
        "load-device-" + std::to_string(c.index), true, {},
        [&](const LoginResult& aLogin) {
          answered(c);
          c.playerId = aLogin.playFabId;
          // The text differs in each round, for example "client 7 round 3", so a value left over
          // from an earlier round shows up in the comparison at the end.
          std::string value = "client " + std::to_string(c.index) + " round " + std::to_string(c.round);
          c.client->UpdateUserData(
              {{"Save", value}}, UserDataPermission::Private,
              [&, value](const EmptyResult&) {
                answered(c);
                // Set on the answer and not on sending, so it holds the last acknowledged value.
                // The text is captured by copy because the login callback's local is gone by then.
                c.lastWritten = value;
                c.client->WritePlayerEvent(
                    "load_round", {{"round", std::int64_t{c.round}}},
                    [&](const EmptyResult&) {
                      answered(c);
                      ++c.eventsAcknowledged;
                      ++c.round;
                      startRound(c);
                    },
                    onError(c));
              },
              onError(c));
        },
        onError(c));
  };

  auto started = std::chrono::steady_clock::now();
  for (auto& c : load) startRound(c);
  // The extra 30 seconds let rounds that began before the deadline finish: a 3 second run may take
  // up to 33.
  bool finished = h.PumpUntil(
      [&] {
        for (auto& c : load)
          if (c.busy) return false;
        return true;
      },
      seconds + 30);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(finished) << "calls still open after the run";
  EXPECT_EQ(errors, 0) << firstError;

  for (auto& c : load) {
    ASSERT_FALSE(c.playerId.empty());
    EXPECT_EQ(h.backend->store().GetUserData(c.playerId, {"Save"})["Save"].value, c.lastWritten) << "client " << c.index;
    // Equality catches an event stored twice as well as one that was lost.
    EXPECT_EQ(h.backend->store().EventCount(c.playerId), c.eventsAcknowledged) << "client " << c.index;
    // Without a completed round, a count of zero events would match and prove nothing.
    EXPECT_GT(c.round, 0);
  }
  double perSecond = static_cast<double>(requests) / elapsed;
  RecordProperty("requests", std::to_string(requests));
  RecordProperty("requests_per_second", std::to_string(static_cast<long long>(perSecond)));
  RecordProperty("slowest_answer_ms", std::to_string(static_cast<long long>(slowestSeconds * 1000)));
  std::cout << "[ load     ] " << kClients << " clients, " << requests << " requests in " << elapsed << " s: " << perSecond
            << " requests per second, slowest answer " << slowestSeconds * 1000 << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(EveryStore, BackendLoadTest, testing::Values(Store::Sqlite, Store::Postgres),
                         [](const testing::TestParamInfo<Store>& aInfo) {
                           return aInfo.param == Store::Postgres ? "Postgres" : "Sqlite";
                         });

}  // namespace
}  // namespace backend_test
