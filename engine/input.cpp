/*
 * Turns injected key, text, mouse and touch events into a view of the input that stays the same
 * for a whole frame. The Inject methods only append to a queue; BeginFrame clears the previous
 * frame's changes, applies the queued events in order and so updates what the getters read. Touch
 * changes that would hide another one in the same frame are held back for the next. All of this
 * shares one static state without a lock, so injection, BeginFrame and the getters must not run at
 * the same time on different threads.
 */
#include "engine/input.h"

#include <algorithm>
#include <array>
#include <deque>

namespace engine {
namespace {

enum class EventKind { Key, Text, MouseMove, MouseButton, Scroll, Touch, KeyRelease, MouseTouch };

// kind decides which of the other fields are read; the rest keep their defaults.
struct Event {
  EventKind kind;
  KeyCode key = KeyCode::None;
  bool down = false;
  int button = 0;
  int finger = 0;
  TouchPhase phase = TouchPhase::Began;
  Vector2 position;
  float amount = 0;
  std::string text;
};

// The held arrays, the mouse position and the touch lists carry over from frame to frame, while
// the down and up arrays, scroll and text describe a single frame.
struct InputState {
  std::array<bool, static_cast<size_t>(KeyCode::Count)> held{}, downNow{}, upNow{};
  std::array<bool, 3> mouseHeld{}, mouseDown{}, mouseUp{};
  Vector2 mouse;
  float scroll = 0;
  std::string text;
  std::vector<Touch> touches;
  std::vector<Touch> realTouches;  // from a touch screen, by finger
  std::vector<Touch> mouseTouch;   // the left button as finger 0
  bool hasRealTouches = false;
  std::deque<Event> queue;
  // Becomes the queue during BeginFrame, so its events take effect one frame later than those
  // already in queue.
  std::deque<Event> nextFrame;
  // Device finger ids (SDL's, any 64-bit value) to the small ids touches report.
  std::vector<std::pair<int64_t, int>> deviceFingers;
};

InputState& S() {
  static InputState state;
  return state;
}

// Each KeyCode below Count, None included, has a slot. The range is not checked, so Count itself
// must not be passed.
size_t K(KeyCode aKey) { return static_cast<size_t>(aKey); }

Touch* FindTouch(std::vector<Touch>& aList, int aFinger) {
  for (auto& t : aList)
    if (t.fingerId == aFinger) return &t;
  return nullptr;
}

// Keeps at most one entry per finger: a Began for a finger already listed restarts its entry, and
// any other phase for an unlisted finger is dropped.
void ApplyTouch(std::vector<Touch>& aList, int aFinger, TouchPhase aPhase, Vector2 aPosition) {
  Touch* t = FindTouch(aList, aFinger);
  if (aPhase == TouchPhase::Began) {
    if (!t) {
      aList.push_back({aFinger, aPosition, {}, TouchPhase::Began});
    } else {
      t->phase = TouchPhase::Began;
      t->deltaPosition = {};
      t->position = aPosition;
    }
    return;
  }
  if (!t) return;
  // Moves within one frame add up: going from x 10 to 14 and then to 20 gives a delta of 4 + 6 =
  // 10.
  t->deltaPosition += aPosition - t->position;
  t->position = aPosition;
  // A finger that lands and moves in the same frame stays Began, so its start is not lost, though
  // its position follows the move.
  if (aPhase == TouchPhase::Moved && t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
  if (aPhase == TouchPhase::Ended || aPhase == TouchPhase::Canceled) t->phase = aPhase;
}

}  // namespace

bool Input::GetKey(KeyCode aKey) { return S().held[K(aKey)]; }
// A key pressed and released between two frames is true both here and in GetKeyUp, while GetKey is
// already false.
bool Input::GetKeyDown(KeyCode aKey) { return S().downNow[K(aKey)]; }
bool Input::GetKeyUp(KeyCode aKey) { return S().upNow[K(aKey)]; }
// Refers to the live text, which the next BeginFrame clears; copy it to keep it longer.
const std::string& Input::InputString() { return S().text; }
Vector2 Input::MousePosition() { return S().mouse; }
bool Input::GetMouseButton(int b) { return b >= 0 && b < 3 && S().mouseHeld[b]; }
bool Input::GetMouseButtonDown(int b) { return b >= 0 && b < 3 && S().mouseDown[b]; }
bool Input::GetMouseButtonUp(int b) { return b >= 0 && b < 3 && S().mouseUp[b]; }
float Input::MouseScrollDelta() { return S().scroll; }
int Input::TouchCount() { return static_cast<int>(S().touches.size()); }
// An index out of range gets a shared default Touch, which reads as finger 0 in phase Began, so
// compare with TouchCount() first.
const Touch& Input::GetTouch(int aIndex) {
  static Touch none;
  if (aIndex < 0 || aIndex >= TouchCount()) return none;
  return S().touches[aIndex];
}
const std::vector<Touch>& Input::Touches() { return S().touches; }

void Input::InjectKey(KeyCode aKey, bool aDown) {
  Event e;
  e.kind = EventKind::Key;
  e.key = aKey;
  e.down = aDown;
  S().queue.push_back(e);
}

// The release goes to nextFrame, so GetKey stays true for one whole frame before GetKeyUp reports
// the change.
void Input::InjectKeyPress(KeyCode aKey) {
  InjectKey(aKey, true);
  Event e;
  e.kind = EventKind::Key;
  e.key = aKey;
  e.down = false;
  S().nextFrame.push_back(e);
}

void Input::InjectText(const std::string& aText) {
  Event e;
  e.kind = EventKind::Text;
  e.text = aText;
  S().queue.push_back(e);
}

void Input::InjectMouseMove(Vector2 aPosition) {
  Event e;
  e.kind = EventKind::MouseMove;
  e.position = aPosition;
  S().queue.push_back(e);
}

void Input::InjectMouseButton(int aButton, bool aDown, Vector2 aPosition) {
  Event e;
  e.kind = EventKind::MouseButton;
  e.button = aButton;
  e.down = aDown;
  e.position = aPosition;
  S().queue.push_back(e);
}

void Input::InjectScroll(float aSteps) {
  Event e;
  e.kind = EventKind::Scroll;
  e.amount = aSteps;
  S().queue.push_back(e);
}

void Input::InjectTouch(int aFingerId, TouchPhase aPhase, Vector2 aPosition) {
  Event e;
  e.kind = EventKind::Touch;
  e.finger = aFingerId;
  e.phase = aPhase;
  e.position = aPosition;
  S().queue.push_back(e);
}

void Input::BeginFrame() {
  auto& s = S();
  s.downNow.fill(false);
  s.upNow.fill(false);
  s.mouseDown.fill(false);
  s.mouseUp.fill(false);
  s.scroll = 0;
  s.text.clear();
  // Touches that ended last frame are gone; the rest are stationary until they move.
  std::erase_if(s.realTouches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (auto& t : s.realTouches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
  auto& mouseTouch = s.mouseTouch;
  std::erase_if(mouseTouch, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (auto& t : mouseTouch) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }

  // Events held in nextFrame move to the front of the new queue here, ahead of whatever is
  // injected during this frame.
  auto events = std::move(s.queue);
  s.queue = std::move(s.nextFrame);
  s.nextFrame.clear();
  // A finger that begins and ends (or ends and begins again) between two frames must still show each
  // phase in a frame of its own, so a quick tap is seen as Began and then Ended. The change that would
  // overwrite this frame's phase, and everything after it for that finger, waits for the next frame.
  std::vector<std::pair<bool, int>> deferred;  // (mouse touch?, finger)
  std::deque<Event> later;
  auto isDeferred = [&](bool aMouse, int aFinger) {
    return std::find(deferred.begin(), deferred.end(), std::make_pair(aMouse, aFinger)) != deferred.end();
  };
  auto applyTouch = [&](std::vector<Touch>& aList, bool aMouse, const Event& e) {
    if (isDeferred(aMouse, e.finger)) {
      later.push_back(e);
      return;
    }
    Touch* t = FindTouch(aList, e.finger);
    bool ending = e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled;
    // With Began and Ended for finger 3 in one queue, this frame shows Began and holds the Ended
    // back. The next frame makes the touch Stationary, then applies Ended, and the frame after
    // that removes it.
    bool clashes = t && ((ending && t->phase == TouchPhase::Began) ||
                         (e.phase == TouchPhase::Began && (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled)));
    if (clashes) {
      deferred.emplace_back(aMouse, e.finger);
      later.push_back(e);
      return;
    }
    ApplyTouch(aList, e.finger, e.phase, e.position);
  };
  for (auto& e : events) {
    switch (e.kind) {
      case EventKind::Key:
      case EventKind::KeyRelease:
        // Only a real change of state counts, so a repeated down for a key that is already held
        // does not set downNow again.
        if (e.down && !s.held[K(e.key)]) s.downNow[K(e.key)] = true;
        if (!e.down && s.held[K(e.key)]) s.upNow[K(e.key)] = true;
        s.held[K(e.key)] = e.down;
        break;
      case EventKind::Text: s.text += e.text; break;
      case EventKind::MouseMove:
        s.mouse = e.position;
        if (s.mouseHeld[0] || isDeferred(true, 0)) {
          Event touch = e;
          touch.kind = EventKind::MouseTouch;
          touch.finger = 0;
          touch.phase = TouchPhase::Moved;
          applyTouch(mouseTouch, true, touch);
        }
        break;
      case EventKind::MouseButton: {
        if (e.button < 0 || e.button > 2) break;
        s.mouse = e.position;
        // Unlike the touch made from the left button, a quick click sets mouseDown and mouseUp in
        // the same frame.
        if (e.down && !s.mouseHeld[e.button]) s.mouseDown[e.button] = true;
        if (!e.down && s.mouseHeld[e.button]) s.mouseUp[e.button] = true;
        s.mouseHeld[e.button] = e.down;
        if (e.button == 0) {
          Event touch = e;
          // A separate kind lets a deferred change be replayed on the touch alone; replayed as
          // MouseButton, it would move the pointer back and set the button state a second time.
          touch.kind = EventKind::MouseTouch;
          touch.finger = 0;
          touch.phase = e.down ? TouchPhase::Began : TouchPhase::Ended;
          applyTouch(mouseTouch, true, touch);
        }
        break;
      }
      case EventKind::MouseTouch: applyTouch(mouseTouch, true, e); break;
      case EventKind::Scroll: s.scroll += e.amount; break;
      case EventKind::Touch:
        s.hasRealTouches = true;
        applyTouch(s.realTouches, false, e);
        break;
    }
  }
  // Deferred touch changes go before anything queued for the next frame.
  for (auto it = later.rbegin(); it != later.rend(); ++it) s.queue.push_front(*it);
  // Touches from the screen hide the mouse's touch while there are any; the two lists are never
  // mixed, so finger 0 cannot appear twice.
  s.touches = s.hasRealTouches && !s.realTouches.empty() ? s.realTouches : mouseTouch;
}

// Device fingers 900 and 901 going down in turn become ids 0 and 1. Once 900 lifts, the next new
// finger gets 0 again, while 901 keeps 1.
void Input::InjectDeviceTouch(int64_t aDeviceFinger, TouchPhase aPhase, Vector2 aPosition) {
  auto& fingers = S().deviceFingers;
  auto it = std::find_if(fingers.begin(), fingers.end(), [&](auto& f) { return f.first == aDeviceFinger; });
  int id = -1;
  if (it != fingers.end()) {
    id = it->second;
  } else if (aPhase == TouchPhase::Began) {
    // The lowest id no finger holds, as touch screens number fingers.
    for (id = 0;; ++id)
      if (std::none_of(fingers.begin(), fingers.end(), [&](auto& f) { return f.second == id; })) break;
    fingers.emplace_back(aDeviceFinger, id);
  } else {
    return;  // a move or lift of a finger that never went down here
  }
  // The id is free as soon as the lift is queued, so a new finger may take it before the next
  // BeginFrame. The queue then holds Ended and Began for one id, which BeginFrame spreads over two
  // frames.
  if (aPhase == TouchPhase::Ended || aPhase == TouchPhase::Canceled)
    std::erase_if(fingers, [&](auto& f) { return f.first == aDeviceFinger; });
  InjectTouch(id, aPhase, aPosition);
}

// Drops queued events and held keys without reporting any key as up. Device fingers are forgotten
// too, so one still on the screen is ignored until its next Began.
void Input::Reset() { S() = InputState{}; }

}  // namespace engine
