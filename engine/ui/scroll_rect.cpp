/*
 * Moves a content rectangle behind a view in response to drags, the wheel and leftover speed. The
 * drag and wheel handlers compute a wanted position, correct it with CalculateOffset and hand it
 * to SetContentPosition, which writes it and raises the change event. LateUpdate measures speed
 * during a drag; otherwise it uses that speed to glide, or springs the content back to its bounds.
 * A drag that runs across a one-axis scroller is passed to an outer one until it ends.
 */
#include "engine/ui/scroll_rect.h"

#include <cmath>

#include "engine/time.h"

namespace engine::ui {
namespace {

// Pulling past an end moves the content less and less, as a rubber band would.
float RubberDelta(float aOverStretching, float aViewSize) {
  if (aViewSize <= 0) return 0;
  float sign = aOverStretching < 0 ? -1.0f : 1.0f;
  // Stays below aViewSize however long the pull: 100 past the end of a 400 view moves the content
  // about 48.
  return (1 - 1 / (std::fabs(aOverStretching) * 0.55f / aViewSize + 1)) * aViewSize * sign;
}

// A critically damped spring towards aTarget (the game-programming standard), never overshooting.
float SmoothDamp(float aCurrent, float aTarget, float& aVelocity, float aSmoothSeconds, float aDelta) {
  if (aDelta <= 0) return aCurrent;
  float smooth = std::max(0.0001f, aSmoothSeconds);
  float omega = 2.0f / smooth;
  float x = omega * aDelta;
  float decay = 1.0f / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = aCurrent - aTarget;
  float temp = (aVelocity + omega * change) * aDelta;
  aVelocity = (aVelocity - omega * temp) * decay;
  float output = aTarget + (change + temp) * decay;
  // A result on the far side of the target from the start has overshot, so it is pinned to the
  // target.
  if ((aTarget - aCurrent > 0) == (output > aTarget)) {
    output = aTarget;
    aVelocity = 0;
  }
  return output;
}

float& Axis(Vector2& v, int a) { return a == 0 ? v.x : v.y; }

}  // namespace

Rect ScrollRect::ViewRect() const {
  if (auto* v = viewport.get()) return v->ScreenRect();
  if (auto* own = GetComponent<RectTransform>()) return own->ScreenRect();
  return {};
}

Vector2 ScrollRect::CalculateOffset(Vector2 aDelta) const {
  Vector2 offset;
  auto* c = content.get();
  if (!c || movementType == MovementType::Unrestricted) return offset;
  Rect view = ViewRect();
  Rect r = c->ScreenRect();
  r.x += aDelta.x;
  r.y += aDelta.y;
  // Gives the shift that brings the content back into bounds, 0 when it is within them. For a view
  // from 0 to 400 and content 1000 long, a start of 30 gives -30 and a start of -650 gives 50.
  // Content shorter than the view is held at the view's start.
  auto axisOffset = [](float aViewStart, float aViewSize, float aStart, float aSize) {
    if (aSize <= aViewSize) return aViewStart - aStart;
    if (aStart > aViewStart) return aViewStart - aStart;
    if (aStart + aSize < aViewStart + aViewSize) return aViewStart + aViewSize - (aStart + aSize);
    return 0.0f;
  };
  if (horizontal) offset.x = axisOffset(view.x, view.width, r.x, r.width);
  if (vertical) offset.y = axisOffset(view.y, view.height, r.y, r.height);
  return offset;
}

void ScrollRect::SetContentPosition(Vector2 aPosition) {
  auto* c = content.get();
  if (!c) return;
  if (!horizontal) aPosition.x = c->anchoredPosition.x;
  if (!vertical) aPosition.y = c->anchoredPosition.y;
  if (aPosition == c->anchoredPosition) return;
  c->anchoredPosition = aPosition;
  onValueChanged.Invoke(NormalizedPosition());
}

Vector2 ScrollRect::NormalizedPosition() const {
  auto* c = content.get();
  if (!c) return {};
  Rect view = ViewRect();
  Rect r = c->ScreenRect();
  Vector2 n;
  float spareX = r.width - view.width, spareY = r.height - view.height;
  // Content 1000 long that starts 150 before a 400 long view gives 150 / 600 = 0.25. Content that
  // fits reports 0.
  n.x = spareX > 0 ? Mathf::Clamp01((view.x - r.x) / spareX) : 0;
  n.y = spareY > 0 ? Mathf::Clamp01((view.y - r.y) / spareY) : 0;
  return n;
}

void ScrollRect::SetNormalizedPosition(Vector2 aPosition) {
  auto* c = content.get();
  if (!c) return;
  Rect view = ViewRect();
  Rect r = c->ScreenRect();
  Vector2 pos = c->anchoredPosition;
  float spareX = std::max(0.0f, r.width - view.width), spareY = std::max(0.0f, r.height - view.height);
  pos.x += (view.x - Mathf::Clamp01(aPosition.x) * spareX) - r.x;
  pos.y += (view.y - Mathf::Clamp01(aPosition.y) * spareY) - r.y;
  speed = {};
  SetContentPosition(pos);
}

void ScrollRect::OnPointerDown(PointerEventData& aData) { speed = {}; }

ScrollRect* ScrollRect::ForwardTarget() const {
  GameObject* parent = gameObject().parent();
  return parent ? FindHandler<ScrollRect>(parent) : nullptr;
}

void ScrollRect::OnBeginDrag(PointerEventData& aData) {
  forwarded.Reset();
  Vector2 moved = aData.position - aData.pressPosition;
  // Equal movement on both axes stays here. Only a scroller with a single axis gives a drag away,
  // and it keeps the drag when there is no outer one.
  bool across = (horizontal && !vertical && std::fabs(moved.y) > std::fabs(moved.x)) ||
                (vertical && !horizontal && std::fabs(moved.x) > std::fabs(moved.y));
  if (across)
    if (ScrollRect* outer = ForwardTarget()) {
      forwarded.Reset(outer);
      outer->OnBeginDrag(aData);
      return;
    }
  auto* c = content.get();
  if (!c) return;
  speed = {};
  dragging = true;
  // From the press, so the content stays under the finger that moved it past the drag threshold.
  pointerStart = aData.pressPosition;
  contentStart = c->anchoredPosition;
}

void ScrollRect::OnDrag(PointerEventData& aData) {
  if (auto* outer = forwarded.get()) {
    outer->OnDrag(aData);
    return;
  }
  auto* c = content.get();
  if (!c || !dragging) return;
  Vector2 position = contentStart + (aData.position - pointerStart);
  // CalculateOffset starts from the rectangle as it is now, so it needs the change from the
  // current position, not the new position itself.
  Vector2 offset = CalculateOffset(position - c->anchoredPosition);
  position += offset;
  // The position now sits exactly at the bound; elastic mode gives back a damped part of the
  // overshoot.
  if (movementType == MovementType::Elastic) {
    Rect view = ViewRect();
    if (offset.x != 0) position.x -= RubberDelta(offset.x, view.width);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, view.height);
  }
  SetContentPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& aData) {
  if (auto* outer = forwarded.get()) outer->OnEndDrag(aData);
  forwarded.Reset();
  dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& aData) {
  auto* c = content.get();
  if (!c) return;
  float amount = aData.scrollDelta * scrollSensitivity;
  Vector2 position = c->anchoredPosition;
  // The wheel scrolls the vertical axis, or the horizontal one when that is the only one.
  if (vertical) position.y += amount;
  else if (horizontal) position.x += amount;
  // The wheel stops at the bounds in elastic mode too, without a stretch.
  if (movementType != MovementType::Unrestricted) position += CalculateOffset(position - c->anchoredPosition);
  speed = {};
  SetContentPosition(position);
}

void ScrollRect::LateUpdate() {
  auto* c = content.get();
  if (!c) return;
  float dt = Time::UnscaledDeltaTime();
  // Also keeps the speed measurement below from dividing by zero.
  if (dt <= 0) return;
  Vector2 offset = CalculateOffset({});
  if (!dragging && (offset.x != 0 || offset.y != 0 || speed.x != 0 || speed.y != 0)) {
    Vector2 position = c->anchoredPosition;
    for (int a = 0; a < 2; ++a) {
      if ((a == 0 && !horizontal) || (a == 1 && !vertical)) {
        Axis(speed, a) = 0;
        continue;
      }
      if (movementType == MovementType::Elastic && Axis(offset, a) != 0) {
        float target = Axis(position, a) + Axis(offset, a);
        float v = Axis(speed, a);
        float next = SmoothDamp(Axis(position, a), target, v, elasticity, dt);
        // The spring approaches its target ever more slowly, so the last bit is closed here to let
        // the movement end.
        if (std::fabs(target - next) < 0.01f) {
          next = target;
          v = 0;
        }
        Axis(position, a) = next;
        Axis(speed, a) = v;
      } else if (inertia) {
        // The power of dt makes the slowing independent of frame rate: with a rate of 0.25, half a
        // second keeps half the speed.
        Axis(speed, a) *= std::pow(decelerationRate, dt);
        if (std::fabs(Axis(speed, a)) < 1) Axis(speed, a) = 0;
        Axis(position, a) += Axis(speed, a) * dt;
      } else {
        Axis(speed, a) = 0;
      }
    }
    if (movementType == MovementType::Clamped) {
      Vector2 clampOffset = CalculateOffset(position - c->anchoredPosition);
      position += clampOffset;
      if (clampOffset.x != 0) speed.x = 0;
      if (clampOffset.y != 0) speed.y = 0;
    }
    SetContentPosition(position);
  }
  if (dragging && inertia) {
    Vector2 current = c->anchoredPosition;
    Vector2 measured = (current - previousPosition) / dt;
    // Evens out jumps between frames: at 0.02 s a fifth of the new measurement is blended in, and
    // from 0.1 s on all of it.
    float k = std::min(1.0f, dt * 10);
    speed = speed + (measured - speed) * k;
  }
  // Updated on idle frames too, so the first frame of a drag measures from a recent position.
  previousPosition = c->anchoredPosition;
}

}  // namespace engine::ui
