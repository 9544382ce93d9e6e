// The hash file: its JSON form, reading it into the hash table, and the generator's rules.
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "content/asset_bundle_hash_data.h"
#include "content/hash_file_generator.h"
#include "core/sha256_hasher.h"
#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"

namespace {

TEST(AssetBundleHashData, WritesThreeIndentedArraysInOrder) {
  AssetBundleHashData data;
  // The entries go in as a vector of pairs, which keeps their order, and the first entry has a
  // meaning in the hash file. Hashes are text throughout, so a decimal "123" and a hexadecimal
  // "0a1b" can stand side by side.
  data.SetData(std::vector<std::pair<std::string, StringLongtPair>>{{"Android", {"123", 10}}, {"series_list", {"0a1b", 20}}});
  // The text is compared character by character: four spaces for each level, one value on each
  // line and no line feed at the end.
  EXPECT_EQ(data.ToJson(),
            "{\n    \"names\": [\n        \"Android\",\n        \"series_list\"\n    ],\n"
            "    \"hashes\": [\n        \"123\",\n        \"0a1b\"\n    ],\n"
            "    \"fileSizes\": [\n        10,\n        20\n    ]\n}");
  auto back = AssetBundleHashData::FromJson(data.ToJson());
  ASSERT_TRUE(back);
  std::map<std::string, StringLongtPair> table;
  ASSERT_TRUE(back->GetDictionary(table));
  EXPECT_EQ(table.at("series_list"), (StringLongtPair{"0a1b", 20}));
}

TEST(AssetBundleHashData, ReadsOverTheShorterOfNamesAndHashes) {
  // Three names and two hashes give two entries, so "c" is dropped and the third size is left
  // over. The unknown key "extra" and the different order of the keys do no harm.
  auto data = AssetBundleHashData::FromJson(R"({"fileSizes": [1, 2, 3], "names": ["a", "b", "c"], "hashes": ["h1", "h2"], "extra": 1})");
  ASSERT_TRUE(data);
  std::map<std::string, StringLongtPair> table{{"stale", {"x", 1}}};
  ASSERT_TRUE(data->GetDictionary(table));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_FALSE(table.count("c"));
  EXPECT_FALSE(table.count("stale")) << "the table is emptied first";
}

// Refusal has two stages. FromJson returns nothing when the text has the wrong shape, while
// well-formed lists with unusable contents are read and only turned down by GetDictionary, with a
// warning that says why.
TEST(AssetBundleHashData, RejectsServerDataItCannotTrust) {
  struct Case {
    const char* json;
    const char* warning;
  };
  const Case cases[] = {
      {R"({"names": ["a", "a"], "hashes": ["1", "2"], "fileSizes": [1, 2]})", "lists a twice"},
      {R"({"names": ["a", "b"], "hashes": ["1", "2"], "fileSizes": [1]})", "only 1 sizes"},
      {R"({"names": ["../../prefs"], "hashes": ["1"], "fileSizes": [1]})", "not a plain name"},
      {R"({"names": ["a"], "hashes": ["1"], "fileSizes": [-5]})", "negative size"},
  };
  for (const Case& c : cases) {
    engine::ScopedLogCapture capture;
    auto data = AssetBundleHashData::FromJson(c.json);
    ASSERT_TRUE(data) << c.json;
    // Filled beforehand to show that the table is emptied on a refusal as well, so a caller cannot
    // go on with entries from an earlier file.
    std::map<std::string, StringLongtPair> table{{"old", {"x", 1}}};
    EXPECT_FALSE(data->GetDictionary(table)) << c.json;
    EXPECT_TRUE(table.empty()) << c.json;
    EXPECT_TRUE(capture.Contains(engine::LogType::Warning, c.warning)) << c.json;
  }
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(AssetBundleHashData::FromJson("[1, 2]"));
  EXPECT_FALSE(AssetBundleHashData::FromJson(R"({"names": "a"})"));
  // Sizes no file can have, or that are not whole numbers, make the file damaged.
  for (const char* sizes : {"[1e33]", "[1.5]", "[\"12\"]", "[18446744073709551615]", "12"})
    EXPECT_FALSE(AssetBundleHashData::FromJson(std::string(R"({"names": ["a"], "hashes": ["1"], "fileSizes": )") + sizes + "}"))
        << sizes;
  // A number written with a decimal point is accepted if it is whole: 71422.0 is stored as 71422.
  // Of the sizes refused above, 1.5 has a fraction, and 18446744073709551615 is above
  // 9223372036854775807, the largest int64_t.
  auto whole = AssetBundleHashData::FromJson(R"({"names": ["a"], "hashes": ["1"], "fileSizes": [71422.0]})");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->fileSizes, std::vector<int64_t>{71422});
}

TEST(HashFileGenerator, DigestTextTakesNameLinesAndBraceBlocks) {
  // Traced line by line: "x" gives nothing, "Name: a" gives "a", "{one}" gives "one", "Name: b"
  // gives "b", "{}" gives nothing and "Name: c" gives "c", together "aonebc". The braces
  // themselves are not part of the result.
  EXPECT_EQ(HashFileGenerator::ManifestDigestText("x\n  Name: a\n  Deps: {one}\n  Name: b\n  Deps: {}\nName: c\n"), "aonebc");
  // A name counts only once its line is ended by a line feed.
  EXPECT_EQ(HashFileGenerator::ManifestDigestText("Name: no line feed"), "");
  EXPECT_EQ(HashFileGenerator::ManifestDigestText("Name: a\n no block"), "a");
}

// Builds a small but real build folder: three bundles, the platform bundle with their manifest,
// the manifest's text form, and several files that must not be listed. Tests change this folder
// and then call Generate.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = engine::Files::Join(world.dataPath(), "Android_build");
    engine::Files::CreateDirectories(folder);
    // The name "x.metadata" begins its ending with ".meta", so it shows whether leaving out
    // ".meta" files also loses a real bundle.
    engine::BundleWriter one("one"), two("two"), meta("x.metadata");
    one.AddText("assets/a.txt", "a");
    two.AddText("assets/b.txt", "b");
    meta.AddText("assets/m.txt", "m");
    engine::AssetBundleManifest manifest;
    manifest.Set("one", {one.ContentHash(), {}});
    manifest.Set("two", {two.ContentHash(), {"one"}});
    manifest.Set("x.metadata", {meta.ContentHash(), {}});
    for (auto* w : {&one, &two, &meta}) w->Write(engine::Files::Join(folder, w->name()));
    engine::BundleWriter platform("Android");
    platform.AddText("assets/AssetBundleManifest.json", manifest.ToJson(), engine::AssetTypes::kManifest);
    platform.Write(engine::Files::Join(folder, "Android"));
    // The same bundle under another platform's name. A run for "Android" must not list it.
    platform.Write(engine::Files::Join(folder, "iOS"));
    // This text names only "one" and "two", not "x.metadata", so the platform entry's digest is
    // made from those two alone.
    manifestText = "ManifestFileVersion: 0\nAssetBundleManifest:\n  AssetBundleInfos:\n    Info_0:\n      Name: one\n      Dependencies: {}\n"
                   "    Info_1:\n      Name: two\n      Dependencies: {Dependency_0: one}\n";
    engine::Files::WriteAtomic(engine::Files::Join(folder, "Android.manifest"), manifestText);
    for (const char* extra : {"one.manifest", "one.meta", "StandaloneWindows"}) engine::Files::WriteAtomic(engine::Files::Join(folder, extra), "x");
    // A marker: if the file still reads "old" after a run, the generator has not written it.
    engine::Files::WriteAtomic(engine::Files::Join(folder, "hashes.json"), "old");
    // Kept in the order one, two, x.metadata. In the generated file they sit one place later,
    // after the platform entry.
    hashes = {one.ContentHash().ToString(), two.ContentHash().ToString(), meta.ContentHash().ToString()};
  }

  // Returns the text of hashes.json, or nothing if the generator did not call back within 30
  // frames. Each call makes a new object with its own generator, so it can be called more than
  // once in a test.
  std::optional<std::string> Generate() {
    auto* generator = engine::GameObject::Create("Generator")->AddComponent<HashFileGenerator>();
    bool done = false;
    generator->Generate(folder, "Android", [&] { done = true; });
    world.FramesUntil([&] { return done; }, 30);
    if (!done) return std::nullopt;
    return engine::Files::ReadText(engine::Files::Join(folder, "hashes.json"));
  }

  AppWorld world;
  std::string folder, manifestText;
  std::vector<std::string> hashes;
};

TEST_F(GeneratorTest, ListsThePlatformBundleFirstThenEveryBundleFileAndNothingElse) {
  auto text = Generate();
  ASSERT_TRUE(text);
  auto data = AssetBundleHashData::FromJson(*text);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->names, (std::vector<std::string>{"Android", "one", "two", "x.metadata"}));
  // The platform entry: UTF-16 LE of "one" + "" + "two" + "Dependency_0: one", hashed and written in decimal.
  std::string digestText = "onetwoDependency_0: one";
  std::vector<uint8_t> utf16;
  // For plain ASCII, UTF-16 little endian is the character's byte followed by a zero, so 'o'
  // becomes 6F 00.
  for (char c : digestText) utf16.push_back(static_cast<uint8_t>(c)), utf16.push_back(0);
  Sha256Hasher hasher;
  // Only the platform entry is hashed from the manifest text. The entries after it carry the
  // content hash of their bundle.
  EXPECT_EQ(data->hashes[0], Sha256Hasher::ToDecimalString(hasher.Hash(utf16.data(), utf16.size())));
  EXPECT_EQ(data->hashes[1], hashes[0]);
  EXPECT_EQ(data->hashes[2], hashes[1]);
  EXPECT_EQ(data->hashes[3], hashes[2]);
  EXPECT_EQ(data->fileSizes[0], engine::Files::FileSize(engine::Files::Join(folder, "Android")));
  EXPECT_EQ(data->fileSizes[2], engine::Files::FileSize(engine::Files::Join(folder, "two")));
  EXPECT_EQ(Generate(), text) << "generating again on an unchanged folder gives the same file";
}

// A stray file is skipped with a warning, but the run still finishes and writes the file.
TEST_F(GeneratorTest, LeavesOutFilesTheManifestDoesNotKnow) {
  engine::Files::WriteAtomic(engine::Files::Join(folder, "notes.txt"), "stray");
  engine::ScopedLogCapture capture;
  auto data = AssetBundleHashData::FromJson(*Generate());
  EXPECT_EQ(std::count(data->names.begin(), data->names.end(), "notes.txt"), 0);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning, "notes.txt is not a bundle of the manifest"));
}

TEST_F(GeneratorTest, WritesNothingWithoutThePlatformBundleOrItsManifestText) {
  for (const char* missing : {"Android", "Android.manifest"}) {
    // Builds the folder again, because the pass before deleted one of its files. It also puts
    // "old" back into hashes.json.
    SetUp();
    engine::Files::DeleteFile(engine::Files::Join(folder, missing));
    engine::ScopedLogCapture capture;
    // hashes.json exists here, so an empty result can only mean that the callback never ran: the
    // generator does not report a failed run as done.
    EXPECT_FALSE(Generate()) << missing;
    EXPECT_EQ(engine::Files::ReadText(engine::Files::Join(folder, "hashes.json")), std::string("old")) << missing;
    EXPECT_GT(capture.Count(engine::LogType::Error), 0) << missing;
  }
}

}  // namespace
