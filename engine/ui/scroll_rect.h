// ScrollRect: a scroll view. Its content rectangle moves inside the viewport (which clips it, with a
// RectMask) when dragged, flicked (inertia that slows by decelerationRate per second) or wheeled.
//
// The content stays inside the viewport's bounds: with Elastic it can be pulled past an end and springs
// back within about `elasticity` seconds after release; with Clamped it stops at the ends. Content
// smaller than the viewport rests at the start (top, left). normalizedPosition is 0 at the start and 1
// at the end on each axis. Put the content's anchors and pivot at the top-left for lists. A drag that
// starts across a one-axis view (up and down on a horizontal strip) goes to the scroll view around it.
#pragma once

#include "engine/events.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

enum class MovementType { Unrestricted, Elastic, Clamped };

class ScrollRect : public Component, public IDragHandler, public IPointerDownHandler, public IScrollHandler {
 public:
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;
  bool horizontal = false;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;
  bool inertia = true;
  float decelerationRate = 0.135f;
  // Logical px per wheel step.
  float scrollSensitivity = 48;
  Event<Vector2> onValueChanged;

  Vector2 velocity() const { return speed; }
  void StopMovement() { speed = {}; }
  bool IsDragging() const { return dragging; }

  Vector2 NormalizedPosition() const;
  void SetNormalizedPosition(Vector2 aPosition);

  void OnPointerDown(PointerEventData& aData) override;
  void OnBeginDrag(PointerEventData& aData) override;
  void OnDrag(PointerEventData& aData) override;
  void OnEndDrag(PointerEventData& aData) override;
  void OnScroll(PointerEventData& aData) override;
  void LateUpdate() override;

 private:
  Rect ViewRect() const;
  // How far the content must move (on the enabled axes) to be back inside the bounds, when offset by aDelta.
  Vector2 CalculateOffset(Vector2 aDelta) const;
  void SetContentPosition(Vector2 aPosition);
  ScrollRect* ForwardTarget() const;
  Ref<ScrollRect> forwarded;
  Vector2 speed;
  Vector2 pointerStart;
  Vector2 contentStart;
  Vector2 previousPosition;
  bool dragging = false;
};

}  // namespace engine::ui
