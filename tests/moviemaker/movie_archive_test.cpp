// A movie as one archive: packed and unpacked byte for byte, and archives that are damaged or name
// files outside a movie folder refused without leaving anything where the movie would go.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/files.h"
#include "engine/test_world.h"
#include "moviemaker/movie_archive.h"

namespace {

// Each test runs on a new fixture object, so dir is made afresh for it and TearDown removes it
// with everything below. Paths go through P, which keeps every file inside dir. MakeArchive writes
// entries without MovieArchive::Pack, so a case can give an entry whatever name it likes and hand
// the result to Unpack.
class MovieArchiveTest : public testing::Test {
 protected:
  std::string dir = engine::MakeTempDirectory("pomzee-archive");
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string P(const std::string& aName) { return engine::Files::Join(dir, aName); }
  // An archive holding the given entries, written with libzip directly.
  void MakeArchive(const std::string& aPath, const std::vector<std::pair<std::string, std::string>>& aEntries) {
    int code = 0;
    // ZIP_TRUNCATE drops what the path held before; the cases below reuse bad.zip, and entries of
    // an earlier case would otherwise stay in it.
    zip_t* archive = zip_open(aPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (auto& [name, bytes] : aEntries) {
      // libzip reads the buffer only at zip_close and, with the last argument of zip_source_buffer
      // at 1, frees it itself, so it has to be malloc memory of its own. The extra byte keeps the
      // request above zero for an empty entry.
      auto* copy = static_cast<char*>(malloc(bytes.size() + 1));
      memcpy(copy, bytes.data(), bytes.size());
      zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
      ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive reaches the disk only here; until then the entries are just queued.
    ASSERT_EQ(zip_close(archive), 0);
  }
};

TEST_F(MovieArchiveTest, AMovieFolderComesBackByteForByte) {
  engine::Files::CreateDirectories(P("Recordings/M"));
  std::string data(100000, '\0');
  // The second term shifts the pattern every 128 bytes: byte 0 is 0 and byte 256 is 2, so swapped
  // or repeated blocks show up. Zero bytes occur too, which a text-minded copy would cut at.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + (i >> 7));
  ASSERT_TRUE(engine::Files::WriteAtomic(P("Recordings/M/Record_1_0.dat"), data));
  ASSERT_TRUE(engine::Files::WriteAtomic(P("Recordings/M/Meta.xml"), "<Meta><Title>Hi</Title></Meta>"));
  std::string error;
  ASSERT_TRUE(MovieArchive::Pack(P("Recordings/M"), P("out/M.zip"), error)) << error;
  ASSERT_TRUE(MovieArchive::Unpack(P("out/M.zip"), P("Other/M"), error)) << error;
  EXPECT_EQ(engine::Files::ReadText(P("Other/M/Record_1_0.dat")).value_or(""), data);
  EXPECT_EQ(engine::Files::ReadText(P("Other/M/Meta.xml")).value_or(""), "<Meta><Title>Hi</Title></Meta>");
  EXPECT_EQ(engine::Files::List(P("Other")), std::vector<std::string>{"M"}) << "no staging folder is left behind";
  EXPECT_FALSE(MovieArchive::Unpack(P("out/M.zip"), P("Other/M"), error)) << "an existing movie is never overwritten";
}

TEST_F(MovieArchiveTest, ArchivesThatAreNotAMovieLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // The first case puts an acceptable entry before the refused one, so a file already taken out
  // must vanish as well.
  const std::vector<Case> cases{
      {"a path out of the folder", {{"Meta.xml", "x"}, {"../evil.sh", "boom"}}},
      {"a folder inside", {{"sub/file.dat", "x"}}},
      {"a hidden file", {{".profile", "x"}}},
  };
  for (auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(MakeArchive(P("bad.zip"), c.entries));
    std::string error;
    EXPECT_FALSE(MovieArchive::Unpack(P("bad.zip"), P("Recordings/Bad"), error)) << c.what;
    EXPECT_FALSE(engine::Files::Exists(P("Recordings/Bad"))) << c.what;
    EXPECT_FALSE(engine::Files::Exists(P("evil.sh"))) << c.what;
    // The parent folder may have been made or not, but a staging folder left beside the target
    // would be listed here.
    EXPECT_TRUE(!engine::Files::Exists(P("Recordings")) || engine::Files::List(P("Recordings")).empty()) << c.what;
  }
  // Cut short on the way: not an archive at all.
  ASSERT_NO_FATAL_FAILURE(MakeArchive(P("whole.zip"), {{"Meta.xml", std::string(5000, 'm')}}));
  auto bytes = engine::Files::ReadText(P("whole.zip")).value_or("");
  // A zip keeps its directory of entries at the end, so the first half of the file has lost it.
  ASSERT_TRUE(engine::Files::WriteAtomic(P("cut.zip"), bytes.substr(0, bytes.size() / 2)));
  std::string error;
  EXPECT_FALSE(MovieArchive::Unpack(P("cut.zip"), P("Recordings/Cut"), error));
  EXPECT_FALSE(engine::Files::Exists(P("Recordings/Cut")));
}

}  // namespace
