// Stage rendering into a render target and onto the screen: transforms, mirroring, tints, draw order,
// read-back row order and PNG round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/display.h"
#include "engine/files.h"
#include "engine/render/camera.h"
#include "engine/render/render_texture.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"

using namespace engine;

namespace {

// A 2x1 texture, red on the left and blue on the right: shows turning and mirroring.
std::shared_ptr<Sprite> TwoToneSprite() {
  // Two pixels of four bytes each, in the order red, green, blue, alpha.
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 0, 255, 255};
  auto texture = Texture::FromPixels(px, 2, 1, "two-tone");
  // Point filtering keeps the border between the halves sharp; blending would mix red and blue
  // near the middle.
  texture->SetFilterMode(FilterMode::Point);
  // At one pixel per unit the sprite is 2 units wide and 1 high, the size the bounds test starts
  // from.
  return Sprite::FromTexture(texture, 1);
}

// Four pixels at four per unit make a square of one unit. White leaves a tint unchanged, so the
// drawn colour is the renderer's colour itself.
std::shared_ptr<Sprite> WhiteSprite() {
  auto texture = Texture::Solid(4, 4, Color::White(), "white");
  texture->SetFilterMode(FilterMode::Point);
  return Sprite::FromTexture(texture, 4);
}

SpriteRenderer* AddSprite(const std::string& aName, std::shared_ptr<Sprite> aSprite, Vector3 aPosition) {
  auto* object = GameObject::Create(aName);
  object->transform.localPosition = aPosition;
  auto* renderer = object->AddComponent<SpriteRenderer>();
  renderer->sprite = std::move(aSprite);
  return renderer;
}

struct Rgba {
  int r, g, b, a;
};

// Rows are packed without padding, top row first. There is no range check, so the point must lie
// inside the image.
Rgba PixelAt(const std::vector<uint8_t>& aRgba, int aWidth, int aX, int aY) {
  const uint8_t* p = &aRgba[(static_cast<size_t>(aY) * aWidth + aX) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Alpha is left out of the comparison. The tolerance absorbs rounding, such as a half-faded white
// that lands on 127 instead of 128.
void ExpectColor(Rgba aActual, Rgba aExpected, const std::string& aWhere, int aTolerance = 3) {
  EXPECT_NEAR(aActual.r, aExpected.r, aTolerance) << aWhere;
  EXPECT_NEAR(aActual.g, aExpected.g, aTolerance) << aWhere;
  EXPECT_NEAR(aActual.b, aExpected.b, aTolerance) << aWhere;
}

// The stage camera: at z = -10, 10 units high, so 51.2 pixels per unit on a 512 x 512 target.
Camera* MakeCamera(std::shared_ptr<RenderTexture> aTarget) {
  auto* object = GameObject::Create("Camera");
  object->transform.localPosition = {0, 0, -10};
  auto* camera = object->AddComponent<Camera>();
  camera->orthographicSize = 5;
  camera->backgroundColor = Color::Black();
  // With a null target the camera draws to the screen, and the result is then read through Display
  // instead of a RenderTexture.
  camera->targetTexture = std::move(aTarget);
  return camera;
}

// Gives each drawing rule its own spot on the stage. The positions, sizes and colours here and the
// points in kProbes belong together: moving a sprite means moving its probes.
void BuildStage() {
  AddSprite("plain", TwoToneSprite(), {-3, 3, 0});
  // The negative x scale swaps the halves, so blue is on the left.
  AddSprite("mirrored", TwoToneSprite(), {3, 3, 0})->transform().localScale = {-1, 1, 1};
  // A turn of 90 degrees is counterclockwise: the red left half ends up at the bottom and the blue
  // one at the top.
  AddSprite("turned", TwoToneSprite(), {-3, -3, 0})->transform().localEulerAngles = {0, 0, 90};
  auto* tinted = AddSprite("tinted", WhiteSprite(), {3, -3, 0});
  tinted->color = {0, 1, 0, 1};
  // Doubled, the square covers x from 2 to 4 and y from -4 to -2. The probe at (3.8, -3.8) hits it
  // only because of this scale; the one at x = 4.3 lies just outside.
  tinted->transform().localScale = {2, 2, 1};
  // White at half alpha over the black background gives the middle grey the probe expects.
  AddSprite("faded", WhiteSprite(), {0, -3, 0})->color = {1, 1, 1, 0.5f};
  // Same layer and order: the lower z is nearer the camera and covers the other.
  AddSprite("far", WhiteSprite(), {0, 0, 1})->color = {0, 0, 1, 1};
  AddSprite("near", WhiteSprite(), {0, 0, 0})->color = {1, 0, 0, 1};
  // A higher order in layer wins over depth.
  AddSprite("low-order", WhiteSprite(), {0, 1.5f, 0})->color = {1, 0, 0, 1};
  // At z = 5 this sprite is farther away than the one at z = 0, so depth alone would hide it; the
  // sorting order has to bring it forward.
  auto* high = AddSprite("high-order", WhiteSprite(), {0, 1.5f, 5});
  high->color = {0, 0, 1, 1};
  high->sortingOrder = 1;
  // A later sorting layer wins over order.
  auto* front = AddSprite("front-layer", WhiteSprite(), {0, 3.5f, 0});
  front->color = {1, 1, 0, 1};
  front->sortingLayerName = "Foreground";
  auto* back = AddSprite("back-layer", WhiteSprite(), {0, 3.5f, 0});
  back->color = {0, 0, 1, 1};
  back->sortingLayerName = "Background";
  // Added later and with the higher order, this sprite would cover the yellow one if the layer did
  // not decide first.
  back->sortingOrder = 10;
  // Half over the right edge of the square target: still drawn. Far off-stage: skipped.
  AddSprite("edge", WhiteSprite(), {5.3f, 0, 0})->color = {0, 1, 0, 1};
  // Its z of -500 also puts it behind the camera at z = -10.
  AddSprite("parked", WhiteSprite(), {-500, -500, -500});
}

// Truncating picks the pixel that contains the point. On the 512 x 512 target, world (-3.5, 3)
// becomes (76.8, 102.4), so column 76 of row 102 is read; screen y grows downwards.
Rgba AtWorld(const std::vector<uint8_t>& aRgba, const Camera& aCamera, float aX, float aY) {
  Vector3 screen = aCamera.WorldToScreenPoint({aX, aY, 0});
  return PixelAt(aRgba, aCamera.pixelWidth(), static_cast<int>(screen.x), static_cast<int>(screen.y));
}

const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 255},
    kYellow{255, 255, 0, 255}, kGrey{128, 128, 128, 255};

struct Probe {
  const char* what;
  float x, y;
  Rgba expected;
};
// The points keep clear of sprite borders, where rounding could pick a neighbour. The last one, at
// x = 4.9, lies between the left side of the edge sprite at 4.8 and the end of the view at 5.
const Probe kProbes[] = {
    {"plain left", -3.5f, 3, kRed},        {"plain right", -2.5f, 3, kBlue},
    {"mirrored left", 2.5f, 3, kBlue},     {"mirrored right", 3.5f, 3, kRed},
    {"turned bottom", -3, -3.5f, kRed},    {"turned top", -3, -2.5f, kBlue},
    {"tinted corner", 3.8f, -3.8f, kGreen}, {"outside tinted", 4.3f, -3, kBlack},
    {"faded", 0, -3, kGrey},               {"depth", 0, 0, kRed},
    {"order", 0, 1.5f, kBlue},             {"layer", 0, 3.5f, kYellow},
    {"empty stage", -1.5f, -1.5f, kBlack},  {"half outside", 4.9f, 0, kGreen},
};

}  // namespace

TEST(SpriteRenderer, DrawsTransformedTintedSpritesIntoATargetAndAnUprightPng) {
  TestWorld world;
  auto target = RenderTexture::Create(512, 512, "icon");
  Camera* camera = MakeCamera(target);
  BuildStage();
  // The target is filled while a frame runs, so the stage must be built before this and read after
  // it.
  world.Frames(1);

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(target->ReadPixels(rgba));
  for (auto& probe : kProbes) ExpectColor(AtWorld(rgba, *camera, probe.x, probe.y), probe.expected, probe.what);

  std::string path = world.dataPath() + "/stage.png";
  ASSERT_TRUE(target->SavePng(path));
  // An extra copy for looking at by hand, written only when the variable is set; its result does
  // not affect the test.
  if (const char* keep = std::getenv("POMZEE_KEEP_PNG")) target->SavePng(keep);
  auto loaded = Texture::LoadImageFile(path);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->width(), 512);
  ASSERT_EQ(loaded->height(), 512);
  // The plain sprite sits in the top-left quarter: in an upright PNG its rows come first.
  for (auto& probe : kProbes) {
    // The same screen point serves for the file as for the read-back pixels. If the rows were
    // saved upside down, the probes of the plain and turned sprites would meet each other's
    // colours.
    Vector3 s = camera->WorldToScreenPoint({probe.x, probe.y, 0});
    Color c = loaded->GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
    ExpectColor({Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b), 255}, probe.expected,
                std::string("png ") + probe.what);
  }
}

TEST(SpriteRenderer, ScreenCameraDrawsTheSameStage) {
  TestWorld world;
  Camera* camera = MakeCamera(nullptr);
  BuildStage();
  world.Frames(1);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(Display::ReadPixels(rgba, w, h));
  // Camera points are in logical units while the read-back holds physical pixels. At a scale of 2,
  // a point at x = 100 is found in column 200.
  float scale = Display::Scale();
  for (auto& probe : kProbes) {
    Vector3 s = camera->WorldToScreenPoint({probe.x, probe.y, 0});
    ExpectColor(PixelAt(rgba, w, static_cast<int>(s.x * scale), static_cast<int>(s.y * scale)), probe.expected,
                std::string("screen ") + probe.what);
  }
}

TEST(SpriteRenderer, BoundsFollowTurnScaleAndMirror) {
  TestWorld world;
  auto* r = AddSprite("s", TwoToneSprite(), {1, 2, 0});
  EXPECT_NEAR(r->bounds().size().x, 2, 1e-4);
  EXPECT_NEAR(r->bounds().size().y, 1, 1e-4);
  r->transform().localEulerAngles = {0, 0, 90};
  // Scaling makes the sprite 4 wide and 1 high, and the turn makes that 1 by 4. The minus sign
  // must not produce a negative size, and the centre stays at the object's position.
  r->transform().localScale = {-2, 1, 1};
  Bounds b = r->bounds();
  EXPECT_NEAR(b.size().x, 1, 1e-4);
  EXPECT_NEAR(b.size().y, 4, 1e-4);
  EXPECT_NEAR(b.center.x, 1, 1e-4);
  EXPECT_NEAR(b.center.y, 2, 1e-4);
  // Without a sprite the bounds have zero size instead of keeping the last one.
  r->sprite = nullptr;
  EXPECT_EQ(r->bounds().size(), Vector3{});
}

TEST(Camera, ScreenAndWorldConvertBothWays) {
  TestWorld world;
  Camera* camera = MakeCamera(nullptr);
  camera->gameObject().tag = "MainCamera";
  // Off the origin, so a conversion that ignores the camera's position fails the checks below.
  camera->transform().localPosition = {2, -1, -10};
  EXPECT_EQ(Camera::main(), camera);
  Vector2 size = Display::LogicalSize();
  // The middle of the screen lands under the camera, but on the plane z = 0 rather than at the
  // camera's own depth.
  Vector3 centre = camera->ScreenToWorldPointOnPlane({size.x / 2, size.y / 2});
  EXPECT_NEAR(centre.x, 2, 1e-4);
  EXPECT_NEAR(centre.y, -1, 1e-4);
  EXPECT_EQ(centre.z, 0);
  // The top edge of the screen is orthographicSize above the camera.
  EXPECT_NEAR(camera->ScreenToWorldPointOnPlane({size.x / 2, 0}).y, 4, 1e-4);
  Vector3 point = {3.25f, 0.5f, 0};
  Vector3 back = camera->ScreenToWorldPointOnPlane(camera->WorldToScreenPoint(point).xy());
  EXPECT_NEAR(back.x, point.x, 1e-4);
  EXPECT_NEAR(back.y, point.y, 1e-4);
  Ray ray = camera->ScreenPointToRay({size.x / 2, size.y / 2});
  EXPECT_EQ(ray.direction, (Vector3{0, 0, 1}));
  Rect view = camera->WorldViewRect();
  EXPECT_NEAR(view.height, 10, 1e-4);
  // The width follows from the height and the shape of the screen: a 16:9 screen would show about
  // 17.78 units.
  EXPECT_NEAR(view.width, 10 * size.x / size.y, 1e-3);
}

TEST(RenderTexture, PostRenderSeesTheFrameAndPngBytesRoundTrip) {
  TestWorld world;
  auto target = RenderTexture::Create(64, 32, "small");
  Camera* camera = MakeCamera(target);
  camera->backgroundColor = {0, 0, 1, 1};
  std::vector<uint8_t> seen;
  // The listener runs inside Frames, once the camera has drawn. The size check afterwards also
  // proves that it was called, since the vector starts empty.
  camera->onPostRender.AddListener([&](Camera& c) { c.targetTexture->ReadPixels(seen); });
  world.Frames(1);
  ASSERT_EQ(seen.size(), 64u * 32 * 4);
  ExpectColor(PixelAt(seen, 64, 10, 10), kBlue, "post-render");

  std::vector<uint8_t> png, decoded;
  ASSERT_TRUE(EncodePng(seen.data(), 64, 32, png));
  int w = 0, h = 0;
  ASSERT_TRUE(DecodePng(png.data(), png.size(), decoded, w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  // PNG is lossless, so the bytes must match exactly, without a tolerance.
  EXPECT_EQ(decoded, seen);
  std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
  EXPECT_FALSE(DecodePng(junk.data(), junk.size(), decoded, w, h));
}

TEST(RenderTexture, PngEncodingRunsOnFileThreads) {
  TestWorld world;
  std::vector<uint8_t> pixels(512 * 512 * 4);
  // A row is 512 x 4 = 2048 bytes, and i * 7 alone would repeat in each row because 2048 is a
  // multiple of 256. Adding i / 2048 shifts each row by one: row 0 starts with 0, row 1 with 1.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 2048);
  // Sized before the threads start, so the references they hold stay valid. Each thread writes
  // only its own result and shares the pixels for reading.
  std::vector<std::vector<uint8_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& out : results) threads.emplace_back([&pixels, &out] { EncodePng(pixels.data(), 512, 512, out); });
  // The results may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (auto& png : results) {
    std::vector<uint8_t> decoded;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), decoded, w, h));
    EXPECT_EQ(decoded, pixels);
  }
}
