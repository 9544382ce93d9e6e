// pomzee-stage_sample: a small stage drawn with every world renderer (turned, scaled, mirrored and
// tinted sprites, an animated doll with a waving arm, sparkles, a touch-like trail), windowed when a
// display is there and headless otherwise, to look at the renderer as a user would.
//   pomzee-stage_sample [--headless] [--frames N] [--screenshot FILE] [--icon FILE]
// --icon also renders the stage through a 512 x 512 icon camera and writes that target as PNG.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/init_app.h"
#include "engine/anim/animator.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particles/particle_system.h"
#include "engine/render/camera.h"
#include "engine/render/render_texture.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/render/trail_renderer.h"

using namespace engine;

namespace {

// Paints its pictures pixel by pixel and builds its animation clips in code, so the stage itself
// loads no picture or clip files. Disc, Arrow and Backdrop turn byte arrays into sprites, Piece
// puts a sprite on a new object, and the two controller builders supply the clips that BuildStage
// hands to Animators. main reads the options, starts the engine, makes the optional icon target,
// builds the stage, runs a set number of frames and shuts down. Clips address the doll's parts by
// object name, so the names in BuildStage and DollController must agree.
std::shared_ptr<Sprite> Disc(int aSize, Color aInner, Color aOuter, float aPixelsPerUnit) {
  std::vector<uint8_t> rgba(static_cast<size_t>(aSize) * aSize * 4);
  for (int y = 0; y < aSize; ++y)
    for (int x = 0; x < aSize; ++x) {
      // Samples at pixel centres, scaled to -1..1: with aSize 64, x = 0 gives -0.984 and x = 63
      // gives 0.984, so the disc is symmetric.
      float dx = (x + 0.5f) / aSize * 2 - 1, dy = (y + 0.5f) / aSize * 2 - 1;
      float d = std::sqrt(dx * dx + dy * dy);
      // The corners reach d of about 1.39, so d is capped to keep the blend from running past
      // aOuter.
      Color c = Color::Lerp(aInner, aOuter, std::min(d, 1.0f));
      uint8_t* p = &rgba[(static_cast<size_t>(y) * aSize + x) * 4];
      p[0] = Color::ToByte(c.r);
      p[1] = Color::ToByte(c.g);
      p[2] = Color::ToByte(c.b);
      p[3] = d <= 1 ? 255 : 0;
    }
  return Sprite::FromTexture(Texture::FromPixels(std::move(rgba), aSize, aSize, "disc"), aPixelsPerUnit);
}

// An arrow pointing right, so turning and mirroring show.
std::shared_ptr<Sprite> Arrow() {
  const int w = 96, h = 48;
  std::vector<uint8_t> rgba(w * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool shaft = x < 60 && y > 16 && y < 32;
      // The head narrows towards the tip in whole pixels: at x = 60 the limit is 24 (rows 1 to
      // 47), at x = 94 it is 1 (row 24 only), and at x = 95 it is 0, which leaves that column
      // empty.
      bool head = x >= 60 && std::abs(y - 24) < (w - x) * 24 / 36;
      // Skipped pixels keep the zeros the buffer was filled with, so they stay fully transparent.
      if (!shaft && !head) continue;
      uint8_t* p = &rgba[(y * w + x) * 4];
      p[0] = 255;
      // Red turns more yellow towards the tip; the largest value is 95 * 2 = 190, so the byte
      // can't overflow.
      p[1] = static_cast<uint8_t>(x * 2);
      p[2] = 60;
      p[3] = 255;
    }
  return Sprite::FromTexture(Texture::FromPixels(std::move(rgba), w, h, "arrow"), 48);
}

std::shared_ptr<Sprite> Backdrop() {
  const int w = 64, h = 36;
  std::vector<uint8_t> rgba(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(y * w + x) * 4];
      float t = y / static_cast<float>(h);
      // 36 * 0.72 is 25.92, so rows 26 to 35 are ground and rows 0 to 25 carry the sky gradient.
      bool ground = y > h * 0.72f;
      p[0] = ground ? 90 : Color::ToByte(0.98f - 0.4f * t);
      p[1] = ground ? 170 : Color::ToByte(0.55f + 0.2f * t);
      p[2] = ground ? 80 : Color::ToByte(0.35f + 0.5f * t);
      p[3] = 255;
    }
  // At 3.6 pixels per unit the 64 x 36 picture covers about 17.8 x 10 units.
  return Sprite::FromTexture(Texture::FromPixels(std::move(rgba), w, h, "backdrop"), 3.6f);
}

// Returns the renderer rather than the object, so callers can go on to set tint, layer or
// transform. With a parent given, aPosition is relative to that parent.
SpriteRenderer* Piece(const std::string& aName, std::shared_ptr<Sprite> aSprite, Vector3 aPosition, GameObject* aParent = nullptr) {
  auto* o = GameObject::Create(aName, aParent);
  o->transform.localPosition = aPosition;
  auto* r = o->AddComponent<SpriteRenderer>();
  r->sprite = std::move(aSprite);
  r->sortingLayerName = "Characters";
  return r;
}

// An empty path binds a curve to the Animator's own object; "Arm" and "Head" name its children.
// Each curve ends on its starting value at 1.2, the clip length, so the loop restarts without a
// jump.
std::shared_ptr<AnimatorController> DollController() {
  auto clip = std::make_shared<AnimationClip>();
  clip->name = "Idle";
  clip->loop = true;
  clip->length = 1.2f;
  // Starts from -1, the height BuildStage gives the doll; changing one without the other makes the
  // doll jump when the clip takes over.
  clip->curves.push_back({{"", "Transform", "localPosition.y"}, {{{0, -1}, {0.6f, -0.6f}, {1.2f, -1}}}});
  clip->curves.push_back({{"Arm", "Transform", "localEulerAngles.z"}, {{{0, -30}, {0.6f, 40}, {1.2f, -30}}}});
  clip->curves.push_back({{"Head", "SpriteRenderer", "color.g"}, {{{0, 1}, {0.6f, 0.7f}, {1.2f, 1}}}});
  clip->Finish();
  auto controller = std::make_shared<AnimatorController>();
  AnimatorLayer layer;
  // Must match the name of a state in the layer, here the one pushed on the next line.
  layer.defaultState = "Idle";
  layer.states.push_back({"Idle", clip, 1, {}});
  controller->layers.push_back(layer);
  return controller;
}

std::shared_ptr<AnimatorController> CircleController() {
  auto clip = std::make_shared<AnimationClip>();
  clip->loop = true;
  clip->length = 2;
  FloatCurveBinding x{{"", "Transform", "localPosition.x"}, {}}, y{{"", "Transform", "localPosition.y"}, {}};
  // Runs to 32 inclusive, giving 33 keys, so the last lands on the first point and closes the
  // circle: i = 0 and i = 32 both give (6.1, 1.5), while i = 8 gives (4.5, 3.1) at t = 0.5.
  for (int i = 0; i <= 32; ++i) {
    float t = i / 32.0f * 2, a = i / 32.0f * 2 * kPi;
    x.curve.keys.push_back({t, 4.5f + 1.6f * std::cos(a)});
    y.curve.keys.push_back({t, 1.5f + 1.6f * std::sin(a)});
  }
  clip->curves = {x, y};
  clip->Finish();
  auto controller = std::make_shared<AnimatorController>();
  AnimatorLayer layer;
  layer.defaultState = "Circle";
  layer.states.push_back({"Circle", clip, 1, {}});
  controller->layers.push_back(layer);
  return controller;
}

// aIcon may be null, in which case no second camera is made.
void BuildStage(std::shared_ptr<RenderTexture> aIcon) {
  auto* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->transform.localPosition = {0, 0, -10};
  auto* camera = cam->AddComponent<Camera>();
  camera->orthographicSize = 5;
  if (aIcon) {
    auto* iconCam = GameObject::Create("Icon Camera");
    // Shares the doll's x of -3 and sits half a unit above its resting height, which puts body and
    // head in the picture.
    iconCam->transform.localPosition = {-3, -0.5f, -10};
    auto* icon = iconCam->AddComponent<Camera>();
    icon->orthographicSize = 2.5f;
    icon->targetTexture = aIcon;
    icon->backgroundColor = {1, 1, 1, 1};
  }

  auto* back = Piece("Backdrop", Backdrop(), {0, 0, 40});
  // Replaces the "Characters" layer that Piece sets.
  back->sortingLayerName = "Background";

  // One sprite serves all four arrows, so any difference between them comes from their transform
  // or tint.
  auto arrow = Arrow();
  Piece("Arrow plain", arrow, {-6.5f, 3.5f, 0});
  Piece("Arrow mirrored", arrow, {-3.5f, 3.5f, 0})->transform().localScale = {-1, 1, 1};
  Piece("Arrow turned", arrow, {-6.5f, 1.5f, 0})->transform().localEulerAngles = {0, 0, 45};
  auto* big = Piece("Arrow scaled and tinted", arrow, {0.5f, 3, 0});
  big->transform().localScale = {1.5f, 1.5f, 1};
  big->color = {0.3f, 0.6f, 1, 0.8f};

  // The doll: body, head and a waving arm, drawn near to far by z.
  GameObject* doll = &Piece("Doll", Disc(64, {0.9f, 0.3f, 0.5f, 1}, {0.6f, 0.1f, 0.3f, 1}, 40), {-3, -1, 2})->gameObject();
  // The body disc is 64 / 40 = 1.6 units across and the head 1 unit, so at 1.2 up the head
  // overlaps the body by 0.1. The negative z brings it nearer to the cameras at z = -10.
  Piece("Head", Disc(64, {1, 0.85f, 0.7f, 1}, {0.9f, 0.65f, 0.5f, 1}, 64), {0, 1.2f, -0.1f}, doll);
  auto* arm = Piece("Arm", Arrow(), {0.6f, 0.3f, -0.2f}, doll);
  arm->transform().localScale = {0.6f, 0.6f, 1};
  // Set once Head and Arm are in place, as the clip refers to both.
  doll->AddComponent<Animator>()->SetController(DollController());

  auto* sparkles = GameObject::Create("Sparkles");
  sparkles->transform.localPosition = {2, -2.5f, 1};
  auto* ps = sparkles->AddComponent<ParticleSystem>();
  ps->main.startLifetime = {0.8f, 1.6f};
  ps->main.startSpeed = {1.5f, 3};
  ps->main.startSize = {0.15f, 0.4f};
  ps->main.gravityModifier = 0.15f;
  ps->main.startColor = {1, 0.9f, 0.3f, 1};
  ps->emission.rateOverTime = 40;
  ps->shape.angle = 30;
  ps->sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 0.3f);
  ps->useColorOverLifetime = true;
  ps->colorOverLifetime = Gradient::TwoColors({1, 1, 1, 1}, {1, 0.3f, 0.1f, 0});
  // No renderer is added here, so this relies on one being there once the ParticleSystem has been
  // added.
  sparkles->GetComponent<ParticleSystemRenderer>()->sortingLayerName = "Foreground";

  auto* finger = GameObject::Create("Trail");
  auto* trail = finger->AddComponent<TrailRenderer>();
  trail->time = 0.6f;
  trail->startWidth = 0.35f;
  trail->colorGradient = Gradient::TwoColors({0.2f, 1, 1, 1}, {0.6f, 0.2f, 1, 0});
  trail->sortingLayerName = "Foreground";
  // The clip drives x and y, so the object needs no starting position; its movement is what gives
  // the trail a shape.
  finger->AddComponent<Animator>()->SetController(CircleController());
}

}  // namespace

int main(int argc, char** argv) {
  EngineConfig config;
  config.headless = !HasDisplay();
  config.fixedFps = 60;
  // At 60 frames per second this is 1.5 seconds: more than one doll loop, and three quarters of
  // the trail's circle.
  int frames = 90;
  std::string iconPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value and moves i past it. With nothing left it returns an empty string,
    // so a trailing --frames ends up as 1 frame and a trailing --icon as no icon.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--headless") config.headless = true;
    else if (a == "--frames") frames = std::max(1, std::atoi(next().c_str()));
    else if (a == "--screenshot") config.screenshotPath = next();
    else if (a == "--icon") iconPath = next();
    else {
      std::fprintf(stderr, "usage: pomzee-stage_sample [--headless] [--frames N] [--screenshot FILE] [--icon FILE]\n");
      return 2;
    }
  }
  config.audioDevice = false;
  if (!Engine::Init(config)) return 1;
  InitApp();
  std::shared_ptr<RenderTexture> icon = iconPath.empty() ? nullptr : RenderTexture::Create(512, 512, "icon");
  BuildStage(icon);
  Engine::Run(frames);
  int rc = 0;
  // Saved after the last frame and before Shutdown. A failure is kept in rc instead of returning
  // at once, so the engine is still shut down.
  if (icon && !icon->SavePng(iconPath)) rc = 1;
  Engine::Shutdown();
  return rc;
}
