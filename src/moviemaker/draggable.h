// Draggable: a piece on the stage that fingers can hold. One finger drags it; two fingers move, turn
// and scale it about the point between them; a second grab within doubleTapTime mirrors it. The
// TouchHandler decides which finger lands on which piece and calls MouseDownAction / MouseUpAction /
// MyUpdate; the piece only keeps its holders and offsets.
#pragma once

#include <map>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics/collider2d.h"

class Draggable : public engine::Component {
 public:
  static constexpr int untouchId = -2;

  float scaleMax = 10;
  float scaleMin = 0.5f;
  float doubleTapTime = 0.75f;
  engine::Ref<engine::PolygonCollider2D> myCollider;
  bool flipped = false;
  engine::Vector3 transformOffset;
  float rotationOffset = 0;
  float scaleOffset = 0;
  float doubleTapTimer = 0;
  bool needOffset = false;

  int FirstFingerId() const { return firstFingerId; }
  int SecondFingerId() const { return secondFingerId; }

  // True when the finger holds this piece.
  bool CheckFingerId(int aFingerId) const;
  // A finger lands on the piece; true when it became the first holder (a new grab).
  bool MouseDownAction(int aFingerId);
  // A finger leaves; true when no finger holds the piece any more.
  bool MouseUpAction(int aFingerId);
  // One move, turn and scale step from the fingers' world positions.
  void MyUpdate(const std::map<int, engine::Vector3>& aTouchPositionsById);

  // Desktop helpers for a mouse user (the wheel and the right button stand in for a second finger).
  void ScaleBySteps(float aSteps);
  void RotateAboutSelf(float aDegrees);

  void Awake() override;
  void Update() override;

 private:
  void SetColliderEnabled(bool aEnabled);
  int firstFingerId = untouchId;
  int secondFingerId = untouchId;
};

// The signed angle in degrees from the world up to v about the forward axis; 0 for the zero vector.
float AngleFromUp(engine::Vector3 aVector);
