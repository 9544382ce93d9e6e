/*
 * Checks how analytics events travel from the manager to the installed loggers, and which loggers
 * a controller installs for a given title and flag. Events go through one manager with static
 * state, which takes its list of loggers once, so a test that needs a different list has to reset
 * it first. Recording loggers show the order of delivery, while the tests with the real loggers
 * read the captured log, the embedded back-end's store and the Firebase events file. Back-end
 * answers and Firebase readiness arrive while frames are pumped, so they are waited for.
 */
#include "online/analytics_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "online/analytics_controller.h"
#include "online/analytics_events.h"
#include "online/analytics_services.h"
#include "online/event_loggers.h"
#include "online/online_fixture.h"
#include "services/backend/backend_client.h"

namespace online_test {
namespace {

using namespace Tessaro::Analytics;
using services::analytics::FirebaseAnalytics;

class RecordingLogger : public IEventLogger {
 public:
  // The log is held by reference, so several recorders given one vector write into a single
  // sequence, and a test can read the order between loggers. The vector has to outlive each event
  // sent to them.
  RecordingLogger(std::string aName, std::vector<std::string>& aLog) : name(std::move(aName)), log(aLog) {}
  void LogEvent(const AnalyticsEvent& aEvent) override { log.push_back(name + ":" + aEvent.eventName); }

 private:
  std::string name;
  std::vector<std::string>& log;
};

class AnalyticsTest : public OnlineTest {
 protected:
  // Reads one event per line. A file that cannot be opened gives an empty list, so an empty result
  // covers both no file and no events.
  std::vector<std::string> FirebaseLines() {
    std::ifstream file(FirebaseAnalytics::EventsFilePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // Initialize returns before the controller is ready, so frames are pumped until it is; events a
  // test expects in the file are sent after this.
  void StartFirebase() {
    auto* firebase = engine::GameObject::Create("Firebase")->AddComponent<FirebaseController>();
    firebase->Initialize();
    ASSERT_TRUE(PumpUntil([&] { return firebase->IsReady(); }));
  }
};

TEST_F(AnalyticsTest, DebugLineFormat) {
  // Without parameters the line break between the braces stays.
  EXPECT_EQ(LogEventWithDebugLog::FormatLine(AnalyticsEvent("visited_scene_store", {})),
            "[Analytics] - EVENT: visited_scene_store | PARAMS: {\n}");
  EXPECT_EQ(LogEventWithDebugLog::FormatLine(AnalyticsEvent(
                "ball_reward_duplicate", {AnalyticsParameter("reward", "Star Hat"), AnalyticsParameter("reward_value", 25)})),
            "[Analytics] - EVENT: ball_reward_duplicate | PARAMS: {\n NAME: reward - VALUE: Star Hat \n"
            " NAME: reward_value - VALUE: 25 \n}");
  // The int 3 is stored as a long, and the text of 0.25 carries no padding zeros.
  AnalyticsParameter count("balls", 3);
  EXPECT_EQ(count.paramType, AnalyticsParameter::ParamType::paramLong);
  EXPECT_EQ(count.paramLong, 3);
  EXPECT_EQ(AnalyticsParameter("ratio", 0.25).ValueText(), "0.25");
}

TEST_F(AnalyticsTest, EventsFanOutInInstallOrderAndOnlyAfterInstalling) {
  std::vector<std::string> log;
  // Nothing is queued for later: the list compared below holds three entries, none of them from
  // this event.
  AnalyticsManager::LogEvent("lost_before_install");
  AnalyticsManager::Initialize({std::make_shared<RecordingLogger>("debug", log),
                                std::make_shared<RecordingLogger>("backend", log),
                                std::make_shared<RecordingLogger>("firebase", log)});
  AnalyticsManager::LogEvent(Events::TestEvent);
  EXPECT_EQ(log, (std::vector<std::string>{"debug:test_event", "backend:test_event", "firebase:test_event"}));

  engine::ScopedLogCapture capture;
  // The refused call must neither add to the loggers nor replace them. Adding would give four
  // entries for the next event and replacing would give one; three means the first list still
  // stands.
  AnalyticsManager::Initialize({std::make_shared<RecordingLogger>("extra", log)});
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning,
                               "[Analytics Manager] - We attempted to initialize analytics after it was already initialized!"));
  log.clear();
  AnalyticsManager::LogEvent(Events::TestEvent);
  EXPECT_EQ(log.size(), 3u) << "a second install changes nothing";
}

// The live title gets Firebase whatever the flag says, the dev title only with the flag on, and
// another title does not get it even with the flag on.
TEST_F(AnalyticsTest, ControllerInstallsFirebaseOnLiveOrOnDevWithDevEventsOnly) {
  struct Case {
    std::string title;
    bool logDevEvents;
    bool firebase;
  };
  const Case cases[] = {{Tessaro::PlayFab::PlayFabManager::LIVE_TITLE_ID, false, true},
                        {Tessaro::PlayFab::PlayFabManager::DEV_TITLE_ID, false, false},
                        {Tessaro::PlayFab::PlayFabManager::DEV_TITLE_ID, true, true},
                        {"OTHER", true, false}};
  for (const auto& c : cases) {
    // The manager accepts loggers only once, so without this reset the second case would meet the
    // manager the first one had initialized.
    AnalyticsManager::ResetForTests();
    Tessaro::PlayFab::PlayFabManager::Settings settings;
    settings.titleId = c.title;
    Tessaro::PlayFab::PlayFabManager::Configure(settings);
    AnalyticsController* controller = nullptr;
    engine::GameObject* object = nullptr;
    {
      engine::ConstructionScope scope;  // the designer's flag is set before Awake runs
      object = engine::GameObject::Create("Analytics");
      controller = object->AddComponent<AnalyticsController>();
      controller->logDevEvents = c.logDevEvents;
    }
    ASSERT_TRUE(AnalyticsManager::IsInitialized());
    // Two loggers are there in each case and Firebase comes last when it is installed, so both the
    // count and the type of the last one are checked.
    ASSERT_EQ(controller->loggers.size(), c.firebase ? 3u : 2u) << c.title;
    EXPECT_EQ(dynamic_cast<LogEventWithFirebase*>(controller->loggers.back().get()) != nullptr, c.firebase) << c.title;
    engine::Destroy(object);
    world->Frames(1);
  }
}

TEST_F(AnalyticsTest, EveryEventReachesTheLogTheBackEndAndTheFirebaseFileOnLive) {
  Tessaro::PlayFab::PlayFabManager::Settings settings;
  settings.titleId = Tessaro::PlayFab::PlayFabManager::LIVE_TITLE_ID;
  Tessaro::PlayFab::PlayFabManager::Configure(settings);
  // The login and a ready Firebase come before the events, because without a session the back-end
  // logger drops them, and the file stays empty while Firebase is unavailable.
  ASSERT_TRUE(LoginDevice());
  StartFirebase();
  engine::GameObject::Create("Analytics")->AddComponent<AnalyticsController>();

  engine::ScopedLogCapture capture;
  AnalyticsManager::LogEvent(Events::MovieRecorded, {AnalyticsParameter(Events::Params::Background, "Beach"),
                                                     AnalyticsParameter(Events::Params::Music, "Pop")});
  AnalyticsManager::LogEvent(Events::BallEarned, AnalyticsParameter(Events::Params::Balls, 3));
  auto player = Tessaro::PlayFab::PlayFabManager::CurrentUser().ID();
  // The back-end counts an event only once its call has been carried out, so both are waited for
  // before the other two destinations are read.
  ASSERT_TRUE(PumpUntil([&] { return Backend().store().EventCount(player) == 2; }));

  EXPECT_TRUE(capture.Contains("[Analytics] - EVENT: movie_recorded | PARAMS: {\n NAME: background - VALUE: Beach \n"));
  auto lines = FirebaseLines();
  ASSERT_EQ(lines.size(), 2u);
  auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first["name"], "movie_recorded");
  EXPECT_EQ(first["params"]["music"], "Pop");
  auto second = nlohmann::json::parse(lines[1]);
  // The JSON library treats 3 and 3.0 as equal, so the comparison with 3 alone would not show that
  // the number was written as an integer.
  EXPECT_TRUE(second["params"]["balls"].is_number_integer());
  EXPECT_EQ(second["params"]["balls"], 3);
}

TEST_F(AnalyticsTest, WithoutASessionTheBackEndLoggerDropsEventsQuietly) {
  engine::ScopedLogCapture capture;
  AnalyticsManager::Initialize({std::make_shared<LogEventWithPlayFab>()});
  AnalyticsManager::LogEvent(Events::TestEvent);
  // Some frames pass so that a call that was sent and refused would have had time to log its
  // error.
  world->Frames(5);
  EXPECT_FALSE(capture.Contains("Error Code"));
  EXPECT_EQ(Tessaro::PlayFab::PlayFabManager::Client().PendingCalls(), 0);
}

TEST_F(AnalyticsTest, FirebaseWritesNothingUntilItsDependenciesAreAvailable) {
  // Set before Initialize, so the controller meets this status when it checks its dependencies.
  FirebaseAnalytics::SetDependencyStatusForTests(FirebaseAnalytics::DependencyStatus::UnavailableMissing);
  engine::ScopedLogCapture capture;
  auto* firebase = engine::GameObject::Create("Firebase")->AddComponent<FirebaseController>();
  firebase->Initialize();
  // The wait is on the log line, since readiness does not come in this case.
  ASSERT_TRUE(PumpUntil([&] { return capture.Contains("Could not resolve all Firebase dependencies"); }));
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "Could not resolve all Firebase dependencies: UnavailableMissing"));
  EXPECT_FALSE(firebase->IsReady());
  AnalyticsManager::Initialize({std::make_shared<LogEventWithFirebase>()});
  AnalyticsManager::LogEvent(Events::TestEvent);
  EXPECT_TRUE(FirebaseLines().empty());
}

TEST_F(AnalyticsTest, DanceCoinBrackets) {
  // The upper bound belongs to its bracket: 30 is still in 0-30 and 31 is the first of 30-60.
  // Negative amounts fall into the lowest bracket, and 271 opens the one without an upper end.
  const std::pair<long long, const char*> cases[] = {
      {-5, "doruveded_coin_0-30"},     {0, "doruveded_coin_0-30"},       {30, "doruveded_coin_0-30"},
      {31, "doruveded_coin_30-60"},    {60, "doruveded_coin_30-60"},     {61, "doruveded_coin_60-90"},
      {150, "doruveded_coin_120-150"}, {151, "doruveded_coin_150-180"}, {270, "doruveded_coin_240-270"},
      {271, "doruveded_coin_270+"},    {5000, "doruveded_coin_270+"},
  };
  for (auto [coins, name] : cases) EXPECT_EQ(Events::DoruvEDedCoinEvent(coins), name) << coins;
}

TEST_F(AnalyticsTest, OutsideServiceStartUpsOnlyLog) {
  engine::ScopedLogCapture capture;
  StartGameAnalytics();
  StartAppsFlyer();
  EXPECT_TRUE(capture.Contains("[Game Analytics] - Started"));
  EXPECT_TRUE(capture.Contains("[AppsFlyer] - Started"));
}

}  // namespace
}  // namespace online_test
