// Label: rich text drawn with the app's rounded font (Comic Neue; DejaVu Sans for any character it
// lacks, so accents, "¡", "¿" and symbols always render).
//
// Tags, when richText is on: <b>…</b>, <i>…</i>, <color=#RRGGBB[AA]> or <color=name>…</color>,
// <size=n>…</size> (logical px). A tag that is not understood stays in the text as written. Text wraps
// at spaces (and inside a word longer than the line); with bestFit the size shrinks (not below
// minFontSize) until the text fits the rectangle. Sizes are logical pixels; glyphs are rendered at the
// display's pixel size, so text stays sharp at any window size. Setting fields is cheap: the layout is
// redone on the next draw when anything it depends on changed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/graphic.h"

namespace engine::ui {

enum class TextAlign { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

class Label : public Graphic {
 public:
  Label();
  ~Label() override;

  std::string text;
  float fontSize = 32;
  bool bold = false;
  bool italic = false;
  TextAlign alignment = TextAlign::Center;
  bool wrap = true;
  bool richText = true;
  bool bestFit = false;
  float minFontSize = 12;
  // Multiplies the font's line height.
  float lineSpacing = 1.0f;
  // A soft drop shadow behind the glyphs (none when the colour's alpha is 0).
  Color shadowColor{0, 0, 0, 0};
  Vector2 shadowOffset{0, 2};

  void SetText(const std::string& aText) { text = aText; }
  // The size the text is drawn at after best fit (fontSize otherwise), as of the last layout.
  float ShownFontSize() const { return laidOutSize; }
  // Size the text needs when wrapped to aMaxWidth (no wrap with a negative width), logical px.
  Vector2 PreferredSize(float aMaxWidth = -1) const;
  // Whether the last layout fitted the rectangle.
  bool fits() const { return laidOutFits; }
  // The text with the tags removed.
  std::string PlainText() const;

  void Draw(const internal::DrawContext& aContext) override;
  void OnDestroy() override;

 private:
  struct Layout;
  void Relayout(const Rect& aRect, float aPixelScale);
  std::unique_ptr<Layout> layout;
  std::string layoutKey;
  float laidOutSize = 0;
  bool laidOutFits = true;
  int textureGeneration = -1;
};

// Width of a single line of plain text in logical px (no tags are read).
float MeasureTextWidth(const std::string& aText, float aFontSize, bool aBold = false, bool aItalic = false);
// Where a caret before byte aIndex of plain text sits when the text is laid out from the top-left and
// wrapped at aWrapWidth (no wrap when negative): offsets and the line's height, logical px.
struct TextCaret {
  float x = 0;
  float y = 0;
  float lineHeight = 0;
};
TextCaret CaretAt(const std::string& aText, size_t aIndex, float aFontSize, float aWrapWidth = -1, bool aBold = false,
                  bool aItalic = false, float aLineSpacing = 1.0f);
// Line height of the font at a size, logical px.
float LineHeight(float aFontSize);
// Byte length of the UTF-8 character that ends at aEnd (for backspace), 0 at the start.
int PreviousCharacterLength(const std::string& aText, size_t aEnd);
int NextCharacterLength(const std::string& aText, size_t aStart);

// A child object with a RectTransform and a Label.
Label* CreateLabelObject(GameObject* aParent, const std::string& aName, const std::string& aText, float aFontSize,
                         Color aColor = Color::Black());

}  // namespace engine::ui
