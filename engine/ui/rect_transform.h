// UI rectangles: where a widget sits on the logical screen (720 high, width by aspect, origin top-left,
// y down).
//
// A RectTransform places its object inside its parent's rectangle (the screen for a canvas root): the
// anchors are fractions of the parent (0,0 top-left, 1,1 bottom-right); equal anchors pin a point, apart
// anchors stretch with the parent. anchoredPosition moves the pivot from the anchor reference point and
// sizeDelta is the size added to the anchors' span (the whole size when the anchors meet). So "120 wide,
// 24 from the right edge" holds on a 4:3 tablet and a 19.5:9 phone alike. The object's
// Transform.localScale scales the rectangle and its children about the pivot (pressed feedback and
// pulses use it). Main thread only; the rectangles are computed on demand from the hierarchy.
#pragma once

#include "engine/math.h"
#include "engine/object.h"

namespace engine::ui {

// Common anchor presets: a point on the parent's edges or centre, or a stretch.
enum class Anchor {
  TopLeft, Top, TopRight,
  Left, Center, Right,
  BottomLeft, Bottom, BottomRight,
  StretchTop, StretchMiddle, StretchBottom,   // full width, pinned vertically
  StretchLeft, StretchCenter, StretchRight,   // full height, pinned horizontally
  StretchAll
};

class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition;
  Vector2 sizeDelta{100, 100};

  // Sets anchors and pivot to a preset; the pivot follows the pinned edge (top-right pins top-right).
  // Position and size are kept as numbers.
  void SetAnchor(Anchor aPreset);
  // Preset, offset of the pivot from the anchor point, and size in one call (on a stretched axis
  // the size is added to the parent's span: 0 fills it, negative leaves margins).
  void Place(Anchor aPreset, Vector2 aPosition, Vector2 aSize);
  // Stretches over the parent with margins (left, top, right, bottom) inward.
  void Stretch(float aLeft = 0, float aTop = 0, float aRight = 0, float aBottom = 0);
  // Width and height of the rectangle before any scale.
  Vector2 size() const;
  // Sets the width or height whatever the anchors (adjusts sizeDelta).
  void SetSize(Vector2 aSize);
  void SetWidth(float aWidth);
  void SetHeight(float aHeight);

  // The rectangle on the logical screen, with the scales of this object and its parents applied.
  Rect ScreenRect() const;
  // The rectangle inside a parent rectangle, before this object's scale.
  Rect LayoutRect(const Rect& aParent) const;
  // The parent's RectTransform, none at a canvas root.
  RectTransform* ParentRect() const;
};

// The RectTransform of an object, added when missing.
RectTransform* RectOf(GameObject* aObject);

}  // namespace engine::ui
