/*
 * Turns the world positions of one or two fingers into movement, rotation and scale of a stage
 * piece. MouseDownAction and MouseUpAction keep the two finger slots and set needOffset whenever
 * the holders change; the next MyUpdate then takes new reference values, so the piece does not
 * jump. After that, each MyUpdate applies the change since the step before. A held piece always
 * has its first slot filled, and the mirror flag shows only when a scale is next written.
 */
#include "moviemaker/draggable.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/time.h"

float AngleFromUp(engine::Vector3 aVector) {
  return engine::Vector3::SignedAngle(engine::Vector3::Up(), aVector, engine::Vector3::Forward());
}

void Draggable::Awake() {
  if (!myCollider) myCollider = GetComponent<engine::PolygonCollider2D>();
}

void Draggable::Update() {
  // May end slightly below zero, which is harmless since only "greater than zero" is tested.
  if (doubleTapTimer > 0) doubleTapTimer -= engine::Time::DeltaTime();
}

void Draggable::SetColliderEnabled(bool aEnabled) {
  if (auto* collider = myCollider.get()) collider->SetEnabled(aEnabled);
}

bool Draggable::CheckFingerId(int aFingerId) const {
  return aFingerId == firstFingerId || aFingerId == secondFingerId;
}

bool Draggable::MouseDownAction(int aFingerId) {
  // A second finger fills the free slot and any further finger is ignored. Neither touches the
  // double-tap timer.
  if (firstFingerId != untouchId) {
    if (secondFingerId == untouchId) {
      secondFingerId = aFingerId;
      needOffset = true;
      SetColliderEnabled(false);
    }
    return false;
  }
  firstFingerId = aFingerId;
  needOffset = true;
  // Example with 0.75 s: a grab 0.5 s after the first finds 0.25 s left and mirrors the piece. The
  // timer then drops to 0, so a quick third grab opens a new window instead of mirroring back.
  if (doubleTapTimer > 0) {
    flipped = !flipped;
    doubleTapTimer = 0;
  } else {
    doubleTapTimer = doubleTapTime;
  }
  return true;
}

bool Draggable::MouseUpAction(int aFingerId) {
  if (aFingerId == firstFingerId) {
    firstFingerId = untouchId;
    if (secondFingerId != untouchId) {
      // The remaining finger moves into the first slot, because MyUpdate does nothing while that
      // slot is empty.
      firstFingerId = secondFingerId;
      secondFingerId = untouchId;
      needOffset = true;
    }
  } else if (aFingerId == secondFingerId) {
    secondFingerId = untouchId;
    if (firstFingerId != untouchId) needOffset = true;
  }
  SetColliderEnabled(true);
  return firstFingerId == untouchId && secondFingerId == untouchId;
}

void Draggable::MyUpdate(const std::map<int, engine::Vector3>& aTouchPositionsById) {
  if (firstFingerId == untouchId) return;
  auto find = [&](int aId) -> std::optional<engine::Vector3> {
    auto it = aTouchPositionsById.find(aId);
    if (it == aTouchPositionsById.end()) return std::nullopt;
    return it->second;
  };
  auto first = find(firstFingerId);
  // A holder whose finger has no position yet (it landed this frame before the map was filled)
  // leaves the piece where it is.
  if (!first) return;
  engine::Vector3 p1 = *first;
  // With one finger both points coincide, so angle and distance stay 0 and only the position
  // changes.
  engine::Vector3 p2 = secondFingerId != untouchId ? find(secondFingerId).value_or(p1) : p1;
  engine::Vector3 midpoint = (p1 + p2) / 2.0f;
  auto& t = transform();
  if (needOffset) {
    transformOffset = t.position() - midpoint;
    rotationOffset = AngleFromUp(p1 - p2);
    scaleOffset = engine::Vector3::Distance(p1, p2);
    needOffset = false;
  }
  t.SetPosition(midpoint + transformOffset);

  // The piece turns by the fingers' turn since the previous step. The position offset stays as it was
  // anchored, so the piece turns about the point where it was grabbed rather than orbiting the
  // fingers' midpoint as the turn adds up.
  float angle = AngleFromUp(p1 - p2);
  t.RotateAround(midpoint, engine::Vector3::Forward(), angle - rotationOffset);
  rotationOffset = angle;

  float distance = engine::Vector3::Distance(p1, p2);
  // Read from z because x is negative while the piece is mirrored.
  float s = std::fabs(t.localScale.z);
  // The change grows with the current size: spreading the fingers by 1 unit takes a scale of 1 to
  // 1.15 and a scale of 2 to 2.3, within the limits.
  float scaled = std::clamp(s + s * 0.15f * (distance - scaleOffset), scaleMin, scaleMax);
  t.localScale = {flipped ? -scaled : scaled, scaled, scaled};
  scaleOffset = distance;
}

void Draggable::ScaleBySteps(float aSteps) {
  auto& t = transform();
  float s = std::fabs(t.localScale.z);
  // Two steps take a scale of 1 to 1.2. Ten or more steps down give zero or less, which the clamp
  // lifts to scaleMin.
  float scaled = std::clamp(s * (1.0f + 0.1f * aSteps), scaleMin, scaleMax);
  t.localScale = {flipped ? -scaled : scaled, scaled, scaled};
}

void Draggable::RotateAboutSelf(float aDegrees) {
  transform().RotateAround(transform().position(), engine::Vector3::Forward(), aDegrees);
}
