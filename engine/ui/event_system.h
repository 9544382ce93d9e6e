// The UI event system: turns pointers (the mouse and every touch) into widget events.
//
// Each frame, before any Update, every pointer is hit-tested against the live canvases (highest
// sortingOrder first, later siblings before earlier ones). The topmost graphic that is a ray-cast target
// inside a group that blocks ray casts is the hit; the event goes to the nearest object at or above it
// with a handler of that kind. So a press on a button's label reaches the button, and a drag that starts
// on a button inside a scroll view moves the list (the button's press is cancelled, no click). A hit
// anywhere on the UI stops there: stage code asks IsPointerOverUI before acting on a touch.
//
// The selected object is the last pressed selectable one (an input field keeps the keyboard while it
// is selected); pressing where nothing selectable is clears it. Main thread only.
#pragma once

#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine::ui {

class Graphic;
class Canvas;

struct PointerEventData {
  int pointerId = 0;
  Vector2 position;
  // Movement since the last event of this pointer.
  Vector2 delta;
  Vector2 pressPosition;
  // What the press hit (the graphic's object) and which objects took the press and the drag.
  GameObject* pointerCurrentRaycast = nullptr;
  GameObject* pointerPress = nullptr;
  GameObject* pointerDrag = nullptr;
  bool dragging = false;
  bool eligibleForClick = false;
  // Wheel steps (positive away from the user) for scroll events.
  float scrollDelta = 0;
};

struct IPointerDownHandler { virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData& aData) = 0; };
struct IPointerUpHandler { virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData& aData) = 0; };
struct IPointerClickHandler { virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData& aData) = 0; };
struct IPointerEnterHandler { virtual ~IPointerEnterHandler() = default; virtual void OnPointerEnter(PointerEventData& aData) = 0; };
struct IPointerExitHandler { virtual ~IPointerExitHandler() = default; virtual void OnPointerExit(PointerEventData& aData) = 0; };
// A drag handler gets begin, every move and end; it is found once, when the press starts.
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& aData) {}
  virtual void OnDrag(PointerEventData& aData) = 0;
  virtual void OnEndDrag(PointerEventData& aData) {}
};
struct IScrollHandler { virtual ~IScrollHandler() = default; virtual void OnScroll(PointerEventData& aData) = 0; };
struct ISelectHandler {
  virtual ~ISelectHandler() = default;
  virtual void OnSelect() {}
  virtual void OnDeselect() {}
};

struct RaycastResult {
  GameObject* gameObject = nullptr;
  Graphic* graphic = nullptr;
  Canvas* canvas = nullptr;
  int sortingOrder = 0;
  // Drawing position within the canvas (higher is drawn later, on top).
  int depth = 0;
  Vector2 screenPosition;
};

class EventSystem {
 public:
  // Everything under a point that takes ray casts, topmost first.
  static std::vector<RaycastResult> RaycastAll(Vector2 aPosition);
  // Whether a point is over any UI that blocks ray casts.
  static bool IsPointerOverUI(Vector2 aPosition);
  // Whether a pointer (finger id; the mouse is 0) is over the UI, or is held since a press that began
  // over it, including the frame it is lifted (a drag that started on a widget never reaches the stage).
  static bool IsPointerOverUI(int aPointerId);

  static GameObject* CurrentSelectedGameObject();
  static void SetSelectedGameObject(GameObject* aObject);

  // Movement in logical px before a press becomes a drag.
  static float DragThreshold();
  static void SetDragThreshold(float aPixels);
  // Pointer handling on or off (off: no events, ray casts still answer).
  static bool IsEnabled();
  static void SetEnabled(bool aEnabled);

  // Frame loop use.
  static void Process();
  static void Reset();
};

// The nearest handler of type T at or above aObject (active and enabled components only).
template <typename T>
T* FindHandler(GameObject* aObject, GameObject** aOwner = nullptr) {
  for (GameObject* o = aObject; o; o = o->parent()) {
    for (auto& c : o->components()) {
      if (c->IsDestroyed() || !c->IsActiveAndEnabled()) continue;
      if (auto* h = dynamic_cast<T*>(c.get())) {
        if (aOwner) *aOwner = o;
        return h;
      }
    }
  }
  return nullptr;
}

}  // namespace engine::ui
