// A child's movies following the account: app runs on separate devices (each its own data folder)
// signed in to one Google account against a real pomzee-backend server process. A movie saved on
// A arrives on B byte for byte and opens from My movies; a delete on A removes it from the account;
// a full account refuses with a message and nothing local is lost; a connection cut in the middle
// of an upload or a download resumes once the server is back and never leaves a half movie.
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
#include "engine/display.h"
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
#include "collection/boutique_controller.h"
#include "collection/cloud_dolls.h"
#include "content/asset_bundle_manager.h"
#include "moviemaker/cloud_movies.h"
#include "support/downloadable_set.h"
#include "moviemaker/saved_movie_viewer_controller.h"
#include "online/cloud_file_transfer.h"
#include "recording/recording_storage.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include <fstream>
#include <map>

namespace {

using Tessaro::PlayFab::PlayFabManager;
using services::signin::AccountPickerSignIn;
using services::signin::SignInClient;

class CloudMoviesDevicesTest : public ::testing::Test {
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


  // A saved movie as the recording scene leaves it: its folder with segment, data, meta and icon
  // files, listed under "saved_recording_name_<n>". aDataBytes of incompressible recording data.
  std::string MakeSavedMovie(const std::string& aName, const std::string& aTitle, std::size_t aDataBytes, unsigned aSeed) {
    std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), aName);
    engine::Files::CreateDirectories(folder);
    RecordingStorage::MovieMeta meta;
    meta.title = aTitle;
    meta.segments = 1;
    EXPECT_TRUE(RecordingStorage::WriteMovieMeta(engine::Files::Join(folder, RecordingStorage::metaFileName), meta));
    std::string data(aDataBytes, '\0');
    unsigned x = aSeed;
    for (auto& ch : data) {
      x = x * 1103515245u + 12345u;
      ch = static_cast<char>(x >> 23);
    }
    EXPECT_TRUE(engine::Files::WriteAtomic(engine::Files::Join(folder, "Record_" + std::to_string(aSeed) + "_0.dat"), data));
    EXPECT_TRUE(engine::Files::WriteAtomic(engine::Files::Join(folder, "Segment0.xml"), "<Segment/>"));
    EXPECT_TRUE(engine::Files::WriteAtomic(engine::Files::Join(folder, RecordingStorage::iconFileName), std::string("\x89PNG-not-really", 15)));
    int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
    engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(count), aName);
    engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, count + 1);
    engine::PlayerPrefs::Save();
    return folder;
  }
  // Every file of a movie folder, by name.
  static std::map<std::string, std::string> Contents(const std::string& aFolder) {
    std::map<std::string, std::string> out;
    for (auto& name : engine::Files::List(aFolder)) out[name] = engine::Files::ReadText(engine::Files::Join(aFolder, name)).value_or("<unreadable>");
    return out;
  }
  void SettleCloud(double aSeconds = 30) {
    ASSERT_TRUE(world->FramesUntilWallClock([] { return !CloudMovies::IsBusy(); }, aSeconds)) << "the cloud copy did not settle";
    world->Frames(2);
  }
  std::vector<std::string> ServerFiles(const std::string& aPlayer) {
    auto store = services::backend::EmbeddedBackend::Open(serverDatabase);
    std::vector<std::string> names;
    for (auto& file : store->store().ListPlayerFiles(aPlayer)) names.push_back(file.name);
    return names;
  }
  void SignInAndTakeTheCloudSave() {
    SignInThroughTheHub();
    if (SaveSyncShown()) Tap("LoadCloudSave");
    world->Frames(5);
    SettleCloud();
  }
  static bool Listed(const std::string& aName) {
    int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
    for (int i = 0; i < count; ++i)
      if (engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(i)) == aName) return true;
    return false;
  }
  SavedMovieIcon* CardOf(const std::string& aTitle) {
    auto* viewer = engine::FindObjectOfType<SavedMovieViewerController>();
    if (!viewer) return nullptr;
    for (auto& ref : viewer->buttonScripts)
      if (auto* card = ref.get(); card && card->movieNameText && card->movieNameText->text == aTitle) return card;
    return nullptr;
  }
  // The boutique with the shipped doll content installed, ready for taps.
  BoutiqueController* OpenBoutique() {
    const std::string set = test_content::DownloadableSetFolder();
    EXPECT_FALSE(set.empty()) << "the content build did not run";
    test_content::InstallDownloadableSet(*world, *AssetBundleManager::Instance(), set);
    LoadingController::Instance()->StartLoadToScene(SceneNames::kBoutique);
    EXPECT_TRUE(world->FramesUntil([] {
      auto* boutique = engine::FindObjectOfType<BoutiqueController>();
      return boutique && boutique->IsReady() && !LoadingController::Instance()->IsLoading &&
             LoadingController::Instance()->loadingAnimator->alpha() <= 0;
    }, 600));
    world->FramesUntilWallClock([] { return !CloudDolls::IsBusy(); }, 30);
    world->Frames(2);
    return engine::FindObjectOfType<BoutiqueController>();
  }
  void OpenMyMovies() {
    LoadingController::Instance()->StartLoadToScene(SceneNames::kSavedMovieViewer);
    ASSERT_TRUE(world->FramesUntil([] {
      auto* viewer = engine::FindObjectOfType<SavedMovieViewerController>();
      return viewer && viewer->IsListed() && !LoadingController::Instance()->IsLoading;
    }, 600));
    SettleCloud();
  }

  Device a, b, c;
  engine::TestWorld* world = nullptr;
  TitleController* hub = nullptr;
  PersistentGameData* data = nullptr;
  std::string serverDatabase;
};


TEST_F(CloudMoviesDevicesTest, AMovieSavedOnOneDeviceOpensOnAnotherAndADeleteLeavesTheAccount) {
  const std::string folder = engine::MakeTempDirectory("pomzee-server");
  serverDatabase = folder + "/server.sqlite";
  // Room for the first movie, not for the second as well.
  test_backend::BackendProcess server(serverDatabase, {"--file-quota-bytes", "400000"});
  ASSERT_FALSE(server.url.empty()) << "pomzee-backend did not start";

  // Device A, signed out: its movie stays on the device alone.
  Open(a, server.url);
  const std::string movieFolderA = MakeSavedMovie("SavedRecording_Beach", "Beach day", 250000, 7);
  CloudMovies::Sync();
  SettleCloud();
  const std::string deviceAccount = PlayFabManager::CurrentUser().ID();
  EXPECT_TRUE(ServerFiles(deviceAccount).empty()) << "nothing goes up for a signed-out child";

  // Signed in as kid1, the movie goes up by itself.
  SignInAndTakeTheCloudSave();
  const std::string account = PlayFabManager::CurrentUser().ID();
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Beach.zip"});
  const auto beachOnA = Contents(movieFolderA);

  // A second, larger movie does not fit: the child is told, the movie stays whole on A.
  const std::string bigFolder = MakeSavedMovie("SavedRecording_Big", "Big show", 300000, 8);
  const auto bigOnA = Contents(bigFolder);
  engine::ScopedLogCapture quiet;
  CloudMovies::Sync();
  SettleCloud();
  EXPECT_NE(CloudMovies::LastMessage().find("full"), std::string::npos) << CloudMovies::LastMessage();
  EXPECT_EQ(Contents(bigFolder), bigOnA);
  EXPECT_TRUE(Listed("SavedRecording_Big"));
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Beach.zip"});

  // Device B, signed in to the same account: the movie is offered with the cloud badge and comes
  // down when opened, byte for byte, into the playback scene.
  Open(b, server.url);
  SignInAndTakeTheCloudSave();
  ASSERT_EQ(PlayFabManager::CurrentUser().ID(), account);
  OpenMyMovies();
  auto* card = CardOf("Beach day");
  ASSERT_NE(card, nullptr) << "the account's movie is not offered on B";
  EXPECT_TRUE(card->IsCloudOnly());
  ASSERT_TRUE(card->cloudBadge);
  EXPECT_TRUE(card->cloudBadge->ActiveInHierarchy());
  ASSERT_NE(card->IconImage(), nullptr);
  EXPECT_TRUE(card->IconImage()->sprite || card->IconImage()->picture) << "a cloud-only card has a blank picture";
  EXPECT_FALSE(Listed("SavedRecording_Beach")) << "nothing is fetched before it is opened";
  world->Frames(30);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/cloud-badge-movies.png"));
  card->OnClick();
  ASSERT_TRUE(world->FramesUntilWallClock([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 30));
  const std::string movieFolderB = engine::Files::Join(RecordingStorage::RecordingsPath(), "SavedRecording_Beach");
  EXPECT_EQ(Contents(movieFolderB), beachOnA);
  EXPECT_TRUE(Listed("SavedRecording_Beach"));
  EXPECT_EQ(engine::PlayerPrefs::GetString(RecordingStorage::playbackRecordingPathKey), movieFolderB);

  // Back on A, the child deletes the movie: it leaves the account (B keeps the copy it has).
  Open(a, server.url);
  world->Frames(5);
  SettleCloud();
  OpenMyMovies();
  auto* beach = CardOf("Beach day");
  ASSERT_NE(beach, nullptr);
  engine::FindObjectOfType<SavedMovieViewerController>()->DeleteRecording(beach);
  SettleCloud();
  EXPECT_TRUE(ServerFiles(account).empty() ||
              std::find(ServerFiles(account).begin(), ServerFiles(account).end(), "movies/SavedRecording_Beach.zip") ==
                  ServerFiles(account).end());
  // With room again, the movie that did not fit goes up at the next look.
  CloudMovies::Sync();
  SettleCloud();
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Big.zip"});

  // B does not send the deleted movie back up.
  Open(b, server.url);
  world->Frames(5);
  SettleCloud();
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Big.zip"});

  // Until a grown-up has agreed (here: the agreement withdrawn), a new movie stays on the device.
  SetConsentSource([] { return false; });
  MakeSavedMovie("SavedRecording_Private", "Private", 1000, 10);
  CloudMovies::Sync();
  SettleCloud();
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Big.zip"});

  // A, signed out, deletes the movie the account has: it leaves the account at the next sign-in
  // instead of coming back.
  Open(a, server.url);
  world->Frames(5);
  SettleCloud();
  // The loading overlay takes every tap until it has faded out.
  ASSERT_TRUE(world->FramesUntil([] { return LoadingController::Instance()->loadingAnimator->alpha() <= 0; }, 120));
  // Straight to the account control: the day's daily gift may be open over the hub.
  ASSERT_NE(hub->accountPanels.google, nullptr);
  hub->accountPanels.google->ToggleGoogleButton();
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return !hub->accountPanels.google->IsBusy(); }, 20));
  ASSERT_FALSE(PlayFabManager::linkedAccounts.google);
  OpenMyMovies();
  auto* big = CardOf("Big show");
  ASSERT_NE(big, nullptr);
  engine::FindObjectOfType<SavedMovieViewerController>()->DeleteRecording(big);
  SettleCloud();
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Big.zip"}) << "signed out, nothing is sent";
  LoadingController::Instance()->StartLoadToScene(SceneNames::kTitleScreen);
  ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 600));
  hub = engine::FindObjectOfType<TitleController>();
  ASSERT_NE(hub, nullptr);
  ASSERT_TRUE(world->FramesUntil([] { return LoadingController::Instance()->loadingAnimator->alpha() <= 0; }, 120));
  hub->ShowAccount();
  world->Frames(2);
  ASSERT_NE(hub->accountPanels.google, nullptr);
  hub->accountPanels.google->ToggleGoogleButton();
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return !hub->accountPanels.google->IsBusy(); }, 20));
  SaveAndSettle();
  if (SaveSyncShown()) hub->accountPanels.saveSync->LoadCloudSave();
  world->Frames(5);
  SettleCloud();
  ASSERT_EQ(PlayFabManager::CurrentUser().ID(), account);
  EXPECT_TRUE(ServerFiles(account).empty());
  EXPECT_TRUE(CloudMovies::CloudOnly().empty()) << "the deleted movie must not be offered back";
  std::filesystem::remove_all(folder);
}

TEST_F(CloudMoviesDevicesTest, ADollDesignedOnOneDeviceOpensInTheBoutiqueOfAnother) {
  const std::string folder = engine::MakeTempDirectory("pomzee-server");
  serverDatabase = folder + "/server.sqlite";
  test_backend::BackendProcess server(serverDatabase);
  ASSERT_FALSE(server.url.empty());

  // Device A designs a doll in slot 0, signed in: it goes up when saved.
  Open(a, server.url);
  SignInAndTakeTheCloudSave();
  const std::string account = PlayFabManager::CurrentUser().ID();
  auto* boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  ASSERT_TRUE(UiDriver(*world).Tap("Slot 0"));
  ASSERT_TRUE(UiDriver(*world).Tap("Next Category"));
  ASSERT_TRUE(UiDriver(*world).Tap("Choice 2"));
  ASSERT_TRUE(UiDriver(*world).Tap("Save Doll"));
  ASSERT_TRUE(world->FramesUntil([&] { return !boutique->IsSaving(); }, 120));
  ASSERT_TRUE(CustomCharacterSlots::IsSlotFilled(0));
  const std::string blueprintOnA = engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(0)).value_or("");
  const std::string iconOnA = engine::Files::ReadText(CustomCharacterSlots::IconPath(0)).value_or("");
  ASSERT_TRUE(world->FramesUntilWallClock([] { return !CloudDolls::IsBusy(); }, 30));
  auto names = ServerFiles(account);
  ASSERT_EQ(names.size(), 2u) << "the doll's blueprint and icon";

  // Device B, signed in: slot 0 offers the account's doll with the cloud badge; opening it fetches it.
  Open(b, server.url);
  SignInAndTakeTheCloudSave();
  boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  EXPECT_FALSE(CustomCharacterSlots::IsSlotFilled(0));
  ASSERT_TRUE(boutique->cloudBadges[0]);
  EXPECT_TRUE(boutique->cloudBadges[0]->ActiveInHierarchy());
  EXPECT_FALSE(boutique->cloudBadges[1]->ActiveInHierarchy()) << "one doll in the account, one slot offers it";
  world->Frames(30);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/cloud-badge-boutique.png"));
  ASSERT_TRUE(UiDriver(*world).Tap("Slot 0"));
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return boutique->loadedSlot == 0; }, 30)) << "the doll did not open";
  EXPECT_EQ(engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(0)).value_or(""), blueprintOnA);
  EXPECT_EQ(engine::Files::ReadText(CustomCharacterSlots::IconPath(0)).value_or(""), iconOnA);
  EXPECT_EQ(boutique->CurrentBlueprint(), CustomCharacterBlueprint::FromJson(blueprintOnA).value());
  EXPECT_FALSE(boutique->cloudBadges[0]->ActiveInHierarchy());

  // A deletes the doll: it leaves the account.
  Open(a, server.url);
  world->Frames(5);
  boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  boutique->ConfirmDeleteSlot(0);
  ASSERT_TRUE(world->FramesUntilWallClock([] { return !CloudDolls::IsBusy(); }, 30));
  EXPECT_TRUE(ServerFiles(account).empty());
  std::filesystem::remove_all(folder);
}

TEST_F(CloudMoviesDevicesTest, AConnectionCutMidUploadOrMidDownloadResumesAndLeavesNoHalfMovie) {
  const std::string folder = engine::MakeTempDirectory("pomzee-server");
  serverDatabase = folder + "/server.sqlite";
  // Small parts, so that a transfer takes hundreds of requests and can be cut in the middle.
  auto server = std::make_unique<test_backend::BackendProcess>(serverDatabase, std::vector<std::string>{"--file-part-bytes", "2048"});
  ASSERT_FALSE(server->url.empty());
  const std::string url = server->url;
  const std::string port = url.substr(url.rfind(':') + 1);
  auto restart = [&] {
    server = std::make_unique<test_backend::BackendProcess>(
        serverDatabase, std::vector<std::string>{"--file-part-bytes", "2048", "--port", port});
    ASSERT_EQ(server->url, url) << "the server did not come back on its port";
  };

  Open(a, url);
  SignInAndTakeTheCloudSave();
  const std::string account = PlayFabManager::CurrentUser().ID();
  CloudFileTransfer::retryDelaySeconds = 0.2;
  const std::string movieFolder = MakeSavedMovie("SavedRecording_Long", "Long movie", 1500000, 9);
  const auto onA = Contents(movieFolder);
  CloudMovies::Sync();
  ASSERT_TRUE(world->FramesUntilWallClock([] { return CloudFileTransfer::CurrentJobBytes() > 0; }, 30));
  EXPECT_LT(CloudFileTransfer::CurrentJobBytes(), CloudFileTransfer::CurrentJobSize()) << "the cut came too late";
  server->Stop();
  const std::int64_t uploadCut = CloudFileTransfer::CurrentJobBytes();
  EXPECT_TRUE(ServerFiles(account).empty()) << "half an upload must not be a file";
  world->FramesUntilWallClock([] { return false; }, 0.5);  // a few failed tries while the server is away
  restart();
  // It goes on from where it stood, not from the start.
  ASSERT_TRUE(world->FramesUntilWallClock([] { return CloudFileTransfer::CurrentJobBytes() > 0 || !CloudMovies::IsBusy(); }, 30));
  if (CloudMovies::IsBusy()) EXPECT_GE(CloudFileTransfer::CurrentJobBytes(), uploadCut);
  SettleCloud(60);
  EXPECT_EQ(ServerFiles(account), std::vector<std::string>{"movies/SavedRecording_Long.zip"});

  Open(b, url);
  SignInAndTakeTheCloudSave();
  CloudFileTransfer::retryDelaySeconds = 0.2;
  OpenMyMovies();
  auto* card = CardOf("Long movie");
  ASSERT_NE(card, nullptr);
  card->OnClick();
  ASSERT_TRUE(world->FramesUntilWallClock([] { return CloudFileTransfer::CurrentJobBytes() > 0; }, 30));
  EXPECT_LT(CloudFileTransfer::CurrentJobBytes(), CloudFileTransfer::CurrentJobSize()) << "the cut came too late";
  server->Stop();
  const std::string movieFolderB = engine::Files::Join(RecordingStorage::RecordingsPath(), "SavedRecording_Long");
  world->FramesUntilWallClock([] { return false; }, 0.5);
  EXPECT_FALSE(engine::Files::Exists(movieFolderB)) << "half a download must not be a movie";
  EXPECT_FALSE(Listed("SavedRecording_Long"));
  for (auto& name : engine::Files::List(RecordingStorage::RecordingsPath()))
    EXPECT_EQ(name.find("Long"), std::string::npos) << name << " is visible in Recordings";
  // Only the part file beside the download's target holds what came so far.
  const std::string partial = engine::Files::Join(engine::Application::PersistentDataPath(),
                                                  "CloudCopy/" + PlayFabManager::CurrentUser().ID() + "/inbox/SavedRecording_Long.zip.part");
  const std::int64_t downloadCut = engine::Files::FileSize(partial);
  EXPECT_GT(downloadCut, 0);
  restart();
  ASSERT_TRUE(world->FramesUntilWallClock([] { return CloudFileTransfer::CurrentJobBytes() > 0 || !CloudMovies::IsBusy(); }, 30));
  if (CloudMovies::IsBusy()) EXPECT_GE(CloudFileTransfer::CurrentJobBytes(), downloadCut);
  ASSERT_TRUE(world->FramesUntilWallClock([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 60));
  EXPECT_FALSE(engine::Files::Exists(partial));
  EXPECT_EQ(Contents(movieFolderB), onA);
  std::filesystem::remove_all(folder);
}

}  // namespace
