// pomzee-kill-trial: runs the demo (which records, saves and plays back a movie) on one data folder
// again and again, kills it with SIGKILL at a random moment each time, and after each kill checks
// that every movie saved before is byte for byte what it was, that every listed movie reads whole,
// and that the save file and the preferences still read. Exits 1 on the first broken check.
//   pomzee-kill-trial [--trials N] [--seed S] [--data-dir DIR] [--pomzee PATH] [--keep]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"
#include "playerdata/persistent_game_data.h"
#include "recording/frame_record.h"
#include "recording/recording_storage.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage = "usage: pomzee-kill-trial [--trials N] [--seed S] [--data-dir DIR] [--pomzee PATH] [--keep]\n";

// FNV-1a over a file's bytes: enough to see that nothing changed.
uint64_t Digest(const std::vector<uint8_t>& aBytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : aBytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Every file of a movie folder and its digest.
std::map<std::string, uint64_t> FolderDigest(const std::string& aFolder) {
  std::map<std::string, uint64_t> out;
  for (const std::string& name : engine::Files::List(aFolder))
    if (auto bytes = engine::Files::ReadBytes(engine::Files::Join(aFolder, name))) out[name] = Digest(*bytes);
  return out;
}

// The movies the preferences list, by folder name.
std::vector<std::string> ListedMovies(const std::string& aData, std::string& aProblem) {
  std::vector<std::string> movies;
  auto text = engine::Files::ReadText(engine::Files::Join(aData, "prefs.json"));
  if (!text) return movies;  // killed before the first save of the preferences
  auto prefs = nlohmann::json::parse(*text, nullptr, false);
  if (!prefs.is_object()) {
    aProblem = "prefs.json does not read";
    return movies;
  }
  auto value = [&](const std::string& aKey) -> const nlohmann::json* {
    auto it = prefs.find(aKey);
    if (it == prefs.end() || !it->is_object() || !it->contains("value")) return nullptr;
    return &(*it)["value"];
  };
  auto* count = value(RecordingStorage::savedRecordingCountKey);
  int n = count && count->is_number_integer() ? count->get<int>() : 0;
  for (int i = 0; i < n; ++i) {
    auto* name = value(RecordingStorage::SavedRecordingNameKey(i));
    if (!name || !name->is_string()) {
      aProblem = "the movie list names no movie at " + std::to_string(i);
      continue;
    }
    movies.push_back(name->get<std::string>());
  }
  return movies;
}

// Reads a listed movie the way playback does; the first thing that does not read, or empty.
std::string CheckMovie(const std::string& aFolder) {
  auto meta = RecordingStorage::ReadMovieMeta(engine::Files::Join(aFolder, RecordingStorage::metaFileName));
  if (!meta) return "Meta.xml does not read";
  if (meta->segments <= 0) return "Meta.xml names no segment";
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes);
  for (int k = 0; k < meta->segments; ++k) {
    auto index = RecordingStorage::ReadSegmentIndex(engine::Files::Join(aFolder, RecordingStorage::SegmentFileName(k)));
    if (!index) return RecordingStorage::SegmentFileName(k) + " does not read";
    std::string error;
    for (auto& file : index->dataFiles)
      if (!RecordingStorage::ReadPoolFile(engine::Files::Join(aFolder, file.name), pool.data(), pool.size(), error))
        return error;
    const int rate = index->sampleRate > 0 ? index->sampleRate : 44100;
    std::vector<uint8_t> voice(static_cast<size_t>(rate) * 10 * sizeof(float));
    for (auto& file : index->audioFiles)
      if (!RecordingStorage::ReadPoolFile(engine::Files::Join(aFolder, file.name), voice.data(), voice.size(), error))
        return error;
  }
  auto icon = engine::Files::ReadBytes(engine::Files::Join(aFolder, RecordingStorage::iconFileName));
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!icon || !engine::DecodePng(icon->data(), icon->size(), rgba, w, h)) return "Icon.png does not decode";
  return {};
}

// Runs the demo on aData and kills it after aSeconds (or lets it finish); true when it was killed.
bool RunAndKill(const std::string& aPomzee, const std::string& aData, double aSeconds, double& aRanSeconds) {
  auto started = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(aPomzee.c_str(), aPomzee.c_str(), "--headless", "--demo", "--data-dir", aData.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool killed = false;
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (ran >= aSeconds) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  aRanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return killed;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each trial's line as it ends, also into a file
  int trials = 5;
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::string data, pomzee;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return 0;
    } else if (a == "--trials") {
      trials = std::atoi(value().c_str());
    } else if (a == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--data-dir") {
      data = value();
    } else if (a == "--pomzee") {
      pomzee = value();
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (trials <= 0) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  if (pomzee.empty()) pomzee = (fs::path(fs::canonical("/proc/self/exe")).parent_path() / "pomzee").string();
  if (!fs::exists(pomzee)) {
    std::fprintf(stderr, "kill-trial: %s does not exist (give --pomzee)\n", pomzee.c_str());
    return 2;
  }
  bool madeData = data.empty();
  if (madeData) data = engine::MakeTempDirectory("pomzee-kill-trial");
  engine::Files::CreateDirectories(data);
  engine::Log::SetStderrEnabled(false);
  std::printf("kill-trial: %d trials on %s, seed %u\n", trials, data.c_str(), seed);

  // One run to the end: the demo's length, and a first movie that the trials must not touch.
  double demoSeconds = 0;
  RunAndKill(pomzee, data, 600, demoSeconds);
  std::mt19937 random(seed);
  std::map<std::string, std::map<std::string, uint64_t>> saved;  // movies listed so far
  int failures = 0;
  for (int t = 0; t <= trials && failures == 0; ++t) {
    double ran = 0;
    bool killed = false;
    if (t > 0) {
      double at = std::uniform_real_distribution<double>(0.05, demoSeconds * 1.1)(random);
      killed = RunAndKill(pomzee, data, at, ran);
    }
    std::string problem;
    std::vector<std::string> listed = ListedMovies(data, problem);
    if (!problem.empty()) ++failures;
    for (const std::string& name : listed) {
      std::string folder = engine::Files::Join(engine::Files::Join(data, RecordingStorage::recordingsFolderName), name);
      if (auto known = saved.find(name); known != saved.end()) {
        if (FolderDigest(folder) != known->second) {
          problem = "the saved movie " + name + " changed";
          ++failures;
        }
        continue;
      }
      if (std::string broken = CheckMovie(folder); !broken.empty()) {
        problem = name + ": " + broken;
        ++failures;
        continue;
      }
      saved[name] = FolderDigest(folder);
    }
    for (auto& [name, files] : saved)
      if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
        problem = "the saved movie " + name + " is no longer listed";
        ++failures;
      }
    if (auto save = engine::Files::ReadText(engine::Files::Join(data, "savefile.kvd"));
        save && !PersistentGameData::SaveFile::FromJson(*save)) {
      problem = "savefile.kvd does not read";
      ++failures;
    }
    if (t == 0) {
      std::printf("  the demo runs %.1f s and leaves %zu movie(s)\n", demoSeconds, saved.size());
      if (saved.empty()) {
        std::printf("  FAILED: the demo saved no movie\n");
        failures = 1;
      }
    } else {
      std::printf("  trial %d: %s after %.2f s; %zu movie(s) intact%s%s\n", t, killed ? "killed" : "finished", ran,
                  saved.size(), problem.empty() ? "" : "; FAILED: ", problem.c_str());
    }
  }
  if (madeData && !keep && failures == 0) fs::remove_all(data);
  std::printf("kill-trial: %s\n", failures == 0 ? "every saved movie and the save file are intact" : "FAILED");
  return failures == 0 ? 0 : 1;
}
