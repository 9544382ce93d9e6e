// A headless frame drawing 200 animated sprites (128 x 128, turned, half of them mirrored, each with
// its own animator moving, turning and flipping through sprite frames), against an empty frame with
// only the stage camera, in the same run. Draws through SDL's software renderer at 1280 x 720.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"

namespace {

using namespace engine;

// Paints a filled disc of radius 60 centred on (64, 64), opaque inside and with alpha 0 outside.
// aShade fills the green channel, so frames made with different shades can be told apart.
std::shared_ptr<Sprite> MakeFrame(int aShade) {
  std::vector<uint8_t> rgba(128 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // Rows are packed without padding at four bytes a pixel: x = 3, y = 2 starts at byte (2 *
      // 128 + 3) * 4 = 1036.
      uint8_t* p = &rgba[(y * 128 + x) * 4];
      bool inside = (x - 64) * (x - 64) + (y - 64) * (y - 64) < 60 * 60;
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(aShade);
      p[2] = static_cast<uint8_t>(y * 2);
      p[3] = inside ? 255 : 0;
    }
  return Sprite::FromTexture(Texture::FromPixels(std::move(rgba), 128, 128, "frame"), 100);
}

// The clip, and the controller around it, is built once and shared by every sprite's animator.
std::shared_ptr<AnimatorController> MakeController(const std::vector<std::shared_ptr<Sprite>>& aFrames) {
  auto clip = std::make_shared<AnimationClip>();
  clip->name = "dance";
  clip->loop = true;
  clip->length = 1;
  clip->curves.push_back({{"", "Transform", "localEulerAngles.z"}, AnimationCurve::Linear(0, 0, 1, 360)});
  clip->curves.push_back({{"", "Transform", "localPosition.y"}, {{{0, 0}, {0.5f, 0.5f}, {1, 0}}}});
  SpriteCurveBinding frames{{"", "SpriteRenderer", "sprite"}, {}};
  // Keys are spread evenly over the one-second clip: three frames land at 0, 1/3 and 2/3, and the
  // last holds until the loop restarts.
  for (size_t i = 0; i < aFrames.size(); ++i) frames.keys.push_back({i / static_cast<float>(aFrames.size()), aFrames[i]});
  clip->spriteCurves.push_back(frames);
  // Called once all tracks are in, since it sorts their keys; the length of 1 set above is kept.
  clip->Finish();
  auto controller = std::make_shared<AnimatorController>();
  AnimatorLayer layer;
  layer.defaultState = "Dance";
  layer.states.push_back({"Dance", clip, 1, {}});
  controller->layers.push_back(layer);
  return controller;
}

void MakeStage() {
  auto* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->transform.localPosition = {0, 0, -10};
  cam->AddComponent<Camera>()->orthographicSize = 5;
}

void RunFrames(benchmark::State& aState) {
  for (auto _ : aState) Engine::Frame();
}

void BM_EmptyFrame(benchmark::State& aState) {
  TestWorld world;
  MakeStage();
  // Runs two frames before timing, so work done only on the first frames stays out of the result.
  world.Frames(2);
  RunFrames(aState);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

void BM_AnimatedSpritesFrame(benchmark::State& aState) {
  TestWorld world;
  MakeStage();
  std::vector<std::shared_ptr<Sprite>> frames = {MakeFrame(40), MakeFrame(120), MakeFrame(200)};
  auto controller = MakeController(frames);
  const int count = static_cast<int>(aState.range(0));
  for (int i = 0; i < count; ++i) {
    auto* o = GameObject::Create("piece" + std::to_string(i));
    // Twenty columns 0.8 apart run from x = -8 to 7.2. Depth repeats every 50 sprites, so with 200
    // of them four share each z.
    o->transform.localPosition = {-8 + (i % 20) * 0.8f, -4 + (i / 20) * 0.8f, static_cast<float>(i % 50)};
    if (i % 2) o->transform.localScale = {-1, 1, 1};
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = frames[0];
    r->sortingLayerName = "Characters";
    auto* a = o->AddComponent<Animator>();
    a->SetController(controller);
    // Starts the sprites at ten different points of the clip, 0 to 0.9, so they don't all change
    // picture in the same frame.
    a->Play("Dance", 0, (i % 10) / 10.0f);
  }
  world.Frames(2);
  RunFrames(aState);
}
BENCHMARK(BM_AnimatedSpritesFrame)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
