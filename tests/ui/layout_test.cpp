/*
 * Checks where interface rectangles end up and what is drawn in them. The anchor and layout tests
 * build a small object tree under a canvas and compare screen rectangles with hand-worked numbers.
 * The canvas group and image tests read the frame back and look at single pixels. Layout groups
 * and drawing take effect when a frame runs, so those tests change a setting, step the world, and
 * only then look at the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/display.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"

using namespace engine;
using namespace engine::ui;

TEST(RectTransform, AnchorsHoldOnEveryScreenShape) {
  struct Case {
    const char* name;
    int width, height;
    float logicalWidth;
  };
  // 4:3 tablet, 16:9, 19.5:9 phone (pixel sizes differ from the logical 720-high screen).
  const Case cases[] = {{"4:3", 1024, 768, 960}, {"16:9", 1280, 720, 1280}, {"19.5:9", 2340, 1080, 1560}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld::Options options;
    options.width = c.width;
    options.height = c.height;
    TestWorld world(options);
    // The logical screen is 720 high and its width follows the pixel aspect: 1024 x 720 / 768 =
    // 960, and 2340 x 720 / 1080 = 1560. The expected rectangles below are in these logical units.
    ASSERT_FLOAT_EQ(Display::LogicalSize().x, c.logicalWidth);
    Canvas* canvas = CreateCanvas("Screen");
    auto make = [&](Anchor aAnchor, Vector2 aPosition, Vector2 aSize) {
      auto* o = GameObject::Create("Box", &canvas->gameObject());
      RectOf(o)->Place(aAnchor, aPosition, aSize);
      return RectOf(o);
    };
    // The position is an offset from the anchor with y growing downwards, so a negative x moves
    // the box in from the right edge.
    Rect topRight = make(Anchor::TopRight, {-24, 24}, {120, 80})->ScreenRect();
    EXPECT_FLOAT_EQ(topRight.XMax(), c.logicalWidth - 24);
    EXPECT_FLOAT_EQ(topRight.y, 24);
    Rect centre = make(Anchor::Center, {0, 0}, {200, 100})->ScreenRect();
    EXPECT_FLOAT_EQ(centre.x, c.logicalWidth / 2 - 100);
    // (720 - 100) / 2 = 310, the same on each screen since the logical height doesn't change.
    EXPECT_FLOAT_EQ(centre.y, 310);
    // On the stretched axis the size is added to the parent's width: -40 leaves 20 free at each
    // side. The y of -10 lifts the lower edge from 720 to 710.
    Rect bottomBar = make(Anchor::StretchBottom, {0, -10}, {-40, 90})->ScreenRect();
    EXPECT_FLOAT_EQ(bottomBar.x, 20);
    EXPECT_FLOAT_EQ(bottomBar.width, c.logicalWidth - 40);
    EXPECT_FLOAT_EQ(bottomBar.YMax(), 710);
    // Children follow their parent, and a parent's scale scales them about its pivot.
    auto* panel = make(Anchor::Center, {0, 0}, {400, 400});
    auto* child = GameObject::Create("Child", &panel->gameObject());
    RectOf(child)->Stretch(10, 10, 10, 10);
    EXPECT_FLOAT_EQ(RectOf(child)->ScreenRect().width, 380);
    // The child's 380 becomes 190 at half scale. As the panel shrinks about its centre, the child
    // reaches 95 to either side of the screen's middle.
    panel->transform().localScale = {0.5f, 0.5f, 1};
    Rect scaled = RectOf(child)->ScreenRect();
    EXPECT_FLOAT_EQ(scaled.width, 190);
    EXPECT_FLOAT_EQ(scaled.x, c.logicalWidth / 2 - 95);
  }
}

TEST(LayoutGroup, RowsColumnsAndGridsPlaceTheirChildren) {
  TestWorld world;
  Canvas* canvas = CreateCanvas("Screen");
  auto* columnObject = GameObject::Create("Column", &canvas->gameObject());
  RectOf(columnObject)->Place(Anchor::TopLeft, {100, 50}, {300, 0});
  auto* column = AddColumn(columnObject, 10);
  // The first and third values pad the sides, the second and fourth the top and bottom. Items
  // therefore start at x 100 + 5 and y 50 + 20, and are 300 - 5 - 5 = 290 wide.
  column->padding = {5, 20, 5, 20};
  column->expandChildren = true;
  // The column was placed with height 0; fitting to the content gives it its real height.
  column->fitContent = true;
  std::vector<RectTransform*> items;
  for (float h : {40.0f, 60.0f, 80.0f}) {
    auto* o = GameObject::Create("Item", columnObject);
    RectOf(o)->sizeDelta = {50, h};
    items.push_back(RectOf(o));
  }
  auto* hidden = GameObject::Create("Hidden", columnObject);
  RectOf(hidden)->sizeDelta = {50, 500};
  // An inactive child takes no room and adds no gap. If it counted, the column would be 510 taller
  // than the 240 expected below.
  hidden->SetActive(false);
  world.Frames(1);
  EXPECT_FLOAT_EQ(RectOf(columnObject)->size().y, 20 + 40 + 10 + 60 + 10 + 80 + 20);
  EXPECT_EQ(items[0]->ScreenRect(), (Rect{105, 70, 290, 40}));
  // Each item starts below the one before plus the spacing: 70 + 40 + 10 = 120, then 120 + 60 + 10
  // = 190.
  EXPECT_EQ(items[1]->ScreenRect(), (Rect{105, 120, 290, 60}));
  EXPECT_EQ(items[2]->ScreenRect(), (Rect{105, 190, 290, 80}));

  auto* rowObject = GameObject::Create("Row", &canvas->gameObject());
  RectOf(rowObject)->Place(Anchor::TopLeft, {0, 400}, {600, 100});
  auto* row = AddRow(rowObject, 0);
  // Spreading shares the 600 among three cells, which widens each from 100 to 200 and puts the
  // third at x 400. The height stays 50, centred in the row: 400 + (100 - 50) / 2 = 425.
  row->spreadChildren = true;
  row->childAlignment = TextAlign::Left;
  for (int i = 0; i < 3; ++i) RectOf(GameObject::Create("Cell", rowObject))->sizeDelta = {100, 50};
  world.Frames(1);
  Rect third = RectOf(&rowObject->transform.GetChild(2)->gameObject())->ScreenRect();
  EXPECT_EQ(third, (Rect{400, 425, 200, 50}));

  // A row too short for its children shrinks them in proportion, keeping the gaps; once it is long
  // enough again they are back at their preferred widths.
  auto* tightObject = GameObject::Create("Tight", &canvas->gameObject());
  RectOf(tightObject)->Place(Anchor::TopLeft, {0, 600}, {300, 100});
  auto* tight = AddRow(tightObject, 20);
  tight->padding = {10, 0, 10, 0};
  tight->shrinkChildren = true;
  tight->childAlignment = TextAlign::Left;
  for (float w : {100.0f, 200.0f, 100.0f}) {
    auto* cell = GameObject::Create("Cell", tightObject);
    RectOf(cell)->sizeDelta = {w, 50};
    auto* element = cell->AddComponent<LayoutElement>();
    // The same width is also given as a preferred size, the one the cell must return to after the
    // row has shrunk it.
    element->preferredWidth = w;
    element->preferredHeight = 50;
  }
  auto cellRect = [&](int aIndex) { return RectOf(&tightObject->transform.GetChild(aIndex)->gameObject())->ScreenRect(); };
  auto expectRect = [](Rect aActual, Rect aExpected) {
    // Shrinking in proportion multiplies by a fraction, so the results are compared with a small
    // tolerance instead of exactly.
    EXPECT_NEAR(aActual.x, aExpected.x, 1e-3f);
    EXPECT_NEAR(aActual.y, aExpected.y, 1e-3f);
    EXPECT_NEAR(aActual.width, aExpected.width, 1e-3f);
    EXPECT_NEAR(aActual.height, aExpected.height, 1e-3f);
  };
  world.Frames(1);
  // 280 of room less 40 of gaps leaves 240 for 400: each keeps 60 %.
  expectRect(cellRect(0), {10, 625, 60, 50});
  // x is the left padding, the first cell and one gap: 10 + 60 + 20 = 90. The third cell follows
  // at 90 + 120 + 20 = 230.
  expectRect(cellRect(1), {90, 625, 120, 50});
  expectRect(cellRect(2), {230, 625, 60, 50});
  // Now 600 - 20 - 40 = 540 is free for 400 of cells, so nothing shrinks and the second cell
  // starts at 10 + 100 + 20 = 130.
  RectOf(tightObject)->SetSize({600, 100});
  world.Frames(1);
  expectRect(cellRect(1), {130, 625, 200, 50});

  auto* gridObject = GameObject::Create("Grid", &canvas->gameObject());
  RectOf(gridObject)->Place(Anchor::TopLeft, {700, 0}, {330, 0});
  auto* grid = gridObject->AddComponent<GridLayoutGroup>();
  grid->cellSize = {100, 100};
  grid->spacing = {10, 10};
  grid->fitContent = true;
  for (int i = 0; i < 7; ++i) RectOf(GameObject::Create("Cell", gridObject));
  world.Frames(1);
  // Three columns need 3 x 100 + 2 x 10 = 320 and fit in 330, while a fourth doesn't. Seven cells
  // therefore fill three rows.
  EXPECT_FLOAT_EQ(RectOf(gridObject)->size().y, 3 * 100 + 2 * 10);
  Rect seventh = RectOf(&gridObject->transform.GetChild(6)->gameObject())->ScreenRect();
  // Index 6 opens the third row, two steps of 110 down.
  EXPECT_EQ(seventh, (Rect{700, 220, 100, 100}));
}

TEST(CanvasGroup, AlphaFadesTheDrawnPixels) {
  TestWorld world;
  Engine::SetClearColor(Color::Black());
  Canvas* canvas = CreateCanvas("Overlay", 0);
  auto* panel = CreateImage(&canvas->gameObject(), "Panel", Color{1, 0, 0, 1});
  RectOf(&panel->gameObject())->Stretch();
  // The group sits on the canvas object, so its alpha reaches the panel below it without touching
  // the panel's own colour.
  auto* group = canvas->gameObject().AddComponent<CanvasGroup>();
  auto redAt = [&](float aAlpha) {
    group->alpha = aAlpha;
    world.Frames(1);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(Display::ReadPixels(pixels, w, h));
    return pixels.empty() ? -1 : static_cast<int>(pixels[(h / 2 * w + w / 2) * 4]);
  };
  // A fade stepped from code, as a loading overlay does.
  EXPECT_NEAR(redAt(1.0f), 255, 1);
  EXPECT_NEAR(redAt(0.5f), 128, 2);
  EXPECT_NEAR(redAt(0.0f), 0, 1);
  // Alpha goes back to 1 for this check, so black can come only from the disabled canvas and not
  // from the fade.
  canvas->SetEnabled(false);
  EXPECT_NEAR(redAt(1.0f), 0, 1);
}

TEST(Image, SpriteKeepsItsAspectInsideTheRectangle) {
  TestWorld world;
  Engine::SetClearColor(Color::Black());
  Canvas* canvas = CreateCanvas("Screen");
  auto* image = CreateImage(&canvas->gameObject(), "Picture", Color::White());
  // A wide 4x2 green picture in a 400x400 square: drawn 400x200, centred vertically.
  image->sprite = Sprite::FromTexture(Texture::Solid(4, 2, Color{0, 1, 0, 1}));
  image->keepAspect = true;
  RectOf(&image->gameObject())->Place(Anchor::TopLeft, {100, 100}, {400, 400});
  world.Frames(1);
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(Display::ReadPixels(pixels, w, h));
  // The lambda holds the buffer and width by reference, so it sees the new frame after each
  // ReadPixels. Offset 1 is the green byte of an RGBA pixel.
  auto green = [&](int x, int y) { return static_cast<int>(pixels[(y * w + x) * 4 + 1]); };
  // The picture covers y 200 to 400 of a rectangle that runs from 100 to 500. The second probe,
  // near the top left corner, shows that the full width is used.
  EXPECT_GT(green(300, 300), 200);
  EXPECT_GT(green(110, 210), 200);
  EXPECT_LT(green(300, 150), 10);  // above the picture, inside the rectangle
  EXPECT_LT(green(300, 450), 10);
  // Stretched when the aspect is not kept; tinted by the colour.
  image->keepAspect = false;
  image->color = Color{1, 1, 1, 0.5f};
  world.Frames(1);
  ASSERT_TRUE(Display::ReadPixels(pixels, w, h));
  // y 150 was empty before and is now covered. Full green at alpha 0.5 over black gives about 128.
  EXPECT_NEAR(green(300, 150), 128, 3);
}

TEST(Image, PicturesTurnAndMirrorAboutThePivot) {
  TestWorld world;
  Engine::SetClearColor(Color::Black());
  Canvas* canvas = CreateCanvas("Screen");
  // Left half red, right half green.
  std::vector<uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255};
  auto texture = Texture::FromPixels(rgba, 2, 1);
  // Point filtering keeps a hard edge between the two texels instead of blending them across the
  // 400 wide picture.
  texture->SetFilterMode(FilterMode::Point);
  auto* image = CreateImage(&canvas->gameObject(), "Needle", Color::White());
  image->sprite = Sprite::FromTexture(texture);
  auto* rect = RectOf(&image->gameObject());
  rect->Place(Anchor::TopLeft, {400, 300}, {400, 100});
  // The anchored position places the pivot, so moving the pivot to the centre shifts the rectangle
  // to x 200..600, y 250..350.
  rect->pivot = {0.5f, 0.5f};  // centre at (400, 300)
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[(y * w + x) * 4];
    return p[0] > 200 ? 'r' : p[1] > 200 ? 'g' : '.';
  };
  world.Frames(1);
  ASSERT_TRUE(Display::ReadPixels(pixels, w, h));
  EXPECT_EQ(at(250, 300), 'r');
  EXPECT_EQ(at(550, 300), 'g');
  // Mirrored: the halves swap, and the rectangle stays where it was.
  image->transform().localScale = {-1, 1, 1};
  world.Frames(1);
  ASSERT_TRUE(Display::ReadPixels(pixels, w, h));
  EXPECT_EQ(at(250, 300), 'g');
  EXPECT_EQ(at(550, 300), 'r');
  // A negative scale must not yield a negative width or a moved corner.
  EXPECT_EQ(rect->ScreenRect(), (Rect{200, 250, 400, 100}));
  // A quarter turn counter-clockwise: the right (green) half points up.
  image->transform().localScale = {1, 1, 1};
  image->transform().localEulerAngles = {0, 0, 90};
  world.Frames(1);
  ASSERT_TRUE(Display::ReadPixels(pixels, w, h));
  // Turned about (400, 300), the picture covers x 350..450 and y 100..500. With y growing
  // downwards, 200 is in the upper half, and (250, 300) now lies outside.
  EXPECT_EQ(at(400, 200), 'g');
  EXPECT_EQ(at(400, 400), 'r');
  EXPECT_EQ(at(250, 300), '.');
}
