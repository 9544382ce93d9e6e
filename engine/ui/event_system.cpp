/*
 * Turns touches, the mouse position and the wheel into calls on handler components. Process keeps
 * a PointerState for each finger id and takes it through Press, Move and Release, then holds it
 * until the next pass. Receivers are found by hit-testing the canvases and walking up from the
 * topmost object. One static EventState holds the pointers, the selected and hovered objects and
 * the settings, and is shared by all of these functions.
 */
#include "engine/ui/event_system.h"

#include <algorithm>
#include <map>

#include "engine/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {
namespace {

// The press and drag targets are chosen once, in Press. Move copies both references back into the
// raw pointers of data before it calls handlers, and Release does so for the pressed one.
struct PointerState {
  PointerEventData data;
  Ref<GameObject> press;
  Ref<GameObject> drag;
  bool overUI = false;
  bool seen = false;
  // Ended this frame: kept until the next frame so the stage still learns where the touch began.
  bool released = false;
};

struct EventState {
  std::map<int, PointerState> pointers;
  Ref<GameObject> selected;
  Ref<GameObject> hovered;
  float dragThreshold = 10;
  bool enabled = true;
};

EventState& S() {
  static EventState state;
  return state;
}

// Unlike FindHandler this looks at the given object alone, not its parents, because the receiver
// has already been chosen. The first live, enabled component of the type wins.
template <typename T>
T* HandlerOn(GameObject* aObject) {
  if (!aObject || aObject->IsDestroyed()) return nullptr;
  for (auto& c : aObject->components()) {
    if (c->IsDestroyed() || !c->IsActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<T*>(c.get())) return h;
  }
  return nullptr;
}

GameObject* TopHit(Vector2 aPosition) {
  auto hits = EventSystem::RaycastAll(aPosition);
  return hits.empty() ? nullptr : hits.front().gameObject;
}

void Select(GameObject* aObject) {
  auto& s = S();
  GameObject* old = s.selected.get();
  if (old == aObject) return;
  // Stored before the callbacks run, so a handler that reads the selection in OnDeselect, as the
  // input field does, sees the new object and does not clear it.
  s.selected.Reset(aObject);
  if (auto* h = HandlerOn<ISelectHandler>(old)) h->OnDeselect();
  if (auto* h = HandlerOn<ISelectHandler>(aObject)) h->OnSelect();
}

void Press(PointerState& p, Vector2 aPosition) {
  auto& d = p.data;
  d.position = aPosition;
  d.pressPosition = aPosition;
  d.delta = {};
  d.dragging = false;
  d.eligibleForClick = true;
  GameObject* hit = TopHit(aPosition);
  p.overUI = hit != nullptr;
  d.pointerCurrentRaycast = hit;
  GameObject* pressObject = nullptr;
  auto* down = FindHandler<IPointerDownHandler>(hit, &pressObject);
  // Without a down handler the nearest click handler becomes the pressed object, because Release
  // compares against it to decide on a click.
  if (!down) FindHandler<IPointerClickHandler>(hit, &pressObject);
  GameObject* dragObject = nullptr;
  FindHandler<IDragHandler>(hit, &dragObject);
  p.press.Reset(pressObject);
  p.drag.Reset(dragObject);
  d.pointerPress = pressObject;
  d.pointerDrag = dragObject;
  GameObject* selectable = nullptr;
  FindHandler<ISelectHandler>(hit, &selectable);
  // Selection changes before OnPointerDown, and a null here clears it.
  Select(selectable);
  if (down) down->OnPointerDown(d);
}

void Move(PointerState& p, Vector2 aPosition) {
  auto& s = S();
  auto& d = p.data;
  d.delta = aPosition - d.position;
  d.position = aPosition;
  d.pointerPress = p.press.get();
  d.pointerDrag = p.drag.get();
  GameObject* dragObject = p.drag.get();
  if (!dragObject) return;
  // Distance is taken from the press point, so slow movement adds up. With a threshold of 10,
  // steps of 6 and 5 px in one direction start the drag on the second, and the first OnDrag then
  // carries a delta of 5, not 11.
  if (!d.dragging && Vector2::Distance(aPosition, d.pressPosition) >= s.dragThreshold) {
    d.dragging = true;
    if (auto* h = HandlerOn<IDragHandler>(dragObject)) h->OnBeginDrag(d);
    // A drag taken by another object (a list around a button) cancels the press: no click follows.
    if (p.press.get() && p.press.get() != dragObject) {
      if (auto* up = HandlerOn<IPointerUpHandler>(p.press.get())) up->OnPointerUp(d);
      d.eligibleForClick = false;
      p.press.Reset();
      d.pointerPress = nullptr;
    }
  }
  if (d.dragging && (d.delta.x != 0 || d.delta.y != 0))
    if (auto* h = HandlerOn<IDragHandler>(dragObject)) h->OnDrag(d);
}

void Release(PointerState& p, Vector2 aPosition, bool aCanceled) {
  auto& d = p.data;
  // The last stretch of movement is delivered first, so it can still start a drag and cancel the
  // click.
  if (aPosition.x != d.position.x || aPosition.y != d.position.y) Move(p, aPosition);
  GameObject* pressObject = p.press.get();
  d.pointerPress = pressObject;
  if (pressObject)
    if (auto* up = HandlerOn<IPointerUpHandler>(pressObject)) up->OnPointerUp(d);
  // The release point is hit-tested afresh: lifting away from the pressed object gives no click,
  // while sliding off and back still does unless a drag has taken the press. A cancelled pointer
  // gets its OnPointerUp but no click.
  if (pressObject && d.eligibleForClick && !aCanceled) {
    GameObject* hit = TopHit(aPosition);
    GameObject* clickObject = nullptr;
    auto* click = FindHandler<IPointerClickHandler>(hit, &clickObject);
    if (click && clickObject == pressObject) click->OnPointerClick(d);
  }
  if (d.dragging)
    if (auto* h = HandlerOn<IDragHandler>(p.drag.get())) h->OnEndDrag(d);
  d.dragging = false;
  p.press.Reset();
  p.drag.Reset();
}

void UpdateHover() {
  auto& s = S();
  // With several fingers down the hover target stays as it was.
  if (Input::TouchCount() > 1) return;
  Vector2 mouse = Input::MousePosition();
  GameObject* enterObject = nullptr;
  FindHandler<IPointerEnterHandler>(TopHit(mouse), &enterObject);
  GameObject* old = s.hovered.get();
  if (enterObject == old) return;
  PointerEventData d;
  d.position = mouse;
  if (auto* h = HandlerOn<IPointerExitHandler>(old)) h->OnPointerExit(d);
  s.hovered.Reset(enterObject);
  if (auto* h = HandlerOn<IPointerEnterHandler>(enterObject)) h->OnPointerEnter(d);
}

}  // namespace

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 aPosition) {
  std::vector<RaycastResult> hits;
  for (Canvas* canvas : internal::LiveCanvases()) {
    // Depth counts visited nodes, including those that are not hit, and starts again for each
    // canvas.
    int depth = 0;
    internal::WalkCanvas(canvas, [&](const internal::VisitNode& n) {
      ++depth;
      if (!n.group.blocksRaycasts) return;
      if (n.clipped && !n.clip.Contains(aPosition)) return;
      for (auto* g : n.object->GetComponents<Graphic>()) {
        if (!g->enabled() || !g->raycastTarget) continue;
        if (!g->HitTest(aPosition, n.screenRect)) continue;
        hits.push_back({n.object, g, canvas, canvas->sortingOrder, depth, aPosition});
        // One hit per object is enough, even if it carries several graphics.
        break;
      }
    });
  }
  // Canvases came in ascending order and nodes in drawing order: the last is on top.
  std::reverse(hits.begin(), hits.end());
  return hits;
}

bool EventSystem::IsPointerOverUI(Vector2 aPosition) { return !RaycastAll(aPosition).empty(); }

bool EventSystem::IsPointerOverUI(int aPointerId) {
  auto& s = S();
  // A tracked pointer belongs to where its press began; only an unknown one is judged by position.
  auto it = s.pointers.find(aPointerId);
  if (it != s.pointers.end()) return it->second.overUI;
  for (auto& t : Input::Touches())
    if (t.fingerId == aPointerId) return IsPointerOverUI(t.position);
  return aPointerId == 0 && IsPointerOverUI(Input::MousePosition());
}

GameObject* EventSystem::CurrentSelectedGameObject() { return S().selected.get(); }
void EventSystem::SetSelectedGameObject(GameObject* aObject) { Select(aObject); }
float EventSystem::DragThreshold() { return S().dragThreshold; }
void EventSystem::SetDragThreshold(float aPixels) { S().dragThreshold = std::max(0.0f, aPixels); }
bool EventSystem::IsEnabled() { return S().enabled; }
void EventSystem::SetEnabled(bool aEnabled) { S().enabled = aEnabled; }

void EventSystem::Process() {
  auto& s = S();
  if (!s.enabled) return;
  // Pointers that ended in the last pass go first, so a finger id used again now counts as unknown
  // and is pressed anew.
  std::erase_if(s.pointers, [](const auto& aEntry) { return aEntry.second.released; });
  for (auto& [id, p] : s.pointers) p.seen = false;
  for (const Touch& t : Input::Touches()) {
    auto found = s.pointers.find(t.fingerId);
    bool known = found != s.pointers.end();
    PointerState& p = s.pointers[t.fingerId];
    p.seen = true;
    p.data.pointerId = t.fingerId;
    bool ending = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    if (t.phase == TouchPhase::Began || !known) {
      // A tap that began and ended between two frames arrives as one ended touch: press, then release.
      // A finger that went down and already moved within the frame (a quick swipe) is pressed where
      // it went down and then moved, so the swipe is a drag and not a tap where it stopped.
      const bool began = t.phase == TouchPhase::Began;
      // For example, a touch that began at x 100 and is now at 140 has a delta of 40: it is
      // pressed at 100 and then moved to 140, past the default threshold. An unknown finger
      // already under way is pressed where it is now.
      const Vector2 down = ending || began ? t.position - t.deltaPosition : t.position;
      Press(p, down);
      if (!ending && (!began || down.x != t.position.x || down.y != t.position.y)) Move(p, t.position);
    } else if (!ending) {
      if (t.position.x != p.data.position.x || t.position.y != p.data.position.y) Move(p, t.position);
    }
    if (ending) Release(p, t.position, t.phase == TouchPhase::Canceled);
  }
  // Pointers that vanished without an end (input reset) and those that ended are dropped.
  for (auto it = s.pointers.begin(); it != s.pointers.end();) {
    bool ended = false;
    for (const Touch& t : Input::Touches())
      if (t.fingerId == it->first) ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    if (!it->second.seen) {
      // Treated as cancelled at its last position, so handlers still get their up and end-of-drag
      // calls but no click.
      Release(it->second, it->second.data.position, true);
      it = s.pointers.erase(it);
    } else if (ended) {
      it->second.released = true;
      ++it;
    } else {
      ++it;
    }
  }
  float wheel = Input::MouseScrollDelta();
  if (wheel != 0) {
    PointerEventData d;
    d.position = Input::MousePosition();
    d.scrollDelta = wheel;
    if (auto* h = FindHandler<IScrollHandler>(TopHit(d.position))) h->OnScroll(d);
  }
  UpdateHover();
}

// Forgets all pointers, selection and hover without sending any event, and also puts the drag
// threshold and the enabled flag back to their defaults.
void EventSystem::Reset() { S() = EventState{}; }

}  // namespace engine::ui
