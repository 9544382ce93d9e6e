// The bundle store: the table, dependencies and reference counts, callbacks, integrity checks and the
// redownload hand-over, over small bundles made for each test.
#include <gtest/gtest.h>

#include <fstream>

#include "support/app_world.h"
#include "content/asset_bundle_manager.h"
#include "engine/application.h"
#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/test_world.h"

using engine::BundleWriter;

namespace {

// Makes a valid 4 by 4 image. The buffer holds four RGBA bytes per pixel, 4 * 4 * 4 = 64 bytes,
// each set to 200.
std::vector<uint8_t> TinyPng() {
  std::vector<uint8_t> rgba(4 * 4 * 4, 200);
  std::vector<uint8_t> png;
  engine::EncodePng(rgba.data(), 4, 4, png);
  return png;
}

// A downloaded set on disk as the update side leaves it: files, "_actual" hashes, the saved names and
// version, and the platform bundle with its manifest; plus default bundles in a folder of their own.
class BundleStoreTest : public ::testing::Test {
 protected:
  // Leaves a complete set on disk and a manager that knows its folders, but does not build the
  // table. Tests call BuildTable for that, or run an initialisation of their own when that is what
  // they check. The downloader scene is registered because a failed integrity check switches to
  // it.
  void SetUp() override {
    engine::SceneManager::RegisterScene("Stage", [] {});
    engine::SceneManager::RegisterScene("AssetBundleDownloader", [] {});
    world.LoadScene("Stage");
    auto* object = engine::GameObject::Create("AssetBundleManager");
    manager = object->AddComponent<AssetBundleManager>();
    shipped = engine::Files::Join(world.dataPath(), "shipped");
    engine::Files::CreateDirectories(shipped);
    // These fields replace whatever the component was given on creation, and must be set before an
    // initialisation reads them.
    manager->defaultAssetBundleFolder = shipped;
    manager->defaultAssetBundles = std::vector<std::string>{"starter"};
    engine::Files::CreateDirectories(engine::Files::Join(world.dataPath(), manager->assetBundleLocalStorage));

    // a -> b -> c, d -> c, e alone; "scenes" holds two scenes.
    BundleWriter c("c");
    c.AddAsset("assets/art/dot.png", engine::AssetTypes::kSprite, TinyPng(), R"({"pivot": [0.5, 0], "pixelsPerUnit": 4})");
    c.AddText("assets/notes/hello.txt", "hello from c");
    BundleWriter b("b");
    b.AddText("assets/b_text.txt", "b");
    BundleWriter a("a");
    // The template in a names a sprite that lives in c, so it can only be resolved by following a
    // to b to c.
    a.AddText("assets/dot_holder.json", R"({"name": "DotHolder", "components": [{"type": "SpriteRenderer", "sprite": "dot"}]})",
              engine::AssetTypes::kObjectTemplate);
    a.AddText("assets/Inventory.json", R"({"content": []})");
    BundleWriter d("d");
    d.AddText("assets/d_text.txt", "d");
    BundleWriter e("e");
    e.AddText("assets/e_text.txt", "e");
    BundleWriter scenes("scenes", true);
    scenes.AddText("scenes/SceneOne.scene", "{}", engine::AssetTypes::kScene);
    scenes.AddText("scenes/SceneTwo.scene", "{}", engine::AssetTypes::kScene);
    engine::AssetBundleManifest manifest;
    // Each bundle first gets an entry with its hash and no dependencies; the three calls below set
    // the entries of a, b and d again, this time with theirs.
    for (auto* w : {&a, &b, &c, &d, &e, &scenes}) manifest.Set(w->name(), {w->ContentHash(), {}});
    manifest.Set("a", {a.ContentHash(), {"b"}});
    manifest.Set("b", {b.ContentHash(), {"c"}});
    manifest.Set("d", {d.ContentHash(), {"c"}});
    // The manifest travels as an asset inside the platform bundle, so this bundle can only be made
    // once every other entry is in the manifest.
    BundleWriter platform("Android");
    platform.AddText("assets/AssetBundleManifest.json", manifest.ToJson(), engine::AssetTypes::kManifest);
    std::vector<std::string> names;
    for (auto* w : {&platform, &a, &b, &c, &d, &e, &scenes}) {
      Save(*w);
      names.push_back(w->name());
    }
    // The saved set is recorded as a count plus one key per index, here 0 to 6 for the platform
    // bundle and the six others. Count and keys must agree, or the manager would look for the
    // wrong set.
    engine::PlayerPrefs::SetInt("saved_assetbundle_count_Android", static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) engine::PlayerPrefs::SetString("saved_assetbundle_name_Android_" + std::to_string(i), names[i]);

    // The local check only passes when this equals the running version, so the set counts as up to
    // date. Tests that need a first update or a new app version change it.
    engine::PlayerPrefs::SetString("saved_version_number", engine::Application::Version());
    BundleWriter starter("starter");
    starter.AddText("assets/Inventory.json", R"({"content": []})");
    // Written straight to the shipped folder and not through Save, so starter has no saved hash
    // and is not in the list of saved names.
    starter.Write(engine::Files::Join(shipped, "starter"));
  }

  // Writes the bundle to its place in local storage and records the hash of the file as it lies on
  // disk. This is the value that integrity checks compare against, so a later change to the file
  // shows up as a mismatch.
  void Save(const BundleWriter& aWriter) {
    std::string path = manager->GetSavedAssetBundlePath(aWriter.name());
    ASSERT_TRUE(aWriter.Write(path));
    engine::PlayerPrefs::SetString(aWriter.name() + "_actual", manager->ComputeFileHashString(path));
  }

  // The check comes first because it also reads the saved names into assetBundleNames, which the
  // table is built from. Building takes several frames, so the function runs the world until the
  // callback comes.
  void BuildTable() {
    ASSERT_TRUE(manager->LocalAssetsCheck());
    bool done = false;
    manager->FinishInitialization([&] { done = true; });
    ASSERT_TRUE(world.FramesUntil([&] { return done; }));
    ASSERT_TRUE(manager->IsInitialized());
  }

  // Starts a load and runs frames until its callback; the callback's answer.
  std::optional<bool> Load(const std::string& aName, bool aSafety = true) {
    // Stays empty if no callback comes within 60 frames. Comparing the result with true or false
    // therefore also proves that an answer arrived.
    std::optional<bool> answer;
    manager->LoadAssetBundle(aName, [&answer](bool aLoaded) { answer = aLoaded; }, aSafety);
    world.FramesUntil([&] { return answer.has_value(); }, 60);
    return answer;
  }

  // Counts holders of both kinds, explicit loads and bundles that depend on this one. The name
  // must be in the table, since at throws otherwise.
  int Count(const std::string& aName) { return manager->trackingData.at(aName)->referenceCount; }

  // Flips the lowest bit of the middle byte and leaves the saved hash alone. The file keeps its
  // length, so only the hash can reveal the change.
  void DamageByOneByte(const std::string& aName) {
    std::string path = manager->GetSavedAssetBundlePath(aName);
    auto bytes = *engine::Files::ReadBytes(path);
    bytes[bytes.size() / 2] ^= 0x01;
    ASSERT_TRUE(engine::Files::WriteBytes(path, bytes.data(), bytes.size()));
  }

  AppWorld world;
  AssetBundleManager* manager = nullptr;
  std::string shipped;
};

TEST(DecimalHashString, WritesEachDigestByteInDecimalWithoutSeparators) {
  Sha256Hasher::Digest digest{};
  digest[0] = 0, digest[1] = 10, digest[2] = 255;
  std::string text = Sha256Hasher::ToDecimalString(digest);
  // The bytes are not padded to a fixed width: 0, 10 and 255 become "0", "10" and "255", joined to
  // "010255".
  EXPECT_EQ(text.substr(0, 6), "010255");
  EXPECT_EQ(text.size(), 6u + 29u);  // the 29 zero bytes left give one digit each

  // SHA-256("abc") = ba7816bf 8f01cfea ...: 186, 120, 22, 191, 143, 1, 207, 234, ...
  Sha256Hasher hasher;
  std::string abc = Sha256Hasher::ToDecimalString(hasher.Hash("abc", 3));
  EXPECT_EQ(abc.substr(0, 21), "186120221911431207234");
  // Each of the 32 bytes takes one to three digits, so the length varies between 32 and 96. Code
  // that stores or compares these strings must not expect a fixed length.
  EXPECT_GE(abc.size(), 32u);
  EXPECT_LE(abc.size(), 96u);
}

TEST_F(BundleStoreTest, BuildsTheTableFromTheSavedSetAndTheDefaults) {
  // A first completed update: every file intact, no version written yet.
  engine::PlayerPrefs::DeleteKey("saved_version_number");
  // The answer is false because no version is saved, yet the names are still read: the platform
  // bundle and the six others make seven.
  EXPECT_FALSE(manager->LocalAssetsCheck());
  EXPECT_EQ(manager->assetBundleNames.size(), 7u);
  bool done = false;
  manager->FinishInitialization([&] { done = true; });
  EXPECT_FALSE(manager->IsInitialized()) << "not initialised while the table is being built";
  ASSERT_TRUE(world.FramesUntil([&] { return done; }));
  EXPECT_TRUE(manager->IsInitialized());
  // Finishing the table writes the version, so the next local check can pass without the server.
  EXPECT_EQ(engine::PlayerPrefs::GetString("saved_version_number"), engine::Application::Version());
  for (const char* name : {"Android", "a", "b", "c", "d", "e", "scenes", "starter"}) EXPECT_TRUE(manager->trackingData.count(name)) << name;
  EXPECT_EQ(manager->trackingData.at("a")->dependencies, std::vector<std::string>{"b"});
  // Asset names are the file names without folder and extension: "assets/art/dot.png" is asked for
  // as "dot".
  EXPECT_EQ(*manager->GetAssetNames("c"), (std::vector<std::string>{"dot", "hello"}));
  EXPECT_TRUE(manager->IsSceneBundle("scenes"));
  // The order matters here, because LoadScene takes an index into this list: 0 is SceneOne and 1
  // is SceneTwo.
  EXPECT_EQ(*manager->GetAssetNames("scenes"), (std::vector<std::string>{"SceneOne", "SceneTwo"}));
  EXPECT_TRUE(manager->trackingData.at("starter")->isDefault);
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0) << "building the table leaves nothing open";
}

TEST_F(BundleStoreTest, LocalSetCheckFailsOnANewAppVersionAndOnADamagedFile) {
  BuildTable();
  EXPECT_TRUE(manager->LocalAssetsCheck());
  engine::PlayerPrefs::SetString("saved_version_number", "0.0.1");
  EXPECT_FALSE(manager->LocalAssetsCheck()) << "a new app version always needs the server once";
  // The version is put back first, so the failure below can only come from the damaged file.
  engine::PlayerPrefs::SetString("saved_version_number", engine::Application::Version());
  DamageByOneByte("d");
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(manager->LocalAssetsCheck());
  EXPECT_TRUE(capture.Contains("d is out of date.\nPlayerPref hash: "));
}

TEST_F(BundleStoreTest, DependenciesAreCountedOncePerHolderThroughLoadAndUnloadCycles) {
  BuildTable();
  // Both cycles are measured against this value, and the second one would show a reference that
  // the first did not give back.
  int baseline = engine::AssetBundle::OpenCount();
  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_EQ(Load("a"), true);
    EXPECT_EQ(Count("a"), 1);
    EXPECT_EQ(Count("b"), 1);
    EXPECT_EQ(Count("c"), 1);
    EXPECT_TRUE(manager->IsBundleLoaded("c")) << "held as a dependency";
    {
      engine::ScopedLogCapture capture;
      // c is open but was not loaded explicitly, and UnloadBundle only releases explicit loads.
      // Closing it here would take it away from b. The warning says "has not been loaded" in that
      // sense, although IsBundleLoaded answers true.
      EXPECT_FALSE(manager->UnloadBundle("c"));
      EXPECT_TRUE(capture.Contains("AssetBundleManager.UnloadSceneBundle: c has not been loaded."));
    }
    ASSERT_EQ(Load("d"), true);
    // One reference comes through b and one through d.
    EXPECT_EQ(Count("c"), 2);
    // The release runs down the chain: a drops to 0, which releases b, which gives back one of the
    // two references on c and leaves 1.
    EXPECT_TRUE(manager->UnloadBundle("a"));
    EXPECT_EQ(Count("a"), 0);
    EXPECT_EQ(Count("b"), 0);
    EXPECT_EQ(Count("c"), 1);
    EXPECT_TRUE(manager->IsBundleLoaded("c")) << "still held by d";
    EXPECT_TRUE(manager->UnloadBundle("d"));
    EXPECT_FALSE(manager->IsBundleLoaded("c"));
    EXPECT_EQ(engine::AssetBundle::OpenCount(), baseline) << "cycle " << cycle;
  }
}

TEST_F(BundleStoreTest, TemplatesResolveSpritesThroughDependenciesAndOutliveTheirBundle) {
  BuildTable();
  ASSERT_EQ(Load("a"), true);
  auto holder = manager->LoadAsset<engine::ObjectTemplate>("a", "dot_holder");
  ASSERT_TRUE(holder);
  EXPECT_EQ(manager->LoadTextAsset("c", "hello")->text, "hello from c");
  // Every bundle is closed before the template is instantiated, so the sprite must have been
  // resolved when the template was loaded and be kept alive by it.
  manager->UnloadAllBundles();
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
  auto* instance = engine::Instantiate(holder);
  ASSERT_NE(instance, nullptr);
  auto* renderer = instance->GetComponent<engine::SpriteRenderer>();
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->sprite);
  // These values come from the import data given to dot.png in SetUp: four pixels per unit and a
  // pivot of [0.5, 0].
  EXPECT_EQ(renderer->sprite->name, "dot");
  EXPECT_FLOAT_EQ(renderer->sprite->pixelsPerUnit, 4);
  EXPECT_FLOAT_EQ(renderer->sprite->pivot.y, 0);
}

TEST_F(BundleStoreTest, ConcurrentRequestsOpenEachFileOnceAndCallEveryCallbackOnceInOrder) {
  BuildTable();
  // FilesOpened is a running total, while OpenCount is the number open now. The difference shows
  // whether a file was read twice, even if it was closed in between.
  int opened = engine::AssetBundle::FilesOpened();
  std::vector<std::string> calls;
  manager->LoadAssetBundle("a", [&](bool ok) { calls.push_back(ok ? "a1" : "a1 failed"); }, true);
  manager->LoadAssetBundle("a", [&](bool ok) { calls.push_back(ok ? "a2" : "a2 failed"); }, true);
  // d shares c with a, and b is asked for while it is being opened as a's dependency.
  manager->LoadAssetBundle("d", [&](bool ok) { calls.push_back(ok ? "d" : "d failed"); }, true);
  manager->LoadAssetBundle("b", [&](bool ok) { calls.push_back(ok ? "b" : "b failed"); }, true);
  ASSERT_TRUE(world.FramesUntil([&] { return calls.size() == 4; }, 60));
  // The extra frames give a repeated callback time to show itself.
  world.Frames(5);
  EXPECT_EQ(calls.size(), 4u) << "no callback comes twice";
  // Gives the position of an entry in calls, or 4 if it is not there. A failed load is logged
  // under another text, so a result below 4 also proves success.
  auto at = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) - calls.begin(); };
  EXPECT_LT(at("a1"), at("a2"));
  EXPECT_LT(at("a2"), 4);
  EXPECT_LT(at("d"), 4);
  EXPECT_LT(at("b"), 4);
  EXPECT_EQ(engine::AssetBundle::FilesOpened() - opened, 4) << "a, b, c and d each read once";
  // Each hold on a bundle also takes its dependencies again, even when they are already open. b is
  // held twice, by a and by the explicit load, which gives c two references, and d adds the third.
  EXPECT_EQ(Count("c"), 3) << "one reference through a's b, one through d, one through the explicit b";
  EXPECT_EQ(Count("b"), 2);
  manager->UnloadAllBundles();
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
}

TEST_F(BundleStoreTest, EveryRequestEndsInACallback) {
  BuildTable();
  struct Case {
    const char* name;
    bool expected;
    const char* warning;
  };
  // The last three names are refused for their form, before any lookup in the table, so a name can
  // never lead out of the storage folder. The first is well formed but unknown.
  const Case cases[] = {
      {"nonexistent", false, "AssetBundleManager.LoadAssetBundle: nonexistent is an invalid bundle name."},
      {"../a", false, "is not a valid bundle name"},
      {"sub/a", false, "is not a valid bundle name"},
      {"", false, "is not a valid bundle name"},
  };
  for (const Case& c : cases) {
    engine::ScopedLogCapture capture;
    std::optional<bool> answer;
    manager->LoadAssetBundle(c.name, [&](bool ok) { answer = ok; }, true);
    // No frame has run since the request, so the callback must have been called inside
    // LoadAssetBundle itself.
    ASSERT_TRUE(answer.has_value()) << c.name << " answers at once";
    EXPECT_EQ(*answer, c.expected) << c.name;
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, c.warning)) << c.name;
  }
  // A second explicit load is refused with a warning but still answered, and its callback is not kept
  // for a later load.
  ASSERT_EQ(Load("e"), true);
  int late = 0;
  {
    engine::ScopedLogCapture capture;
    std::optional<bool> answer;
    manager->LoadAssetBundle("e", [&](bool ok) { answer = ok, ++late; }, true);
    // The answer is true because the bundle is there to use, even though the request took no
    // second reference.
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(capture.Contains("AssetBundleManager.LoadAssetBundle: e has already been loaded."));
  }
  // Loading e afresh would call any callback still kept from the refused request, and late would
  // become 2.
  manager->UnloadBundle("e");
  ASSERT_EQ(Load("e"), true);
  EXPECT_EQ(late, 1);
}

TEST_F(BundleStoreTest, UnloadDuringALoadIsRefusedAndUnloadAllCancelsIt) {
  BuildTable();
  std::optional<bool> answer;
  // The load has started but no frame has run yet, so a is still on its way when the unload is
  // tried.
  manager->LoadAssetBundle("a", [&](bool ok) { answer = ok; }, true);
  {
    engine::ScopedLogCapture capture;
    EXPECT_FALSE(manager->UnloadBundle("a"));
    EXPECT_TRUE(capture.Lines().empty()) << "refused without a word";
  }
  // Cancelling does not drop the callback: the caller is still told, with false. Bundles already
  // opened for the load are closed as well.
  manager->UnloadAllBundles();
  ASSERT_TRUE(world.FramesUntil([&] { return answer.has_value(); }, 60));
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(manager->IsBundleLoaded("a"));
  EXPECT_FALSE(manager->IsBundleLoaded("c"));
  EXPECT_TRUE(manager->explicitlyLoadedBundles.empty());
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0) << "nothing leaks open";
  EXPECT_EQ(Load("a"), true) << "and it can be loaded again";
}

TEST_F(BundleStoreTest, ADamagedFileHandsOverToTheDownloadScreen) {
  BuildTable();
  // The damage is done after the table is built, so e is listed and the load itself has to find
  // it.
  DamageByOneByte("e");
  engine::ScopedLogCapture capture;
  std::optional<bool> first, second;
  manager->LoadAssetBundle("e", [&](bool ok) { first = ok; }, true);
  manager->LoadAssetBundle("a", [&](bool ok) { second = ok; }, true);
  // Both answers are there without a frame having run. The second request is for an intact bundle
  // and is turned down only because redownloadRequired is already set.
  EXPECT_EQ(first, false);
  EXPECT_EQ(second, false) << "no load starts once a redownload is required";
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "AssetBundleManager.LoadAssetBundle: e no longer exists! It will have to be redownloaded."));
  EXPECT_TRUE(manager->redownloadRequired);
  // Holds the scene that was active when the bundle was found missing. It is checked again after
  // the change of scene, since by then the active scene is the downloader and the name could no
  // longer be worked out.
  EXPECT_EQ(manager->MissingBundleSceneName(), "Stage");
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == "AssetBundleDownloader"; }, 30));
  EXPECT_EQ(manager->MissingBundleSceneName(), "Stage");
}

TEST_F(BundleStoreTest, ADamagedDependencyTwoLevelsDownFailsEvenWithoutTheSafetyCheck) {
  BuildTable();
  DamageByOneByte("c");
  engine::ScopedLogCapture capture;
  // Passing false skips the hash check for the first level, but c lies below b and is still
  // checked. The load fails, and the reference it took on b is released.
  EXPECT_EQ(Load("a", false), false);
  EXPECT_TRUE(capture.Contains("A dependent bundle of a no longer exists!"));
  EXPECT_FALSE(manager->IsBundleLoaded("b")) << "what the failed load took is given back";
  EXPECT_TRUE(manager->redownloadRequired);
}

TEST_F(BundleStoreTest, DefaultBundlesAreNeverHashCheckedAndAreNotSceneBundles) {
  BuildTable();
  EXPECT_EQ(Load("starter", true), true) << "a shipped bundle has no saved copy to check";
  EXPECT_FALSE(manager->redownloadRequired);
  // Nor as the dependency of a downloaded bundle, where every level is checked.
  manager->trackingData.at("b")->dependencies.push_back("starter");  // a -> b -> {c, starter}
  EXPECT_EQ(Load("a", true), true);
  // One reference is from the explicit load above, the other comes through b.
  EXPECT_EQ(Count("starter"), 2);
  EXPECT_FALSE(manager->redownloadRequired);
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(manager->LoadScene("starter", 0));
  EXPECT_TRUE(capture.Contains("AssetBundleManager.LoadScene: starter is not a scene bundle."));
}

TEST_F(BundleStoreTest, AFileThatCannotBeOpenedFailsTheLoadWithoutAReference) {
  BuildTable();
  // The file still exists but is no longer a bundle, so the failure comes on opening it and not
  // from a hash check.
  std::ofstream(engine::Files::Join(shipped, "starter"), std::ios::trunc) << "not a bundle";
  engine::ScopedLogCapture capture;
  EXPECT_EQ(Load("starter", false), false);
  EXPECT_FALSE(manager->IsBundleLoaded("starter"));
  EXPECT_TRUE(manager->explicitlyLoadedBundles.empty());

  // A dependency that cannot be opened (b is not hash-checked as the first level of an unchecked
  // load) fails its holder, and what was opened below it is given back.
  std::ofstream(manager->GetSavedAssetBundlePath("b"), std::ios::trunc) << "not a bundle";
  EXPECT_EQ(Load("a", false), false);
  // c is intact and was opened for b, so its count also has to return to 0 when b fails.
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Count(name), 0) << name;
  EXPECT_TRUE(manager->explicitlyLoadedBundles.empty());
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
  // Only a failed hash check asks for a redownload; a file that cannot be opened fails its own
  // load and leaves the manager working.
  EXPECT_FALSE(manager->redownloadRequired);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "cannot be opened"));
}

TEST_F(BundleStoreTest, ADependencyFailureFailsOnlyTheLoadThatNeedsIt) {
  BuildTable();
  std::ofstream(manager->GetSavedAssetBundlePath("b"), std::ios::trunc) << "not a bundle";
  engine::ScopedLogCapture capture;
  // a -> b -> c and d -> c run side by side: d ends in the frame in which a's b turns out unreadable,
  // before a does, and must neither take a's failure nor leave a looking loaded without b.
  std::optional<bool> broken, healthy;
  // Both loads pass false, so the ruined b gets past the hash check and fails only when it is
  // opened.
  manager->LoadAssetBundle("a", [&](bool ok) { broken = ok; }, false);
  manager->LoadAssetBundle("d", [&](bool ok) { healthy = ok; }, false);
  ASSERT_TRUE(world.FramesUntil([&] { return broken.has_value() && healthy.has_value(); }, 60));
  EXPECT_FALSE(*broken);
  EXPECT_TRUE(*healthy);
  EXPECT_FALSE(manager->IsBundleLoaded("a"));
  EXPECT_TRUE(manager->IsBundleLoaded("d"));
  // The reference taken through b has been given back, while the one from d remains. Releasing too
  // much here would close c under a healthy bundle.
  EXPECT_EQ(Count("c"), 1) << "held by d only";
  EXPECT_FALSE(manager->redownloadRequired);
  EXPECT_EQ(manager->explicitlyLoadedBundles, std::vector<std::string>{"d"});
  manager->UnloadAllBundles();
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
}

TEST_F(BundleStoreTest, ATableBuiltWithoutItsManifestOrWithAnUnreadableBundle) {
  // The first build succeeds, so the rebuilds below start from a full table and must not keep old
  // entries from it.
  BuildTable();
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const std::string&)> damage;
    AssetBundleManager::InitializeResults expected;
  };
  // Without a readable manifest the dependencies of the downloaded bundles are unknown, so the
  // result asks for an update. A single unreadable bundle only costs its own entry, and the result
  // is still Success.
  const Case cases[] = {
      {"no platform bundle", "Android", [](const std::string& aPath) { engine::Files::DeleteFile(aPath); },
       AssetBundleManager::InitializeResults::FailedUpdateRequired},
      {"a platform bundle without a manifest", "Android",
       [](const std::string& aPath) {
         BundleWriter platform("Android");
         platform.AddText("assets/readme.txt", "no manifest");
         platform.Write(aPath);
       },
       AssetBundleManager::InitializeResults::FailedUpdateRequired},
      {"a bundle that cannot be opened", "e", [](const std::string& aPath) { std::ofstream(aPath, std::ios::trunc) << "not a bundle"; },
       AssetBundleManager::InitializeResults::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = manager->GetSavedAssetBundlePath(c.file);
    // The original bytes are kept and written back at the end of each round, so each case meets
    // one fault only.
    auto original = *engine::Files::ReadBytes(path);
    c.damage(path);
    engine::ScopedLogCapture capture;
    bool done = false;
    // Called without LocalAssetsCheck, which would notice the damage. The names read by the
    // BuildTable call at the top are still in place.
    manager->FinishInitialization([&] { done = true; });
    EXPECT_FALSE(manager->IsInitialized()) << "a rebuild is not initialised until it is complete";
    ASSERT_TRUE(world.FramesUntil([&] { return done; }));
    EXPECT_EQ(manager->initialized, c.expected);
    EXPECT_GT(capture.Count(engine::LogType::Error), 0);
    // e is absent in each case, for different reasons: in the first two the manifest is missing,
    // in the third the file of e itself is unreadable.
    EXPECT_FALSE(manager->trackingData.count("e"));
    EXPECT_TRUE(manager->trackingData.count("starter")) << "the shipped bundles are still listed";
    EXPECT_EQ(Load("e"), false);
    EXPECT_EQ(Load("a"), c.expected == AssetBundleManager::InitializeResults::Success) << "the rest of the set only with its manifest";
    EXPECT_EQ(Load("starter"), true);
    manager->UnloadAllBundles();
    EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
    ASSERT_TRUE(engine::Files::WriteBytes(path, original.data(), original.size()));
  }
  // Running the local check again also proves that the restored files match their saved hashes.
  BuildTable();
  EXPECT_EQ(Load("e"), true) << "the mended set builds again";
}

TEST_F(BundleStoreTest, ADependencyLoopInTheManifestStillLoadsAndUnloadsCleanly) {
  BuildTable();
  // Added to the table and not to the manifest, which closes the loop from c back to a.
  manager->trackingData.at("c")->dependencies.push_back("a");  // a -> b -> c -> a
  engine::ScopedLogCapture capture;
  EXPECT_EQ(Load("a"), true);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "the dependencies of a loop through a"));
  // The way back from c to a is not counted. If it were, a would stand at 2, and unloading it once
  // would leave all three bundles holding each other open.
  EXPECT_EQ(Count("a"), 1);
  EXPECT_EQ(Count("c"), 1);
  EXPECT_TRUE(manager->UnloadBundle("a"));
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Count(name), 0) << name;
  EXPECT_EQ(engine::AssetBundle::OpenCount(), 0);
}

TEST_F(BundleStoreTest, LookupsWarnAndAnswerNone) {
  BuildTable();
  // LoadScene needs an engine scene of this name at the end of the test. SceneOne is not
  // registered because it is never started.
  engine::SceneManager::RegisterScene("SceneTwo", [] {});
  struct Case {
    std::function<bool()> call;
    const char* warning;
  };
  // Each call returns true when the lookup gave nothing. For scenes the index is checked before
  // the bundle: 2 is out of range because only 0 and 1 exist, while 1 is valid and gets as far as
  // the warning that the bundle is not loaded.
  const Case cases[] = {
      {[&] { return manager->LoadAsset("zzz", "x", engine::AssetTypes::kText) == nullptr; }, "AssetBundleManager.LoadAsset: zzz is an invalid bundle name."},
      {[&] { return manager->LoadAsset("c", "hello", engine::AssetTypes::kText) == nullptr; }, "AssetBundleManager.LoadAsset: c has not been loaded."},
      {[&] { return !manager->LoadScene("scenes", -1); }, "AssetBundleManager.LoadScene: scene index out of range: -1"},
      {[&] { return !manager->LoadScene("scenes", 2); }, "AssetBundleManager.LoadScene: scene index out of range: 2"},
      {[&] { return !manager->LoadScene("scenes", 1); }, "AssetBundleManager.LoadScene: scenes has not been loaded."},
      {[&] { return !manager->IsBundleLoaded("zzz"); }, "AssetBundleManager.IsBundleLoaded: zzz does not exist."},
      {[&] { return !manager->GetAssetNames("zzz"); }, "AssetBundleManager.GetAssetNames: zzz is an invalid bundle name."},
      {[&] { return !manager->IsSceneBundle("zzz"); }, "AssetBundleManager.IsSceneBundle: zzz is an invalid bundle name."},
      {[&] { return !manager->UnloadBundle("zzz"); }, "AssetBundleManager.UnloadSceneBundle: zzz is an invalid bundle name."},
  };
  // A new capture for each round keeps a warning from an earlier call from satisfying a later one.
  for (const Case& c : cases) {
    engine::ScopedLogCapture capture;
    EXPECT_TRUE(c.call()) << c.warning;
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, c.warning)) << c.warning;
  }
  ASSERT_EQ(Load("c"), true);
  {
    engine::ScopedLogCapture capture;
    // With the bundle open, the remaining ways to fail are an unknown name, a name that looks like
    // a path, and an asset of another type. They all answer null.
    EXPECT_EQ(manager->LoadAsset("c", "missing", engine::AssetTypes::kText), nullptr);
    EXPECT_TRUE(capture.Contains("AssetBundleManager.LoadAsset: missing does not exist within bundle c"));
    EXPECT_EQ(manager->LoadAsset("c", "../hello", engine::AssetTypes::kText), nullptr);
    EXPECT_TRUE(capture.Contains("is not a valid asset name"));
    EXPECT_EQ(manager->LoadAsset("c", "hello", engine::AssetTypes::kSprite), nullptr) << "a text asset is not a sprite";
  }
  ASSERT_EQ(Load("scenes"), true);
  // Index 1 is the second name in the list, so SceneTwo becomes active some frames later.
  EXPECT_TRUE(manager->LoadScene("scenes", 1));
  ASSERT_TRUE(world.FramesUntil([] { return engine::SceneManager::ActiveSceneName() == "SceneTwo"; }, 10));
}

TEST_F(BundleStoreTest, DefaultOnlyInitialisationNeedsTheList) {
  bool called = false;
  AssetBundleManager::InitializeResults result = AssetBundleManager::InitializeResults::None;
  // The table is built from the shipped list alone and BuildTable is not called, so it holds just
  // starter, although the downloaded set lies on disk.
  manager->InitializeDefaultAssetBundles([&](AssetBundleManager::InitializeResults r) { called = true, result = r; });
  ASSERT_TRUE(world.FramesUntil([&] { return called; }));
  EXPECT_EQ(result, AssetBundleManager::InitializeResults::Success);
  EXPECT_EQ(manager->trackingData.size(), 1u);
  EXPECT_EQ(Load("starter", false), true);

  // A missing list is a failure of its own, reported through the callback. The called flag is
  // cleared as well, because the wait would otherwise end on the first answer.
  manager->defaultAssetBundles.reset();
  called = false;
  manager->InitializeDefaultAssetBundles([&](AssetBundleManager::InitializeResults r) { called = true, result = r; });
  ASSERT_TRUE(world.FramesUntil([&] { return called; }));
  EXPECT_EQ(result, AssetBundleManager::InitializeResults::FailedDefaultAssets);
}

}  // namespace
