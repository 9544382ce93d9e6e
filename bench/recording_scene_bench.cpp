// Frames of the real recording scene with 10, 50 and 200 pieces on the stage (dolls and props of the
// shipped sample content spread over the stage, a background, recording, idle animations and effects
// running), each beside BM_BareSdlSpriteList/n: a bare SDL loop that draws the same sprites of one
// frame of that stage (same textures, same places, same order; a copy for each upright sprite and a
// turned copy for the others, as a plain SDL program would) with one clear and nothing else.
//
// Headless runs draw through SDL's software renderer; the windowed variants (only when a display is
// there, e.g. under Xvfb) through the window's renderer. Besides the mean, each reports p50 and p99
// frame times in milliseconds as counters.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/init_app.h"
#include "content/asset_bundle_manager.h"
#include "core/scene_names.h"
#include "engine/audio/microphone.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/templates/object_template.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/tutorial_controller.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace {

using Clock = std::chrono::steady_clock;

// An engine started like the test world's, but windowed when asked.
struct SceneWorld {
  std::string path;
  bool ok = false;

  explicit SceneWorld(bool aWindowed) {
    engine::Log::SetStderrEnabled(false);
    path = engine::MakeTempDirectory("pomzee-bench");
    engine::EngineConfig config;
    config.headless = !aWindowed;
    config.audioDevice = false;
    config.fixedFps = 60;
    config.dataPath = path;
    ok = engine::Engine::Init(config);
    if (ok) InitApp();
    // Windowed frames are paced to the target rate; the benchmark measures them unpaced.
    engine::Time::SetTargetFrameRate(100000);
  }
  ~SceneWorld() {
    engine::Engine::Shutdown();
    engine::Files::DeleteDirectory(path);
  }
  template <typename F>
  bool FramesUntil(F aCondition, int aMaxFrames) {
    for (int i = 0; i < aMaxFrames; ++i) {
      if (aCondition()) return true;
      engine::Engine::Frame();
    }
    return aCondition();
  }
  void Frames(int aCount) {
    for (int i = 0; i < aCount; ++i) engine::Engine::Frame();
  }
};

std::vector<RecordingContentButton*> ContentButtons() {
  std::vector<RecordingContentButton*> out;
  for (auto* b : engine::FindObjectsOfType<RecordingContentButton>(true))
    if (!b->IsLocked() && !b->IsDestroyed()) out.push_back(b);
  return out;
}

RecordingController* Fail(const std::string& aWhy) {
  std::fprintf(stderr, "recording scene bench: %s\n", aWhy.c_str());
  return nullptr;
}

// Opens the recording scene (as a child who has seen its tour), picks a background, places aPieces dolls and props spread over the
// stage and starts recording. Null when the scene could not be set up.
RecordingController* BuildStage(SceneWorld& aWorld, int aPieces) {
  engine::Microphone::UseSimulatedDevices({engine::SimulatedMicrophone{}});
  // A child with a busy stage has been through the movie maker's tour. The pieces are placed
  // without the taps that would take a newcomer through it, so a newcomer's tour would otherwise
  // stay on its first step, dimming the whole stage in every measured frame.
  TutorialController::showTours = false;
  auto op = engine::SceneManager::LoadSceneAsync(SceneNames::kRecording);
  aWorld.FramesUntil([&] { return op->isDone; }, 10);
  auto* controller = engine::FindObjectOfType<RecordingController>();
  if (!controller) return Fail("no recording controller");
  if (!aWorld.FramesUntil([&] { return controller->initializeComplete && controller->recorder.get() &&
                                       controller->recorder->initialized; }, 600))
    return Fail("the scene did not finish loading");
  aWorld.Frames(60);
  controller->maxCharacters = std::max(controller->maxCharacters, aPieces);

  controller->PopulateBackgroundPanel();
  aWorld.FramesUntil([] { return !ContentButtons().empty(); }, 300);
  if (auto buttons = ContentButtons(); !buttons.empty()) controller->SelectBackground(buttons.back());
  aWorld.Frames(30);

  // Every doll and prop of the series through the controller, as a child places them; the content
  // offers each piece once, so further pieces are more copies of the same content, each its own
  // recorded entity.
  std::vector<std::pair<std::string, std::string>> contents;
  for (bool props : {false, true}) {
    if (props)
      controller->PopulatePropPanel();
    else
      controller->PopulateCharacterPanel();
    aWorld.Frames(2);
    aWorld.FramesUntil([] { return !ContentButtons().empty(); }, 300);
    for (auto* button : ContentButtons()) {
      if (controller->Placement().CurrentCharacterCount() >= aPieces) break;
      int before = controller->Placement().CurrentCharacterCount();
      controller->SpawnCharacter(button);
      if (aWorld.FramesUntil([&] { return controller->Placement().CurrentCharacterCount() > before; }, 300))
        contents.emplace_back(button->bundleName, button->contentName);
    }
  }
  auto* bundles = AssetBundleManager::Instance();
  if (contents.empty() || !bundles) return Fail("no piece could be placed");
  for (int i = controller->Placement().CurrentCharacterCount(); i < aPieces; ++i) {
    auto& [bundle, content] = contents[i % contents.size()];
    auto asset = bundles->LoadAsset<engine::ObjectTemplate>(bundle, content);
    engine::GameObject* copy = asset ? engine::Instantiate(asset) : nullptr;
    auto* entity = copy ? copy->GetComponent<RecordKeeperEntity>() : nullptr;
    if (!entity) return Fail("cannot copy " + content);
    copy->name = content + "_" + std::to_string(i);
    controller->recorder->AddEntity(entity, {copy->name, bundle, nullptr});
    controller->Placement().PlaceOnStage(copy, controller->Placement().ContentTypeOf(copy));
  }
  aWorld.Frames(2);
  // Spread the pieces over the stage in a grid, as a child's busy scene would be.
  const int columns = 10;
  int index = 0;
  for (auto& ref : controller->Placement().InstancedAssetGameObjects()) {
    engine::GameObject* o = ref.get();
    if (!o) continue;
    float x = -7.5f + 15.0f * (index % columns) / (columns - 1);
    float y = -3.0f + 5.0f * ((index / columns) % 5) / 4.0f;
    engine::Vector3 p = o->transform.position();
    o->transform.SetPosition({x, y, p.z});
    ++index;
  }
  controller->StartCountdown(false);
  if (!aWorld.FramesUntil([&] { return controller->recorder->IsRecording(); }, 600)) return Fail("recording did not start");
  aWorld.Frames(10);
  return controller;
}

void ReportPercentiles(benchmark::State& aState, std::vector<double>& aMs) {
  if (aMs.empty()) return;
  std::sort(aMs.begin(), aMs.end());
  auto at = [&](double q) { return aMs[std::min(aMs.size() - 1, static_cast<size_t>(q * (aMs.size() - 1) + 0.5))]; };
  aState.counters["p50_ms"] = at(0.50);
  aState.counters["p99_ms"] = at(0.99);
}

void RunSceneFrames(benchmark::State& aState, bool aWindowed) {
  const int pieces = static_cast<int>(aState.range(0));
  if (aWindowed && !engine::HasDisplay()) {
    aState.SkipWithError("no display (run under Xvfb)");
    return;
  }
  SceneWorld world(aWindowed);
  RecordingController* controller = world.ok ? BuildStage(world, pieces) : nullptr;
  if (!controller) {
    aState.SkipWithError("the recording scene could not be set up");
    return;
  }
  // POMZEE_BENCH_SCREENSHOTS=folder keeps a picture of the stage before timing, to compare renderers.
  if (const char* folder = std::getenv("POMZEE_BENCH_SCREENSHOTS"); folder && *folder) {
    engine::Engine::Frame();
    engine::Display::SaveScreenshot(std::string(folder) + "/scene_" + (aWindowed ? "windowed_" : "headless_") +
                                    std::to_string(pieces) + ".png");
  }
  std::vector<double> ms;
  for (auto _ : aState) {
    // A recording runs for a limited time; a new take keeps the stage recording.
    if (!controller->recorder->IsRecording()) {
      aState.PauseTiming();
      controller->RedoScene();
      world.Frames(2);
      controller->StartCountdown(false);
      world.FramesUntil([&] { return controller->recorder->IsRecording(); }, 600);
      aState.ResumeTiming();
    }
    auto start = Clock::now();
    engine::Engine::Frame();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ReportPercentiles(aState, ms);
  aState.SetLabel(std::string(aWindowed ? "windowed" : "headless") + ", " + std::to_string(pieces) + " pieces");
}

void BM_RecordingSceneFrame(benchmark::State& aState) { RunSceneFrames(aState, false); }
void BM_RecordingSceneFrameWindowed(benchmark::State& aState) { RunSceneFrames(aState, true); }

// One sprite of the frame, as a plain SDL program draws it: a copy when upright, else a turned copy.
struct BareSprite {
  std::shared_ptr<engine::Texture> texture;
  SDL_Rect source;
  SDL_FRect dest;
  double angle = 0;
  bool mirrored = false;
};

// The sprites of the stage's current frame in the world pass's order, projected by the main camera.
std::vector<BareSprite> SnapshotSprites() {
  struct Item {
    engine::SpriteRenderer* renderer;
    int layer;
    float depth;
  };
  std::vector<Item> items;
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return {};
  float eyeZ = camera->transform().position().z;
  for (auto* r : engine::FindObjectsOfType<engine::SpriteRenderer>())
    if (r->enabled() && r->HasSomethingToDraw())
      items.push_back({r, engine::SortingLayers::IndexOf(r->sortingLayerName), r->transform().position().z - eyeZ});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.renderer->sortingOrder != b.renderer->sortingOrder) return a.renderer->sortingOrder < b.renderer->sortingOrder;
    return a.depth > b.depth;
  });
  // The camera's screen is the logical screen; the list draws in pixels.
  float k = static_cast<float>(engine::Display::PixelHeight()) / engine::Display::LogicalSize().y;
  std::vector<BareSprite> out;
  for (auto& item : items) {
    engine::Vector3 corners[4];
    if (!item.renderer->WorldCorners(corners)) continue;
    for (auto& c : corners) {
      engine::Vector3 p = camera->WorldToScreenPoint(c);
      c = {p.x * k, p.y * k, p.z};
    }
    // Off the screen is not drawn, as the world pass skips it.
    float lo[2] = {corners[0].x, corners[0].y}, hi[2] = {corners[0].x, corners[0].y};
    for (auto& c : corners) {
      lo[0] = std::min(lo[0], c.x), lo[1] = std::min(lo[1], c.y);
      hi[0] = std::max(hi[0], c.x), hi[1] = std::max(hi[1], c.y);
    }
    if (hi[0] < 0 || hi[1] < 0 || lo[0] > engine::Display::PixelWidth() || lo[1] > engine::Display::PixelHeight()) continue;
    const auto& sprite = *item.renderer->sprite;
    engine::Vector2 w = (corners[1] - corners[0]).xy(), h = (corners[3] - corners[0]).xy();
    float wl = w.Magnitude(), hl = h.Magnitude();
    if (wl < 1e-4f || hl < 1e-4f) continue;
    BareSprite s;
    s.texture = sprite.texture;
    s.mirrored = w.x * h.y - w.y * h.x > 0;
    engine::Vector2 d = s.mirrored ? w * (-1.0f / wl) : w * (1.0f / wl);
    s.angle = std::atan2(d.y, d.x) * engine::kRad2Deg;
    engine::Vector2 centre = ((corners[0] + corners[2]) * 0.5f).xy();
    s.dest = {centre.x - wl * 0.5f, centre.y - hl * 0.5f, wl, hl};
    s.source = {static_cast<int>(sprite.rect.x), static_cast<int>(sprite.rect.y), static_cast<int>(sprite.rect.width),
                static_cast<int>(sprite.rect.height)};
    out.push_back(std::move(s));
  }
  return out;
}

void RunBareList(benchmark::State& aState, bool aWindowed) {
  const int pieces = static_cast<int>(aState.range(0));
  if (aWindowed && !engine::HasDisplay()) {
    aState.SkipWithError("no display (run under Xvfb)");
    return;
  }
  SceneWorld world(aWindowed);
  RecordingController* controller = world.ok ? BuildStage(world, pieces) : nullptr;
  if (!controller) {
    aState.SkipWithError("the recording scene could not be set up");
    return;
  }
  std::vector<BareSprite> sprites = SnapshotSprites();
  SDL_Renderer* r = engine::Display::renderer();
  std::vector<SDL_Texture*> devices;
  for (auto& s : sprites) devices.push_back(s.texture->sdlTexture());
  std::vector<double> ms;
  for (auto _ : aState) {
    auto start = Clock::now();
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderSetScale(r, 1, 1);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    for (size_t i = 0; i < sprites.size(); ++i) {
      const BareSprite& b = sprites[i];
      if (b.angle == 0 && !b.mirrored)
        SDL_RenderCopyF(r, devices[i], &b.source, &b.dest);
      else
        SDL_RenderCopyExF(r, devices[i], &b.source, &b.dest, b.angle, nullptr, b.mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    }
    SDL_RenderPresent(r);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ReportPercentiles(aState, ms);
  aState.counters["sprites"] = static_cast<double>(sprites.size());
  aState.SetLabel(std::string(aWindowed ? "windowed" : "headless") + " bare SDL, " + std::to_string(pieces) + " pieces (baseline)");
}

void BM_BareSdlSpriteList(benchmark::State& aState) { RunBareList(aState, false); }
void BM_BareSdlSpriteListWindowed(benchmark::State& aState) { RunBareList(aState, true); }

BENCHMARK(BM_RecordingSceneFrame)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareSdlSpriteList)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RecordingSceneFrameWindowed)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareSdlSpriteListWindowed)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
