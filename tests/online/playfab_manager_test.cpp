/*
 * Exercises PlayFabManager's static interface, from the version check and server time to logins,
 * title data, Google linking, user data and the choice of back-end. A typical test sends a request
 * through the manager, pumps frames until the callback sets a flag, then checks the manager's
 * static state or the back-end's store. Answers arrive from the frame loop, so nothing can be
 * checked before that wait. Requests for server data need a login first, since without a session
 * they end in NotAuthenticated. Tests that change which back-end is used, or play a second run of
 * the app, call ResetForTests in between.
 */
#include "online/playfab_manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/app_settings.h"
#include "engine/log.h"
#include "online/online_fixture.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_server.h"

namespace online_test {
namespace {

using namespace Tessaro::PlayFab;
using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::system_clock;

class PlayFabManagerTest : public OnlineTest {
 protected:
  // Writes the version straight into the store, then fetches title data so that the manager picks
  // it up the way the app does. Needs a login beforehand, or the fetch is refused. Both callbacks
  // set the flag, so a refused fetch shows up as a wrong version in the last check instead of a
  // ten-second wait.
  void SetMinimumVersion(const std::string& aVersion) {
    Backend().store().SetTitleData(PlayFabManager::MIN_VERSION_KEY, aVersion);
    bool done = false;
    PlayFabManager::GetTitleData([&](const auto&) { done = true; }, [&](const auto&) { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    ASSERT_EQ(PlayFabManager::MinSupportedVersion(), aVersion);
  }
};

TEST_F(PlayFabManagerTest, VersionCheckPadsMissingPartsWithZero) {
  ASSERT_TRUE(LoginDevice());
  struct Case {
    const char* minimum;
    const char* current;
    bool supported;
    // Null where no particular message is expected; the log is then checked only for the line that
    // names both versions.
    const char* log;
  };
  // Parts compare as numbers, so 1.10 is above 1.2 although it sorts below it as text. Missing
  // parts count as zero: a current 1.2 is 1.2.0, which passes a minimum of 1.2.0 but fails 1.2.1.
  // A part that is not a number, on either side, lets the version through with a message.
  const Case cases[] = {
      {"1.2.0", "1.2.0", true, nullptr},
      {"1.2", "1.1.9", false, "Current version is no longer supported! Please update to the latest version!"},
      {"1.2", "1.10", true, nullptr},
      {"1.2.0", "1.3", true, "Minimum supported version is longer than current version!"},
      {"1.a", "1.0", true, "Minimum supported version contains unparsable value!"},
      {"1.0", "x.1", true, "Current version contains unparsable value!"},
      // A shorter current version is not waved through: 1.5 is 1.5.0, plainly below 2.0.0.
      {"2.0.0", "1.5", false, "Current version is no longer supported!"},
      {"1.2.1", "1.2", false, nullptr},
      {"1.2.0", "1.2", true, nullptr},
      {"0.0.0", "1.0.0", true, nullptr},
  };
  for (const auto& c : cases) {
    SetMinimumVersion(c.minimum);
    // Starts after the minimum is set, so it holds the lines of the version check alone and not
    // those of the fetch.
    engine::ScopedLogCapture capture;
    EXPECT_EQ(PlayFabManager::VersionSupported(c.current), c.supported) << c.minimum << " vs " << c.current;
    // The versions are logged as they were given, without the padding: 1.2 stays 1.2.
    EXPECT_TRUE(capture.Contains(std::string("[PlayFab Manager] - Minimum supported version: ") + c.minimum +
                                 " Current version: " + c.current));
    if (c.log) {
      EXPECT_TRUE(capture.Contains(c.log)) << c.minimum << " vs " << c.current;
    }
  }
}

TEST_F(PlayFabManagerTest, ServerTimeRunsOnTheDeviceClockUntilFetchedThenOnTheServerClock) {
  EXPECT_FALSE(PlayFabManager::ServerTimeFetched());
  EXPECT_LT(std::chrono::abs(PlayFabManager::ServerTime() - system_clock::now()), seconds(1));
  // Moves the offset by hand to show that ServerTime is the device clock plus this offset.
  PlayFabManager::serverTimeOffset += hours(1);
  EXPECT_LT(std::chrono::abs(PlayFabManager::ServerTime() - (system_clock::now() + hours(1))), seconds(1));
  // Back to zero, so that the half day checked at the end can come only from the server's answer.
  PlayFabManager::serverTimeOffset = {};

  ASSERT_TRUE(LoginDevice());
  auto start = Backend().store().NowMs();
  // This clock stands still at start plus 43,200,000 ms, while the device clock runs on during the
  // wait. That is why the last check allows two seconds where the earlier ones allow one.
  Backend().store().clock = [start] { return start + 12LL * 3600 * 1000; };  // the server is half a day ahead
  bool done = false;
  PlayFabManager::GetServerTime([&](const GetTimeResult&) { done = true; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_TRUE(PlayFabManager::ServerTimeFetched());
  EXPECT_LT(std::chrono::abs(PlayFabManager::ServerTime() - (system_clock::now() + hours(12))), seconds(2));
}

TEST_F(PlayFabManagerTest, LoginSetsTheUserAndRaisesTheEventBeforeTheCallersCallback) {
  // Both callbacks write here, so the entries show their order. The event entry also records
  // CurrentUser at that moment, which proves the user was set before the event was raised.
  std::vector<std::string> order;
  PlayFabManager::OnPlayFabLogin().AddListener([&](const auto& aResult) {
    order.push_back("event " + aResult.playFabId + " user " + PlayFabManager::CurrentUser().ID());
  });
  EXPECT_EQ(PlayFabManager::CurrentUser().ID(), "NO_ID");
  EXPECT_FALSE(PlayFabManager::IsLoggedIn());
  bool done = false;
  std::string id;
  // No error callback is given, so a failed login would show as the wait running out.
  PlayFabManager::LoginWithAndroidDeviceID({}, [&](const LoginResult& aResult) {
    id = aResult.playFabId;
    order.push_back("caller");
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "event " + id + " user " + id);
  EXPECT_EQ(order[1], "caller");
  EXPECT_TRUE(PlayFabManager::IsLoggedIn());
  EXPECT_EQ(PlayFabManager::CurrentUser().ID(), id);
  EXPECT_FALSE(PlayFabManager::CurrentUser().Username()) << "no profile asked for, so no name";
}

// The order is the reverse of a login's: here the caller hears first and the event follows.
TEST_F(PlayFabManagerTest, RegistrationRaisesTheLoginEventAfterTheCallerAndKeepsTheUser) {
  Backend().store().passwordIterations = 1000;
  std::vector<std::string> order;
  PlayFabManager::OnPlayFabLogin().AddListener([&](const auto&) { order.push_back("event"); });
  bool done = false;
  PlayFabManager::RegisterPlayFabUser("pomzee_fan", "secret words", [&](const RegisterPlayFabUserResult& aResult) {
    EXPECT_FALSE(aResult.playFabId.empty());
    order.push_back("caller");
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  // The wait can end as soon as the caller's callback has run, so one more frame gives the event
  // that follows it time to arrive.
  world->Frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"caller", "event"}));
  // Registration raises the login event but leaves the current user alone; the login below is what
  // fills it in.
  EXPECT_EQ(PlayFabManager::CurrentUser().ID(), "NO_ID");

  done = false;
  // The flags ask for more than the bare device login does, and so the username comes back with
  // the answer. The null stands in for the error callback, to reach the parameter after it.
  PlayFabManager::LoginUsername("pomzee_fan", "secret words", [&](const LoginResult&) { done = true; }, nullptr,
                                {false, true, false});
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  // A missing name becomes an empty string, so it fails the comparison instead of being read from
  // an empty optional.
  EXPECT_EQ(PlayFabManager::CurrentUser().Username().value_or(""), "pomzee_fan");
}

TEST_F(PlayFabManagerTest, WithoutASessionEveryCallAnswersWithAnError) {
  engine::ScopedLogCapture capture;
  int errors = 0, successes = 0;
  // Generic, because each call below answers with its own result type.
  auto ok = [&](const auto&) { ++successes; };
  auto fail = [&](const PlayFabError& aError) {
    EXPECT_EQ(aError.error, PlayFabErrorCode::NotAuthenticated);
    ++errors;
  };
  PlayFabManager::GetTitleData(ok, fail);
  PlayFabManager::GetServerTime(ok, fail);
  PlayFabManager::GetContentDownloadUrl("Marketing/a.png", ok, fail);
  PlayFabManager::SetUserData("Save", "{}", ok, fail);
  PlayFabManager::WritePlayerEvent("test_event", {}, ok, fail);
  PlayFabManager::LinkGoogle("code", false, ok, fail);
  EXPECT_EQ(errors, 0) << "answers come later, from the frame loop";
  // Six calls, one error each. If one of them succeeded or never answered, the count would stop at
  // five and the wait would run out.
  ASSERT_TRUE(PumpUntil([&] { return errors == 6; }));
  EXPECT_EQ(successes, 0);
  EXPECT_TRUE(capture.Contains("[PlayFab Manager] - Unable to fetch server time! - User not logged in!"));
  EXPECT_TRUE(capture.Contains("[PlayFab Manager] - Error Code: NotAuthenticated - "));

  bool refused = false;
  // The empty token id is the point here. The log line is checked as soon as the call returns,
  // while the error callback is given frames in which to arrive.
  PlayFabManager::RegisterForAndroidPushNotification("", "Android Push Notifications registered", true, nullptr,
                                                     [&](const PlayFabError&) { refused = true; });
  EXPECT_TRUE(capture.Contains("[PlayFab Manager] - aTokenId is null or empty!!!"));
  EXPECT_TRUE(PumpUntil([&] { return refused; }));
}

TEST_F(PlayFabManagerTest, TitleDataReplacesTheCacheAndSetsTheMinimumVersionOnlyWhenPresent) {
  ASSERT_TRUE(LoginDevice());
  // Title data without a version key: the fetch fills the cache and the minimum stays at 0.0.0.
  Backend().store().SetTitleData("marketingMessages", "{}");
  bool done = false;
  PlayFabManager::GetTitleData([&](const auto&) { done = true; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(PlayFabManager::titleDataCache.count("marketingMessages"), 1u);
  EXPECT_EQ(PlayFabManager::MinSupportedVersion(), "0.0.0");

  // Has to exist before SetMinimumVersion, because the expected line is written during the fetch
  // inside it.
  engine::ScopedLogCapture capture;
  SetMinimumVersion("1.4.2");
  EXPECT_TRUE(capture.Contains("[PlayFab Manager] - Set minimum supported version: 1.4.2"));
  // The store now holds the messages and the version, and the cache must match it key for key.
  EXPECT_EQ(PlayFabManager::titleDataCache, Backend().store().GetTitleData({})) << "the whole title data, replaced";
}

TEST_F(PlayFabManagerTest, GoogleLinkAndUnlinkSetTheFlagAndRaiseTheLinkEvent) {
  ASSERT_TRUE(LoginDevice());
  int linkEvents = 0;
  // Added after the login, so only the link and the unlink are counted: one event, then two.
  PlayFabManager::OnPlayFabLinkChanged().AddListener([&](const auto&) { ++linkEvents; });
  std::string code;
  // LinkGoogle takes a code and not an account, so one has to be minted by the back-end first.
  PlayFabManager::RequestGoogleServerAuthCode("google-7", "Sam", [&](const std::string& aCode) { code = aCode; });
  ASSERT_TRUE(PumpUntil([&] { return !code.empty(); }));
  bool done = false;
  PlayFabManager::LinkGoogle(code, false, [&](const auto&) {
    EXPECT_TRUE(PlayFabManager::linkedAccounts.google) << "the flag is set before the caller hears of it";
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(linkEvents, 1);
  done = false;
  PlayFabManager::UnlinkGoogle([&](const auto&) { done = true; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_FALSE(PlayFabManager::linkedAccounts.google);
  EXPECT_EQ(linkEvents, 2);
}

TEST_F(PlayFabManagerTest, TheSaveUploadedAsUserDataComesBackWithTheNextLoginAndStaysPrivate) {
  ASSERT_TRUE(LoginDevice());
  bool done = false;
  PlayFabManager::SetUserData("Save", "{\"coins\":12}", [&](const auto&) { done = true; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));

  PlayFabManager::ResetForTests();  // a new run of the app on the same device
  std::optional<LoginResult> login;
  // User data is part of the login answer only when asked for, so these flags save a second
  // request for it.
  PlayFabManager::LoginWithAndroidDeviceID({true, true, true}, [&](const LoginResult& aResult) { login = aResult; });
  ASSERT_TRUE(PumpUntil([&] { return login.has_value(); }));
  // Both optionals are checked before the line below reads through them.
  ASSERT_TRUE(login->infoResultPayload && login->infoResultPayload->userData);
  auto& save = login->infoResultPayload->userData->at("Save");
  EXPECT_EQ(save.value, "{\"coins\":12}");
  // SetUserData was given no permission, so private is what an entry gets by default.
  EXPECT_EQ(save.permission, services::backend::UserDataPermission::Private);
}

TEST_F(PlayFabManagerTest, WithoutConfigurationTheServerAddressComesFromTheAppSettings) {
  // Set before the first Client call, which chooses between server and embedded back-end. The
  // address is only read back here; no request is sent to it.
  AppSettings::Get().backendUrl = "http://127.0.0.1:9";
  EXPECT_FALSE(PlayFabManager::Client().IsEmbedded());
  EXPECT_EQ(PlayFabManager::settings().serverUrl, "http://127.0.0.1:9");
  // Drops the first choice, so that the next Client call looks at the app settings again.
  PlayFabManager::ResetForTests();
  AppSettings::Get().backendUrl.clear();
  EXPECT_TRUE(PlayFabManager::Client().IsEmbedded());
}

TEST_F(PlayFabManagerTest, TheTitleAndTheServerAddressComeFromTheSettings) {
  EXPECT_TRUE(PlayFabManager::IsDevEnvironment());
  EXPECT_FALSE(PlayFabManager::IsLiveEnvironment());

  // A database file of its own, apart from the fixture's embedded one, so a player found in it
  // must have come through the server. It is declared before the server, which uses its store and
  // service, and so is destroyed after it.
  auto backendOnDisk = services::backend::EmbeddedBackend::Open(world->dataPath() + "/server.sqlite");
  services::backend::BackendServer server(backendOnDisk->store(), backendOnDisk->service());
  // Port 0 lets the system pick a free port, which is why the address is read only after the
  // start.
  ASSERT_TRUE(server.Start(0));
  PlayFabManager::Settings settings;
  settings.titleId = PlayFabManager::LIVE_TITLE_ID;
  settings.serverUrl = server.url();
  PlayFabManager::Configure(settings);
  EXPECT_TRUE(PlayFabManager::IsLiveEnvironment());
  EXPECT_FALSE(PlayFabManager::PlayFabManager::Client().IsEmbedded());
  ASSERT_TRUE(LoginDevice());
  // The server's own store must map this device to the same player id that the manager received.
  EXPECT_EQ(backendOnDisk->store().FindIdentity(services::backend::IdentityProvider::AndroidDevice,
                                                engine::Application::DeviceUniqueIdentifier()),
            PlayFabManager::CurrentUser().ID());
  // The manager gives up its client before the server behind it stops.
  PlayFabManager::ResetForTests();
  server.Stop();
}

}  // namespace
}  // namespace online_test
