/*
 * Turns anchors, pivot, position and size into rectangles, and combines the parents' rectangles
 * and scales into a place on the logical screen. Resolve climbs to the topmost linked
 * RectTransform and works back down, handing each level the outer layout and scale map. Layout
 * rectangles stay unscaled; scale lives in the map, which ScreenRect applies at the end. Nothing
 * is cached here, so a changed field shows in the next query.
 */
#include "engine/ui/rect_transform.h"

#include "engine/display.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {

void RectTransform::SetAnchor(Anchor aPreset) {
  auto point = [this](float aX, float aY) {
    anchorMin = anchorMax = pivot = {aX, aY};
  };
  switch (aPreset) {
    case Anchor::TopLeft: point(0, 0); break;
    case Anchor::Top: point(0.5f, 0); break;
    case Anchor::TopRight: point(1, 0); break;
    case Anchor::Left: point(0, 0.5f); break;
    case Anchor::Center: point(0.5f, 0.5f); break;
    case Anchor::Right: point(1, 0.5f); break;
    case Anchor::BottomLeft: point(0, 1); break;
    case Anchor::Bottom: point(0.5f, 1); break;
    case Anchor::BottomRight: point(1, 1); break;
    case Anchor::StretchTop: anchorMin = {0, 0}; anchorMax = {1, 0}; pivot = {0.5f, 0}; break;
    case Anchor::StretchMiddle: anchorMin = {0, 0.5f}; anchorMax = {1, 0.5f}; pivot = {0.5f, 0.5f}; break;
    case Anchor::StretchBottom: anchorMin = {0, 1}; anchorMax = {1, 1}; pivot = {0.5f, 1}; break;
    case Anchor::StretchLeft: anchorMin = {0, 0}; anchorMax = {0, 1}; pivot = {0, 0.5f}; break;
    case Anchor::StretchCenter: anchorMin = {0.5f, 0}; anchorMax = {0.5f, 1}; pivot = {0.5f, 0.5f}; break;
    case Anchor::StretchRight: anchorMin = {1, 0}; anchorMax = {1, 1}; pivot = {1, 0.5f}; break;
    case Anchor::StretchAll: anchorMin = {0, 0}; anchorMax = {1, 1}; pivot = {0.5f, 0.5f}; break;
  }
}

void RectTransform::Place(Anchor aPreset, Vector2 aPosition, Vector2 aSize) {
  SetAnchor(aPreset);
  anchoredPosition = aPosition;
  sizeDelta = aSize;
}

void RectTransform::Stretch(float aLeft, float aTop, float aRight, float aBottom) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  pivot = {0.5f, 0.5f};
  // The size is relative to the parent's span, and the position shifts the centre by half the
  // difference of the margins. In a parent 200 wide, margins of 10 left and 30 right give a width
  // of 160 and a centre at 90, so the left edge is at 10.
  sizeDelta = {-(aLeft + aRight), -(aTop + aBottom)};
  anchoredPosition = {(aLeft - aRight) / 2, (aTop - aBottom) / 2};
}

RectTransform* RectTransform::ParentRect() const {
  Transform* parent = transform().parent();
  // Only the direct parent counts: below an object without a RectTransform the chain ends, and the
  // screen becomes the parent rectangle.
  return parent ? parent->gameObject().GetComponent<RectTransform>() : nullptr;
}

Rect RectTransform::LayoutRect(const Rect& aParent) const {
  float minX = aParent.x + aParent.width * anchorMin.x;
  float maxX = aParent.x + aParent.width * anchorMax.x;
  float minY = aParent.y + aParent.height * anchorMin.y;
  float maxY = aParent.y + aParent.height * anchorMax.y;
  float w = maxX - minX + sizeDelta.x;
  float h = maxY - minY + sizeDelta.y;
  // With apart anchors the reference point lies between them at the pivot's fraction; with equal
  // anchors it is the anchor itself.
  float pivotX = minX + (maxX - minX) * pivot.x + anchoredPosition.x;
  float pivotY = minY + (maxY - minY) * pivot.y + anchoredPosition.y;
  return {pivotX - w * pivot.x, pivotY - h * pivot.y, w, h};
}

Vector2 RectTransform::size() const {
  Rect parent = internal::ParentLayoutRect(this);
  Rect r = LayoutRect(parent);
  return {r.width, r.height};
}

void RectTransform::SetSize(Vector2 aSize) {
  // Adding the difference works for stretched anchors too: a width of 160 with a sizeDelta of -40,
  // asked to be 180, gets -20.
  Vector2 current = size();
  sizeDelta.x += aSize.x - current.x;
  sizeDelta.y += aSize.y - current.y;
}

void RectTransform::SetWidth(float aWidth) { SetSize({aWidth, size().y}); }
void RectTransform::SetHeight(float aHeight) { SetSize({size().x, aHeight}); }

Rect RectTransform::ScreenRect() const {
  internal::Placement p = internal::Resolve(this);
  return p.childMap.Apply(p.layout);
}

RectTransform* RectOf(GameObject* aObject) {
  if (!aObject) return nullptr;
  if (auto* rt = aObject->GetComponent<RectTransform>()) return rt;
  return aObject->AddComponent<RectTransform>();
}

namespace internal {

Rect ScreenBounds() {
  Vector2 s = Display::LogicalSize();
  return {0, 0, s.x, s.y};
}

ScreenMap ScaledAbout(const ScreenMap& aOuter, Vector2 aPoint, Vector2 aScale) {
  // x -> aOuter(aPoint + (x - aPoint) * aScale)
  ScreenMap m;
  m.sx = aOuter.sx * aScale.x;
  m.sy = aOuter.sy * aScale.y;
  // Keeps aPoint where it was: with an outer scale of 1 and offset 0, point 100 and scale 2 give
  // an offset of -100, so 100 stays at 100 and 110 goes to 120.
  m.ox = aOuter.ox + aOuter.sx * (aPoint.x - aPoint.x * aScale.x);
  m.oy = aOuter.oy + aOuter.sy * (aPoint.y - aPoint.y * aScale.y);
  return m;
}

Placement Place(const RectTransform* aRect, const Rect& aParentLayout, const ScreenMap& aParentMap) {
  Placement p;
  p.layout = aRect->LayoutRect(aParentLayout);
  Vector3 s = aRect->transform().localScale;
  Vector2 pivotPoint{p.layout.x + p.layout.width * aRect->pivot.x, p.layout.y + p.layout.height * aRect->pivot.y};
  // The object's own scale is included here, so ScreenRect uses childMap for the object itself as
  // well as for its children.
  p.childMap = (s.x == 1 && s.y == 1) ? aParentMap : ScaledAbout(aParentMap, pivotPoint, {s.x, s.y});
  return p;
}

Placement Resolve(const RectTransform* aRect) {
  const RectTransform* parent = aRect->ParentRect();
  if (!parent) return Place(aRect, ScreenBounds(), ScreenMap{});
  Placement outer = Resolve(parent);
  return Place(aRect, outer.layout, outer.childMap);
}

Rect ParentLayoutRect(const RectTransform* aRect) {
  const RectTransform* parent = aRect->ParentRect();
  if (!parent) return ScreenBounds();
  return Resolve(parent).layout;
}

}  // namespace internal
}  // namespace engine::ui
