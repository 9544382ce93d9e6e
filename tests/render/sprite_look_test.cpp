// Sprites drawn scaled, turned, mirrored and tinted on the software renderer look the same whether the
// renderer scales their picture on every draw or the sprite draws from its picture kept at the drawn
// size: each frame of the stage is compared with a reference drawn directly from the source texture,
// also after the sprite's size, tint or pixels change.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/files.h"
#include "engine/render/camera.h"
#include "engine/render/render_internal.h"
#include "engine/render/render_texture.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"

using namespace engine;

namespace {

constexpr int kTarget = 384;

// A picture with detail everywhere (gradients, a checker) and a soft-edged round shape in clear
// surroundings, so scaling, turning and blending all show; aShift changes every pixel.
std::vector<uint8_t> Pattern(int aWidth, int aHeight, int aShift) {
  std::vector<uint8_t> px(static_cast<size_t>(aWidth) * aHeight * 4);
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < aWidth; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * aWidth + x) * 4];
      float dx = (x + 0.5f - aWidth / 2.0f) / (aWidth / 2.0f), dy = (y + 0.5f - aHeight / 2.0f) / (aHeight / 2.0f);
      float edge = 1.0f - std::sqrt(dx * dx + dy * dy);
      p[0] = static_cast<uint8_t>((x * 255 / aWidth + aShift) & 255);
      p[1] = static_cast<uint8_t>(y * 255 / aHeight);
      p[2] = (((x + aShift) / 9 + y / 9) & 1) ? 230 : 30;
      p[3] = static_cast<uint8_t>(std::clamp(edge * 8.0f, 0.0f, 1.0f) * 255);
    }
  return px;
}

struct Piece {
  const char* what;
  Vector3 position;
  float turn;
  Vector3 scale;  // with ownSize, times the scale that draws the picture at its own size
  Color tint;
  bool ownSize = false;
  bool part = false;  // drawn from the middle of the texture
};
// Pixels per unit 100 on a 120 x 90 picture and 38.4 target pixels per unit (72 on the screen): drawn
// at 0.38 (0.72) of its size times the scale.
const Piece kPieces[] = {
    {"upright, scaled down", {-3, 3, 0}, 0, {1, 1, 1}, Color::White()},
    {"turned a little", {0, 3, 0}, 2.6f, {1.2f, 1.2f, 1}, Color::White()},
    {"turned the other way, mirrored", {3, 3, 0}, -1.7f, {-1.3f, 1.3f, 1}, Color::White()},
    {"turned far, scaled up", {-2.5f, -1, 0}, 33, {2.5f, 2.2f, 1}, Color::White()},
    {"mirrored, upright", {2.5f, -1, 0}, 0, {-1.6f, 1.6f, 1}, Color::White()},
    {"tinted and faded, turned", {-2.5f, -3.6f, 0}, -12, {1.5f, 1.5f, 1}, {1, 0.6f, 0.3f, 0.7f}},
    {"upside down, tinted", {2.5f, -3.6f, 0}, 180, {1.4f, 1.1f, 1}, {0.5f, 1, 1, 1}},
    {"tinted at its own size", {-0.5f, 0.8f, 0}, 0, {1, 1, 1}, {0.4f, 0.8f, 1, 1}, true},
    {"tinted, own size, turned", {0.5f, -1.5f, 0}, 7, {1, 1, 1}, {1, 0.5f, 0.7f, 1}, true},
    {"part of the picture, own size, turned", {3.2f, 0.3f, 0}, -5, {1, 1, 1}, Color::White(), true, true},
};

struct Stage {
  std::shared_ptr<Texture> texture;
  std::shared_ptr<RenderTexture> target;  // none: the screen
  int width = 0, height = 0;
  Camera* camera = nullptr;
  std::vector<SpriteRenderer*> sprites;

  std::vector<uint8_t> Drawn() const {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    bool ok = target ? target->ReadPixels(rgba) : Display::ReadPixels(rgba, w, h);
    EXPECT_TRUE(ok);
    return rgba;
  }
};

Stage BuildStage(bool aOnScreen) {
  Stage stage;
  stage.texture = Texture::FromPixels(Pattern(120, 90, 0), 120, 90, "pattern");
  auto sprite = Sprite::FromTexture(stage.texture, 100);
  auto part = Sprite::Create(stage.texture, {20, 15, 70, 50}, {0.5f, 0.5f}, 100);
  if (!aOnScreen) stage.target = RenderTexture::Create(kTarget, kTarget, "stage");
  stage.width = aOnScreen ? Display::PixelWidth() : kTarget;
  stage.height = aOnScreen ? Display::PixelHeight() : kTarget;
  auto* eye = GameObject::Create("Camera");
  eye->transform.localPosition = {0, 0, -10};
  stage.camera = eye->AddComponent<Camera>();
  stage.camera->orthographicSize = 5;
  stage.camera->backgroundColor = {0.1f, 0.2f, 0.3f, 1};
  stage.camera->targetTexture = stage.target;
  for (const Piece& piece : kPieces) {
    auto* object = GameObject::Create(piece.what);
    object->transform.localPosition = piece.position;
    object->transform.localEulerAngles = {0, 0, piece.turn};
    // The camera shows 10 units over the stage's height; the picture has 100 pixels a unit.
    float own = piece.ownSize ? 100.0f / (stage.height / 10.0f) : 1.0f;
    object->transform.localScale = piece.scale * own;
    auto* renderer = object->AddComponent<SpriteRenderer>();
    renderer->sprite = piece.part ? part : sprite;
    renderer->color = piece.tint;
    stage.sprites.push_back(renderer);
  }
  return stage;
}

// The stage as the renderer draws it straight from the source texture, each draw scaling and turning.
std::vector<uint8_t> Reference(const Stage& aStage) {
  auto reference = RenderTexture::Create(aStage.width, aStage.height, "reference");
  reference->Clear(aStage.camera->backgroundColor);
  SDL_Renderer* r = Display::renderer();
  SDL_SetRenderTarget(r, reference->sdlTexture());
  SDL_RenderSetScale(r, 1, 1);
  DrawContext context{r, aStage.camera, aStage.width, aStage.height};
  for (SpriteRenderer* sprite : aStage.sprites) {
    Vector3 corners[4];
    if (!sprite->WorldCorners(corners)) continue;
    for (auto& c : corners) c = context.WorldToPixel(c);
    Texture& texture = *sprite->sprite->texture;
    float w = static_cast<float>(texture.width()), h = static_cast<float>(texture.height());
    const Rect& part = sprite->sprite->rect;
    render_internal::DrawQuad(r, texture.sdlTexture(), corners, part.x / w, part.y / h, part.XMax() / w,
                              part.YMax() / h, render_internal::ToSdl(sprite->color), texture.IsOpaque());
  }
  SDL_SetRenderTarget(r, nullptr);
  SDL_RenderSetScale(r, Display::Scale(), Display::Scale());
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(reference->ReadPixels(rgba));
  return rgba;
}

// Pixels that differ by more than a rounding step, and the largest difference.
struct Difference {
  int pixels = 0;
  int largest = 0;
};
Difference Compare(const std::vector<uint8_t>& aA, const std::vector<uint8_t>& aB) {
  Difference d;
  if (aA.size() != aB.size()) return {static_cast<int>(aA.size() / 4), 255};
  for (size_t i = 0; i < aA.size(); i += 4) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(aA[i + k] - aB[i + k]));
    if (worst > 2) ++d.pixels;
    d.largest = std::max(d.largest, worst);
  }
  return d;
}

void ExpectLooksLikeReference(const Stage& aStage, const std::string& aWhen) {
  std::vector<uint8_t> drawn = aStage.Drawn();
  std::vector<uint8_t> reference = Reference(aStage);
  Difference d = Compare(drawn, reference);
  // Smoothing at the turned edges may round differently on a few pixels; nothing else may change.
  EXPECT_LE(d.pixels, aStage.width * aStage.height / 2000)
      << aWhen << ": " << d.pixels << " pixels differ, up to " << d.largest;
}

}  // namespace

class SpriteLook : public ::testing::TestWithParam<bool> {};

TEST_P(SpriteLook, KeptPicturesDrawLikeTheSourceThroughChangesOfSizeTintAndPixels) {
  TestWorld world;
  Stage stage = BuildStage(GetParam());
  world.Frames(1);
  ExpectLooksLikeReference(stage, "first frame");
  world.Frames(2);
  // By now every sprite draws from a picture kept at its drawn size.
  EXPECT_GE(render_internal::SizedPictureBytes(), stage.sprites.size() * 40u * 30u * 4u);
  ExpectLooksLikeReference(stage, "kept pictures");
  if (const char* keep = std::getenv("POMZEE_KEEP_PNG")) {
    std::vector<uint8_t> rgba = stage.Drawn(), bytes;
    if (EncodePng(rgba.data(), stage.width, stage.height, bytes))
      Files::WriteBytes(std::string(keep) + (GetParam() ? "/look_screen.png" : "/look_target.png"), bytes.data(),
                        bytes.size());
  }

  struct Change {
    const char* what;
    void (*apply)(Stage&);
  };
  const Change changes[] = {
      {"turned further", [](Stage& s) { s.sprites[1]->transform().localEulerAngles = {0, 0, 9}; }},
      {"grown", [](Stage& s) { s.sprites[3]->transform().localScale = {2.9f, 2.4f, 1}; }},
      {"tint changed", [](Stage& s) { s.sprites[5]->color = {0.2f, 0.9f, 0.4f, 0.5f}; }},
      {"mirrored back", [](Stage& s) { s.sprites[2]->transform().localScale = {1.3f, 1.3f, 1}; }},
      {"new pixels", [](Stage& s) { s.texture->SetPixels(Pattern(120, 90, 77), 120, 90); }},
  };
  for (const Change& change : changes) {
    change.apply(stage);
    world.Frames(1);
    ExpectLooksLikeReference(stage, std::string(change.what) + ", next frame");
    world.Frames(2);
    ExpectLooksLikeReference(stage, std::string(change.what) + ", kept again");
  }

  // Pictures go with their sprites.
  for (SpriteRenderer* sprite : stage.sprites) Destroy(&sprite->gameObject());
  world.Frames(2);
  EXPECT_EQ(render_internal::SizedPictureBytes(), 0u);
}

// Art drawn at a whole number of pixels comes out of the turned transform a hair above or below that
// size; a sprite swaying at its own size keeps the one picture it made.
TEST(SpriteLookKept, ASpriteSwayingAtAWholeSizeKeepsOnePicture) {
  TestWorld world;
  Stage stage = BuildStage(true);
  SpriteRenderer* swaying = stage.sprites[8];  // tinted, own size, turned
  world.Frames(3);
  size_t made = render_internal::SizedPicturesMade();
  for (int frame = 0; frame < 90; ++frame) {
    swaying->transform().localEulerAngles = {0, 0, 7 + 0.07f * frame};
    world.Frames(1);
  }
  EXPECT_EQ(render_internal::SizedPicturesMade(), made);
  ExpectLooksLikeReference(stage, "after swaying");
}

INSTANTIATE_TEST_SUITE_P(IntoATargetAndOnTheScreen, SpriteLook, ::testing::Bool(),
                         [](const auto& aInfo) { return aInfo.param ? "Screen" : "Target"; });
