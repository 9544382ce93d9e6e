/*
 * Checks that stored data outlives the engine run that wrote it, and that a failed write does not
 * cost the file it was meant to replace. The preference tests start a test world on a temporary
 * folder and look at the store after a restart or over a broken file, while most file tests call
 * the file functions without a world. Background writes run on a writer thread and their reports
 * wait for the main thread to drain them, so the tests flush first and drain second. The simulated
 * write failure is shared state, so it is switched off again after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "engine/application.h"
#include "engine/files.h"
#include "engine/main_thread.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/test_world.h"

namespace {

TEST(Prefs, SurviveARestartAndKeepTheirTypes) {
  std::string folder = engine::MakeTempDirectory();
  {
    // The inner block ends the world before its folder is deleted below.
    engine::TestWorld::Options options;
    options.dataPath = folder;
    engine::TestWorld world(options);
    engine::PlayerPrefs::SetInt("count", 3);
    engine::PlayerPrefs::SetFloat("volume_music", 0.25f);
    engine::PlayerPrefs::SetString("name", "Lúcia ¡hola!");
    engine::PlayerPrefs::SetInt("gone", 1);
    // The key is set and then deleted, so its absence after the restart shows that a deletion is
    // kept too.
    engine::PlayerPrefs::DeleteKey("gone");
    std::string id = engine::Application::DeviceUniqueIdentifier();
    world.Restart();
    EXPECT_EQ(engine::PlayerPrefs::GetInt("count"), 3);
    EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("volume_music"), 0.25f);
    EXPECT_EQ(engine::PlayerPrefs::GetString("name"), "Lúcia ¡hola!");
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("gone"));
    EXPECT_EQ(engine::PlayerPrefs::GetInt("name", -1), -1) << "a string key read as int gives the default";
    EXPECT_EQ(engine::Application::DeviceUniqueIdentifier(), id) << "the device id is stable per install";
  }
  engine::Files::DeleteDirectory(folder);
}

TEST(Prefs, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
  std::string folder = engine::MakeTempDirectory();
  // The text stops before the value of "type", so it cannot be parsed as JSON.
  ASSERT_TRUE(engine::Files::WriteAtomic(folder + "/prefs.json", std::string("{\"count\": {\"type\":")));
  {
    // The capture is made before the world, so that an error logged while the world starts is
    // caught as well.
    engine::ScopedLogCapture capture;
    engine::TestWorld::Options options;
    options.dataPath = folder;
    engine::TestWorld world(options);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("count"));
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, "damaged"));
    EXPECT_TRUE(engine::Files::Exists(folder + "/prefs.json.bad"));
  }
  engine::Files::DeleteDirectory(folder);
}

TEST(Files, FailedAtomicWriteLeavesThePreviousFile) {
  std::string folder = engine::MakeTempDirectory();
  std::string path = folder + "/save.txt";
  ASSERT_TRUE(engine::Files::WriteAtomic(path, std::string("old contents")));
  engine::ScopedLogCapture capture;
  // Only 4 of the 28 new bytes get through, so the write breaks off midway. The old contents
  // survive only if the partial data never touches save.txt itself.
  engine::Files::SetWriteFailureAfterBytes(4);
  EXPECT_FALSE(engine::Files::WriteAtomic(path, std::string("new contents that do not fit")));
  // -1 switches the failure off. Left on, it would break writes in later tests of the same
  // process.
  engine::Files::SetWriteFailureAfterBytes(-1);
  EXPECT_EQ(*engine::Files::ReadText(path), "old contents");
  EXPECT_EQ(engine::Files::List(folder), std::vector<std::string>{"save.txt"}) << "no temporary file left behind";
  engine::Files::DeleteDirectory(folder);
}

TEST(Files, ReadsGiveBackEveryByteOfFilesOfAnySize) {
  std::string folder = engine::MakeTempDirectory();
  // The sizes cover an empty file, a single byte, both sides of 4096 and a file of 3 MiB and 17
  // bytes that ends off any round block.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{3 << 20} + 17}) {
    std::vector<uint8_t> bytes(size);
    // Without i / 7 the pattern would repeat every 256 bytes, and a 4096-byte block read twice or
    // out of place would still compare equal. For example, i = 7 gives 917 + 1 = 918, stored as
    // 150.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 7);
    std::string path = folder + "/f" + std::to_string(size);
    ASSERT_TRUE(engine::Files::WriteAtomic(path, bytes.data(), bytes.size()));
    auto read = engine::Files::ReadBytes(path);
    // An empty file must still give a value, an empty one; no value stands for a failed read.
    ASSERT_TRUE(read) << size;
    EXPECT_TRUE(*read == bytes) << size << " bytes";
    auto text = engine::Files::ReadText(path);
    ASSERT_TRUE(text) << size;
    EXPECT_TRUE(std::equal(text->begin(), text->end(), bytes.begin(), bytes.end(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
        << size << " bytes as text";
  }
  // A file whose size the system does not know in advance is read to its end all the same.
  auto status = engine::Files::ReadText("/proc/self/status");
  // /proc is a Linux file system, so this part needs a system that has it.
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_NE(status->find("VmRSS:"), std::string::npos) << "read on past the size the system reported (0)";
  EXPECT_FALSE(engine::Files::ReadBytes(folder + "/missing"));
  EXPECT_FALSE(engine::Files::ReadBytes(folder)) << "a folder is not a file";
  EXPECT_FALSE(engine::Files::ReadText(folder));
  engine::Files::DeleteDirectory(folder);
}

TEST(Files, BackgroundWritesLandInOrderTheNewestWinsAndReadsSeeThem) {
  std::string folder = engine::MakeTempDirectory();
  std::string path = folder + "/save.kvd";
  std::vector<std::pair<int, bool>> reports;
  for (int i = 0; i < 50; ++i)
    engine::Files::WriteAtomicInBackground(path, "version " + std::to_string(i), [&reports, i](bool aOk) { reports.push_back({i, aOk}); });
  // A read right after the last hand-over sees it: reads wait for the path's queued write.
  EXPECT_EQ(engine::Files::ReadText(path).value_or(""), "version 49");
  // The flush waits for the writer thread but runs no reports. That is why the callbacks may fill
  // a plain vector: they run on this thread, inside Drain.
  engine::Files::FlushBackgroundWrites();
  EXPECT_TRUE(reports.empty()) << "reports come on the main thread, at a frame's start";
  engine::MainThread::Drain();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<int, bool>{49, true}));
  // Version numbers may be skipped, since a newer write can replace one still queued, but they may
  // never go back. So the test checks for rising numbers and a last report of 49, not for 50
  // reports.
  for (size_t k = 1; k < reports.size(); ++k) EXPECT_LT(reports[k - 1].first, reports[k].first) << "in the order made";
  EXPECT_EQ(engine::Files::List(folder), std::vector<std::string>{"save.kvd"}) << "no temporary file left behind";

  // A synchronous write after a queued one is the newer and stays.
  engine::Files::WriteAtomicInBackground(path, std::string("queued"));
  // The queued write may not land after this one, or the flush below would put "queued" back over
  // the newer text.
  ASSERT_TRUE(engine::Files::WriteAtomic(path, std::string("written now")));
  engine::Files::FlushBackgroundWrites();
  EXPECT_EQ(engine::Files::ReadText(path).value_or(""), "written now");

  // A write that fails is reported as failed and leaves the previous file whole.
  bool failed = false;
  {
    engine::ScopedLogCapture capture;
    engine::Files::SetWriteFailureAfterBytes(3);
    engine::Files::WriteAtomicInBackground(path, std::string("does not fit"), [&failed](bool aOk) { failed = !aOk; });
    // The writer thread does the write, so the flush must come before the failure is switched off;
    // otherwise the 12 bytes could be written whole after all.
    engine::Files::FlushBackgroundWrites();
    engine::Files::SetWriteFailureAfterBytes(-1);
    engine::MainThread::Drain();
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(engine::Files::ReadText(path).value_or(""), "written now");
  engine::Files::DeleteDirectory(folder);
}

TEST(Files, BackgroundWritesCanMakeTheirBytesOnTheWriterThread) {
  std::string folder = engine::MakeTempDirectory();
  std::string path = folder + "/save.kvd";
  const auto mainThread = std::this_thread::get_id();
  // The writer thread changes these two while this thread may read them, hence the atomics. The
  // reports are added only on the main thread and need none.
  std::atomic<int> made{0};
  std::atomic<bool> madeOnMain{false};
  std::vector<std::pair<bool, std::string>> reports;
  for (int i = 0; i < 50; ++i)
    engine::Files::WriteAtomicInBackground(
        path,
        [&, i] {
          made++;
          if (std::this_thread::get_id() == mainThread) madeOnMain = true;
          return "version " + std::to_string(i);
        },
        [&reports](bool aOk, const std::string& aData) { reports.push_back({aOk, aData}); });
  EXPECT_EQ(engine::Files::ReadText(path).value_or(""), "version 49");
  // The content makers hold references to locals of this test, so they must all have finished
  // before it returns.
  engine::Files::FlushBackgroundWrites();
  engine::MainThread::Drain();
  EXPECT_FALSE(madeOnMain);
  EXPECT_EQ(static_cast<size_t>(made.load()), reports.size()) << "a write replaced before it started is never made";
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<bool, std::string>{true, "version 49"})) << "the report carries the bytes made";

  // Bytes that cannot be made (out of memory) fail the write and leave the previous file whole.
  bool failed = false;
  {
    engine::ScopedLogCapture capture;
    // The exception is thrown on the writer thread, where nothing in this test could catch it. It
    // has to come back as a failed report instead.
    engine::Files::WriteAtomicInBackground(
        path, []() -> std::string { throw std::bad_alloc(); }, [&failed](bool aOk, const std::string&) { failed = !aOk; });
    engine::Files::FlushBackgroundWrites();
    engine::MainThread::Drain();
    // Messages logged off the main thread are queued, so they are delivered before the capture is
    // searched.
    engine::Log::DeliverQueued();
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, "cannot make the content of"));
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(engine::Files::ReadText(path).value_or(""), "version 49");
  EXPECT_EQ(engine::Files::List(folder), std::vector<std::string>{"save.kvd"});
  engine::Files::DeleteDirectory(folder);
}

TEST(Files, ShutDownWaitsForBackgroundWrites) {
  std::string folder = engine::MakeTempDirectory();
  // 8 MiB makes it likely that the write is still under way when the world ends. There is no flush
  // here on purpose: the world's shutdown has to do the waiting.
  std::string big(8 << 20, 'x');
  {
    engine::TestWorld::Options options;
    options.dataPath = folder;
    engine::TestWorld world(options);
    engine::Files::WriteAtomicInBackground(folder + "/last.kvd", big);
  }
  // With an error code, file_size returns its error value for a missing file instead of throwing,
  // and the comparison simply fails.
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(folder + "/last.kvd", ec), big.size()) << "on disk when the engine has stopped";
  engine::Files::DeleteDirectory(folder);
}

TEST(Files, IsInsideRefusesEscapes) {
  struct Case {
    const char* path;
    bool inside;
  };
  // The ".." case resolves to /data/prefs.json, outside the folder. The folder does not count as
  // inside itself, and RecordingsX only shares its leading text, so a plain prefix comparison
  // would wrongly accept it.
  for (auto c : {Case{"/data/Recordings/movie", true}, Case{"/data/Recordings/../prefs.json", false},
                 Case{"/data/Recordings", false}, Case{"/data/RecordingsX/a", false}, Case{"/etc/passwd", false}}) {
    EXPECT_EQ(engine::Files::IsInside(c.path, "/data/Recordings"), c.inside) << c.path;
  }
}

}  // namespace
