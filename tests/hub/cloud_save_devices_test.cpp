// A child's progress following the account: app runs on separate devices (each its own data
// folder, so its own device identifier) against one real pomzee-backend server process, driven
// through the hub as a person would. And the back-end failing in the ways networks fail: nothing
// there, errors, no answer; the app goes on with the progress on the device.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/app_world.h"
#include "support/backend_process.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/ui/rect_transform.h"
#include "hub/title_controller.h"
#include "online/playfab_login.h"
#include "online/playfab_login_controller.h"
#include "online/analytics_services.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"
#include "playerdata/save_sync_controller.h"
#include "services/backend/backend_client.h"
#include "services/backend/embedded_backend.h"
#include "services/signin/signin_client.h"
#include "support/ui_driver.h"

namespace {

using Tessaro::PlayFab::PlayFabManager;
using services::signin::AccountPickerSignIn;
using services::signin::SignInClient;

class DevicesTest : public ::testing::Test {
 protected:
  struct Device {
    std::string dataPath;
    std::unique_ptr<AppWorld> world;
  };

  void TearDown() override {
    for (auto* d : {&a, &b, &c}) d->world.reset();
    SignInClient::Provide(nullptr);
    Tessaro::PlayFab::ResetLoginHooks();
    PlayFabManager::ResetForTests();
    PersistentGameData::ResetHooks();
    for (auto* d : {&a, &b, &c})
      if (!d->dataPath.empty()) std::filesystem::remove_all(d->dataPath);
  }

  // The app starting on a device, as far as the hub, talking to aServerUrl.
  void Open(Device& aDevice, const std::string& aServerUrl, double aTimeoutSeconds = 10, bool aWaitForLogin = true) {
    for (auto* d : {&a, &b, &c}) d->world.reset();
    PlayFabManager::ResetForTests();
    if (aDevice.dataPath.empty()) aDevice.dataPath = engine::MakeTempDirectory("pomzee-device");
    engine::TestWorld::Options options;
    options.dataPath = aDevice.dataPath;
    aDevice.world = std::make_unique<AppWorld>(options);
    GrantConsentForTests();
    world = aDevice.world.get();
    PlayFabManager::Settings settings;
    settings.serverUrl = aServerUrl;
    settings.timeoutSeconds = aTimeoutSeconds;
    PlayFabManager::Configure(settings);
    auto client = std::make_unique<AccountPickerSignIn>(
        [](const std::string& aAccount, std::function<void(const std::string&)> aOnCode,
           std::function<void(const std::string&)> aOnError) {
          PlayFabManager::RequestGoogleServerAuthCode(aAccount, aAccount, aOnCode,
                                                      [aOnError](const auto& e) { aOnError(e.errorMessage); });
        },
        nullptr);
    client->mode = AccountPickerSignIn::Mode::Pick;
    client->scriptedAccount = "kid1";
    SignInClient::Provide(std::move(client));
    // The grown-up agreed on an earlier run; the hub entered on its own then logs in by itself.
    SetConsentSource([] { return true; });
    world->LoadScene(SceneNames::kTitleScreen);
    hub = engine::FindObjectOfType<TitleController>();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
    data = PersistentGameData::Instance();
    ASSERT_NE(data, nullptr);
    if (aWaitForLogin) ASSERT_TRUE(world->FramesUntilWallClock([] { return PlayFabManager::IsLoggedIn(); }, 20));
  }
  void Tap(const std::string& aName) { ASSERT_TRUE(UiDriver(*world).Tap(aName)); }
  // Saves now and waits until every call to the back-end has been answered.
  void SaveAndSettle() {
    data->MarkDirty();
    world->Frames(2);
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(world->FramesUntilWallClock([] { return PlayFabManager::Client().PendingCalls() == 0; }, 20));
      world->Frames(2);
    }
  }
  // Signs in with kid1 through the hub's account panel; waits for the control to settle.
  void SignInThroughTheHub() {
    hub->ShowAccount();
    world->Frames(2);
    Tap("GoogleSignIn");
    auto* google = hub->accountPanels.google;
    ASSERT_NE(google, nullptr);
    ASSERT_TRUE(world->FramesUntilWallClock([&] { return !google->IsBusy(); }, 20));
    SaveAndSettle();
  }
  bool SaveSyncShown() const {
    auto* sync = hub->accountPanels.saveSync;
    return sync && sync->gameObject().ActiveInHierarchy();
  }
  // The "Save" document the server keeps for a player, read from its database.
  nlohmann::json ServerSave(const std::string& aPlayer) {
    auto store = services::backend::EmbeddedBackend::Open(serverDatabase);
    auto saved = store->store().GetUserData(aPlayer, {"Save"});
    if (!saved.count("Save")) return {};
    return nlohmann::json::parse(saved.at("Save").value, nullptr, false);
  }

  Device a, b, c;
  engine::TestWorld* world = nullptr;
  TitleController* hub = nullptr;
  PersistentGameData* data = nullptr;
  std::string serverDatabase;
};

TEST_F(DevicesTest, ProgressFollowsTheGoogleAccountToOtherDevicesAndSigningOutKeepsEachDevicesOwn) {
  const std::string folder = engine::MakeTempDirectory("pomzee-server");
  serverDatabase = folder + "/server.sqlite";
  test_backend::BackendProcess server(serverDatabase);
  ASSERT_FALSE(server.url.empty()) << "pomzee-backend did not start";

  // Device A: plays, earns coins, unlocks an item, signs in as kid1 (a new Google account).
  Open(a, server.url);
  data->Coins().AddValue(1234);
  data->unlockedContent.push_back("item-from-a");
  SaveAndSettle();
  SignInThroughTheHub();
  EXPECT_TRUE(PlayFabManager::linkedAccounts.google);
  const std::string accountA = PlayFabManager::CurrentUser().ID();
  const int coinsA = data->coins.Value();
  ASSERT_EQ(ServerSave(accountA).value("coins", -1), coinsA);

  // Device B: its own progress first, then kid1: the conflict panel offers both; B takes A's.
  Open(b, server.url);
  data->Coins().AddValue(7);
  SaveAndSettle();
  const std::string accountB = PlayFabManager::CurrentUser().ID();
  ASSERT_NE(accountB, accountA);
  SignInThroughTheHub();
  EXPECT_EQ(PlayFabManager::CurrentUser().ID(), accountA);
  ASSERT_TRUE(SaveSyncShown());
  auto* sync = hub->accountPanels.saveSync;
  EXPECT_EQ(sync->CloudLines()[1], "Coins: " + std::to_string(coinsA));
  EXPECT_EQ(sync->LocalLines()[1], "Coins: " + std::to_string(data->coins.Value()));
  EXPECT_EQ(ServerSave(accountA).value("coins", -1), coinsA) << "nothing is uploaded while the choice waits";
  Tap("LoadCloudSave");
  EXPECT_FALSE(SaveSyncShown());
  EXPECT_EQ(data->coins.Value(), coinsA);
  EXPECT_NE(std::find(data->unlockedContent.begin(), data->unlockedContent.end(), "item-from-a"), data->unlockedContent.end());
  SaveAndSettle();
  EXPECT_EQ(ServerSave(accountA).value("deviceId", ""), PersistentGameData::DeviceMark(engine::Application::DeviceUniqueIdentifier()));

  // B signs out: it goes on with an account of its own and the progress it has; kid1's stays.
  Tap("GoogleSignIn");
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return !hub->accountPanels.google->IsBusy(); }, 20));
  EXPECT_FALSE(PlayFabManager::linkedAccounts.google);
  const std::string ownAccountB = PlayFabManager::CurrentUser().ID();
  EXPECT_NE(ownAccountB, accountA);
  EXPECT_EQ(data->coins.Value(), coinsA);
  data->Coins().AddValue(50);
  SaveAndSettle();
  EXPECT_EQ(ServerSave(ownAccountB).value("coins", -1), coinsA + 50);
  EXPECT_EQ(ServerSave(accountA).value("coins", -1), coinsA) << "B's later coins are B's own";

  // Device C: signs in as kid1 too and keeps its own progress.
  Open(c, server.url);
  const int coinsC = data->coins.Value();
  ASSERT_NE(coinsC, coinsA);
  SignInThroughTheHub();
  ASSERT_TRUE(SaveSyncShown());
  Tap("LoadLocalSave");
  EXPECT_EQ(data->coins.Value(), coinsC);
  EXPECT_EQ(std::find(data->unlockedContent.begin(), data->unlockedContent.end(), "item-from-a"), data->unlockedContent.end());
  SaveAndSettle();
  EXPECT_EQ(ServerSave(accountA).value("coins", -1), coinsC);

  // Device A again: its own progress is still on it.
  Open(a, server.url);
  EXPECT_EQ(data->coins.Value(), coinsA);
  std::filesystem::remove_all(folder);
}

// A server that answers every request with an error, or never answers.
class BrokenServer {
 public:
  enum class Kind { Error500, Hang };
  explicit BrokenServer(Kind aKind) {
    auto handler = [this, aKind](const httplib::Request&, httplib::Response& aResponse) {
      if (aKind == Kind::Hang) {
        for (int i = 0; i < 60 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      aResponse.status = 500;
      aResponse.set_content("Internal Server Error", "text/plain");
    };
    server.Post(R"(.*)", handler);
    server.Get(R"(.*)", handler);
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~BrokenServer() {
    stopping = true;
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }

 private:
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};
};

TEST_F(DevicesTest, WithoutAWorkingBackEndTheAppGoesOnWithTheProgressOnTheDevice) {
  // A port nothing listens on.
  std::string nowhere;
  {
    httplib::Server probe;
    int port = probe.bind_to_any_port("127.0.0.1");
    nowhere = "http://127.0.0.1:" + std::to_string(port);
  }
  BrokenServer failing(BrokenServer::Kind::Error500);
  BrokenServer hanging(BrokenServer::Kind::Hang);
  struct Case {
    const char* what;
    std::string url;
  };
  const std::vector<Case> cases{{"offline", nowhere}, {"a server that answers 500", failing.Url()},
                                {"a server that never answers", hanging.Url()}};
  int expectedCoins = -1;
  for (const auto& cs : cases) {
    engine::ScopedLogCapture capture;
    Open(a, cs.url, 1.5, false);
    if (expectedCoins < 0) {
      // The first run on this device: some progress to keep.
      data->Coins().AddValue(321);
      data->MarkDirty();
      world->Frames(2);
    }
    const int coins = data->coins.Value();
    if (expectedCoins >= 0) EXPECT_EQ(coins, expectedCoins) << cs.what << ": no coins lost";
    ASSERT_TRUE(world->FramesUntilWallClock(
        [&] { return capture.Contains(engine::LogType::Warning, "[PlayFab Login] - The device login failed"); }, 20))
        << cs.what;
    EXPECT_FALSE(PlayFabManager::IsLoggedIn()) << cs.what;
    // Still usable: coins come and go and are kept on the device.
    data->Coins().AddValue(5);
    world->Frames(3);
    expectedCoins = data->coins.Value();
    auto saved = engine::Files::ReadText(PersistentGameData::SaveFilePath());
    ASSERT_TRUE(saved) << cs.what;
    EXPECT_EQ(nlohmann::json::parse(*saved).value("coins", -1), expectedCoins) << cs.what;
    // Signing in says it cannot, and changes nothing.
    std::optional<Tessaro::PlayFab::PlayFabLoginWithGoogle::Outcome> outcome;
    hub->accountPanels.google->onOutcome = [&](auto o) { outcome = o; };
    hub->accountPanels.google->ToggleGoogleButton();
    ASSERT_TRUE(world->FramesUntilWallClock([&] { return outcome.has_value(); }, 20)) << cs.what;
    EXPECT_EQ(*outcome, Tessaro::PlayFab::PlayFabLoginWithGoogle::Outcome::Failed) << cs.what;
    EXPECT_EQ(data->coins.Value(), expectedCoins) << cs.what;
  }
}

}  // namespace
