// pomzee-recovery-trial: kills the demo with SIGKILL at random moments while it records, previews and
// saves a movie, and after each kill checks what the next start does with the unfinished movie:
//   - it is offered back exactly when at least one of its segments was complete;
//   - answering Keep going (the demo then adds its two scenes and saves) and, on a second copy of the
//     same folder, Save it now both give a listed movie with the expected segments that plays from
//     its intro to the end of its outro;
//   - no movie saved before the kill and no save file is ever damaged.
// Trials are independent (each starts from a copy of one finished demo run) and run --jobs at a time.
//   pomzee-recovery-trial [--trials N] [--jobs J] [--seed S] [--even] [--work-dir DIR] [--pomzee PATH] [--keep]
// --even spreads the kills evenly over the window instead of at random (a short run then still meets
// every phase). Exit status 0 when every trial passed, 1 when one failed, 2 for bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/init_app.h"
#include "core/scene_names.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "moviemaker/playback.h"
#include "recording/unfinished_movie.h"
#include "playerdata/persistent_game_data.h"
#include "recording/frame_record.h"
#include "recording/recording_storage.h"

namespace fs = std::filesystem;
using engine::Files::Join;

namespace {

const char* kUsage = "usage: pomzee-recovery-trial [--trials N] [--jobs J] [--seed S] [--even] [--work-dir DIR] [--pomzee PATH] [--keep]\n";

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One run of the demo: what it printed (with when), whether it was killed and how it ended.
struct Run {
  bool killed = false;
  int exitCode = -1;
  double seconds = 0;
  std::vector<std::pair<double, std::string>> lines;
  bool Printed(const std::string& aText) const {
    for (auto& [at, line] : lines)
      if (line.find(aText) != std::string::npos) return true;
    return false;
  }
  double FirstAt(const std::string& aText) const {
    for (auto& [at, line] : lines)
      if (line.find(aText) != std::string::npos) return at;
    return -1;
  }
};

// The line the kills are timed from: the movie maker opening. Timing from it rather than from the
// start keeps a kill in the same part of the movie on a busy machine, where start-up takes longer.
const char* kKillAnchor = "Loading scene Recording";

// Runs `pomzee --headless --demo` on aData, answering an offer with aAnswer. When aKillAfter >= 0 it
// is killed aKillAfter seconds after the anchor line, stretched by how much slower than the baseline
// (aBaselineAnchor seconds) this run reached the anchor. The log is read as it is written (stderr is
// unbuffered), so the tool knows what the demo was doing when it died; it is also written to aLogPath.
Run RunDemo(const std::string& aPomzee, const std::string& aData, const std::string& aAnswer, double aKillAfter,
            const std::string& aLogPath, double aBaselineAnchor = 0) {
  Run run;
  double aKillAt = -1;  // the wall time of the kill, once the anchor has been seen
  int out[2];
  if (pipe(out) != 0) return run;
  const double started = Now();
  pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("POMZEE_DEMO_OFFER", aAnswer.c_str(), 1);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    execl(aPomzee.c_str(), aPomzee.c_str(), "--headless", "--demo", "--data-dir", aData.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* log = std::fopen(aLogPath.c_str(), "w");
  std::string partial;
  char buffer[4096];
  bool open = true;
  while (open) {
    double elapsed = Now() - started;
    if (aKillAfter >= 0 && aKillAt < 0) {
      if (double anchor = run.FirstAt(kKillAnchor); anchor >= 0)
        aKillAt = anchor + aKillAfter * std::max(1.0, aBaselineAnchor > 0 ? anchor / aBaselineAnchor : 1.0);
    }
    if (aKillAt >= 0 && elapsed >= aKillAt && !run.killed) {
      kill(child, SIGKILL);
      run.killed = true;
    }
    pollfd p{out[0], POLLIN, 0};
    int timeout = aKillAt >= 0 && !run.killed ? std::max(0, static_cast<int>((aKillAt - elapsed) * 1000)) : 50;
    if (poll(&p, 1, std::min(timeout, 200)) <= 0) {
      if (run.killed) {
        // The pipe closes when the child is gone.
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
          child = -1;
          break;
        }
      }
      continue;
    }
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    if (log) std::fwrite(buffer, 1, static_cast<size_t>(n), log);
    partial.append(buffer, static_cast<size_t>(n));
    for (size_t at; (at = partial.find('\n')) != std::string::npos;) {
      run.lines.emplace_back(Now() - started, partial.substr(0, at));
      partial.erase(0, at + 1);
    }
  }
  close(out[0]);
  if (log) std::fclose(log);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  run.exitCode = run.killed ? -9 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  run.seconds = Now() - started;
  return run;
}

// What the demo was doing when it died, from the last telling line it printed.
std::string PhaseOf(const Run& aRun) {
  std::string phase = "starting";
  for (auto& [at, line] : aRun.lines) {
    if (line.find("] Recording") != std::string::npos) phase = "recording";
    else if (line.find("Saved at path") != std::string::npos) phase = "previewing";
    else if (line.find("Loading scene Recording") != std::string::npos && phase != "starting") phase = "setting up";
    else if (line.find("Movie saved at") != std::string::npos) phase = "saving";
    else if (line.find("Loading scene Playback") != std::string::npos) phase = "playing back";
  }
  return phase;
}

uint64_t Digest(const std::vector<uint8_t>& aBytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : aBytes) h = (h ^ b) * 1099511628211ull;
  return h;
}
std::map<std::string, uint64_t> FolderDigest(const std::string& aFolder) {
  std::map<std::string, uint64_t> out;
  for (const std::string& name : engine::Files::List(aFolder))
    if (auto bytes = engine::Files::ReadBytes(Join(aFolder, name))) out[name] = Digest(*bytes);
  return out;
}

// The movies the preference store lists, read from its file as the app writes it.
std::vector<std::string> ListedMovies(const std::string& aData, std::string& aProblem) {
  std::vector<std::string> movies;
  auto text = engine::Files::ReadText(Join(aData, "prefs.json"));
  if (!text) return movies;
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
    if (name && name->is_string()) movies.push_back(name->get<std::string>());
  }
  return movies;
}

// A listed movie reads whole: Meta.xml, every segment with its pools, its icon.
std::string CheckMovieFiles(const std::string& aFolder, int& aSegments) {
  auto meta = RecordingStorage::ReadMovieMeta(Join(aFolder, RecordingStorage::metaFileName));
  if (!meta) return "Meta.xml does not read";
  aSegments = meta->segments;
  if (meta->segments <= 0) return "Meta.xml names no segment";
  std::vector<uint8_t> pool(RecordLayout::dataPoolBytes);
  for (int k = 0; k < meta->segments; ++k) {
    auto index = RecordingStorage::ReadSegmentIndex(Join(aFolder, RecordingStorage::SegmentFileName(k)));
    if (!index) return RecordingStorage::SegmentFileName(k) + " does not read";
    std::string error;
    for (auto& file : index->dataFiles)
      if (!RecordingStorage::ReadPoolFile(Join(aFolder, file.name), pool.data(), pool.size(), error)) return error;
    const int rate = index->sampleRate > 0 ? index->sampleRate : 44100;
    std::vector<uint8_t> voice(static_cast<size_t>(rate) * 10 * sizeof(float));
    for (auto& file : index->audioFiles)
      if (!RecordingStorage::ReadPoolFile(Join(aFolder, file.name), voice.data(), voice.size(), error)) return error;
  }
  auto icon = engine::Files::ReadBytes(Join(aFolder, RecordingStorage::iconFileName));
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!icon || !engine::DecodePng(icon->data(), icon->size(), rgba, w, h)) return "Icon.png does not decode";
  return {};
}

// The unfinished movie a kill left, as the journal tells it: its folder name and how many of the
// segments it names are complete on disk (empty name: none left).
std::pair<std::string, int> UnfinishedLeft(const std::string& aData) {
  const std::string root = Join(aData, RecordingStorage::recordingsFolderName);
  for (const std::string& name : engine::Files::List(root)) {
    const std::string folder = Join(root, name);
    if (engine::Files::Exists(Join(folder, RecordingStorage::metaFileName))) continue;
    auto journal = UnfinishedMovie::ReadJournal(folder);
    if (!journal) continue;
    int complete = 0;
    for (const std::string& segment : journal->completeSegments)
      complete += engine::Files::Exists(Join(folder, segment)) ? 1 : 0;
    if (complete > 0) return {name, complete};
  }
  return {"", 0};
}

// In a child process (the engine is global): opens the movie in the playback scene and plays it
// through. Empty when it played from its intro to the end of its outro.
std::string PlaysIntroToOutro(const std::string& aData, const std::string& aMovie, int aSegments) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    engine::Log::SetStderrEnabled(false);
    std::string problem;
    {
      engine::TestWorld::Options options;
      options.dataPath = aData;
      engine::TestWorld world(options);
      InitApp();
      engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, Join(RecordingStorage::RecordingsPath(), aMovie));
      world.LoadScene(SceneNames::kPlayback);
      auto* p = engine::FindObjectOfType<Playback>();
      if (!p || !world.FramesUntil([&] { return p->initializedFilm; }, 1200)) {
        problem = "the film does not load";
      } else if (p->animationEvents.size() < 2 || p->animationEvents.front().stateName != "Intro" ||
                 p->animationEvents.back().stateName != "Outro") {
        problem = "the film has no intro and outro";
      } else if (static_cast<int>(p->backgroundEvents.size()) != aSegments) {
        problem = "the film shows " + std::to_string(p->backgroundEvents.size()) + " of " + std::to_string(aSegments) + " segments";
      } else if (!world.FramesUntil([&] { return !p->stopped; }, 240) ||
                 !world.FramesUntil([&] { return p->stopped; }, p->MaxFrame() + 240) || p->CurrentFrame() != p->MaxFrame()) {
        problem = "the film stops at frame " + std::to_string(p->CurrentFrame()) + " of " + std::to_string(p->MaxFrame());
      }
    }
    ssize_t ignored = write(report[1], problem.data(), problem.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  std::string problem;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) problem.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the playback check crashed";
  return problem;
}

// Every listed movie reads whole, the movies of aBefore are byte for byte what they were, and the
// save file and the preferences read.
std::string CheckSavedData(const std::string& aData, const std::map<std::string, std::map<std::string, uint64_t>>& aBefore) {
  std::string problem;
  std::vector<std::string> listed = ListedMovies(aData, problem);
  if (!problem.empty()) return problem;
  for (const std::string& name : listed) {
    int segments = 0;
    if (std::string broken = CheckMovieFiles(Join(Join(aData, RecordingStorage::recordingsFolderName), name), segments); !broken.empty())
      return name + ": " + broken;
  }
  for (auto& [name, files] : aBefore) {
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) return "the saved movie " + name + " is no longer listed";
    if (FolderDigest(Join(Join(aData, RecordingStorage::recordingsFolderName), name)) != files) return "the saved movie " + name + " changed";
  }
  if (auto save = engine::Files::ReadText(Join(aData, "savefile.kvd")); save && !PersistentGameData::SaveFile::FromJson(*save))
    return "savefile.kvd does not read";
  return {};
}

// When the baseline run reached the kill anchor.
double baselineAnchor = 0;

struct Trial {
  int number = 0;
  double killAt = 0;
};

// One trial: kill, look, then answer the offer both ways on two copies. Prints one line; true when it passed.
bool RunTrial(const Trial& aTrial, const std::string& aPomzee, const std::string& aBaseline, const std::string& aWork,
              const std::map<std::string, std::map<std::string, uint64_t>>& aBaselineMovies) {
  const std::string dir = Join(aWork, "trial" + std::to_string(aTrial.number));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string killed = Join(dir, "killed");
  fs::copy(aBaseline, killed, fs::copy_options::recursive);
  Run run = RunDemo(aPomzee, killed, "save", aTrial.killAt, Join(dir, "killed.log"), baselineAnchor);
  std::string phase = run.killed ? PhaseOf(run) : "finished";
  auto [unfinished, complete] = UnfinishedLeft(killed);
  std::string problem = CheckSavedData(killed, aBaselineMovies);
  std::string outcome = unfinished.empty() ? "nothing to offer" : std::to_string(complete) + " complete segment(s)";
  for (const char* answer : {"save", "keep"}) {
    if (!problem.empty()) break;
    const std::string copy = Join(dir, answer);
    fs::copy(killed, copy, fs::copy_options::recursive);
    Run next = RunDemo(aPomzee, copy, answer, -1, Join(dir, std::string(answer) + ".log"));
    const bool offered = next.Printed("Demo: an unfinished movie is offered");
    if (next.exitCode != 0) {
      problem = std::string("the demo after the kill failed (") + answer + ")";
    } else if (offered != !unfinished.empty()) {
      problem = offered ? "a movie was offered with no complete segment" : "the unfinished movie was not offered";
    } else if (!(problem = CheckSavedData(copy, aBaselineMovies)).empty()) {
    } else if (!unfinished.empty()) {
      // Save it now keeps the complete segments; Keep going adds the demo's two scenes to them.
      const int expected = complete + (std::string(answer) == "keep" ? 2 : 0);
      std::vector<std::string> listed = ListedMovies(copy, problem);
      int segments = 0;
      if (std::find(listed.begin(), listed.end(), unfinished) == listed.end()) {
        problem = std::string("the offered movie is not in My movies after ") + answer;
      } else if (!CheckMovieFiles(Join(Join(copy, RecordingStorage::recordingsFolderName), unfinished), segments).empty() ||
                 segments != expected) {
        problem = std::string("after ") + answer + " the movie has " + std::to_string(segments) + " segments, not " + std::to_string(expected);
      } else if (std::string play = PlaysIntroToOutro(copy, unfinished, expected); !play.empty()) {
        problem = std::string("after ") + answer + ": " + play;
      }
    }
  }
  const char* passed = unfinished.empty() ? "; not offered, the demo went on" : "; offered, kept going, saved now, both played through";
  std::printf("  trial %2d: %s %5.2f s into the movie maker while %s: %s%s%s\n", aTrial.number, run.killed ? "killed" : "ran out", aTrial.killAt,
              phase.c_str(), outcome.c_str(), problem.empty() ? passed : "; FAILED: ", problem.c_str());
  return problem.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int trials = 50, jobs = 3;
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::string work, pomzee;
  bool keep = false, even = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return 0;
    } else if (a == "--trials") {
      trials = std::atoi(value().c_str());
    } else if (a == "--jobs") {
      jobs = std::atoi(value().c_str());
    } else if (a == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--work-dir") {
      work = value();
    } else if (a == "--pomzee") {
      pomzee = value();
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--even") {
      even = true;
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (trials <= 0 || jobs <= 0) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  if (pomzee.empty()) pomzee = (fs::canonical("/proc/self/exe").parent_path() / "pomzee").string();
  if (!fs::exists(pomzee)) {
    std::fprintf(stderr, "recovery-trial: %s does not exist (give --pomzee)\n", pomzee.c_str());
    return 2;
  }
  const bool madeWork = work.empty();
  if (madeWork) work = engine::MakeTempDirectory("pomzee-recovery-trial");
  fs::create_directories(work);
  engine::Log::SetStderrEnabled(false);
  std::printf("recovery-trial: %d trials, %d at a time, in %s, seed %u\n", trials, jobs, work.c_str(), seed);

  // One run to the end: the demo's timeline, and a saved movie no kill may touch.
  const std::string baseline = Join(work, "baseline");
  fs::remove_all(baseline);
  fs::create_directories(baseline);
  Run first = RunDemo(pomzee, baseline, "save", -1, Join(work, "baseline.log"));
  std::string problem;
  std::map<std::string, std::map<std::string, uint64_t>> baselineMovies;
  for (const std::string& name : ListedMovies(baseline, problem))
    baselineMovies[name] = FolderDigest(Join(Join(baseline, RecordingStorage::recordingsFolderName), name));
  const double anchor = first.FirstAt(kKillAnchor);
  const double recordingFrom = first.FirstAt("] Recording"), playbackFrom = first.FirstAt("Loading scene Playback");
  if (first.exitCode != 0 || baselineMovies.empty() || anchor < 0 || recordingFrom < anchor || playbackFrom < recordingFrom) {
    std::printf("recovery-trial: FAILED: the demo does not make and save a movie (see %s)\n", Join(work, "baseline.log").c_str());
    return 1;
  }
  // Kills fall from just before the first take to just after the save, where a movie is under way,
  // counted from the movie maker's opening.
  const double from = std::max(0.05, recordingFrom - anchor - 0.5), to = playbackFrom - anchor + 0.5;
  std::printf("  the demo runs %.1f s; the movie maker opens at %.1f s, records from %.1f s and saves by %.1f s\n", first.seconds,
              anchor, recordingFrom, playbackFrom);
  baselineAnchor = anchor;
  std::mt19937 random(seed);
  std::vector<Trial> plan;
  for (int t = 1; t <= trials; ++t)
    plan.push_back({t, even ? from + (to - from) * (t - 0.5) / trials : std::uniform_real_distribution<double>(from, to)(random)});

  int failures = 0;
  size_t next = 0;
  std::map<pid_t, int> running;
  while (next < plan.size() || !running.empty()) {
    while (next < plan.size() && static_cast<int>(running.size()) < jobs) {
      const Trial trial = plan[next++];
      pid_t child = fork();
      if (child == 0) _exit(RunTrial(trial, pomzee, baseline, work, baselineMovies) ? 0 : 1);
      if (child > 0) running[child] = trial.number;
    }
    int status = 0;
    pid_t done = wait(&status);
    if (done <= 0) break;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    if (failures == 0 && !keep) fs::remove_all(Join(work, "trial" + std::to_string(running[done])));
    running.erase(done);
  }
  if (madeWork && !keep && failures == 0) fs::remove_all(work);
  std::printf("recovery-trial: %s\n", failures == 0 ? "every unfinished movie came back as it should; no saved movie or save file was damaged"
                                                     : (std::to_string(failures) + " trial(s) FAILED").c_str());
  return failures == 0 ? 0 : 1;
}
