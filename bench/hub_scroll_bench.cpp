// Frames of the real title hub while a finger scrolls the town back and forth (drags, flings that
// glide out, the limits), beside BM_BareSdlHubDraws: a bare SDL loop that draws the very fills and
// copies of one hub frame (recorded from the canvas pass: same textures, colours, clips and order)
// with one clear and nothing else. The hub's target is 60 frames a second (16.7 ms a frame).
//
// The town's scenery is drawn from its cached picture (DrawCache); the *Uncached variants turn the
// cache off, so the same run shows the hub and its bare draws as they are without it.
//
// Headless runs draw through SDL's software renderer; the windowed variants (only when a display is
// there, e.g. under Xvfb) through the window's renderer. Besides the mean, each reports p50 and p99
// frame times in milliseconds as counters.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/init_app.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/draw_recording.h"
#include "hub/camera_hub_controller.h"
#include "playerdata/daily_login_menu_controller.h"
#include "playerdata/persistent_game_data.h"

namespace {

using Clock = std::chrono::steady_clock;

struct HubWorld {
  std::string path;
  CameraHubController* camera = nullptr;
  int frame = 0;

  HubWorld(bool aWindowed, bool aCached) {
    engine::Log::SetStderrEnabled(false);
    path = engine::MakeTempDirectory("pomzee-bench");
    engine::EngineConfig config;
    config.headless = !aWindowed;
    config.audioDevice = false;
    config.fixedFps = 60;
    config.dataPath = path;
    if (!engine::Engine::Init(config)) return;
    InitApp();
    engine::Time::SetTargetFrameRate(100000);
    camera = Open();
    if (!aCached)
      for (auto* cache : engine::FindObjectsOfType<engine::ui::DrawCache>()) cache->SetEnabled(false);
  }
  ~HubWorld() {
    engine::Engine::Shutdown();
    engine::Files::DeleteDirectory(path);
  }
  void Frames(int aCount) {
    for (int i = 0; i < aCount; ++i) engine::Engine::Frame();
  }
  // The hub of a child who has made a movie and opened a capsule, with the day's gift taken.
  CameraHubController* Open() {
    auto op = engine::SceneManager::LoadSceneAsync(SceneNames::kTitleScreen);
    for (int i = 0; i < 10 && !op->isDone; ++i) engine::Engine::Frame();
    if (auto* data = PersistentGameData::Instance()) {
      data->hasCompletedFTUEEnterRecording = true;
      data->hasCompletedFTUEEnterCapsuleOpen = true;
    }
    for (int i = 0; i < 600; ++i) {
      auto* loading = LoadingController::Instance();
      if (loading && !loading->IsLoading) break;
      engine::Engine::Frame();
    }
    Frames(120);
    // The day's gift, taken as a child does: the claim button, then a tap anywhere.
    if (auto* gift = engine::FindObjectOfType<DailyLoginMenuController>(); gift && gift->IsOpen()) {
      for (int i = 0; i < 120 && !(gift->CurrentSection() && gift->CurrentSection()->IsOpen()); ++i) engine::Engine::Frame();
      if (auto* section = gift->CurrentSection(); section && section->claimRewardButton.get())
        section->claimRewardButton.get()->onClick.Invoke();
      Frames(60);
      if (auto* veil = engine::GameObject::Find("PressAnywhere"))
        if (auto* button = veil->GetComponent<engine::ui::Button>()) button->onClick.Invoke();
      Frames(60);
      if (gift->IsOpen()) return nullptr;
    }
    Frames(60);
    return engine::FindObjectOfType<CameraHubController>();
  }
  // One step of the finger: 90-frame rounds of a press, a 30-frame drag of 24 px a frame, a lift that
  // flings, and the glide dying away; each round the other way, so the view meets both limits.
  void ScrollStep() {
    const engine::Vector2 size = engine::Display::LogicalSize();
    const int phase = frame % 90;
    const float direction = (frame / 90) % 2 == 0 ? -1.0f : 1.0f;
    const engine::Vector2 start{size.x * 0.5f, size.y * 0.6f};
    if (phase == 0)
      engine::Input::InjectTouch(0, engine::TouchPhase::Began, start);
    else if (phase <= 30)
      engine::Input::InjectTouch(0, engine::TouchPhase::Moved, {start.x + direction * 24.0f * phase, start.y});
    else if (phase == 31)
      engine::Input::InjectTouch(0, engine::TouchPhase::Ended, {start.x + direction * 24.0f * 30, start.y});
    ++frame;
  }
};

void ReportPercentiles(benchmark::State& aState, std::vector<double>& aMs) {
  if (aMs.empty()) return;
  std::sort(aMs.begin(), aMs.end());
  auto at = [&](double q) { return aMs[std::min(aMs.size() - 1, static_cast<size_t>(q * (aMs.size() - 1) + 0.5))]; };
  aState.counters["p50_ms"] = at(0.50);
  aState.counters["p99_ms"] = at(0.99);
}

bool Skip(benchmark::State& aState, bool aWindowed, const HubWorld* aWorld) {
  if (aWindowed && !engine::HasDisplay()) {
    aState.SkipWithError("no display (run under Xvfb)");
    return true;
  }
  if (aWorld && !aWorld->camera) {
    aState.SkipWithError("the hub could not be opened");
    return true;
  }
  return false;
}

void RunHubFrames(benchmark::State& aState, bool aWindowed, bool aCached) {
  if (Skip(aState, aWindowed, nullptr)) return;
  HubWorld world(aWindowed, aCached);
  if (Skip(aState, aWindowed, &world)) return;
  // POMZEE_BENCH_SCREENSHOTS=folder keeps a picture of the hub before timing.
  if (const char* folder = std::getenv("POMZEE_BENCH_SCREENSHOTS"); folder && *folder) {
    engine::Engine::Frame();
    engine::Display::SaveScreenshot(std::string(folder) + "/hub_" + (aWindowed ? "windowed" : "headless") +
                                    (aCached ? "" : "_uncached") + ".png");
  }
  const float startX = world.camera->scroll.x;
  float lo = startX, hi = startX;
  std::vector<double> ms;
  for (auto _ : aState) {
    world.ScrollStep();
    auto start = Clock::now();
    engine::Engine::Frame();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    lo = std::min(lo, world.camera->scroll.x);
    hi = std::max(hi, world.camera->scroll.x);
  }
  ReportPercentiles(aState, ms);
  // How far the view went: a scroll that did not move would measure a still picture.
  aState.counters["scrolled_units"] = hi - lo;
  aState.SetLabel(std::string(aWindowed ? "windowed" : "headless") + " hub, scrolling" + (aCached ? "" : ", scenery uncached"));
}

// Zooming onto a building and back, over and over: 150 frames in (the zoom settles), 150 out. While the
// zoom moves, the scenery is drawn directly; its picture is made again once the zoom holds still.
void RunZoomFrames(benchmark::State& aState, bool aWindowed, bool aCached) {
  if (Skip(aState, aWindowed, nullptr)) return;
  HubWorld world(aWindowed, aCached);
  if (Skip(aState, aWindowed, &world)) return;
  std::vector<double> ms;
  int frame = 0;
  for (auto _ : aState) {
    if (frame % 300 == 0) world.camera->SetNewZoomSlot(1);
    if (frame % 300 == 150) world.camera->ReturnToZoomedOut();
    ++frame;
    auto start = Clock::now();
    engine::Engine::Frame();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ReportPercentiles(aState, ms);
  aState.SetLabel(std::string(aWindowed ? "windowed" : "headless") + " hub, zooming in and out" + (aCached ? "" : ", scenery uncached"));
}

void RunBareDraws(benchmark::State& aState, bool aWindowed, bool aCached) {
  if (Skip(aState, aWindowed, nullptr)) return;
  HubWorld world(aWindowed, aCached);
  if (Skip(aState, aWindowed, &world)) return;
  // One frame in the middle of a drag, as the hub draws it.
  for (int i = 0; i < 15; ++i) {
    world.ScrollStep();
    engine::Engine::Frame();
  }
  world.ScrollStep();
  engine::ui::StartRecordingDraws();
  engine::Engine::Frame();
  std::vector<engine::ui::RecordedDraw> draws = engine::ui::StopRecordingDraws();
  SDL_Renderer* r = engine::Display::renderer();
  // POMZEE_BENCH_DRAW_COSTS=1 prints the dearest draws of the frame, to see where its time goes.
  if (const char* costs = std::getenv("POMZEE_BENCH_DRAW_COSTS"); costs && *costs) {
    std::vector<std::pair<double, size_t>> cost;
    for (size_t i = 0; i < draws.size(); ++i) {
      auto t0 = Clock::now();
      for (int k = 0; k < 5; ++k) engine::ui::ReplayDraws(r, {draws[i]});
      cost.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 5, i);
    }
    std::sort(cost.rbegin(), cost.rend());
    for (size_t j = 0; j < std::min<size_t>(20, cost.size()); ++j) {
      const auto& d = draws[cost[j].second];
      int tw = 0, th = 0;
      if (d.texture) SDL_QueryTexture(d.texture, nullptr, nullptr, &tw, &th);
      std::fprintf(stderr, "%7.3f ms  #%zu %s %dx%d -> %.0fx%.0f at %.0f,%.0f alpha %d blend %d clip %d\n", cost[j].first,
                   cost[j].second, d.texture ? "copy" : "fill", tw, th, d.dest.w, d.dest.h, d.dest.x, d.dest.y, d.color.a,
                   d.blend, d.clipped);
    }
  }
  std::vector<double> ms;
  for (auto _ : aState) {
    auto start = Clock::now();
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderSetScale(r, 1, 1);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    engine::ui::ReplayDraws(r, draws);
    SDL_RenderPresent(r);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ReportPercentiles(aState, ms);
  aState.counters["draws"] = static_cast<double>(draws.size());
  aState.SetLabel(std::string(aWindowed ? "windowed" : "headless") + " bare SDL, the hub frame's draws (baseline)" +
                  (aCached ? "" : ", scenery uncached"));
}

void BM_HubScrollFrame(benchmark::State& aState) { RunHubFrames(aState, false, true); }
void BM_BareSdlHubDraws(benchmark::State& aState) { RunBareDraws(aState, false, true); }
void BM_HubScrollFrameUncached(benchmark::State& aState) { RunHubFrames(aState, false, false); }
void BM_BareSdlHubDrawsUncached(benchmark::State& aState) { RunBareDraws(aState, false, false); }
void BM_HubZoomFrame(benchmark::State& aState) { RunZoomFrames(aState, false, true); }
void BM_HubZoomFrameUncached(benchmark::State& aState) { RunZoomFrames(aState, false, false); }
void BM_HubScrollFrameWindowed(benchmark::State& aState) { RunHubFrames(aState, true, true); }
void BM_BareSdlHubDrawsWindowed(benchmark::State& aState) { RunBareDraws(aState, true, true); }
void BM_HubScrollFrameWindowedUncached(benchmark::State& aState) { RunHubFrames(aState, true, false); }
void BM_BareSdlHubDrawsWindowedUncached(benchmark::State& aState) { RunBareDraws(aState, true, false); }

BENCHMARK(BM_HubScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareSdlHubDraws)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HubScrollFrameUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareSdlHubDrawsUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HubZoomFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);
BENCHMARK(BM_HubZoomFrameUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);
BENCHMARK(BM_HubScrollFrameWindowed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareSdlHubDrawsWindowed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HubScrollFrameWindowedUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareSdlHubDrawsWindowedUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
