// The content update end to end: the app's start-up against a real pomzee-backend process serving
// the content the build published, through the download screen as a parent walks it; a plain
// content server in front of it that spoils one transfer; and servers that name unsafe paths.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "content/asset_bundle_download_controller.h"
#include "content/asset_bundle_hash_data.h"
#include "content/asset_bundle_manager.h"
#include "core/scene_names.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/templates/object_template.h"
#include "engine/web/web_request.h"
#include "online/playfab_manager.h"
#include "support/app_world.h"
#include "support/backend_process.h"
#include "support/ui_driver.h"

namespace fs = std::filesystem;
using Tessaro::PlayFab::PlayFabManager;
using test_backend::BackendProcess;

namespace {

// Below this folder lie "Terminator.txt" and one folder per set, so a set's hash file is
// <content>/<kParent>/<set>/hashes.json. The tests read, copy and publish through the same path
// that the app's requests end up on.
const char* kParent = "AssetBundles/Release/Android/pomzee";

// A plain content server over a folder (the layout the app asks for below /files/), which can spoil
// the first answer for one file and can be given unsafe names to serve.
class PlainServer {
 public:
  explicit PlainServer(std::string aFolder) : folder(std::move(aFolder)) {
    // The captured part is the path below /files/, so a request for /files/AssetBundles/x reads
    // folder + "/AssetBundles/x". The handler runs on the server's threads, not on the test's.
    server.Get(R"(/files/(.+))", [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
      std::string key = aRequest.matches[1];
      // An empty string is found in every key, so the empty() test is what keeps the failure
      // switched off by default. The check comes before the file is used, so a matching path
      // answers 500 whether or not the file exists.
      if (!failing.empty() && key.find(failing) != std::string::npos) {
        aResponse.status = 500;
        return;
      }
      auto bytes = engine::Files::ReadBytes(folder + "/" + key);
      if (key.find("..") != std::string::npos || !bytes) {
        aResponse.status = 404;
        return;
      }
      std::string body(bytes->begin(), bytes->end());
      // This is a suffix match. The size test comes first because the subtraction would wrap round
      // for a key shorter than spoilOnce. An empty body has no byte to change, so it leaves the
      // spoiling armed for a later answer.
      if (!spoilOnce.empty() && key.size() >= spoilOnce.size() &&
          key.compare(key.size() - spoilOnce.size(), spoilOnce.size(), spoilOnce) == 0 && !body.empty()) {
        // XOR with a non-zero mask changes the byte whatever it was (0x00 becomes 0x5a) and keeps
        // the length. The size alone can therefore not give the damage away; the content has to be
        // checked.
        body[body.size() / 2] ^= 0x5a;
        // Clearing the name disarms the spoiling, so a second request for the same file gets the
        // true bytes.
        spoilOnce.clear();
        ++spoiled;
      }
      aResponse.set_content(body, "application/octet-stream");
    });
    // Binding here, before the thread starts, means the port is already known when a test calls
    // base(). A free port picked by the system lets several servers run side by side.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // Waits for at most 2000 sleeps of 1 ms, so that requests, and the stop() in the destructor,
    // meet a server that is already listening.
    for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PlainServer() {
    // stop() makes listen_after_bind() return, which lets the join end. The join can't be left
    // out: destroying a std::thread that is still joinable terminates the program.
    server.stop();
    thread.join();
  }
  // The address ends at "AssetBundles"; the client adds the rest of the path itself, and the
  // handler sees "AssetBundles/..." as its key.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/files/AssetBundles"; }

  std::string folder;
  std::string spoilOnce;  // the first answer for a path ending so is spoiled (set before the request)
  // Atomic because a server thread counts it up while the test thread reads it.
  std::atomic<int> spoiled{0};
  std::string failing;  // paths containing this answer 500 (set before the request)
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

// The build's own output. Tests work on a copy of it and must not publish into it, or later tests
// would start from a changed release.
std::string PublishedFolder() { return std::string(POMZEE_BINARY_DIR) + "/data/content_server"; }

// Gives the set name without trailing white space, so "set_next\n" becomes "set_next"; a missing
// or blank file gives "". The cast to unsigned char is needed because std::isspace is undefined
// for negative char values.
std::string CurrentSet(const std::string& aContent) {
  auto text = engine::Files::ReadText(aContent + "/" + kParent + "/Terminator.txt");
  std::string name = text ? *text : "";
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name;
}

// Publishes a new release in aContent: a copy of the current set in which aBundle's version mark
// changed (and, when aReplaceWith is given, its bytes are those of another bundle), named by the
// folder, the title data and "Terminator.txt".
void PublishChanged(const std::string& aContent, const std::string& aNewSet, const std::string& aBundle) {
  std::string parent = aContent + "/" + kParent;
  std::string current = CurrentSet(aContent);
  // The new folder is filled and its hash file rewritten before "Terminator.txt" names it, so the
  // name never points at a half-made set.
  fs::copy(parent + "/" + current, parent + "/" + aNewSet, fs::copy_options::recursive);
  auto data = AssetBundleHashData::FromJson(*engine::Files::ReadText(parent + "/" + aNewSet + "/hashes.json"));
  ASSERT_TRUE(data);
  // Only the version mark changes: for props_space in set_changed1 it becomes
  // "changed_set_changed1". The bundle's bytes and the other values listed for it stay as they
  // were, so the listing still fits the file that will be downloaded.
  for (size_t i = 0; i < data->names.size(); ++i)
    if (data->names[i] == aBundle) data->hashes[i] = "changed_" + aNewSet;
  ASSERT_TRUE(engine::Files::WriteAtomic(parent + "/" + aNewSet + "/hashes.json", data->ToJson()));
  ASSERT_TRUE(engine::Files::WriteAtomic(parent + "/Terminator.txt", aNewSet + "\n"));
  // Both keys get the same set, so the answer doesn't depend on whether the release or the debug
  // key is asked for.
  nlohmann::json titleData = {{"release_android_pomzee_currentDirectory", aNewSet},
                              {"debug_android_pomzee_currentDirectory", aNewSet}};
  ASSERT_TRUE(engine::Files::WriteAtomic(aContent + "/title_data.json", titleData.dump()));
}

// Each test gets its own temporary root with a private copy of the content and an empty data
// folder. It can publish, delete and damage files without touching the build's output or another
// test.
class ContentUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from this function before root is set, which is why TearDown looks at root
    // first. A derived SetUp goes on running after this one returns and has to ask IsSkipped()
    // itself.
    if (!engine::Files::Exists(PublishedFolder() + "/" + kParent + "/Terminator.txt")) GTEST_SKIP() << "no published content";
    root = engine::MakeTempDirectory("content_update");
    content = root + "/content";
    dataPath = root + "/data";
    fs::create_directories(dataPath);
    fs::copy(PublishedFolder(), content, fs::copy_options::recursive);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }
  std::unique_ptr<BackendProcess> StartBackend() {
    // The database lies in root, beside the content folder and not in it, and a second back end in
    // the same test is given the same file.
    auto process = std::make_unique<BackendProcess>(root + "/backend.sqlite", std::vector<std::string>{"--content-dir", content});
    // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
    // that returns one. The test has to check the address itself before relying on it.
    EXPECT_FALSE(process->url.empty()) << "pomzee-backend did not start";
    return process;
  }
  // One start of the app with this data folder against aUrl: from the splash to the hub, tapping
  // what a parent would tap (aTaps, in order, each when it shows).
  void Start(AppWorld& aWorld, const std::string& aUrl, const std::vector<std::string>& aTaps) {
    PlayFabManager::Settings settings;
    settings.serverUrl = aUrl;
    settings.timeoutSeconds = 5;
    // The address is set before the splash scene is loaded, so that the login made during start-up
    // goes to aUrl.
    PlayFabManager::Configure(settings);
    aWorld.LoadScene(SceneNames::kSplash);
    UiDriver ui(aWorld);
    // With an empty list nothing is tapped, so a start that stops at any panel runs into the frame
    // limit below. That is how the tests prove that a start went straight to the hub.
    for (auto& name : aTaps) ASSERT_TRUE(ui.Tap(name, 1200)) << name;
    ASSERT_TRUE(aWorld.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 1200))
        << "stuck on " << engine::SceneManager::ActiveSceneName();
  }
  // The saved file carries ".bundle", while the server's file has the bare name: characters_space
  // is kept as AssetBundles/characters_space.bundle.
  std::string SavedPath(const std::string& aBundle) const { return dataPath + "/AssetBundles/" + aBundle + ".bundle"; }
  // The time of last writing shows whether a bundle was fetched again, even when the new bytes
  // equal the old ones. The file must exist, or last_write_time throws.
  fs::file_time_type Stamp(const std::string& aBundle) const { return fs::last_write_time(SavedPath(aBundle)); }

  std::string root, content, dataPath;
};

// Consent is asked for only on the first start with a data folder; kUpdate is the same walk for a
// folder where it has already been given.
const std::vector<std::string> kFirstRun{"ConsentAgree", "UpdateButton", "StartDownloadButton", "ContinueButton"};
const std::vector<std::string> kUpdate{"UpdateButton", "StartDownloadButton", "ContinueButton"};

TEST_F(ContentUpdate, AgainstARealBackendTheSeriesArriveStayAndAreRefreshedOnlyWhenChanged) {
  auto backend = StartBackend();
  ASSERT_FALSE(backend->url.empty());
  {
    // The same folder as a plain static server: "Terminator.txt" names the set; nothing outside it.
    engine::TestWorld plainWorld;
    auto terminator = engine::WebRequest::Get(backend->url + "/files/" + kParent + "/Terminator.txt", 5);
    // "%2e%2e" is ".." in escaped form, so the path leads out of the content folder to the back
    // end's own database in root. The server has to refuse it after decoding.
    auto outside = engine::WebRequest::Get(backend->url + "/files/%2e%2e/backend.sqlite", 5);
    terminator->Send();
    outside->Send();
    ASSERT_TRUE(plainWorld.FramesUntil([&] { return terminator->isDone() && outside->isDone(); }, 600));
    // CurrentSet strips the line end and the test puts it back, so this compares the served text
    // exactly.
    EXPECT_EQ(terminator->text(), CurrentSet(content) + "\n");
    EXPECT_EQ(outside->ResponseCode(), 404);
  }
  {
    // The world lives only in this block. Its end stands for closing the app, and the next block's
    // world starts from what was left in dataPath.
    AppWorld world(engine::TestWorld::Options{.dataPath = dataPath});
    // A failed ASSERT inside Start leaves only Start; the wrapper is what ends the test as well.
    ASSERT_NO_FATAL_FAILURE(Start(world, backend->url, kFirstRun));
    for (const char* bundle : {"characters_ocean", "characters_space", "backgrounds_ocean", "master_inventory", "Android"})
      EXPECT_TRUE(fs::exists(SavedPath(bundle))) << bundle;
    // The dolls of a downloaded series open with the safety check, as the recording stage asks.
    auto* bundles = AssetBundleManager::Instance();
    ASSERT_NE(bundles, nullptr);
    bool loaded = false, answered = false;
    // Two flags, so that a refused load ends the wait at once and fails on "loaded" instead of
    // running into the frame limit.
    bundles->LoadAssetBundle("characters_ocean", AssetBundleManager::LoadResponse([&](bool aLoaded) {
                               loaded = aLoaded;
                               answered = true;
                             }),
                             true);
    ASSERT_TRUE(world.FramesUntil([&] { return answered; }, 300));
    ASSERT_TRUE(loaded);
    auto names = bundles->GetAssetNames("characters_ocean");
    ASSERT_TRUE(names && !names->empty());
    int dolls = 0;
    // Names that don't load as an ObjectTemplate are simply not counted; the test asks only that
    // the bundle yields some dolls.
    for (auto& name : *names)
      if (bundles->LoadAsset<engine::ObjectTemplate>("characters_ocean", name)) ++dolls;
    EXPECT_GT(dolls, 0) << "the ocean dolls load from the downloaded file";
  }
  auto before = Stamp("characters_ocean");
  auto platformBefore = Stamp("Android");
  {
    // A second start: up to date, straight to the hub, nothing fetched.
    AppWorld world(engine::TestWorld::Options{.dataPath = dataPath});
    ASSERT_NO_FATAL_FAILURE(Start(world, backend->url, {}));
    EXPECT_EQ(Stamp("characters_ocean"), before);
    EXPECT_EQ(Stamp("Android"), platformBefore);
  }
  // A changed bundle on the server: only it is fetched again.
  ASSERT_NO_FATAL_FAILURE(PublishChanged(content, "set_changed1", "props_space"));
  // The new process is started before the assignment destroys the old object. Its address may
  // differ, so backend->url has to be read again after this line.
  backend = StartBackend();
  auto propsBefore = Stamp("props_space");
  {
    AppWorld world(engine::TestWorld::Options{.dataPath = dataPath});
    ASSERT_NO_FATAL_FAILURE(Start(world, backend->url, kUpdate));
    EXPECT_NE(Stamp("props_space"), propsBefore) << "the changed bundle was fetched again";
    EXPECT_EQ(Stamp("characters_ocean"), before) << "an unchanged bundle was left alone";
    EXPECT_EQ(engine::PlayerPrefs::GetString("saved_directory_terminator_Android"), "set_changed1");
  }
  // Offline with the saved set: the login fails and the app goes on with what it has.
  {
    AppWorld world(engine::TestWorld::Options{.dataPath = dataPath});
    // Nothing is expected to listen on port 1 of the local machine, so the connection fails. The
    // empty tap list also proves that no panel holds up an offline start once a set is saved.
    ASSERT_NO_FATAL_FAILURE(Start(world, "http://127.0.0.1:1", {}));
    EXPECT_TRUE(AssetBundleManager::Instance()->trackingData.count("characters_space"));
  }
}

TEST_F(ContentUpdate, ABundleSpoiledInTransitIsRefusedAndFetchedAgainFromAPlainServer) {
  // Declared before the world and so destroyed after it: the app never outlives the server it
  // talks to.
  PlainServer plain(content);
  // The leading slash makes this match the whole file name, not just the end of a longer one.
  plain.spoilOnce = "/characters_space";
  AppWorld world(engine::TestWorld::Options{.dataPath = dataPath});
  engine::ScopedLogCapture capture;
  world.LoadScene(SceneNames::kAssetBundleDownloader);
  auto* bundles = AssetBundleManager::Instance();
  ASSERT_NE(bundles, nullptr);
  // The scene is waiting for consent at this point, so the address and the login can still be
  // changed before the first tap sets the download going.
  bundles->miscServerDownloadDirectoryBase = plain.base();
  auto* screen = engine::FindObjectOfType<AssetBundleDownloadController>();
  ASSERT_NE(screen, nullptr);
  screen->playfabLogin = nullptr;  // no back-end: the plain server names its folder in Terminator.txt
  UiDriver ui(world);
  for (auto& name : kFirstRun) ASSERT_TRUE(ui.Tap(name, 1200)) << name;
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 1200));
  // One answer was spoiled and the hub was still reached, so the bundle must have been asked for a
  // second time.
  EXPECT_EQ(plain.spoiled.load(), 1);
  EXPECT_TRUE(capture.Contains("characters_space arrived damaged"));
  // What was kept is the server's file, byte for byte.
  std::string served = content + "/" + kParent + "/" + CurrentSet(content) + "/characters_space";
  EXPECT_EQ(engine::Files::ReadBytes(SavedPath("characters_space")), engine::Files::ReadBytes(served));
  EXPECT_FALSE(fs::exists(SavedPath("characters_space") + ".part"));
}

TEST_F(ContentUpdate, AnOfflineFirstStartShowsTheNoConnectionPanelAndReachesTheHubWithTheShippedSeries) {
  AppWorld world(engine::TestWorld::Options{.dataPath = dataPath});
  engine::ScopedLogCapture capture;
  PlayFabManager::Settings settings;
  settings.serverUrl = "http://127.0.0.1:1";
  settings.timeoutSeconds = 2;
  PlayFabManager::Configure(settings);
  world.LoadScene(SceneNames::kSplash);
  UiDriver ui(world);
  ASSERT_TRUE(ui.Tap("ConsentAgree", 400));
  ASSERT_TRUE(ui.WaitFor("NetworkErrorPanel", 600));
  ASSERT_TRUE(ui.Tap("NetworkErrorPanel Continue"));
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 600));
  auto* bundles = AssetBundleManager::Instance();
  EXPECT_TRUE(bundles->trackingData.count("characters_meadow")) << "the shipped series";
  EXPECT_FALSE(bundles->trackingData.count("characters_ocean"));
  EXPECT_FALSE(SceneContentReady(SceneNames::kOpenBlindBox)) << "the capsules need the downloaded catalogue";
  EXPECT_TRUE(SceneContentReady(SceneNames::kRecording));
}

// Every file below aFolder with its size, leaving out the bundle folder (and the preference store,
// which the update writes).
std::map<std::string, std::uintmax_t> FilesOutsideBundles(const std::string& aFolder) {
  std::map<std::string, std::uintmax_t> files;
  for (auto& entry : fs::recursive_directory_iterator(aFolder)) {
    std::string path = entry.path().string();
    // Any path with "prefs" in it is left out, and so is the fixture's copy of the published
    // content. The slashes on both sides make "/AssetBundles/" match only files inside such a
    // folder.
    if (!entry.is_regular_file() || path.find("/AssetBundles/") != std::string::npos ||
        path.find("prefs") != std::string::npos || path.find("/content/") != std::string::npos)
      continue;
    // Comparing two of these maps shows files added, removed or changed in size. Overwriting with
    // the same number of bytes goes unnoticed, which is why the test also reads the text of the
    // victim files.
    files[path] = entry.file_size();
  }
  return files;
}

// Servers that name paths: a folder or bundle name with "../", a separator or other characters is
// refused, and nothing outside the bundle folder is written or deleted.
TEST_F(ContentUpdate, UnsafeNamesFromTheServerAreRefusedAndNothingOutsideTheBundleFolderChanges) {
  struct Case {
    const char* what;
    std::string terminator;
    std::string hashes;  // empty: the published one
  };
  const std::vector<Case> cases{
      {"folder with ../", "../../victim", ""},
      {"folder with a separator", "set/../../x", ""},
      {"folder with a space", "set x", ""},
      {"bundle with ../", "evil", R"({"names":["../victim"],"hashes":["1"],"fileSizes":[3],"fileHashes":[""]})"},
      {"bundle with a separator", "evil", R"({"names":["a/b"],"hashes":["1"],"fileSizes":[3]})"},
      {"bundle absolute", "evil", R"({"names":["/etc/passwd"],"hashes":["1"],"fileSizes":[3]})"},
      {"bundle with a backslash", "evil", R"({"names":["..\\victim"],"hashes":["1"],"fileSizes":[3]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop binds by reference, so the address difference is the index of the case: the first
    // uses plain_0 and data_0. Separate folders keep one case's leftovers out of the next.
    std::string serverRoot = root + "/plain_" + std::to_string(&c - cases.data());
    std::string parent = serverRoot + "/" + kParent;
    fs::create_directories(parent + "/evil");
    engine::Files::WriteAtomic(parent + "/Terminator.txt", c.terminator + "\n");
    // In the first three cases this is an empty file, in a folder their "Terminator.txt" doesn't
    // name; those cases turn on the folder name alone.
    engine::Files::WriteAtomic(parent + "/evil/hashes.json", c.hashes);
    std::string caseData = root + "/data_" + std::to_string(&c - cases.data());
    fs::create_directories(caseData);
    // This is where "../victim" would land: AssetBundles/../victim.bundle is victim.bundle in the
    // data folder. The second file stands for the same name without the ending.
    engine::Files::WriteAtomic(caseData + "/victim.bundle", std::string("keep"));
    engine::Files::WriteAtomic(caseData + "/victim", std::string("keep"));
    PlainServer plain(serverRoot);
    AppWorld world(engine::TestWorld::Options{.dataPath = caseData});
    engine::ScopedLogCapture quiet;
    world.LoadScene(SceneNames::kAssetBundleDownloader);  // waits at the consent panel
    world.Frames(2);
    auto* bundles = AssetBundleManager::Instance();
    ASSERT_NE(bundles, nullptr);
    bundles->miscServerDownloadDirectoryBase = plain.base();
    // Taken after the scene has loaded and run two frames, so files the start itself writes belong
    // to the baseline.
    auto before = FilesOutsideBundles(caseData);
    auto rootBefore = FilesOutsideBundles(root);
    AssetBundleManager::InitializeResults init = AssetBundleManager::InitializeResults::None;
    bool initDone = false;
    bundles->Initialize(
        [&](AssetBundleManager::InitializeResults r) {
          // Finishing is only a step on the way; the first other result is the answer the test
          // waits for.
          if (r == AssetBundleManager::InitializeResults::Finishing) return;
          init = r;
          initDone = true;
        },
        AssetBundleManager::ConnectionType::MiscServer);
    ASSERT_TRUE(world.FramesUntil([&] { return initDone; }, 600));
    // A bad folder name can be refused in Initialize, but bundle names are known only once the
    // hash file has been read. If Initialize asks for an update, the refusal has to come from that
    // update.
    if (init == AssetBundleManager::InitializeResults::FailedUpdateRequired) {
      bool updateDone = false;
      AssetBundleManager::UpdateResults last = AssetBundleManager::UpdateResults::InProgress;
      bundles->UpdateAssetBundles([&](AssetBundleManager::UpdateResults r, const std::string&, const std::string&, float) {
        // Any result but InProgress ends the wait. That includes the early Success for
        // "Hashes.json" which PlainUpdate::Update skips, so a list with a bad name must be refused
        // before it is reported as read.
        if (r != AssetBundleManager::UpdateResults::InProgress) {
          last = r;
          updateDone = true;
        }
      });
      ASSERT_TRUE(world.FramesUntil([&] { return updateDone; }, 600));
      EXPECT_NE(last, AssetBundleManager::UpdateResults::Success);
    } else {
      EXPECT_NE(init, AssetBundleManager::InitializeResults::Success);
    }
    // A deleted file fails here too, because an optional without a value is not equal to one
    // holding "keep".
    EXPECT_EQ(engine::Files::ReadText(caseData + "/victim.bundle"), std::optional<std::string>("keep"));
    EXPECT_EQ(engine::Files::ReadText(caseData + "/victim"), std::optional<std::string>("keep"));
    EXPECT_EQ(FilesOutsideBundles(caseData), before) << "written or deleted outside the bundle folder";
    EXPECT_EQ(FilesOutsideBundles(root), rootBefore) << "written or deleted above the data folder";
  }
}


// The update against a plain server, step by step through the bundle store itself.
class PlainUpdate : public ContentUpdate {
 protected:
  void SetUp() override {
    ContentUpdate::SetUp();
    // The skip in the base class ends only its own SetUp; without this return the world would be
    // built on empty paths.
    if (IsSkipped()) return;
    plain = std::make_unique<PlainServer>(content);
    world = std::make_unique<AppWorld>(engine::TestWorld::Options{.dataPath = dataPath});
    world->LoadScene(SceneNames::kAssetBundleDownloader);  // waits at the consent panel
    world->Frames(2);
    bundles = AssetBundleManager::Instance();
    ASSERT_NE(bundles, nullptr);
    bundles->miscServerDownloadDirectoryBase = plain->base();
  }
  // Runs frames until a final answer comes. If none comes in 600 frames, the EXPECT fails and None
  // is returned. It can be called again in the same world, as a later start would do.
  AssetBundleManager::InitializeResults Initialize() {
    AssetBundleManager::InitializeResults result = AssetBundleManager::InitializeResults::None;
    bool done = false;
    bundles->Initialize(
        [&](AssetBundleManager::InitializeResults r) {
          if (r == AssetBundleManager::InitializeResults::Finishing) return;
          result = r;
          done = true;
        },
        AssetBundleManager::ConnectionType::MiscServer);
    EXPECT_TRUE(world->FramesUntil([&] { return done; }, 600));
    return result;
  }
  // Starts an update and runs frames until its final result. When aRemoved is given, it collects
  // the names reported with a "Tidying" message, which are the bundles being removed.
  AssetBundleManager::UpdateResults Update(std::vector<std::string>* aRemoved = nullptr) {
    AssetBundleManager::UpdateResults result = AssetBundleManager::UpdateResults::InProgress;
    bool done = false;
    bundles->UpdateAssetBundles([&](AssetBundleManager::UpdateResults r, const std::string& f, const std::string& m, float) {
      if (r == AssetBundleManager::UpdateResults::InProgress && aRemoved && m.find("Tidying") != std::string::npos)
        aRemoved->push_back(f);
      if (r == AssetBundleManager::UpdateResults::InProgress || r == AssetBundleManager::UpdateResults::Finishing) return;
      // Success is reported more than once in an update. The one for "Hashes.json" comes before
      // any bundle is fetched, so taking it as the end would stop the wait too early.
      if (r == AssetBundleManager::UpdateResults::Success && f == "Hashes.json") return;  // the hash file read
      result = r;
      done = true;
    });
    EXPECT_TRUE(world->FramesUntil([&] { return done; }, 1200)) << "the update never ended";
    return result;
  }
  // Members are destroyed in reverse order, so the world goes before the server it uses. bundles
  // is a borrowed pointer and must not be used once the world is gone.
  std::unique_ptr<PlainServer> plain;
  std::unique_ptr<AppWorld> world;
  engine::ScopedLogCapture quiet;
  AssetBundleManager* bundles = nullptr;
};

TEST_F(PlainUpdate, ANewReleaseRemovesWhatItNoLongerListsAndNeverFetchesShippedBundles) {
  // The data folder is still empty, so the first start has to ask for an update.
  ASSERT_EQ(Initialize(), AssetBundleManager::InitializeResults::FailedUpdateRequired);
  ASSERT_EQ(Update(), AssetBundleManager::UpdateResults::Success);
  ASSERT_TRUE(fs::exists(SavedPath("props_space")));
  // Leftovers an interrupted update could leave: a bundle no list names and a half download.
  engine::Files::WriteAtomic(SavedPath("old_thing"), std::string("old"));
  engine::Files::WriteAtomic(SavedPath("characters_ocean") + ".part", std::string("half"));

  // The next release drops props_space and lists a shipped bundle.
  std::string parent = content + "/" + kParent;
  std::string current = CurrentSet(content);
  fs::copy(parent + "/" + current, parent + "/set_next", fs::copy_options::recursive);
  auto data = AssetBundleHashData::FromJson(*engine::Files::ReadText(parent + "/set_next/hashes.json"));
  ASSERT_TRUE(data);
  // One rename serves both halves of the test: props_space leaves the list and characters_meadow
  // takes its place. The props_space file is still in the copied folder on the server, so its
  // removal must follow from the list.
  for (size_t i = 0; i < data->names.size(); ++i)
    if (data->names[i] == "props_space") data->names[i] = "characters_meadow";
  ASSERT_TRUE(engine::Files::WriteAtomic(parent + "/set_next/hashes.json", data->ToJson()));
  ASSERT_TRUE(engine::Files::WriteAtomic(parent + "/Terminator.txt", std::string("set_next\n")));

  ASSERT_EQ(Initialize(), AssetBundleManager::InitializeResults::FailedUpdateRequired) << "a new folder";
  std::vector<std::string> removed;
  ASSERT_EQ(Update(&removed), AssetBundleManager::UpdateResults::Success);
  EXPECT_FALSE(fs::exists(SavedPath("props_space")));
  // The two saved marks have to go with the file, or the preferences would still describe a bundle
  // that is no longer there.
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("props_space_actual"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("props_space_server"));
  EXPECT_FALSE(fs::exists(SavedPath("old_thing")));
  // The half download goes although characters_ocean itself is still listed; being listed protects
  // the finished file, not its ".part".
  EXPECT_FALSE(fs::exists(SavedPath("characters_ocean") + ".part"));
  EXPECT_FALSE(fs::exists(SavedPath("characters_meadow"))) << "a shipped bundle is never downloaded";
  EXPECT_EQ(std::count(bundles->assetBundleNames.begin(), bundles->assetBundleNames.end(), "characters_meadow"), 0);
  // The shipped bundle must not turn up among the removed ones either: it is left out of the
  // download, not downloaded and then tidied away.
  EXPECT_EQ(std::count(removed.begin(), removed.end(), "characters_meadow"), 0);
  EXPECT_TRUE(bundles->IsInitialized());
}

TEST_F(PlainUpdate, AServerErrorOnTheFolderNameStillLetsAnIntactSavedSetServe) {
  ASSERT_EQ(Initialize(), AssetBundleManager::InitializeResults::FailedUpdateRequired);
  ASSERT_EQ(Update(), AssetBundleManager::UpdateResults::Success);
  // The world and its saved files stay as they are; from here on only the request for the folder
  // name gets a 500.
  plain->failing = "Terminator.txt";
  EXPECT_EQ(Initialize(), AssetBundleManager::InitializeResults::Success);
  // Without a usable saved set the same answer is the HTTP error.
  std::filesystem::remove(SavedPath("characters_ocean"));
  EXPECT_EQ(Initialize(), AssetBundleManager::InitializeResults::FailedHttpError);
}

TEST_F(PlainUpdate, AHashFileThatCannotBeUsedEndsTheUpdateInsteadOfWaitingForEver) {
  ASSERT_EQ(Initialize(), AssetBundleManager::InitializeResults::FailedUpdateRequired);
  std::string hashes = content + "/" + kParent + "/" + CurrentSet(content) + "/hashes.json";
  // The three texts are valid JSON without the lists, text that isn't JSON, and a list naming "a"
  // twice. Initialize is not repeated between them, so a failed update must leave the store ready
  // for another try.
  for (const char* text : {"{}", "not json", R"({"names":["a","a"],"hashes":["1","2"],"fileSizes":[1,2]})"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(engine::Files::WriteAtomic(hashes, std::string(text)));
    EXPECT_EQ(Update(), AssetBundleManager::UpdateResults::IncorrectDownload);
  }
  // The file on disk is still the last bad text, but the 500 is sent in its place, so the result
  // changes from IncorrectDownload to FailedHttpError.
  plain->failing = "hashes.json";
  EXPECT_EQ(Update(), AssetBundleManager::UpdateResults::FailedHttpError);
  // An update without a successful start is refused at once.
  plain->failing = "Terminator.txt";
  ASSERT_EQ(Initialize(), AssetBundleManager::InitializeResults::FailedHttpError);
  // Update() begins with InProgress as its result, so None here is an answer the store really
  // gave, not a value left over from a wait that ran out.
  EXPECT_EQ(Update(), AssetBundleManager::UpdateResults::None);
}

}  // namespace
