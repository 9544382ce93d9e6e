// The pomzee executable itself, run as a user runs it: the options, the start-up scenes, a screenshot
// and the demo that makes, saves and plays back a movie.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/test_world.h"
#include "recording/recording_storage.h"

namespace fs = std::filesystem;

namespace {

// Outcome of one finished command. The exit code stays -1 when the pipe could not be opened or the
// shell did not exit normally, so a check for 0 fails in both cases.
struct RunResult {
  int exitCode = -1;
  std::string output;
};

// Runs a shell command and collects what it prints.
RunResult RunCommand(const std::string& aCommand) {
  RunResult result;
  FILE* pipe = popen(aCommand.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  // Reads until the pipe closes, and only then calls pclose: a command that prints a lot would
  // otherwise block on a full pipe and never end. Appending by length keeps any zero bytes.
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The dummy SDL drivers let the tool run without a screen or sound card. Stderr is merged into
// stdout, so checks on the text and its order see both. The arguments go through the shell as they
// are, so callers must quote their paths.
RunResult RunTool(const std::string& aTool, const std::string& aArguments) {
  return RunCommand("SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \"" + std::string(POMZEE_BINARY_DIR) + "/" + aTool + "\" " +
                    aArguments + " 2>&1");
}

RunResult RunPomzee(const std::string& aArguments) { return RunTool("pomzee", aArguments); }

std::string Trimmed(std::string aText) {
  while (!aText.empty() && (aText.back() == '\n' || aText.back() == '\r')) aText.pop_back();
  return aText;
}

class PomzeeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder of its own, so runs side by side (other checkouts, repeated runs) never share one.
    dataDir = engine::MakeTempDirectory("pomzee_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_FALSE(dataDir.empty());
  }
  void TearDown() override { fs::remove_all(dataDir); }
  std::string DataDirOption() const { return "--data-dir \"" + dataDir.string() + "\""; }

  fs::path dataDir;
};

// Where each line appears in the output, in order; npos for the first one missing.
size_t PositionAfterInOrder(const std::string& aText, const std::vector<std::string>& aLines) {
  // Each search starts where the last match ended, so a line listed twice must also occur twice.
  // In "a b a", the list {"b", "a"} matches at 2 and 4 and gives 5, while {"b", "b"} gives npos.
  // An empty list gives 0, which counts as found.
  size_t at = 0;
  for (const auto& line : aLines) {
    at = aText.find(line, at);
    if (at == std::string::npos) return at;
    at += line.size();
  }
  return at;
}

TEST_F(PomzeeRun, HelpListsTheOptionsAndAnUnknownOptionIsRefused) {
  auto help = RunPomzee("--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--headless", "--frames N", "--fps N", "--data-dir DIR", "--scene NAME", "--demo"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;

  auto bogus = RunPomzee("--no-such-option");
  EXPECT_NE(bogus.exitCode, 0);
  EXPECT_NE(bogus.output.find("unknown option --no-such-option"), std::string::npos) << bogus.output;
}

// A headless run without a frame limit goes on until it is told to stop, then stops cleanly.
// Started directly (not through a shell, which would have it ignore SIGINT in the background).
TEST_F(PomzeeRun, HeadlessWithoutAFrameLimitQuitsCleanlyOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    // Both strings are built before the fork, so the child only has to pass their pointers on.
    std::string binary = std::string(POMZEE_BINARY_DIR) + "/pomzee";
    std::string data = dataDir.string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // An ignored signal stays ignored across exec, so both are set back to their defaults before
      // the program starts.
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execl(binary.c_str(), binary.c_str(), "--headless", "--data-dir", data.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. Without it the child would carry on as a second copy of the
      // test runner; _exit also skips the exit handlers and buffered output copied from the
      // parent. The 127 then fails the status check below.
      _exit(127);
    }
    // Time for the program to start up. A signal that still meets the default action kills the
    // process, which WIFEXITED below reports as a failure.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(child, signal);
    int status = 0;
    pid_t ended = 0;
    // WNOHANG returns 0 while the child is running, so this polls up to 100 times, 100 ms apart:
    // about 10 s in all.
    for (int i = 0; i < 100 && ended == 0; ++i) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
      // SIGKILL cannot be ignored, so the blocking wait returns and no process is left behind.
      // ADD_FAILURE does not end the test, so the other signal still gets its turn.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "still running 10 s after signal " << signal;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal << ", status " << status;
  }
}

TEST(BackendTool, HelpPrintsTheUsageAndSucceeds) {
  auto help = RunTool("pomzee-backend", "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("usage: pomzee-backend"), std::string::npos) << help.output;
  EXPECT_EQ(RunTool("pomzee-backend", "--no-such-option").exitCode, 2);
}

TEST_F(PomzeeRun, AFirstHeadlessStartWaitsAtTheConsentPanelWithNothingSentOrCollected) {
  auto run = RunPomzee("--headless --frames 120 --fps 30 " + DataDirOption());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(PositionAfterInOrder(run.output, {"Loading scene Splash", "Loading scene Nothing",
                                              "Loading scene AssetBundleDownloader"}),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Loading scene TitleScreen"), std::string::npos) << "consent comes first";
  EXPECT_TRUE(fs::exists(dataDir)) << "the data folder given on the command line";
  EXPECT_FALSE(fs::exists(dataDir / "backend.sqlite")) << "no back-end request before consent";
  EXPECT_FALSE(fs::exists(dataDir / "analytics_events.jsonl")) << "no analytics before consent";
}

TEST_F(PomzeeRun, AScreenshotOfAChosenSceneIsWrittenAsPng) {
  fs::path shot = dataDir / "shot.png";
  auto run = RunPomzee("--headless --scene SavedMovieViewer --frames 30 --fps 30 --size 640x360 " + DataDirOption() +
                       " --screenshot \"" + shot.string() + "\"");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(fs::exists(shot)) << run.output;
  std::ifstream file(shot, std::ios::binary);
  // Filled with zeros first, so a file shorter than 8 bytes fails the comparison.
  std::string signature(8, '\0');
  file.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  EXPECT_GT(fs::file_size(shot), 2000u) << "a drawn screen, not an empty picture";
}

TEST_F(PomzeeRun, TheDemoMakesSavesPlaysBackAndExportsATwoSceneMovie) {
  auto run = RunPomzee("--headless --demo " + DataDirOption());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // A fresh data folder: the demo agrees on the consent panel and takes the content update first.
  EXPECT_NE(PositionAfterInOrder(run.output, {"Loading scene AssetBundleDownloader", "Loading scene TitleScreen",
                                              "Loading scene Recording"}),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::exists(dataDir / "AssetBundles" / "Android.bundle")) << "the downloadable set arrived";
  EXPECT_NE(PositionAfterInOrder(run.output, {"Movie saved at", "Loading scene Playback", "Playing Amalgam.",
                                              "Finished playing"}),
            std::string::npos)
      << run.output;

  fs::path recordings = dataDir / "Recordings";
  std::vector<fs::path> movies;
  // Iterating a missing folder would throw; this way the list stays empty and the size check
  // reports it.
  if (fs::is_directory(recordings))
    for (const auto& entry : fs::directory_iterator(recordings))
      if (entry.is_directory()) movies.push_back(entry.path());
  ASSERT_EQ(movies.size(), 1u) << "one saved movie folder";
  const fs::path& movie = movies[0];
  EXPECT_NE(run.output.find(movie.string()), std::string::npos) << "the demo says where the movie went";
  for (const char* name : {"Segment0.xml", "Segment1.xml", "Meta.xml", "Icon.png"})
    EXPECT_TRUE(fs::exists(movie / name)) << name;
  EXPECT_FALSE(fs::exists(movie / "Segment2.xml"));
  auto meta = RecordingStorage::ReadMovieMeta((movie / "Meta.xml").string());
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->segments, 2);
  EXPECT_FALSE(meta->title.empty());
  int dataFiles = 0, audioFiles = 0;
  for (const auto& entry : fs::directory_iterator(movie)) {
    auto name = entry.path().filename().string();
    // rfind with position 0 matches only at the very start of the name, so it is a prefix test.
    if (name.rfind("Record_", 0) == 0 && entry.path().extension() == ".dat") ++dataFiles;
    if (name.rfind("Audio_", 0) == 0 && entry.path().extension() == ".aud") ++audioFiles;
  }
  EXPECT_GE(dataFiles, 2) << "a movement file per scene";
  EXPECT_GE(audioFiles, 2) << "a voice file per scene";

  // The same movie as a video file: every recorded frame is in the film, and the voice is heard.
  int recordedFrames = 0;
  for (const char* name : {"Segment0.xml", "Segment1.xml"})
    if (auto index = RecordingStorage::ReadSegmentIndex((movie / name).string()))
      for (const auto& file : index->dataFiles) recordedFrames += file.frameCount;
  // More than 150 frames, five seconds at 30 a second. An index that cannot be read adds nothing
  // to the sum and so shows up here as well.
  EXPECT_GT(recordedFrames, 30 * 5) << "the demo records two scenes of a few seconds";
  fs::path videos = dataDir / "Videos";
  auto exported = RunTool("pomzee-export_movie", "--data-dir \"" + dataDir.string() + "\" --out \"" + videos.string() + "\"");
  // Asked before the exit code is checked, so a build without the libraries skips the rest instead
  // of failing.
  if (exported.output.find("built without the video libraries") != std::string::npos)
    GTEST_SKIP() << "built without the video libraries";
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  // The film's path is the last line it prints.
  std::string printed = Trimmed(exported.output);
  // With "log\n/v/a.mp4" the last line break is at 3, so the path starts at 4; a single line is
  // taken whole. Anything printed after the path, on stderr too, would be taken for it.
  const std::string film = printed.substr(printed.find_last_of('\n') == std::string::npos ? 0 : printed.find_last_of('\n') + 1);
  ASSERT_TRUE(fs::exists(film)) << film;
  EXPECT_EQ(fs::path(film).parent_path(), videos);
  if (RunCommand("ffprobe -version >/dev/null 2>&1").exitCode != 0) GTEST_SKIP() << "ffprobe is not installed";
  const std::string quoted = "\"" + film + "\"";
  // The csv=p=0 format prints the bare value, and trimming its line break allows an exact
  // comparison. A failed probe gives an empty string, which matches no codec name.
  auto probe = [&](const std::string& aArgs) { return Trimmed(RunCommand("ffprobe -v error " + aArgs + " " + quoted + " 2>/dev/null").output); };
  EXPECT_EQ(probe("-select_streams v:0 -show_entries stream=codec_name -of csv=p=0"), "h264");
  EXPECT_EQ(probe("-select_streams a:0 -show_entries stream=codec_name -of csv=p=0"), "aac");
  // The frames are counted by decoding the stream, not read from the header. Text without a number
  // becomes 0 and fails the lower bound.
  const int filmFrames = std::atoi(probe("-select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0").c_str());
  EXPECT_GE(filmFrames, recordedFrames) << "intro, scenes and outro";
  // Intro, fades and outro may add at most 450 frames, 15 s at 30 a second.
  EXPECT_LE(filmFrames, recordedFrames + 30 * 15);
  // volumedetect reports through ffmpeg's log at info level, hence "-v info" and the redirected
  // stderr; the null output writes no file.
  auto loudness = RunCommand("ffmpeg -v info -i " + quoted + " -af volumedetect -f null - 2>&1 | grep max_volume").output;
  auto at = loudness.find("max_volume:");
  ASSERT_NE(at, std::string::npos) << loudness;
  // 11 is the length of "max_volume:". From "max_volume: -12.3 dB" atof skips the space, stops at
  // the unit and gives -12.3, which passes; a silent track lies far below -30.
  EXPECT_GT(std::atof(loudness.c_str() + at + 11), -30.0) << loudness;
}

}  // namespace
