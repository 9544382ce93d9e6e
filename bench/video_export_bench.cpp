// Saving a video from the playback screen, as a child's "Save video" does, on a real movie: the one
// pomzee-sample_movie records (two scenes of 15 s with three stock dolls, a prop, a kite, four
// designed dolls and the simulated microphone's voice; with the intro, the cut and the outro about
// 35 s of film at 1280 × 720, 30 fps). The engine runs headless on the wall clock, paced like a
// window, so the benchmark sees what the app's loop does while it saves.
//
// Every benchmark here pins the main thread (and so every thread it starts: the encoder's, the file
// threads) to two cores: the last two the process may use, or the two in POMZEE_BENCH_CPUS ("6,7").
// Each reports x_real_time, the film's length over the time taken, and, beside the whole save
// (BM_SaveVideoFromPlaybackScreen, which also splits its time into pictures_s and sound_s), the
// stages of it in the same run:
// - BM_DrawFilmFramesBaseline: the playback scene drawing every film frame as the save sets them,
//   unpaced, with nothing read back;
// - BM_DrawAndReadBackBaseline: the same, with each frame's pixels taken as the save takes them
//   (Display::UseFramePixels: in place headless, so little more than finishing the frame's draws);
// - BM_DrawReadAndConvertBaseline: and turned into the encoder's YUV 4:2:0 by the writer's converter
//   (libyuv; libswscale where it is missing), on the main thread as the save does;
// - BM_EncodeBlankFramesBaseline: the writer taking as many blank frames of the same size (colour
//   conversion and encoding with the save's settings; no drawing).
// The film frames are set as the save sets them: ManualSetFrame, then a frame of the engine. Times are
// wall clock; the CPU column is the whole process's (every thread), so CPU / 2 is what the work
// would take on two cores of its own on a machine that others share.
//   POMZEE_BENCH_CPUS=6,7 build/pomzee_bench --benchmark_filter='SaveVideo|FilmFrames|ReadBack|ReadAndConvert|BlankFrames'
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifdef POMZEE_HAVE_FFMPEG
extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
#endif
#ifdef POMZEE_HAVE_LIBYUV
#include <libyuv/convert.h>
#endif

#include "app/init_app.h"
#include "core/scene_names.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "moviemaker/playback.h"
#include "moviemaker/story_creator_ios_utilities.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kFramesPerSegment = 450;
constexpr int kDesignedDolls = 4;

// The movie, recorded once per run into a data folder of its own, removed when the run ends.
struct RemovedAtExit {
  std::string folder;
  ~RemovedAtExit() {
    if (!folder.empty()) engine::Files::DeleteDirectory(folder);
  }
};

const std::string& MovieDataFolder() {
  static RemovedAtExit removed;
  static const std::string folder = [] {
    std::string dir = engine::MakeTempDirectory("pomzee-video-bench");
    const std::string command = "SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \"" + std::string(POMZEE_BINARY_DIR) +
                                "/pomzee-sample_movie\" --data-dir \"" + dir + "\" --frames-per-segment " +
                                std::to_string(kFramesPerSegment) + " --dolls " + std::to_string(kDesignedDolls) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "video export bench: pomzee-sample_movie failed\n");
      engine::Files::DeleteDirectory(dir);
      return std::string();
    }
    removed.folder = dir;
    return dir;
  }();
  return folder;
}

// Pins the calling thread, and every thread started from it afterwards, to two cores; undone on
// destruction.
class TwoCores {
 public:
  TwoCores() {
    CPU_ZERO(&before);
    if (sched_getaffinity(0, sizeof before, &before) != 0) return;
    std::vector<int> chosen;
    if (const char* wanted = std::getenv("POMZEE_BENCH_CPUS"); wanted && *wanted) {
      std::stringstream list(wanted);
      for (std::string item; std::getline(list, item, ',');) chosen.push_back(std::atoi(item.c_str()));
    } else {
      for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && chosen.size() < 2; --cpu)
        if (CPU_ISSET(cpu, &before)) chosen.insert(chosen.begin(), cpu);
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu : chosen) CPU_SET(cpu, &two);
    if (chosen.size() == 2 && sched_setaffinity(0, sizeof two, &two) == 0) {
      pinned = true;
      label = "cpus " + std::to_string(chosen[0]) + "," + std::to_string(chosen[1]);
    }
  }
  ~TwoCores() {
    if (pinned) sched_setaffinity(0, sizeof before, &before);
  }
  bool pinned = false;
  std::string label = "not pinned";

 private:
  cpu_set_t before;
};

// The app on the movie's data folder, in the playback scene with the film loaded and stopped.
struct PlaybackWorld {
  Playback* playback = nullptr;
  std::string videos;
  bool ok = false;

  PlaybackWorld() {
    if (MovieDataFolder().empty()) return;
    engine::Log::SetStderrEnabled(false);
    engine::EngineConfig config;
    config.headless = true;
    config.audioDevice = false;
    config.fixedFps = 0;  // the wall clock, as the app runs
    config.dataPath = MovieDataFolder();
    config.width = kWidth;
    config.height = kHeight;
    if (!engine::Engine::Init(config)) return;
    InitApp();
    videos = engine::MakeTempDirectory("pomzee-video-bench-out");
    StoryCreatorIosUtilities::SetOutputFolder(videos);
    engine::SceneManager::LoadScene(SceneNames::kPlayback);
    // Until the film has begun to play (a second after it is ready), then stopped.
    for (int i = 0; i < 1200 && !(playback && playback->initializedFilm && !playback->stopped); ++i) {
      engine::Engine::Frame();
      if (!playback) playback = engine::FindObjectOfType<Playback>();
    }
    if (!playback || !playback->initializedFilm || playback->stopped) {
      std::fprintf(stderr, "video export bench: the movie did not open\n");
      return;
    }
    playback->StopPlaying();
    ok = playback->MaxFrame() > 0;
  }
  ~PlaybackWorld() {
    if (engine::Engine::IsInitialized()) engine::Engine::Shutdown();
    StoryCreatorIosUtilities::SetOutputFolder("");
    if (!videos.empty()) engine::Files::DeleteDirectory(videos);
  }
  double FilmSeconds() const { return playback->MaxFrame() / static_cast<double>(playback->cachedFrameRate); }
  // Draws every film frame the way the save sets it, unpaced; aEachFrame runs after each is drawn.
  void DrawFilm(const std::function<void()>& aEachFrame) {
    const int previousRate = engine::Time::TargetFrameRate();
    engine::Time::SetTargetFrameRate(100000);
    int step = -1;
    if (aEachFrame) step = engine::Engine::AddSystem(engine::FramePhase::PostRender, aEachFrame);
    for (int32_t f = 0; f < playback->MaxFrame(); ++f) {
      playback->ManualSetFrame(f);
      engine::Engine::Frame();
    }
    if (step >= 0) engine::Engine::RemoveSystem(step);
    engine::Time::SetTargetFrameRate(previousRate);
  }
  // Hides the controls, as the save does, for the baselines.
  void HideControls() {
    if (auto* canvas = playback->recordingCanvas.get()) canvas->SetActive(false);
  }
};

void Report(benchmark::State& aState, const TwoCores& aCores, double aFilmSeconds) {
  aState.counters["x_real_time"] = benchmark::Counter(aFilmSeconds, benchmark::Counter::kIsIterationInvariantRate);
  aState.counters["film_s"] = aFilmSeconds;
  aState.SetLabel(aCores.label);
}

void BM_SaveVideoFromPlaybackScreen(benchmark::State& aState) {
  TwoCores cores;
  PlaybackWorld world;
  if (!world.ok) {
    aState.SkipWithError("the playback scene could not be set up");
    return;
  }
  double pictures = 0, sound = 0;
  for (auto _ : aState) {
    const auto start = Clock::now();
    world.playback->StartSave();
    for (int i = 0; i < 10 && !world.playback->isSaving; ++i) engine::Engine::Frame();
    auto picturesDone = start;
    while (world.playback->isSaving) {
      engine::Engine::Frame();
      if (!world.playback->endedSession) picturesDone = Clock::now();
    }
    const auto end = Clock::now();
    pictures += std::chrono::duration<double>(picturesDone - start).count();
    sound += std::chrono::duration<double>(end - picturesDone).count();
    aState.PauseTiming();
    const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
    if (film.empty()) {
      aState.SkipWithError("the video was not saved");
      break;
    }
    engine::Files::DeleteFile(film);
    world.playback->CloseSaveCard();
    aState.ResumeTiming();
  }
  Report(aState, cores, world.FilmSeconds());
  aState.counters["pictures_s"] = benchmark::Counter(pictures, benchmark::Counter::kAvgIterations);
  aState.counters["sound_s"] = benchmark::Counter(sound, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaveVideoFromPlaybackScreen)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

void BM_DrawFilmFramesBaseline(benchmark::State& aState) {
  TwoCores cores;
  PlaybackWorld world;
  if (!world.ok) {
    aState.SkipWithError("the playback scene could not be set up");
    return;
  }
  world.HideControls();
  for (auto _ : aState) world.DrawFilm(nullptr);
  Report(aState, cores, world.FilmSeconds());
}
BENCHMARK(BM_DrawFilmFramesBaseline)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

void BM_DrawAndReadBackBaseline(benchmark::State& aState) {
  TwoCores cores;
  PlaybackWorld world;
  if (!world.ok) {
    aState.SkipWithError("the playback scene could not be set up");
    return;
  }
  world.HideControls();
  uint64_t sum = 0;
  for (auto _ : aState)
    world.DrawFilm([&] {
      engine::Display::UseFramePixels([&](const uint8_t* aRgba, int aPitch, int, int aHeight) { sum += aRgba[(aHeight / 2) * aPitch]; });
    });
  benchmark::DoNotOptimize(sum);
  Report(aState, cores, world.FilmSeconds());
}
BENCHMARK(BM_DrawAndReadBackBaseline)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

#ifdef POMZEE_HAVE_FFMPEG
void BM_DrawReadAndConvertBaseline(benchmark::State& aState) {
  TwoCores cores;
  PlaybackWorld world;
  if (!world.ok) {
    aState.SkipWithError("the playback scene could not be set up");
    return;
  }
  world.HideControls();
  AVFrame* yuv = av_frame_alloc();
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = kWidth;
  yuv->height = kHeight;
  av_frame_get_buffer(yuv, 0);
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
  for (auto _ : aState)
    world.DrawFilm([&] {
      engine::Display::UseFramePixels([&](const uint8_t* aRgba, int aPitch, int aWidth, int aHeight) {
#ifdef POMZEE_HAVE_LIBYUV
        libyuv::ABGRToI420(aRgba, aPitch, yuv->data[0], yuv->linesize[0], yuv->data[1], yuv->linesize[1], yuv->data[2],
                           yuv->linesize[2], aWidth, aHeight);
#else
        const uint8_t* source[1] = {aRgba};
        const int stride[1] = {aPitch};
        sws_scale(scaler, source, stride, 0, aHeight, yuv->data, yuv->linesize);
#endif
      });
    });
  sws_freeContext(scaler);
  av_frame_free(&yuv);
  Report(aState, cores, world.FilmSeconds());
}
BENCHMARK(BM_DrawReadAndConvertBaseline)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
#endif

void BM_EncodeBlankFramesBaseline(benchmark::State& aState) {
  TwoCores cores;
  PlaybackWorld world;
  if (!world.ok || !StoryCreatorIosUtilities::Available()) {
    aState.SkipWithError("the playback scene or the video writer is missing");
    return;
  }
  const std::vector<uint8_t> blank(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  const int fps = static_cast<int>(world.playback->cachedFrameRate);
  for (auto _ : aState) {
    StoryCreatorIosUtilities::StartSession(kWidth, kHeight, fps);
    for (int32_t f = 0; f < world.playback->MaxFrame(); ++f) StoryCreatorIosUtilities::WriteFrame(blank.data(), kWidth, kHeight);
    StoryCreatorIosUtilities::EndSession();
    StoryCreatorIosUtilities::CancelSession();
  }
  Report(aState, cores, world.FilmSeconds());
}
BENCHMARK(BM_EncodeBlankFramesBaseline)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

}  // namespace
