// Start-up of the app, from a stopped engine to the title hub shown (its scene active and the loading
// veil told to go), on the wall clock as the app runs: BM_StartUpToTitle headless and windowed (the
// windowed one only with a display, e.g. under Xvfb), each beside BM_StartUpBaseline, the engine and
// every subsystem started and one frame of the first scene run, which every start pays whatever the
// scenes do. Each iteration is a later session on a fresh copy of one data folder in which a grown-up
// agreed and the content was brought up to date in a first session (that one waits on the child's
// taps through the download screen, so it is no measure of start-up).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/init_app.h"
#include "content/asset_bundle_download_controller.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/ui/button.h"

namespace {

using Clock = std::chrono::steady_clock;

bool StartApp(bool aWindowed, const std::string& aData) {
  engine::EngineConfig config;
  config.headless = !aWindowed;
  config.audioDevice = false;
  config.dataPath = aData;
  if (!engine::Engine::Init(config)) return false;
  InitApp();
  engine::SceneManager::LoadScene(engine::SceneManager::FirstSceneName());
  return true;
}

bool AtTitle() {
  auto* loading = LoadingController::Instance();
  return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen && loading && !loading->IsLoading;
}

// The data folder of a first session that agreed and took the content update (removed when the run
// ends); empty on failure.
struct PreparedFolder {
  std::string path;
  ~PreparedFolder() {
    if (!path.empty()) engine::Files::DeleteDirectory(path);
  }
};

const std::string& UpToDateData() {
  static const PreparedFolder folder{[] {
    std::string data = engine::MakeTempDirectory("pomzee-bench-first");
    engine::Files::WriteAtomic(engine::Files::Join(data, "savefile.kvd"), std::string(R"({"userConsented":true})"));
    if (!StartApp(false, data)) return std::string();
    const auto start = Clock::now();
    // The buttons a child taps, one step a frame.
    while (!AtTitle() && Clock::now() - start < std::chrono::seconds(60)) {
      engine::Engine::Frame();
      auto* screen = engine::FindObjectOfType<AssetBundleDownloadController>();
      if (!screen) continue;
      const std::string panel = screen->VisiblePanel();
      auto* next = screen->downloadContinueButton.get();
      if (panel == "UpdateRequiredPanel") screen->GetHashFile();
      else if (panel == "StartDownloadPanel") screen->BeginAssetBundleUpdate();
      else if (panel == "ProgressPanel" && next && next->gameObject().ActiveInHierarchy()) screen->LoadNextScene();
    }
    const bool reached = AtTitle();
    engine::Engine::Shutdown();
    if (!reached) {
      engine::Files::DeleteDirectory(data);
      return std::string();
    }
    return data;
  }()};
  return folder.path;
}

void RunStartUp(benchmark::State& aState, bool aWindowed, bool aToTitle) {
  if (aWindowed && !engine::HasDisplay()) {
    aState.SkipWithError("no display (run under Xvfb)");
    return;
  }
  engine::Log::SetStderrEnabled(false);
  const std::string& prepared = UpToDateData();
  if (prepared.empty()) {
    aState.SkipWithError("the first session did not bring the content up to date");
    return;
  }
  int frames = 0;
  for (auto _ : aState) {
    aState.PauseTiming();
    std::string data = engine::MakeTempDirectory("pomzee-bench");
    std::error_code error;
    std::filesystem::copy(prepared, data, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
    aState.ResumeTiming();
    auto start = Clock::now();
    if (!StartApp(aWindowed, data)) {
      aState.SkipWithError("the engine did not start");
      break;
    }
    frames = 0;
    bool reached = true;
    if (aToTitle) {
      while (!AtTitle() && Clock::now() - start < std::chrono::seconds(20)) {
        engine::Engine::Frame();
        ++frames;
      }
      reached = AtTitle();
    } else {
      engine::Engine::Frame();
      frames = 1;
    }
    aState.PauseTiming();
    engine::Engine::Shutdown();
    engine::Files::DeleteDirectory(data);
    aState.ResumeTiming();
    if (!reached) {
      aState.SkipWithError("the title hub was not reached");
      break;
    }
  }
  aState.counters["frames"] = frames;
  aState.SetLabel(std::string(aWindowed ? "windowed" : "headless") + (aToTitle ? "" : " (baseline)"));
}

void BM_StartUpToTitle(benchmark::State& aState) { RunStartUp(aState, aState.range(0) != 0, true); }
void BM_StartUpBaseline(benchmark::State& aState) { RunStartUp(aState, aState.range(0) != 0, false); }

BENCHMARK(BM_StartUpToTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StartUpBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
