// The hub's camera over the town: the picture scrolls along x under the finger, keeps gliding after a
// fling and slows down, and never passes its limits. Tapping a building glides the view onto it; the
// view comes back to that building when the player returns to the hub.
#pragma once

#include "engine/object.h"
#include "engine/ui/event_system.h"

namespace engine::ui {
class RectTransform;
}

// The buildings of the town.
enum class HubMenuSlot { NONE = 0, MOVIE_MAKER = 1, STORE = 2, HAIR_SALON = 3, ARCADE = 4, GALLERY = 5 };

// The scroll of the town along x (town units), with drag, inertia and limits; holds no engine state.
struct HubScroll {
  float x = 0;
  // Town units per second, in the direction the view moves.
  float velocity = 0;
  float xMinLimit = 0;
  float xMaxLimit = 0;
  bool held = false;
  float lastPointerX = 0;

  // The finger goes down, moves (pointer positions in town units) and is lifted.
  void Press(float aPointerX);
  void Drag(float aPointerX, float aDeltaTime);
  void Release();
  // One frame without a finger: the fling glides on and dies away, then the limits hold.
  void Step(float aDeltaTime, float aSmoothedDeltaTime);
  void Clamp();
  // What is left of the velocity after one frame: 1 − 3.2 × the smoothed frame time, never below
  // zero, so a long frame stops the glide instead of throwing it back the other way.
  static float InertiaFactor(float aSmoothedDeltaTime);
};

class CameraHubController : public engine::Component,
                            public engine::ui::IDragHandler,
                            public engine::ui::IPointerDownHandler,
                            public engine::ui::IPointerUpHandler {
 public:
  // The camera's x for each building (anything else: the movie maker).
  static float GetZoomSlot(int aSlot);
  static constexpr float kPixelsPerUnit = 55;

  HubScroll scroll;
  bool isScrollEnabled = true;
  bool isZoomed = false;
  float targetXPos = 0;
  // The town picture that moves (its left edge is town x 0 minus the margin).
  engine::Ref<engine::GameObject> town;
  float townLeftMargin = 0;
  // How far the town rises while zoomed (logical px), making room for a building's menu below it.
  float zoomLift = 0;

  // Glides onto a building and remembers it for the next visit.
  void SetNewZoomSlot(int aSlot);
  // The same for a place in the town that is not one of the slots.
  void ZoomTo(float aX);
  void ReturnToZoomedOut();
  // False while the finger that is lifting went down on the town as it glided: that touch caught the
  // glide, and a building under it is not entered. True otherwise (a plain tap).
  bool TapIsForTheTown() const { return !caughtGlide; }
  // The speed (town units per second) above which a finger going down catches the glide.
  static constexpr float kCatchSpeed = 2.0f;

  void Start() override;
  void Update() override;
  void OnPointerDown(engine::ui::PointerEventData& aData) override;
  void OnPointerUp(engine::ui::PointerEventData& aData) override;
  void OnBeginDrag(engine::ui::PointerEventData& aData) override;
  void OnDrag(engine::ui::PointerEventData& aData) override;
  void OnEndDrag(engine::ui::PointerEventData& aData) override;

 private:
  void PlaceTown();
  // Whether the finger moved this frame: one held still has no speed to fling with.
  bool movedThisFrame = false;
  // A finger went down on the gliding town and has not been lifted for a frame yet.
  bool caughtGlide = false;
  float lift = 0;
  void CatchGlide();
};
