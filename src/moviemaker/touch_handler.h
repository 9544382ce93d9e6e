// TouchHandler: one per recording scene. Turns the device's touches into grabs, drags and releases of
// the stage's Draggable pieces: a new touch that does not start on a widget is ray-cast into the
// scene; a piece it hits is grabbed by that finger. The scene controller listens to the three events.
//
// On a desktop the mouse's left button is the first finger. A mouse user also gets what a second
// finger does: the wheel scales the piece under the pointer, a right-button drag turns it, and a
// double click mirrors it (as a double tap does).
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"

class Draggable;

class TouchHandler : public engine::Component {
 public:
  std::vector<engine::Ref<Draggable>> allDraggables;
  std::vector<int> previousFingerIds;
  std::map<int, engine::Vector3> touchPositionsById;
  bool canInteract = true;

  // (the piece, world position) when a piece is grabbed.
  engine::Event<Draggable*, engine::Vector3> onTouchDraggable;
  // (the piece, world position) when no finger holds the piece any more.
  engine::Event<Draggable*, engine::Vector3> onLetGoOfDraggable;
  // (the piece, first finger's position, second finger's position) each frame for each held piece.
  engine::Event<Draggable*, engine::Vector3, engine::Vector3> onDrag;

  // Whether a pointer is over the UI; by default asks the UI's event system.
  static std::function<bool(int aFingerId)>& IsOverUi();

  void OnClickHit(engine::GameObject* aHit, int aFingerId, engine::Vector3 aTouchPosition);
  // Releases every held piece silently (no let-go events) and stops interaction.
  void DisableInteraction();
  void EnableInteratction();

  void Update() override;

 private:
  void Release(int aFingerId, engine::Vector3 aPosition);
  void DesktopSecondFinger();
  Draggable* PieceUnder(engine::Vector2 aScreen) const;
  engine::Ref<Draggable> rotating;
  engine::Vector3 rotateLast;
};
