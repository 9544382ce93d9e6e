/*
 * Checks how recordings are named, compressed and indexed on disk, and that the background job
 * queue keeps its order. Most tests make a round trip, writing or compressing a value and
 * comparing what is read back, and several then feed damaged input to the same reader. File names
 * tie the parts together: a fresh id goes into data and audio names, and those names go into the
 * segment index. Tests that read or write files set up an AppWorld first.
 */
#include "support/app_world.h"
#include "recording/recording_storage.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <regex>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"
#include "recording/file_worker.h"
#include "recording/frame_record.h"

using namespace RecordingStorage;

namespace {

// Calls MakeTempDirectory each time, so a test keeps the returned path and uses it for both
// writing and reading.
std::string TempFile(const std::string& aName) { return engine::Files::Join(engine::MakeTempDirectory(), aName); }

}  // namespace

TEST(RecordingStorage, FileNamesCarryAFreshVersion4Id) {
  // The 4 that opens the third group is the UUID version. The fourth group opens with 8, 9, a or b
  // because the variant fixes its top two bits to 10, leaving 1000 to 1011.
  std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::string a = NewFileId(), b = NewFileId();
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  // Two recordings with the same id would share file names.
  EXPECT_NE(a, b);
  EXPECT_EQ(DataFileName(a, 3), "Record_" + a + "_3.dat");
  EXPECT_EQ(AudioFileName(a, 0), "Audio_" + a + "_0.aud");
  EXPECT_EQ(SegmentFileName(12), "Segment12.xml");
  EXPECT_EQ(SavedRecordingNameKey(4), "saved_recording_name_4");
}

TEST(RecordingStorage, OnlyBareRecordingFileNamesAreAccepted) {
  std::string id = "0123abcd-4567-489a-bcde-f0123456789a";
  // The prefix and extension must agree, the pool number needs at least one digit, the hex must be
  // lower case and the id complete: id.substr(1) is one digit short. Any directory part, before or
  // after the name, is refused.
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"Record_" + id + "_0.dat", true},
      {"Audio_" + id + "_17.aud", true},
      {"Record_" + id + "_0.aud", false},
      {"../Record_" + id + "_0.dat", false},
      {"/tmp/Record_" + id + "_0.dat", false},
      {"Record_" + id + "_.dat", false},
      {"Record_" + id + "_1/../../x.dat", false},
      {"Record_0123ABCD-4567-489a-bcde-f0123456789a_0.dat", false},
      {"Record_" + id.substr(1) + "_0.dat", false},
      {"savefile.kvd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRecordingFileName(c.name), c.ok) << c.name;
}

TEST(RecordingStorage, PoolsDecodeOnlyToTheirExactSize) {
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes, 0);
  // Sparse bytes in a zeroed pool, each cut to its low eight bits: at 977 the product is 30287,
  // which is stored as 79. The long zero runs between them are why the size check below can ask
  // for less than a quarter.
  for (size_t i = 0; i < pool.size(); i += 977) pool[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> file;
  ASSERT_TRUE(CompressPool(pool.data(), pool.size(), file));
  EXPECT_LT(file.size(), pool.size() / 4);

  // Filled with 0xEE so that a zero the decoder fails to write is noticed; a zeroed buffer would
  // already match most of the pool.
  std::vector<uint8_t> out(pool.size(), 0xEE);
  std::string error;
  ASSERT_TRUE(DecompressPool(file, out.data(), out.size(), error)) << error;
  EXPECT_EQ(out, pool);

  // Any plain LZF decoder reads the stream: it is liblzf's format with nothing around it.
  std::vector<uint8_t> plain(pool.size());
  // lzf_decompress returns the number of bytes it produced and 0 on failure, so equality proves a
  // complete decode.
  EXPECT_EQ(lzf_decompress(file.data(), file.size(), plain.data(), plain.size()), pool.size());

  std::vector<uint8_t> truncated(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  std::vector<uint8_t> corrupt = file;
  // In LZF the top three bits mark a long back reference and the low five are the high part of its
  // distance: at least 31 * 256 + 1 = 7937 bytes back, with nothing written yet.
  corrupt[0] = 0xFF;  // a back reference before the start of the output
  // A well-formed stream that yields just 1000 bytes, so being decodable is not enough to be
  // accepted.
  std::vector<uint8_t> small(1000, 7), smallFile;
  ASSERT_TRUE(CompressPool(small.data(), small.size(), smallFile));
  for (const auto* bad : {&truncated, &corrupt, &smallFile}) {
    std::vector<uint8_t> untouched(pool.size(), 0xEE);
    EXPECT_FALSE(DecompressPool(*bad, untouched.data(), untouched.size(), error));
    EXPECT_FALSE(error.empty());
    // A decoder writing straight into the caller's buffer would change this byte first, so a
    // refused stream must be found out before the output is touched.
    EXPECT_EQ(untouched[0], 0xEE);
  }
  EXPECT_FALSE(DecompressPool({}, out.data(), out.size(), error));
  // A stream longer than the pool is refused rather than grown into.
  std::vector<uint8_t> big(pool.size() + 100, 1), bigFile;
  ASSERT_TRUE(CompressPool(big.data(), big.size(), bigFile));
  EXPECT_FALSE(DecompressPool(bigFile, out.data(), out.size(), error));
}

TEST(RecordingStorage, ResourceNames) {
  DollLook doll;
  doll.skinColor = {1, 0.5f, 0, 1};
  doll.eyeColor = {0, 0, 1, 1};
  // Out-of-range channels are clamped, 2 to FF and -1 to 00. The others are scaled by 255 and
  // rounded: 0.2 gives 51, or 33 in hex, and 0.5 gives 127.5, which becomes 80 and not 7F.
  doll.eyeBrowColor = {2, -1, 0.2f, 0.5f};
  doll.lipColor = {1, 0, 0, 1};
  doll.makeupColor = {0, 0, 0, 0};
  doll.hairContentAssetBundle = "hair_b";
  doll.hairContentId = "hair_3";
  doll.clothingContentAssetBundle = "cloth_b";
  doll.clothingContentId = "dress_1";
  EXPECT_EQ(BuildResourceName("series1", "kivo_prefab", nullptr), "series1/kivo_prefab");
  // The suffix an instantiated or duplicated object carries is cut off, so every copy maps to the
  // name of its source.
  EXPECT_EQ(BuildResourceName("series1", "kivo_prefab(Clone)", nullptr), "series1/kivo_prefab");
  EXPECT_EQ(BuildResourceName("series1", "kivo_prefab (2)", nullptr), "series1/kivo_prefab");
  EXPECT_EQ(BuildResourceName("Resources", "MissingResource", nullptr), "Resources/MissingResource");
  std::string dollName = BuildResourceName("custom_character_components", "customcharacter_2", &doll);
  EXPECT_EQ(dollName,
            "custom_character_components/customcharacter_2/FF8000FF/0000FFFF/FF003380/FF0000FF/00000000/hair_b/hair_3/"
            "cloth_b/dress_1");
  // Eleven parts: folder, prefab, five colours, then bundle and id for hair and for clothing.
  EXPECT_EQ(std::count(dollName.begin(), dollName.end(), '/'), 10);
}

TEST(RecordingStorage, SegmentIndexIsWrittenFlatAndReadBack) {
  AppWorld world;
  std::string id = NewFileId();
  SegmentIndex index;
  index.background = "backgrounds/emptySunset_prefab";
  index.music = "music/NoBGM";
  index.resourceNames = {"series1/kivo_prefab", "Resources/MissingResource"};
  index.audioFiles = {{AudioFileName(id, 0), 441000}, {AudioFileName(id, 1), 220500}};
  // Entity counts match resourceNames by position. They need not add up to the frame count: 100 +
  // 2230 is 2330, but 1 + 3 is not 17.
  index.dataFiles = {{DataFileName(id, 0), 2330, {100, 2230}}, {DataFileName(id, 1), 17, {1, 3}}};
  index.sampleRate = 48000;
  std::string path = TempFile("Segment0.xml");
  ASSERT_TRUE(WriteSegmentIndex(path, index));

  std::string text = *engine::Files::ReadText(path);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The bracket straight after the rate also shows that an index with no voice set writes no voice
  // attribute.
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><Data SampleRate=\"48000\"><Background Name="))
      << text;
  EXPECT_NE(text.find("<Entities ResourceName0=\"series1/kivo_prefab\" ResourceName1=\"Resources/MissingResource\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<File1 Name=\"" + DataFileName(id, 1) + "\" FrameCount=\"17\"><Entity0 DataCount=\"1\"/>"),
            std::string::npos);
  EXPECT_LT(text.find("<Audio1"), text.find("<File0"));

  auto back = ReadSegmentIndex(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->background, index.background);
  EXPECT_EQ(back->music, index.music);
  EXPECT_EQ(back->resourceNames, index.resourceNames);
  ASSERT_EQ(back->audioFiles.size(), 2u);
  EXPECT_EQ(back->audioFiles[1].name, index.audioFiles[1].name);
  EXPECT_EQ(back->audioFiles[1].sampleCount, 220500);
  ASSERT_EQ(back->dataFiles.size(), 2u);
  EXPECT_EQ(back->dataFiles[0].frameCount, 2330);
  EXPECT_EQ(back->dataFiles[0].entityDataCounts, (std::vector<int32_t>{100, 2230}));
  EXPECT_EQ(back->sampleRate, 48000);
}

TEST(RecordingStorage, DamagedSegmentIndexesGiveAWarningAndADefinedResult) {
  AppWorld world;
  std::string id = "0123abcd-4567-489a-bcde-f0123456789a";
  std::string dir = engine::MakeTempDirectory();
  // Returns the path so that a write can be nested inside the read that uses it.
  auto write = [&](const std::string& aName, const std::string& aText) {
    std::string path = engine::Files::Join(dir, aName);
    engine::Files::WriteAtomic(path, aText);
    return path;
  };
  // A file written before the sample rate was stored reads with rate 0 (the caller's current rate).
  auto old = ReadSegmentIndex(write("old.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><Data><Background Name=\"b/x\"/>"
                                               "<Music Name=\"m/y\"/><Entities ResourceName0=\"a/b\"/><Audio0 Name=\"Audio_" +
                                                   id + "_0.aud\" SampleCount=\"5\"/></Data>"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->sampleRate, 0);
  EXPECT_EQ(old->audioFiles.size(), 1u);

  // Starts after the old file has been read, so the final count covers the damaged files alone.
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(ReadSegmentIndex(write("bad.xml", "<Data><Background")));
  EXPECT_FALSE(ReadSegmentIndex(engine::Files::Join(dir, "missing.xml")));
  EXPECT_FALSE(ReadSegmentIndex(write("noroot.xml", "<Other/>")));
  // Audio0 is dropped for its path, Audio1 for its negative count and File0 for a frame count that
  // is no number. File1 stays, since a bad entity count does not condemn its file.
  auto hostile = ReadSegmentIndex(write(
      "hostile.xml", "<Data><Audio0 Name=\"../../savefile.kvd\" SampleCount=\"5\"/><Audio1 Name=\"Audio_" + id +
                         "_1.aud\" SampleCount=\"-4\"/><File0 Name=\"Record_" + id + "_0.dat\" FrameCount=\"x\"/>"
                         "<File1 Name=\"Record_" + id + "_1.dat\" FrameCount=\"9\"><Entity0 DataCount=\"99999999\"/>"
                         "<Entity1 DataCount=\"4\"/></File1></Data>"));
  ASSERT_TRUE(hostile);
  EXPECT_TRUE(hostile->audioFiles.empty());
  ASSERT_EQ(hostile->dataFiles.size(), 1u);
  // The oversized count becomes 0 instead of being removed, which keeps the 4 at index 1, where
  // the second resource name expects it.
  EXPECT_EQ(hostile->dataFiles[0].entityDataCounts, (std::vector<int32_t>{0, 4}));
  EXPECT_GE(capture.Count(engine::LogType::Warning), 4);
}

TEST(RecordingStorage, MovieMetaRoundTripsUserText) {
  AppWorld world;
  std::string path = TempFile("Meta.xml");
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, \x01f
  // would be one character. XML 1.0 cannot hold \x01, so it is dropped, while the markup
  // characters must come back unchanged.
  ASSERT_TRUE(WriteMovieMeta(path, {"My <b>movie</b> & \x01" "friends", "", 3}));
  std::string text = *engine::Files::ReadText(path);
  EXPECT_NE(text.find("<Data><Title>"), std::string::npos) << text;
  auto meta = ReadMovieMeta(path);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->title, "My <b>movie</b> & friends");
  EXPECT_EQ(meta->author, "");
  EXPECT_EQ(meta->segments, 3);
}

TEST(FileWorker, RunsJobsInTheOrderTheyWereQueued) {
  // Declared outside the block so that it outlives the worker, whose destructor still runs jobs
  // that append to it.
  std::vector<int> order;
  uint64_t last = 0;
  {
    FileWorker worker;
    // Jobs run in order, so waiting for the last ticket waits for them all. The index is captured
    // by value because the loop goes on changing it.
    for (int i = 0; i < 50; ++i) last = worker.Queue([&order, i] { order.push_back(i); });
    worker.WaitFor(last);
    EXPECT_TRUE(worker.IsDone(last));
    EXPECT_EQ(order.size(), 50u);
    // Destroying the worker runs what is still queued before it joins.
    for (int i = 50; i < 60; ++i) worker.Queue([&order, i] { order.push_back(i); });
  }
  ASSERT_EQ(order.size(), 60u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(order[i], i);
}
