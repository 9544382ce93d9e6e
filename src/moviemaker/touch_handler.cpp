/*
 * Each frame Update compares the listed touches with the finger ids of the frame before: fingers
 * that are gone release their pieces first, new ones are ray-cast for a grab, and then every held
 * piece moves and is reported. allDraggables holds the grabbed pieces, and touchPositionsById
 * carries finger positions in world space between these steps. Mouse wheel and right button are
 * handled last and act on pieces directly, without entering that list.
 */
#include "moviemaker/touch_handler.h"

#include <algorithm>

#include "engine/input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/ui/event_system.h"
#include "moviemaker/draggable.h"

// Returns a reference to the one shared check, so assigning to it replaces the check for every
// handler.
std::function<bool(int)>& TouchHandler::IsOverUi() {
  static std::function<bool(int)> check = [](int aFingerId) { return engine::ui::EventSystem::IsPointerOverUI(aFingerId); };
  return check;
}

void TouchHandler::Release(int aFingerId, engine::Vector3 aPosition) {
  // Only the first piece holding this finger is released. It leaves the list before the event, so
  // listeners see it as no longer held, and the return keeps the erased iterator from being used.
  for (auto it = allDraggables.begin(); it != allDraggables.end(); ++it) {
    Draggable* piece = it->get();
    if (!piece || !piece->CheckFingerId(aFingerId)) continue;
    if (piece->MouseUpAction(aFingerId)) {
      allDraggables.erase(it);
      onLetGoOfDraggable.Invoke(piece, aPosition);
    }
    return;
  }
}

void TouchHandler::Update() {
  if (!canInteract) return;
  // Pieces destroyed while held (the bin) drop out of the list.
  std::erase_if(allDraggables, [](const engine::Ref<Draggable>& aRef) { return !aRef; });
  const auto& touches = engine::Input::Touches();
  engine::Camera* camera = engine::Camera::main();
  auto lifted = [](const engine::Touch& t) {
    return t.phase == engine::TouchPhase::Ended || t.phase == engine::TouchPhase::Canceled;
  };
  // A finger is still down when it is listed and neither lifted nor landed anew this frame (a finger
  // that lifted and landed again within one frame under the same id is a release and a new touch).
  auto stillDown = [&](int aId) {
    return std::any_of(touches.begin(), touches.end(), [&](const engine::Touch& t) {
      return t.fingerId == aId && !lifted(t) && t.phase != engine::TouchPhase::Began;
    });
  };
  // Stored before the releases below, so the let-go event reports where the finger lifted rather
  // than where it was a frame ago.
  for (const auto& touch : touches)
    if (lifted(touch) && camera) touchPositionsById[touch.fingerId] = camera->ScreenToWorldPointOnPlane(touch.position);
  // A finger missing from the touch list altogether is also released here, at its last stored
  // position.
  for (int id : previousFingerIds) {
    if (stillDown(id)) continue;
    engine::Vector3 last;
    if (auto it = touchPositionsById.find(id); it != touchPositionsById.end()) {
      last = it->second;
      touchPositionsById.erase(it);
    }
    Release(id, last);
  }
  // Catches a finger that landed and lifted between two frames: it was never in previousFingerIds,
  // so the loop above did not drop its position.
  for (const auto& touch : touches)
    if (lifted(touch)) touchPositionsById.erase(touch.fingerId);

  for (const auto& touch : touches) {
    if (lifted(touch) || !camera) continue;
    // Refreshed before the check for known fingers, because the drags below read held fingers'
    // positions from this map.
    touchPositionsById[touch.fingerId] = camera->ScreenToWorldPointOnPlane(touch.position);
    if (stillDown(touch.fingerId) &&
        std::find(previousFingerIds.begin(), previousFingerIds.end(), touch.fingerId) != previousFingerIds.end())
      continue;
    // The finger still enters previousFingerIds below, so a touch that began on a widget cannot
    // grab a piece by sliding off it.
    if (IsOverUi()(touch.fingerId)) continue;
    engine::Ray ray = camera->ScreenPointToRay(touch.position);
    engine::RaycastHit2D hit = camera->orthographic
                                   ? engine::Physics2D::Raycast(ray.origin.xy(), ray.direction.xy())
                                   : engine::Physics2D::GetRayIntersection(ray);
    if (hit) OnClickHit(&hit.collider->gameObject(), touch.fingerId, {hit.point.x, hit.point.y, 0});
  }
  // Rebuilt only now, since the loop above still needed last frame's ids to tell new fingers from
  // old.
  previousFingerIds.clear();
  for (const auto& touch : touches)
    if (!lifted(touch)) previousFingerIds.push_back(touch.fingerId);

  // Iterates over a copy, so an onDrag listener may change allDraggables, for instance through
  // DisableInteraction, without breaking the loop.
  auto held = allDraggables;
  auto position = [&](int aId) {
    auto it = touchPositionsById.find(aId);
    return it == touchPositionsById.end() ? engine::Vector3{} : it->second;
  };
  for (auto& ref : held) {
    Draggable* piece = ref.get();
    if (!piece) continue;
    piece->MyUpdate(touchPositionsById);
    onDrag.Invoke(piece, position(piece->FirstFingerId()), position(piece->SecondFingerId()));
  }
  DesktopSecondFinger();
}

Draggable* TouchHandler::PieceUnder(engine::Vector2 aScreen) const {
  engine::Camera* camera = engine::Camera::main();
  // The mouse is asked about as finger 0.
  if (!camera || IsOverUi()(0)) return nullptr;
  engine::Ray ray = camera->ScreenPointToRay(aScreen);
  auto hit = camera->orthographic ? engine::Physics2D::Raycast(ray.origin.xy(), ray.direction.xy())
                                  : engine::Physics2D::GetRayIntersection(ray);
  return hit ? hit.collider->gameObject().GetComponent<Draggable>() : nullptr;
}

void TouchHandler::DesktopSecondFinger() {
  engine::Vector2 mouse = engine::Input::MousePosition();
  if (float steps = engine::Input::MouseScrollDelta(); steps != 0) {
    if (auto* piece = PieceUnder(mouse)) piece->ScaleBySteps(steps);
  }
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return;
  engine::Vector3 world = camera->ScreenToWorldPointOnPlane(mouse);
  if (engine::Input::GetMouseButtonDown(1)) {
    // Picked once at the press, so the turn goes on when the pointer leaves the piece; a press on
    // empty stage leaves nothing to turn.
    rotating = PieceUnder(mouse);
    rotateLast = world;
  }
  if (auto* piece = rotating.get(); piece && engine::Input::GetMouseButton(1)) {
    engine::Vector3 centre = piece->transform().position();
    // The angle swept around the piece's centre since the last frame, not since the press, which
    // is why rotateLast moves along. A pointer going from right of the centre to straight above it
    // gives a quarter turn.
    float turn = engine::Vector3::SignedAngle(rotateLast - centre, world - centre, engine::Vector3::Forward());
    piece->RotateAboutSelf(turn);
    rotateLast = world;
  }
  if (engine::Input::GetMouseButtonUp(1)) rotating = nullptr;
}

void TouchHandler::OnClickHit(engine::GameObject* aHit, int aFingerId, engine::Vector3 aTouchPosition) {
  if (!aHit) return;
  auto* piece = aHit->GetComponent<Draggable>();
  if (!piece) return;
  if (piece->MouseDownAction(aFingerId)) {
    allDraggables.emplace_back(piece);
    onTouchDraggable.Invoke(piece, aTouchPosition);
  }
}

void TouchHandler::DisableInteraction() {
  for (auto& ref : allDraggables) {
    Draggable* piece = ref.get();
    if (!piece) continue;
    // untouchId marks a free finger slot, so only fingers really holding the piece are let go.
    if (piece->SecondFingerId() != Draggable::untouchId) piece->MouseUpAction(piece->SecondFingerId());
    if (piece->FirstFingerId() != Draggable::untouchId) piece->MouseUpAction(piece->FirstFingerId());
  }
  // Forgetting the known fingers means one still down when interaction is enabled again counts as
  // a new touch and can grab a piece.
  allDraggables.clear();
  previousFingerIds.clear();
  touchPositionsById.clear();
  rotating = nullptr;
  canInteract = false;
}

void TouchHandler::EnableInteratction() { canInteract = true; }
