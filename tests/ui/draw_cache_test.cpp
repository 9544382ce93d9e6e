#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

namespace {

struct Picture {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
};

Picture Shot(TestWorld& aWorld) {
  aWorld.Frames(1);
  Picture p;
  EXPECT_TRUE(Display::ReadPixels(p.rgba, p.width, p.height));
  return p;
}

// Pixels whose colour differs by more than aTolerance in a channel. Blending see-through layers into a
// tile first and then over the screen rounds a little differently from blending them one by one.
int Differing(const Picture& a, const Picture& b, int aTolerance = 4) {
  if (a.rgba.size() != b.rgba.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > aTolerance) {
        ++n;
        break;
      }
  return n;
}

// A panel of overlapping see-through shapes, an outline, a shadow, a tinted picture, text and a
// button, over a backdrop (not cached) with a see-through band of its own.
struct PanelScene {
  Canvas* canvas = nullptr;
  GameObject* panel = nullptr;
  DrawCache* cache = nullptr;
  Image* card = nullptr;
  Image* blob = nullptr;
  Label* title = nullptr;
  Button* button = nullptr;
  int clicks = 0;

  PanelScene() {
    canvas = CreateCanvas("Screen");
    auto* backdrop = CreateImage(&canvas->gameObject(), "Backdrop", Color{0.15f, 0.3f, 0.45f, 1});
    RectOf(&backdrop->gameObject())->Stretch();
    auto* band = CreateImage(&canvas->gameObject(), "Band", Color{1, 1, 0.3f, 0.4f}, 40);
    RectOf(&band->gameObject())->Place(Anchor::TopLeft, {0, 200}, {1280, 160});
    panel = GameObject::Create("Panel", &canvas->gameObject());
    RectOf(panel)->Place(Anchor::TopLeft, {100, 80}, {520, 380});
    cache = panel->AddComponent<DrawCache>();
    card = CreateImage(panel, "Card", Color{0.9f, 0.5f, 0.2f, 0.6f}, 36);
    RectOf(&card->gameObject())->Stretch(10, 10, 10, 10);
    card->outlineWidth = 6;
    card->outlineColor = Color{0.3f, 0.1f, 0.4f, 0.8f};
    card->shadowOffset = {8, 12};
    blob = CreateImage(panel, "Blob", Color{0.2f, 0.8f, 0.4f, 0.45f}, 70);
    RectOf(&blob->gameObject())->Place(Anchor::TopLeft, {260, 120}, {240, 200});
    auto* dot = CreateImage(panel, "Dot", Color{1, 0.5f, 1, 0.7f});
    dot->sprite = Sprite::FromTexture(Texture::Solid(8, 8, Color::White()));
    RectOf(&dot->gameObject())->Place(Anchor::TopLeft, {40, 240}, {90, 90});
    title = CreateLabelObject(panel, "Title", "Cached panel", 40, Color{0.1f, 0.1f, 0.2f, 1});
    RectOf(&title->gameObject())->Place(Anchor::TopLeft, {30, 30}, {460, 70});
    auto* face = CreateImage(panel, "Button", Color{0.3f, 0.4f, 0.9f, 1}, 20);
    RectOf(&face->gameObject())->Place(Anchor::TopLeft, {160, 250}, {180, 80});
    button = face->gameObject().AddComponent<Button>();
    button->onClick.AddListener([this] { ++clicks; });
  }
  // The same frame drawn with the cache off.
  Picture Direct(TestWorld& aWorld) {
    cache->SetEnabled(false);
    Picture p = Shot(aWorld);
    cache->SetEnabled(true);
    return p;
  }
};

}  // namespace

TEST(DrawCache, DrawsTheSubtreeAsItIsDrawnDirectlyWhereverItIsMoved) {
  TestWorld world;
  PanelScene scene;
  const Picture direct = scene.Direct(world);
  world.Frames(3);
  const Picture cached = Shot(world);
  ASSERT_TRUE(scene.cache->DrewFromTiles());
  // See-through shapes over see-through shapes over the band beneath: blended as drawn directly.
  EXPECT_EQ(Differing(cached, direct), 0);

  // Moved as a whole: the same tiles, moved (none is made again for the view they already cover).
  struct Move {
    Vector2 by;
  };
  for (Move move : {Move{{37, 11}}, Move{{-150, 200}}, Move{{900, -60}}, Move{{0.4f, 0.3f}}}) {
    SCOPED_TRACE(std::to_string(move.by.x) + "," + std::to_string(move.by.y));
    world.Frames(3);
    ASSERT_TRUE(scene.cache->DrewFromTiles());
    RectOf(scene.panel)->anchoredPosition += move.by;
    const Picture moved = Shot(world);
    EXPECT_TRUE(scene.cache->DrewFromTiles());
    const Picture expected = scene.Direct(world);
    EXPECT_EQ(Differing(moved, expected), 0);
    // Something moved on the screen at all.
    EXPECT_GT(Differing(moved, cached, 0), 0);
  }
}

TEST(DrawCache, AChangeInsideShowsOnTheNextFrame) {
  TestWorld world;
  PanelScene scene;
  world.Frames(3);
  ASSERT_TRUE(scene.cache->DrewFromTiles());
  struct Change {
    const char* what;
    std::function<void(PanelScene&)> make;
  };
  const Change changes[] = {
      {"colour", [](PanelScene& s) { s.card->color = Color{0.2f, 0.2f, 0.9f, 0.6f}; }},
      {"text", [](PanelScene& s) { s.title->text = "Cached pane!"; }},
      {"same-width text", [](PanelScene& s) { s.title->text = "Cached pane?"; }},
      {"size", [](PanelScene& s) { RectOf(&s.blob->gameObject())->sizeDelta = {200, 120}; }},
      {"child hidden", [](PanelScene& s) { s.blob->gameObject().SetActive(false); }},
      {"child added",
       [](PanelScene& s) {
         auto* extra = CreateImage(s.panel, "Extra", Color{1, 0, 0, 0.5f}, 12);
         RectOf(&extra->gameObject())->Place(Anchor::TopLeft, {380, 40}, {100, 100});
       }},
      {"child's place", [](PanelScene& s) { RectOf(&s.title->gameObject())->anchoredPosition += Vector2{15, 25}; }},
      {"fade of the panel", [](PanelScene& s) { s.panel->AddComponent<CanvasGroup>()->alpha = 0.5f; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    world.Frames(3);
    const Picture before = Shot(world);
    ASSERT_TRUE(scene.cache->DrewFromTiles());
    change.make(scene);
    const Picture next = Shot(world);
    EXPECT_GT(Differing(next, before, 0), 0);
    const Picture expected = scene.Direct(world);
    EXPECT_EQ(Differing(next, expected), 0);
    // Held still, it is drawn from tiles again, which show the change.
    world.Frames(2);
    const Picture later = Shot(world);
    EXPECT_TRUE(scene.cache->DrewFromTiles());
    EXPECT_EQ(Differing(later, expected), 0);
  }
}

TEST(DrawCache, WidgetsInsideStillTakeTaps) {
  TestWorld world;
  PanelScene scene;
  world.Frames(3);
  ASSERT_TRUE(scene.cache->DrewFromTiles());
  // The button's middle: panel at 100,80, button at 160,250 in it, 180 x 80.
  uitest::Tap(world, {100 + 160 + 90, 80 + 250 + 40});
  EXPECT_EQ(scene.clicks, 1);
  RectOf(scene.panel)->anchoredPosition += Vector2{300, -40};
  world.Frames(3);
  uitest::Tap(world, {400 + 160 + 90, 40 + 250 + 40});
  EXPECT_EQ(scene.clicks, 2);
  // Beside it, where the button was before the move, nothing.
  uitest::Tap(world, {100 + 160 + 90, 80 + 250 + 40});
  EXPECT_EQ(scene.clicks, 2);
}

TEST(DrawCache, AStripManyScreensWideHoldsAboutAScreenOfTiles) {
  TestWorld world;
  Canvas* canvas = CreateCanvas("Screen");
  auto* strip = GameObject::Create("Strip", &canvas->gameObject());
  RectOf(strip)->Place(Anchor::TopLeft, {0, 0}, {20000, 720});
  auto* cache = strip->AddComponent<DrawCache>();
  for (int i = 0; i < 40; ++i) {
    auto* hill = CreateImage(strip, "Hill", Color{0.2f + 0.01f * i, 0.6f, 0.3f, 0.35f}, 250);
    RectOf(&hill->gameObject())->Place(Anchor::TopLeft, {i * 500.0f - 100, 300}, {700, 600});
  }
  // Each view of 1280 x 720 needs 6 x 4 tiles of 256 at most; a ring around it may stay.
  const size_t columns = 1280 / DrawCache::kTileSize + 1, rows = 720 / DrawCache::kTileSize + 2;
  const size_t limit = columns * rows + 2 * (columns + rows) + 4;
  Picture last;
  for (int step = 0; step < 120; ++step) {
    RectOf(strip)->anchoredPosition.x = -step * 150.0f;
    last = Shot(world);
    ASSERT_LE(cache->TileCount(), limit) << "at step " << step;
  }
  EXPECT_TRUE(cache->DrewFromTiles());
  cache->SetEnabled(false);
  EXPECT_EQ(cache->TileCount(), 0u);
  EXPECT_EQ(Differing(last, Shot(world)), 0);
}
