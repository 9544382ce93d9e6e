// Files left behind by a kill between writing a temporary file and renaming it are removed when
// the engine starts on the data folder; everything else there is left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/test_world.h"

namespace {

using engine::Files::Exists;
using engine::Files::Join;

TEST(Files, TheTemporariesOfInterruptedWritesAreSweptAtStart) {
  engine::TestWorld world;
  engine::PlayerPrefs::SetInt("kept", 7);
  engine::PlayerPrefs::Save();
  const std::string data = world.dataPath();
  const std::string self = std::to_string(::getpid());
  // 999999999 is above any process id the system hands out: that writer is gone.
  struct Case {
    std::string path;
    bool swept;
  } cases[] = {
      {"prefs.json.tmp999999999_0", true},
      {"Recordings/SavedRecording_1/Segment0.xml.tmp999999999_12", true},
      {"Recordings/SavedRecording_1/Audio_x_0.aud.tmp999999999_3", true},
      {"Recordings/SavedRecording_1/Segment0.xml", false},
      {"notes.tmp", false},
      {"photo.tmp1_x", false},
      {"report.tmp_1", false},
      {".tmp999999999_1", false},
      {"mine.tmp" + self + "_1", false},
  };
  engine::Files::CreateDirectories(Join(data, "Recordings/SavedRecording_1"));
  for (auto& c : cases) ASSERT_TRUE(engine::Files::WriteBytes(Join(data, c.path), "x", 1)) << c.path;
  for (auto& c : cases) EXPECT_EQ(engine::Files::IsAtomicWriteTemp(c.path.substr(c.path.rfind('/') + 1)), c.swept || c.path.starts_with("mine")) << c.path;

  engine::ScopedLogCapture log;
  world.Restart();
  for (auto& c : cases) EXPECT_EQ(Exists(Join(data, c.path)), !c.swept) << c.path;
  EXPECT_EQ(engine::PlayerPrefs::GetInt("kept"), 7) << "the real files are untouched";
  EXPECT_TRUE(log.Contains(engine::LogType::Log, "removed 3 temporary file"));
}

}  // namespace
