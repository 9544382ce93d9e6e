// The bundle file: stable output, what the reader refuses, typed loads and the manifest.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>

#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"

namespace {

using engine::AssetBundle;
using engine::BundleWriter;

// Round-trips bundles between BundleWriter and AssetBundle, checking stable output, refused input,
// loading and a manifest's trip through JSON. The first tests read what the writer itself
// produced. The damaged-bundle tests build an archive with ZipOf, alter a single byte or a size
// field with ClaimSize, and pass the bytes to Open, which loads them from memory. An index that
// cannot be used makes the open itself fail, while a damaged asset shows only when that asset is
// read, so the tests check the two stages apart.
TEST(BundleWriter, TheSameContentGivesTheSameBytesWhateverTheOrderOfAdding) {
  std::string folder = engine::MakeTempDirectory();
  BundleWriter first("stable"), second("stable");
  first.AddText("assets/b.txt", "bee");
  first.AddText("assets/a.json", "{}");
  second.AddText("assets/a.json", "{}");
  second.AddText("assets/b.txt", "bee");
  ASSERT_TRUE(first.Write(folder + "/one"));
  ASSERT_TRUE(second.Write(folder + "/two"));
  EXPECT_EQ(engine::Files::ReadBytes(folder + "/one"), engine::Files::ReadBytes(folder + "/two"));
  EXPECT_EQ(first.ContentHash(), second.ContentHash());
  // One more asset has to change the hash; without this, a hash that ignored the content would
  // pass the equality above.
  second.AddText("assets/c.txt", "sea");
  EXPECT_NE(first.ContentHash(), second.ContentHash());
  EXPECT_EQ(first.ContentHash().ToString().size(), 32u);
  engine::Files::DeleteDirectory(folder);
}

TEST(BundleWriter, RefusesPathsThatAreNotPlainAndNamesUsedTwice) {
  engine::ScopedLogCapture capture;
  BundleWriter writer("w");
  // The list covers parent steps, an absolute path, a backslash, an empty segment and an empty
  // path. index.json is plain enough, but it is the entry the reader takes the bundle's index
  // from, so an asset may not use it.
  for (const char* path : {"../escape.txt", "/abs.txt", "a/../b.txt", "a\\b.txt", "index.json", "a//b.txt", ""})
    EXPECT_FALSE(writer.AddText(path, "x")) << path;
  EXPECT_TRUE(writer.AddText("assets/one/x.txt", "x"));
  // An asset's name is its file name without folder and extension, so x.txt and x.json both claim
  // "x" although their paths differ.
  EXPECT_FALSE(writer.AddText("assets/two/x.json", "x")) << "asset names are unique in a bundle";
  // Seven refused paths and one refused duplicate leave no trace in the count.
  EXPECT_EQ(writer.AssetCount(), 1);
}

TEST(AssetBundle, ReadsWhatTheWriterWroteAndRefusesWhatIsNotABundle) {
  engine::TestWorld world;
  std::string folder = world.dataPath();
  BundleWriter writer("reader");
  writer.AddText("assets/notes/hello.txt", "hello");
  ASSERT_TRUE(writer.Write(folder + "/reader"));
  auto bundle = AssetBundle::LoadFromFile(folder + "/reader");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name(), "reader");
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"assets/notes/hello.txt"});
  EXPECT_EQ(bundle->LoadTextAsset("hello")->text, "hello");
  // This compares the returned handles, not the text, so two separate objects holding "hello"
  // would fail it.
  EXPECT_EQ(bundle->LoadTextAsset("hello"), bundle->LoadTextAsset("hello")) << "one object while cached";
  // Taken before the bundle is closed, because no load succeeds afterwards.
  auto kept = bundle->LoadTextAsset("hello");
  bundle->Unload(false);
  EXPECT_EQ(kept->text, "hello") << "closing without unloading objects keeps what was taken";
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(bundle->LoadTextAsset("hello")) << "a closed bundle loads nothing";

  engine::Files::WriteAtomic(folder + "/garbage", "not a zip at all");
  std::vector<std::string> refused{folder + "/garbage", folder + "/missing"};
  for (auto& path : refused) EXPECT_FALSE(AssetBundle::LoadFromFile(path)) << path;
  // The closed bundle's handle is still in scope here, so it is Unload that takes a bundle off the
  // count, and refused opens must not have added to it.
  EXPECT_EQ(AssetBundle::OpenCount(), 0);
}

TEST(AssetBundle, AsynchronousOpensCompleteOnALaterFrame) {
  engine::TestWorld world;
  BundleWriter writer("later");
  writer.AddText("assets/a.txt", "a");
  ASSERT_TRUE(writer.Write(world.dataPath() + "/later"));
  auto request = engine::LoadAssetBundleFromFileAsync(world.dataPath() + "/later");
  auto failed = engine::LoadAssetBundleFromFileAsync(world.dataPath() + "/none");
  // Checked before any frame has run: even a tiny file must not complete inside the call that
  // starts the open.
  EXPECT_FALSE(request->isDone);
  engine::ScopedLogCapture capture;
  ASSERT_TRUE(world.FramesUntil([&] { return request->isDone && failed->isDone; }, 5));
  EXPECT_TRUE(request->assetBundle);
  EXPECT_FALSE(failed->assetBundle) << "a failed open completes with no bundle";
}

TEST(AssetBundleManifest, KeepsDependenciesAndHashesAndSurvivesLoops) {
  BundleWriter w("x");
  w.AddText("assets/a.txt", "a");
  engine::AssetBundleManifest manifest;
  manifest.Set("a", {w.ContentHash(), {"b"}});
  // b depends on a again, which closes a loop that a naive recursive walk would never leave.
  manifest.Set("b", {{}, {"c", "a"}});
  manifest.Set("c", {{}, {}});
  auto back = engine::AssetBundleManifest::FromJson(manifest.ToJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetDirectDependencies("a"), std::vector<std::string>{"b"});
  EXPECT_EQ(back->GetAssetBundleHash("a"), w.ContentHash());
  // Dependencies come before what needs them: from a the walk reaches b, then c, which is listed
  // first; a is met again and skipped, and b follows. The bundle asked about is not in its own
  // list.
  EXPECT_EQ(back->GetAllDependencies("a"), (std::vector<std::string>{"c", "b"}));
  EXPECT_TRUE(back->GetDirectDependencies("unknown").empty());
  EXPECT_FALSE(back->GetAssetBundleHash("unknown").IsValid());
  // Two hex digits make one byte, so 4 + 28 characters fill the 16 bytes and "ff" lands in
  // bytes[1].
  EXPECT_EQ(engine::Hash128::Parse("00ff" + std::string(28, 'a'))->bytes[1], 0xff);
  EXPECT_FALSE(engine::Hash128::Parse("xyz"));
}

// --- damaged bundles --------------------------------------------------------------------------

struct ZipEntry {
  std::string path;
  std::string bytes;
  // Off means the bytes are stored as they are, so a test can find the content in the archive and
  // change it.
  bool deflate = false;
};

// A zip made by libzip itself, so that a test can damage exactly the field it means to.
std::string ZipOf(const std::vector<ZipEntry>& aEntries) {
  std::string path = engine::MakeTempDirectory() + "/made.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_TRUE(archive);
  if (!archive) return {};
  for (auto& e : aEntries) {
    // The final 0 leaves ownership with the caller, and libzip reads the buffer only when the
    // archive is closed, so aEntries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, e.path.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  // Closing is what writes the file; reading it any earlier would miss the entries.
  EXPECT_EQ(zip_close(archive), 0);
  auto bytes = engine::Files::ReadBytes(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::shared_ptr<AssetBundle> Open(const std::string& aBytes) {
  return AssetBundle::LoadFromMemory(std::vector<uint8_t>(aBytes.begin(), aBytes.end()), "test bundle");
}

const std::string kTextIndex =
    R"({"format":1,"name":"t","assets":[{"name":"a","path":"assets/a.txt","type":"TextAsset"}]})";

// Sets the uncompressed size that the central directory records for an entry.
void ClaimSize(std::string& aZip, const std::string& aPath, uint32_t aSize) {
  // Every central directory header starts with this signature; on a name that does not match, the
  // search resumes just past it.
  for (size_t at = aZip.find("PK\x01\x02"); at != std::string::npos; at = aZip.find("PK\x01\x02", at + 4)) {
    // The name follows the 46 fixed bytes of the header. Just the length of aPath is compared, so
    // a longer name with the same beginning would match as well.
    if (aZip.compare(at + 46, aPath.size(), aPath) != 0) continue;
    // The size is a little-endian field at offset 24: 1003 (0x3EB) is written as EB 03 00 00.
    // Local header, data and checksum stay as they were, so the directory alone makes the false
    // claim.
    for (int i = 0; i < 4; ++i) aZip[at + 24 + i] = static_cast<char>(aSize >> (8 * i));
    return;
  }
  ADD_FAILURE() << "no directory entry for " << aPath;
}

TEST(AssetBundle, IndexFieldsOfTheWrongTypeMakeADamagedBundle) {
  engine::TestWorld world;
  engine::ScopedLogCapture capture;
  for (const char* index : {R"({"format":"1"})", R"({"format":1.5})", R"({"format":1,"name":7})",
                            R"({"format":1,"isSceneBundle":"yes"})", R"({"format":1,"assets":{"a":1}})",
                            R"({"format":1,"assets":[{"name":["a"],"path":"assets/a.txt"}]})",
                            R"({"format":1,"assets":[{"name":"a","path":"assets/a.txt","type":3}]})",
                            R"({"format":1,"assets":[7]})"}) {
    // The asset entry is intact, so a refusal can come only from the index.
    EXPECT_FALSE(Open(ZipOf({{"index.json", index}, {"assets/a.txt", "hello"}}))) << index;
  }
  auto good = Open(ZipOf({{"index.json", kTextIndex}, {"assets/a.txt", "hello"}}));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->LoadTextAsset("a")->text, "hello");
  // Just the good bundle is counted; the eight refused ones left nothing open.
  EXPECT_EQ(AssetBundle::OpenCount(), 1);
}

TEST(AssetBundle, ABadChecksumOrASizeTheDataDoesNotHoldIsDamage) {
  engine::TestWorld world;
  engine::ScopedLogCapture capture;
  std::string text(1000, 'x');
  for (bool deflate : {false, true}) {
    std::string zip = ZipOf({{"index.json", kTextIndex}, {"assets/a.txt", text + "tail", deflate}});
    // Only a stored entry has "tail" in the archive as readable text to be altered.
    if (!deflate) {
      std::string flipped = zip;
      // The length stays the same, so the checksum is the only thing that gives the change away.
      flipped[flipped.find("tail")] = 'T';
      auto bundle = Open(flipped);
      ASSERT_TRUE(bundle);
      EXPECT_FALSE(bundle->ReadBytes("a")) << "a stored entry whose bytes changed";
      EXPECT_FALSE(bundle->LoadTextAsset("a"));
    }
    // The entry really holds 1000 + 4 = 1004 bytes, so the claims are one too few, one too many
    // and far too many.
    for (uint32_t claim : {1003u, 1005u, 3000u}) {
      std::string lying = zip;
      ClaimSize(lying, "assets/a.txt", claim);
      auto bundle = Open(lying);
      ASSERT_TRUE(bundle) << claim;
      EXPECT_FALSE(bundle->ReadBytes("a")) << "deflate " << deflate << ", claimed " << claim;
    }
    auto intact = Open(zip);
    ASSERT_TRUE(intact);
    EXPECT_EQ(intact->ReadBytes("a")->size(), 1004u);
  }
}

// A 4 GB claim in a bundle of a few hundred bytes: refused before any memory is taken for it
// (run in a child limited to 1 GB of address space beyond what it holds at the start).
TEST(AssetBundleDeathTest, HugeSizeClaimsAreRefusedWithoutAllocating) {
  // In this style the child starts the test program afresh and runs this test again from the top,
  // instead of continuing in a forked copy that may lack the parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string zip = ZipOf({{"index.json", kTextIndex}, {"assets/a.txt", "hello", true}});
  std::string indexClaim = zip, entryClaim = zip;
  ClaimSize(indexClaim, "index.json", 0xfffffff0u);
  ClaimSize(entryClaim, "assets/a.txt", 0xfffffff0u);
  EXPECT_LT(zip.size(), 400u);
  // The child exits with 0 only if both claims are refused at their own stage: the index claim
  // when opening, the entry claim when reading from a bundle that did open. A crash or a failed
  // allocation that ends the child gives another result.
  EXPECT_EXIT(
      {
        engine::ScopedLogCapture capture;
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        rlimit capped = limit;
        std::ifstream status("/proc/self/statm");
        size_t pages = 0;
        status >> pages;
        capped.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (1ull << 30);
        setrlimit(RLIMIT_AS, &capped);
        bool indexRefused = !Open(indexClaim);
        auto bundle = Open(entryClaim);
        bool entryRefused = bundle && !bundle->ReadBytes("a");
        std::exit(indexRefused && entryRefused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
