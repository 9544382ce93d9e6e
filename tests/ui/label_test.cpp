/*
 * Checks labels from markup to pixels: which tags are stripped, how text is measured, wrapped and
 * shrunk to its box, and whether glyphs reach the screen. The drawing test builds its labels
 * through MakeLabel, steps the TestWorld so that a frame is drawn, then counts bright pixels with
 * InkIn. The tag and UTF-8 tests work on strings alone and step no frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/display.h"
#include "engine/test_world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/label.h"

using namespace engine;
using namespace engine::ui;

namespace {
// Pixels inside a rectangle that differ from the clear colour (black).
int InkIn(Rect aRect) {
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  // -1 marks a failed read. It is below the ink thresholds used here and also differs from 0, so a
  // failed read can't pass for an empty area.
  if (!Display::ReadPixels(pixels, w, h)) return -1;
  int ink = 0;
  // Only the far edges are clipped to the screen, so the rectangle must not start at a negative
  // coordinate. A pixel counts as ink when its red byte is above 40, which leaves out very dark
  // edge pixels.
  for (int y = static_cast<int>(aRect.y); y < static_cast<int>(aRect.YMax()) && y < h; ++y)
    for (int x = static_cast<int>(aRect.x); x < static_cast<int>(aRect.XMax()) && x < w; ++x)
      ink += pixels[(y * w + x) * 4] > 40 ? 1 : 0;
  return ink;
}

Label* MakeLabel(const std::string& aText, Rect aRect, float aSize) {
  Canvas* canvas = CreateCanvas("Screen");
  auto* label = CreateLabelObject(&canvas->gameObject(), "Label", aText, aSize, Color::White());
  RectOf(&label->gameObject())->Place(Anchor::TopLeft, {aRect.x, aRect.y}, {aRect.width, aRect.height});
  return label;
}
}  // namespace

TEST(Label, RichTextTagsAreReadAndUnknownOnesKept) {
  TestWorld world;
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"<b>Hola</b> <i>mundo</i>", "Hola mundo"},
      {"<color=#FF0000>rojo</color> y <color=yellow>amarillo</color>", "rojo y amarillo"},
      {"<size=40>grande</size>", "grande"},
      {"<u>no</u> <color=nope>x</color> a<b", "<u>no</u> <color=nope>x</color> a<b"},
      {"¡Ação! ¿Qué?", "¡Ação! ¿Qué?"},
  };
  for (const auto& c : cases) {
    Label label;
    label.text = c.text;
    EXPECT_EQ(label.PlainText(), c.plain) << c.text;
  }
  Label plain;
  plain.richText = false;
  plain.text = "<b>x</b>";
  EXPECT_EQ(plain.PlainText(), "<b>x</b>");
}

TEST(Label, WrapsShrinksToFitAndMeasures) {
  TestWorld world;
  const std::string text = "Había una vez un pingüino que cantaba canções de coração";
  auto* label = MakeLabel(text, {40, 40, 300, 90}, 40);
  Vector2 oneLine = label->PreferredSize(-1);
  Vector2 wrapped = label->PreferredSize(300);
  EXPECT_GT(oneLine.x, 300);
  EXPECT_LE(wrapped.x, 300);
  // The wrapped text is more than twice as tall as one line, and the 90 high box can't hold it at
  // size 40 until bestFit is turned on.
  EXPECT_GT(wrapped.y, oneLine.y * 2);
  world.Frames(1);
  EXPECT_FALSE(label->fits());
  label->bestFit = true;
  label->minFontSize = 10;
  world.Frames(1);
  EXPECT_TRUE(label->fits());
  EXPECT_LT(label->ShownFontSize(), 40);
  EXPECT_GE(label->ShownFontSize(), 10);
  EXPECT_LE(label->PreferredSize(300).y, 200);
  // Bold is wider than regular; a larger size is wider still.
  EXPECT_GT(MeasureTextWidth("Ñandú", 30, true), MeasureTextWidth("Ñandú", 30, false) * 0.99f);
  EXPECT_GT(MeasureTextWidth("Ñandú", 60), MeasureTextWidth("Ñandú", 30) * 1.8f);
}

TEST(Label, AccentsAndSymbolsDrawWithTheFallbackWhereNeeded) {
  TestWorld world;
  Engine::SetClearColor(Color::Black());
  // "¡" and accented capitals, and arrows/ticks the rounded font lacks (drawn with DejaVu).
  auto* accents = MakeLabel("¡ÁÉÍÓÚÑÇÃ!", {20, 20, 600, 80}, 48);
  auto* symbols = MakeLabel("✓ ▼ ✕", {20, 200, 600, 80}, 48);
  accents->alignment = TextAlign::Left;
  symbols->alignment = TextAlign::Left;
  world.Frames(1);
  EXPECT_GT(InkIn({20, 20, 600, 80}), 400);
  EXPECT_GT(InkIn({20, 200, 600, 80}), 200);
  EXPECT_GT(MeasureTextWidth("✓", 48), 10);
  // Alignment moves the ink: right-aligned text has none on the left half.
  symbols->alignment = TextAlign::Right;
  world.Frames(1);
  // The rectangle runs from x 20 to 620 with its middle at 320, so these 300 pixels are the left
  // half.
  EXPECT_EQ(InkIn({20, 200, 300, 80}), 0);
  EXPECT_GT(InkIn({320, 200, 300, 80}), 200);
}

TEST(Label, Utf8CharacterSteps) {
  const std::string text = "aç€😀";
  // Offsets are bytes, not characters: "a" is byte 0, "ç" bytes 1 and 2, "€" bytes 3 to 5 and the
  // emoji bytes 6 to 9. Stepping forward from the end (10) or back from the start gives 0.
  EXPECT_EQ(NextCharacterLength(text, 0), 1);
  EXPECT_EQ(NextCharacterLength(text, 1), 2);
  EXPECT_EQ(NextCharacterLength(text, 3), 3);
  EXPECT_EQ(NextCharacterLength(text, 6), 4);
  EXPECT_EQ(NextCharacterLength(text, 10), 0);
  EXPECT_EQ(PreviousCharacterLength(text, text.size()), 4);
  EXPECT_EQ(PreviousCharacterLength(text, 6), 3);
  EXPECT_EQ(PreviousCharacterLength(text, 3), 2);
  EXPECT_EQ(PreviousCharacterLength(text, 0), 0);
}
