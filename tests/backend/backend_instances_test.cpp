// Several back-end instances over one PostgreSQL database: a player served by whichever instance a
// request reaches; then real pomzee-backend processes under load (one instance against two),
// racing force-links and account creation, and a database restart in the middle of the load.
// Load phases run 3 s each in the suite; POMZEE_LOAD_SECONDS=20 for the long run.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "backend/backend_fixture.h"
#include "support/backend_process.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace backend_test {
namespace {

double LoadSeconds() {
  const char* text = std::getenv("POMZEE_LOAD_SECONDS");
  return text ? std::clamp(std::atof(text), 1.0, 120.0) : 3.0;
}

// One pomzee-backend process on a free loopback port, over the database in its environment:
// the address (with its password) and the secret travel in the environment, not in the command
// line that every user of the machine can read.
std::unique_ptr<test_backend::BackendProcess> StartInstance(const std::string& aDatabase,
                                                            const std::string& aContentSecret,
                                                            const std::string& aLogPath) {
  test_backend::BackendProcess::Options options;
  options.arguments = {"--signin-stand-in", "on"};
  options.environment = {"POMZEE_BACKEND_DB=" + aDatabase, "POMZEE_BACKEND_CONTENT_SECRET=" + aContentSecret};
  options.logPath = aLogPath;
  return std::make_unique<test_backend::BackendProcess>(options);
}

// A player on the load: one client per instance sharing the player's session, so that each round
// logs in on one instance and writes through the others.
struct LoadPlayer {
  std::vector<std::unique_ptr<BackendClient>> clients;
  int index = 0;
  int round = 0;
  bool busy = false;
  std::string playerId;
  std::string lastAcknowledged;
  std::vector<std::string> attemptedSinceAcknowledged;  // writes whose answer was an error
  std::int64_t eventsAcknowledged = 0;
  std::int64_t eventsAttempted = 0;
};

struct LoadStats {
  std::int64_t requests = 0;
  std::int64_t errors = 0;
  std::int64_t errorsNotInTheBackendsForm = 0;
  std::int64_t successesAfterMark = 0;
  std::string firstError;
  double seconds = 0;
  double PerSecond() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
};

class LoadRun {
 public:
  LoadRun(engine::TestWorld& aWorld, const std::vector<std::string>& aUrls, int aPlayers, const std::string& aPrefix)
      : world(aWorld), prefix(aPrefix) {
    players.resize(static_cast<std::size_t>(aPlayers));
    for (int i = 0; i < aPlayers; ++i) {
      players[i].index = i;
      for (auto& url : aUrls) {
        BackendClient::Settings settings;
        settings.serverUrl = url;
        settings.timeoutSeconds = 15;
        players[i].clients.push_back(std::make_unique<BackendClient>(settings));
      }
    }
  }

  // Runs rounds (login, user-data write, event) for aSeconds; aDuring runs once per frame.
  LoadStats Run(double aSeconds, std::function<void()> aDuring = {}) {
    stats = {};
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(aSeconds));
    auto started = std::chrono::steady_clock::now();
    for (auto& p : players) StartRound(p);
    bool finished = world.FramesUntilWallClock(
        [&] {
          if (aDuring) aDuring();
          for (auto& p : players)
            if (p.busy) return false;
          return true;
        },
        aSeconds + 60);
    EXPECT_TRUE(finished) << "calls still open after the run";
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return stats;
  }

  std::atomic<bool> mark{false};  // successes are counted once it is set
  std::vector<LoadPlayer> players;

 private:
  BackendClient& On(LoadPlayer& aPlayer, int aStep) {
    auto count = static_cast<int>(aPlayer.clients.size());
    return *aPlayer.clients[static_cast<std::size_t>((aPlayer.index + aPlayer.round + aStep) % count)];
  }

  void Answered() {
    ++stats.requests;
    if (mark) ++stats.successesAfterMark;
  }

  std::function<void(const Error&)> Failed(LoadPlayer& aPlayer) {
    return [this, &aPlayer](const Error& aError) {
      if (stats.errors++ == 0) stats.firstError = aError.GenerateErrorReport();
      // The back-end's own error answer for an unreachable database; anything else (no answer,
      // an unreadable one, a refused session) means an instance misbehaved.
      if (aError.error != ErrorCode::UnknownError || aError.httpCode != 500) ++stats.errorsNotInTheBackendsForm;
      ++aPlayer.round;
      StartRound(aPlayer);
    };
  }

  void StartRound(LoadPlayer& p) {
    if (std::chrono::steady_clock::now() >= deadline) {
      p.busy = false;
      return;
    }
    p.busy = true;
    On(p, 0).LoginWithAndroidDeviceID(
        prefix + std::to_string(p.index), true, {},
        [this, &p](const LoginResult& aLogin) {
          Answered();
          p.playerId = aLogin.playFabId;
          for (auto& client : p.clients) client->AdoptSession(aLogin.playFabId, aLogin.sessionTicket);
          std::string value = "player " + std::to_string(p.index) + " round " + std::to_string(p.round);
          p.attemptedSinceAcknowledged.push_back(value);
          On(p, 1).UpdateUserData(
              {{"Save", value}}, UserDataPermission::Private,
              [this, &p, value](const EmptyResult&) {
                Answered();
                p.lastAcknowledged = value;
                p.attemptedSinceAcknowledged.clear();
                ++p.eventsAttempted;
                On(p, 2).WritePlayerEvent(
                    "load_round", {{"round", std::int64_t{p.round}}},
                    [this, &p](const EmptyResult&) {
                      Answered();
                      ++p.eventsAcknowledged;
                      ++p.round;
                      StartRound(p);
                    },
                    Failed(p));
              },
              Failed(p));
        },
        Failed(p));
  }

  engine::TestWorld& world;
  std::string prefix;
  LoadStats stats;
  std::chrono::steady_clock::time_point deadline;
};

// Every acknowledged write is in the database: the last acknowledged value (or a later write whose
// answer was lost), and every acknowledged event once (never more than were sent).
void ExpectNoLostOrDuplicatedWrite(BackendStore& aStore, const LoadRun& aRun) {
  for (auto& p : aRun.players) {
    ASSERT_FALSE(p.playerId.empty()) << "player " << p.index << " never logged in";
    std::string stored = aStore.GetUserData(p.playerId, {"Save"})["Save"].value;
    bool expected = stored == p.lastAcknowledged ||
                    std::find(p.attemptedSinceAcknowledged.begin(), p.attemptedSinceAcknowledged.end(), stored) !=
                        p.attemptedSinceAcknowledged.end();
    EXPECT_TRUE(expected) << "player " << p.index << ": stored '" << stored << "', acknowledged '"
                          << p.lastAcknowledged << "'";
    auto events = aStore.EventCount(p.playerId);
    EXPECT_GE(events, p.eventsAcknowledged) << "player " << p.index << " lost events";
    EXPECT_LE(events, p.eventsAttempted) << "player " << p.index << " has duplicated events";
  }
}

class BackendInstancesTest : public testing::Test {
 protected:
  void SetUp() override {
    POMZEE_REQUIRE_POSTGRES(found);
    cluster = found;
    database = cluster->NewDatabase();
    ASSERT_FALSE(database.empty());
    world = std::make_unique<AppWorld>();
  }

  template <typename R, typename F>
  Outcome<R> Await(F aCall) {
    auto outcome = std::make_shared<Outcome<R>>();
    aCall([outcome](const R& aResult) { outcome->result = aResult, outcome->done = true, ++outcome->answers; },
          [outcome](const Error& aError) { outcome->error = aError, outcome->done = true, ++outcome->answers; });
    EXPECT_TRUE(world->FramesUntilWallClock([&] { return outcome->done; }, 15)) << "no answer";
    return *outcome;
  }

  BackendClient& NewClient(const std::string& aUrl) {
    BackendClient::Settings settings;
    settings.serverUrl = aUrl;
    clients.push_back(std::make_unique<BackendClient>(settings));
    return *clients.back();
  }

  PostgresCluster* cluster = nullptr;
  std::string database;
  std::unique_ptr<AppWorld> world;
  std::vector<std::unique_ptr<BackendClient>> clients;
};

// Two instances in this process, each with its own store and connections, one database.
TEST_F(BackendInstancesTest, APlayerLoggedInOnOneInstanceIsServedByAnother) {
  struct Instance {
    std::shared_ptr<EmbeddedBackend> backend;
    std::unique_ptr<BackendServer> server;
  };
  auto start = [&](const std::string& aSecret) {
    Instance instance;
    instance.backend = EmbeddedBackend::Open(database);
    EXPECT_TRUE(instance.backend);
    if (!instance.backend) return instance;
    instance.backend->store().passwordIterations = 1000;
    if (!aSecret.empty()) instance.backend->store().SetContentSecret(aSecret);
    instance.server = std::make_unique<BackendServer>(instance.backend->store(), instance.backend->service());
    EXPECT_TRUE(instance.server->Start(0));
    return instance;
  };
  const std::string secret = "a-shared-secret-of-the-deployment";
  Instance a = start(secret), b = start(secret);
  ASSERT_TRUE(a.server && b.server);
  std::string contentPath = world->dataPath() + "/content";
  std::filesystem::create_directories(contentPath);
  std::ofstream(contentPath + "/hashes.json") << "{\"bundles\":[]}";
  ASSERT_TRUE(a.backend->store().SetContentFolder(contentPath));
  ASSERT_TRUE(a.backend->store().SetTitleData("minVersion", "1.2.0"));

  auto& onA = NewClient(a.server->url());
  auto login = Await<LoginResult>([&](auto ok, auto fail) { onA.LoginWithAndroidDeviceID("device-1", true, {}, ok, fail); });
  ASSERT_TRUE(login.result) << login.error->GenerateErrorReport();
  auto wrote = Await<EmptyResult>(
      [&](auto ok, auto fail) { onA.UpdateUserData({{"Save", "written on A"}}, UserDataPermission::Public, ok, fail); });
  ASSERT_TRUE(wrote.result);

  // B has never seen this player or ticket: it reads the session and the data from the database.
  auto& onB = NewClient(b.server->url());
  onB.AdoptSession(login.result->playFabId, login.result->sessionTicket);
  auto read = Await<GetUserDataResult>([&](auto ok, auto fail) { onB.GetUserData({}, ok, fail); });
  ASSERT_TRUE(read.result) << read.error->GenerateErrorReport();
  EXPECT_EQ(read.result->playFabId, login.result->playFabId);
  EXPECT_EQ(read.result->data.at("Save").value, "written on A");
  auto title = Await<GetTitleDataResult>([&](auto ok, auto fail) { onB.GetTitleData({}, ok, fail); });
  ASSERT_TRUE(title.result);
  EXPECT_EQ(title.result->data.at("minVersion"), "1.2.0");

  // A Google code issued by B is redeemed once, by A; the link shows in a login on B.
  std::string code;
  auto issued = Await<std::string>(
      [&](auto ok, auto fail) { onB.RequestGoogleServerAuthCode("g-1", "Player One", ok, fail); });
  ASSERT_TRUE(issued.result);
  code = *issued.result;
  auto linked = Await<EmptyResult>([&](auto ok, auto fail) { onA.LinkGoogleAccount(code, false, ok, fail); });
  EXPECT_TRUE(linked.result);
  auto reused = Await<EmptyResult>([&](auto ok, auto fail) { onB.LinkGoogleAccount(code, false, ok, fail); });
  ASSERT_TRUE(reused.error);
  EXPECT_EQ(reused.error->error, ErrorCode::InvalidGoogleToken);
  auto google = Await<LoginResult>([&](auto ok, auto fail) {
    auto& fresh = NewClient(b.server->url());
    auto again = Await<std::string>([&](auto ok2, auto fail2) { fresh.RequestGoogleServerAuthCode("g-1", "", ok2, fail2); });
    fresh.LoginWithGoogleAccount(again.result.value_or(""), false, {}, ok, fail);
  });
  ASSERT_TRUE(google.result);
  EXPECT_EQ(google.result->playFabId, login.result->playFabId);

  // A content address signed by A is served by B, which shares the secret.
  auto url = Await<GetContentDownloadUrlResult>(
      [&](auto ok, auto fail) { onA.GetContentDownloadUrl("hashes.json", true, ok, fail); });
  ASSERT_TRUE(url.result);
  std::string onBUrl = url.result->url;
  onBUrl.replace(0, a.server->url().size(), b.server->url());
  auto fetch = engine::WebRequest::Get(onBUrl, 5);
  fetch->Send();
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return fetch->isDone(); }));
  EXPECT_EQ(fetch->ResponseCode(), 200);
  EXPECT_EQ(fetch->text(), "{\"bundles\":[]}");

  // An instance with another secret refuses the same address: the secret is what vouches for it.
  Instance stranger = start("not-the-secret-of-this-deployment");
  ASSERT_TRUE(stranger.server);
  std::string onStrangerUrl = url.result->url;
  onStrangerUrl.replace(0, a.server->url().size(), stranger.server->url());
  auto refused = engine::WebRequest::Get(onStrangerUrl, 5);
  refused->Send();
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return refused->isDone(); }));
  EXPECT_EQ(refused->ResponseCode(), 403);

  // A restarted instance holds nothing from before and still honours the ticket.
  a.server->Stop();
  a = start(secret);
  ASSERT_TRUE(a.server);
  auto& onNewA = NewClient(a.server->url());
  onNewA.AdoptSession(login.result->playFabId, login.result->sessionTicket);
  auto after = Await<GetUserDataResult>([&](auto ok, auto fail) { onNewA.GetUserData({"Save"}, ok, fail); });
  ASSERT_TRUE(after.result);
  EXPECT_EQ(after.result->data.at("Save").value, "written on A");
  stranger.server->Stop();
  b.server->Stop();
  a.server->Stop();
}

// Two stores (as two instances hold them) hammering the same rows from two threads at once.
TEST_F(BackendInstancesTest, StoresRacingOnOneAccountOrOneNewIdentityAnswerAsOneWould) {
  // Instances starting together on an empty database: one creates the schema and the secret, all
  // of them use the same.
  std::vector<std::unique_ptr<BackendStore>> stores(4);
  {
    std::vector<std::thread> starting;
    for (auto& store : stores) starting.emplace_back([&] { store = BackendStore::Open(database); });
    for (auto& thread : starting) thread.join();
  }
  for (auto& store : stores) ASSERT_TRUE(store) << "a store did not open while others set the database up";
  std::string linked = stores[0]->CreatePlayer();
  ASSERT_EQ(stores[1]->LinkIdentity(linked, IdentityProvider::AndroidDevice, "device-0", false, false),
            BackendStore::LinkOutcome::Linked);
  for (auto& store : stores) EXPECT_EQ(store->FindIdentity(IdentityProvider::AndroidDevice, "device-0").value_or(""), linked);
  EXPECT_EQ(cluster->Query(database, "SELECT value FROM meta WHERE key = 'schema_version'"),
            std::vector<std::string>{"2"});

  auto& first = stores[2];
  auto& second = stores[3];
  const int kTrials = 150;
  int doubled = 0, splitAccounts = 0, createdTwiceOrNever = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::string player = first->CreatePlayer();
    ASSERT_FALSE(player.empty());
    std::atomic<int> ready{0};
    BackendStore::LinkOutcome outcomes[2];
    BackendStore::IdentityLogin logins[2];
    auto race = [&](int aSide, BackendStore& aStore) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      // Both force-link a different Google identity to the same account, then both log in with
      // the same device that no account holds yet.
      outcomes[aSide] = aStore.LinkIdentity(player, IdentityProvider::GooglePlay,
                                            "g-" + std::to_string(trial) + "-" + std::to_string(aSide), true, true);
      logins[aSide] = aStore.LoginWithIdentity(IdentityProvider::AndroidDevice, "new-device-" + std::to_string(trial), true);
    };
    std::thread one(race, 0, std::ref(*first)), two(race, 1, std::ref(*second));
    one.join();
    two.join();
    EXPECT_EQ(outcomes[0], BackendStore::LinkOutcome::Linked);
    EXPECT_EQ(outcomes[1], BackendStore::LinkOutcome::Linked);
    auto googleRows = cluster->Query(
        database, "SELECT count(*) FROM identities WHERE provider = 4 AND player_id = '" + player + "'");
    if (googleRows.empty() || googleRows[0] != "1") ++doubled;
    if (logins[0].playerId != logins[1].playerId || logins[0].playerId.empty()) ++splitAccounts;
    int created = (logins[0].outcome == BackendStore::IdentityLogin::Outcome::Created) +
                  (logins[1].outcome == BackendStore::IdentityLogin::Outcome::Created);
    if (created != 1) ++createdTwiceOrNever;
  }
  EXPECT_EQ(doubled, 0) << "accounts left with two Google identities (or none) after concurrent force-links";
  EXPECT_EQ(splitAccounts, 0) << "one new device ended on two accounts";
  EXPECT_EQ(createdTwiceOrNever, 0);
}

TEST_F(BackendInstancesTest, TwoProcessesUnderLoadRacingLinksAndNewAccounts) {
  const std::string secret = "load-test-content-secret-0123456789";
  std::string log = world->dataPath() + "/instances.log";
  auto instanceA = StartInstance(database, secret, log), instanceB = StartInstance(database, secret, log);
  auto &a = *instanceA, &b = *instanceB;
  ASSERT_FALSE(a.url.empty()) << "instance A did not start; see " << log;
  ASSERT_FALSE(b.url.empty()) << "instance B did not start; see " << log;
  auto store = BackendStore::Open(database);
  ASSERT_TRUE(store);
  double seconds = LoadSeconds();
  const int kPlayers = 100;

  // The same 100 players, first all on one instance, then spread over both.
  LoadRun one(*world, {a.url}, kPlayers, "one-device-");
  LoadStats alone = one.Run(seconds);
  EXPECT_EQ(alone.errors, 0) << alone.firstError;
  ExpectNoLostOrDuplicatedWrite(*store, one);
  LoadRun two(*world, {a.url, b.url}, kPlayers, "two-device-");
  LoadStats spread = two.Run(seconds);
  EXPECT_EQ(spread.errors, 0) << spread.firstError;
  ExpectNoLostOrDuplicatedWrite(*store, two);
  std::cout << "[ load     ] " << kPlayers << " clients for " << seconds << " s: one instance " << alone.PerSecond()
            << " requests per second, two instances " << spread.PerSecond() << " (x"
            << (alone.PerSecond() > 0 ? spread.PerSecond() / alone.PerSecond() : 0) << ")" << std::endl;
  RecordProperty("one_instance_requests_per_second", std::to_string(static_cast<long long>(alone.PerSecond())));
  RecordProperty("two_instances_requests_per_second", std::to_string(static_cast<long long>(spread.PerSecond())));

  // Thirty logins for one new device at once, over both instances: one account, created once.
  auto playersBefore = cluster->Query(database, "SELECT count(*) FROM players");
  std::vector<Outcome<LoginResult>> fresh(30);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    auto& client = NewClient(i % 2 ? b.url : a.url);
    client.LoginWithAndroidDeviceID(
        "brand-new-device", true, {}, [&, i](const LoginResult& r) { fresh[i].result = r, fresh[i].done = true; },
        [&, i](const Error& e) { fresh[i].error = e, fresh[i].done = true; });
  }
  ASSERT_TRUE(world->FramesUntilWallClock([&] {
    return std::all_of(fresh.begin(), fresh.end(), [](auto& o) { return o.done; });
  }, 30));
  std::set<std::string> freshIds;
  int created = 0;
  for (auto& o : fresh) {
    ASSERT_TRUE(o.result) << o.error->GenerateErrorReport();
    freshIds.insert(o.result->playFabId);
    created += o.result->newlyCreated ? 1 : 0;
  }
  EXPECT_EQ(freshIds.size(), 1u);
  EXPECT_EQ(created, 1);
  auto playersAfter = cluster->Query(database, "SELECT count(*) FROM players");
  ASSERT_EQ(playersBefore.size(), 1u);
  ASSERT_EQ(playersAfter.size(), 1u);
  EXPECT_EQ(std::stoll(playersAfter[0]), std::stoll(playersBefore[0]) + 1) << "a losing login left an account behind";

  // Twenty players force-link four Google identities at once, each player two of them at the same
  // time (one through each instance), three times over; codes are issued by one instance and
  // redeemed by the other.
  const int kRacers = 20, kIdentities = 4, kRounds = 3;
  std::vector<BackendClient*> racersOnA, racersOnB;
  std::vector<std::string> racerIds;
  for (int i = 0; i < kRacers; ++i) {
    auto& onA = NewClient(a.url);
    auto login = Await<LoginResult>([&](auto ok, auto fail) {
      onA.LoginWithAndroidDeviceID("racer-" + std::to_string(i), true, {}, ok, fail);
    });
    ASSERT_TRUE(login.result);
    auto& onB = NewClient(b.url);
    onB.AdoptSession(login.result->playFabId, login.result->sessionTicket);
    racersOnA.push_back(&onA);
    racersOnB.push_back(&onB);
    racerIds.push_back(login.result->playFabId);
  }
  std::map<std::string, std::set<std::string>> acknowledgedHolders;  // identity -> players whose link succeeded
  int linkErrors = 0;
  std::string firstLinkError;
  auto identityOf = [&](int aRacer, int aRound, int aWhich) {
    return "race-g-" + std::to_string((aRacer + aRound + aWhich) % kIdentities);
  };
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::array<std::string, 2>> codes(kRacers);
    for (int i = 0; i < kRacers; ++i) {
      for (int which = 0; which < 2; ++which) {
        auto code = Await<std::string>([&](auto ok, auto fail) {
          (which ? racersOnA[i] : racersOnB[i])->RequestGoogleServerAuthCode(identityOf(i, round, which), "", ok, fail);
        });
        ASSERT_TRUE(code.result);
        codes[i][which] = *code.result;
      }
    }
    int open = 2 * kRacers;
    for (int i = 0; i < kRacers; ++i) {
      for (int which = 0; which < 2; ++which) {
        std::string identity = identityOf(i, round, which);
        (which ? racersOnB[i] : racersOnA[i])
            ->LinkGoogleAccount(
                codes[i][which], true,
                [&, i, identity](const EmptyResult&) {
                  acknowledgedHolders[identity].insert(racerIds[i]);
                  --open;
                },
                [&](const Error& e) {
                  if (linkErrors++ == 0) firstLinkError = e.GenerateErrorReport();
                  --open;
                });
      }
    }
    ASSERT_TRUE(world->FramesUntilWallClock([&] { return open == 0; }, 30));
  }
  EXPECT_EQ(linkErrors, 0) << firstLinkError;
  // No player holds two Google identities, however the links interleaved; each identity still
  // linked is held once, by a player whose force-link of it was acknowledged.
  auto doubled = cluster->Query(database,
                                "SELECT player_id FROM identities WHERE provider = 4 GROUP BY player_id HAVING count(*) > 1");
  EXPECT_TRUE(doubled.empty()) << doubled.size() << " players hold two Google identities";
  int held = 0;
  for (int g = 0; g < kIdentities; ++g) {
    std::string identity = "race-g-" + std::to_string(g);
    auto holder = store->FindIdentity(IdentityProvider::GooglePlay, identity);
    if (!holder) continue;
    ++held;
    EXPECT_TRUE(acknowledgedHolders[identity].count(*holder)) << identity << " ended on a player never linked to it";
  }
  EXPECT_GT(held, 0);
  auto googleLinks = cluster->Query(database, "SELECT count(*) FROM identities WHERE provider = 4");
  ASSERT_EQ(googleLinks.size(), 1u);
  EXPECT_EQ(googleLinks[0], std::to_string(held));
  EXPECT_TRUE(a.Running());
  EXPECT_TRUE(b.Running());
}

TEST_F(BackendInstancesTest, ADatabaseRestartUnderLoadFailsCallsCleanlyAndLosesNoAcknowledgedWrite) {
  const std::string secret = "restart-test-content-secret-012345";
  std::string log = world->dataPath() + "/instances.log";
  auto instanceA = StartInstance(database, secret, log), instanceB = StartInstance(database, secret, log);
  auto &a = *instanceA, &b = *instanceB;
  ASSERT_FALSE(a.url.empty() || b.url.empty()) << "an instance did not start; see " << log;
  double seconds = std::max(4.0, LoadSeconds());

  LoadRun run(*world, {a.url, b.url}, 40, "restart-device-");
  std::atomic<bool> restarted{false};
  std::atomic<bool> restartOk{false};
  std::thread restarter;
  auto started = std::chrono::steady_clock::now();
  LoadStats stats;
  {
    engine::ScopedLogCapture quiet;
    stats = run.Run(seconds, [&] {
      // A second into the load, restart the server on a thread of its own, so the load goes on meanwhile.
      if (!restarter.joinable() && std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
        restarter = std::thread([&] {
          restartOk = cluster->Restart();
          restarted = true;
        });
      }
      if (restarted && !run.mark) run.mark = true;
    });
  }
  if (restarter.joinable()) restarter.join();
  ASSERT_TRUE(restartOk);
  EXPECT_TRUE(a.Running()) << "instance A died";
  EXPECT_TRUE(b.Running()) << "instance B died";
  EXPECT_EQ(stats.errorsNotInTheBackendsForm, 0) << stats.firstError;
  EXPECT_GT(stats.successesAfterMark, 0) << "the instances did not come back after the restart";
  std::cout << "[ restart  ] " << stats.requests << " answered, " << stats.errors
            << " refused with the back-end's error while the database restarted, " << stats.successesAfterMark
            << " answered after it was back" << std::endl;
  auto store = BackendStore::Open(database);
  ASSERT_TRUE(store);
  ExpectNoLostOrDuplicatedWrite(*store, run);
}

}  // namespace
}  // namespace backend_test
