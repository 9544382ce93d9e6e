// Readable labels: every button style's words against its face, and the theme's text colours on
// its panels and background, meet a contrast of 4.5:1.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/test_world.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui.h"

namespace {
// Undoes the sRGB curve for a channel from 0 to 1, as luminance must be summed in linear light.
// The ends stay put: 0 gives 0 and 1 gives 1.
double Linear(float aChannel) {
  double c = aChannel;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The weights add up to 1, so white has luminance 1 and black 0. Alpha is not counted.
double Luminance(engine::Color aColor) { return 0.2126 * Linear(aColor.r) + 0.7152 * Linear(aColor.g) + 0.0722 * Linear(aColor.b); }
// The order of the colours does not matter. Black and white give 1.05 / 0.05 = 21, the highest
// ratio.
double Contrast(engine::Color aA, engine::Color aB) {
  double a = Luminance(aA), b = Luminance(aB);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
}  // namespace

TEST(Contrast, EveryButtonStyleKeepsItsWordsReadable) {
  using namespace engine::ui;
  engine::TestWorld world;
  Canvas* canvas = CreateCanvas("Canvas");
  // The styles are listed by hand: a new ButtonStyle is tested only once it is added here.
  for (ButtonStyle style : {ButtonStyle::Primary, ButtonStyle::Secondary, ButtonStyle::Accent, ButtonStyle::Success, ButtonStyle::Danger,
                            ButtonStyle::Plain}) {
    Button* button = CreateButton(&canvas->gameObject(), "Button", "Record", style);
    auto* face = button->GetComponent<Image>();
    auto* label = button->gameObject().GetComponentInChildren<Label>();
    ASSERT_TRUE(face && label);
    EXPECT_GE(Contrast(face->color, label->color), 4.5) << "style " << static_cast<int>(style);
  }
  const Theme& theme = CurrentTheme();
  // Two text colours on three grounds make six pairs.
  for (engine::Color text : {theme.text, theme.textMuted})
    for (engine::Color ground : {theme.panel, theme.background, theme.fieldBackground}) EXPECT_GE(Contrast(text, ground), 4.5);
  EXPECT_GE(Contrast(theme.dangerShade, engine::Color::White()), 4.5) << "captions in the shade colours on white";
}
