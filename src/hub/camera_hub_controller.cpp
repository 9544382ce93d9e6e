#include "hub/camera_hub_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/input.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "playerdata/persistent_game_data.h"

namespace {
// The longest frame a glide moves through at once: after a hitch the view does not jump.
constexpr float kMaxStep = 1.0f / 20;
constexpr float kStopSpeed = 0.05f;
}  // namespace

void HubScroll::Press(float aPointerX) {
  held = true;
  velocity = 0;
  lastPointerX = aPointerX;
}

void HubScroll::Drag(float aPointerX, float aDeltaTime) {
  if (!held) Press(aPointerX);
  const float moved = aPointerX - lastPointerX;
  lastPointerX = aPointerX;
  // The picture follows the finger.
  x -= moved;
  Clamp();
  if (aDeltaTime > 0) velocity = 0.5f * velocity + 0.5f * (-moved / aDeltaTime);
}

void HubScroll::Release() { held = false; }

float HubScroll::InertiaFactor(float aSmoothedDeltaTime) {
  return std::clamp(1.0f - 3.2f * aSmoothedDeltaTime, 0.0f, 1.0f);
}

void HubScroll::Step(float aDeltaTime, float aSmoothedDeltaTime) {
  if (held) return;
  if (velocity != 0) {
    x += velocity * std::min(aDeltaTime, kMaxStep);
    velocity *= InertiaFactor(aSmoothedDeltaTime);
    if (std::fabs(velocity) < kStopSpeed) velocity = 0;
  }
  Clamp();
}

void HubScroll::Clamp() {
  if (x < xMinLimit) {
    x = xMinLimit;
    if (velocity < 0) velocity = 0;
  }
  if (x > xMaxLimit) {
    x = xMaxLimit;
    if (velocity > 0) velocity = 0;
  }
}

float CameraHubController::GetZoomSlot(int aSlot) {
  switch (static_cast<HubMenuSlot>(aSlot)) {
    case HubMenuSlot::STORE: return 10.1f;
    case HubMenuSlot::HAIR_SALON: return 20.8f;
    case HubMenuSlot::ARCADE: return 32.8f;
    case HubMenuSlot::GALLERY: return 47.7f;
    default: return 0.27f;
  }
}

void CameraHubController::Start() {
  // Back where the player left: on the building last entered, or the start of the town.
  float x = GetZoomSlot(0);
  if (auto* data = PersistentGameData::Instance()) x = data->hubCameraX >= 0 ? data->hubCameraX : GetZoomSlot(data->prevHubSlot);
  scroll.x = x;
  scroll.Clamp();
  PlaceTown();
}

void CameraHubController::SetNewZoomSlot(int aSlot) {
  ZoomTo(GetZoomSlot(aSlot));
  if (auto* data = PersistentGameData::Instance()) data->prevHubSlot = aSlot;
}

void CameraHubController::ZoomTo(float aX) {
  isZoomed = true;
  targetXPos = std::clamp(aX, scroll.xMinLimit, scroll.xMaxLimit);
  scroll.velocity = 0;
  scroll.held = false;
  if (auto* data = PersistentGameData::Instance()) data->hubCameraX = targetXPos;
}

void CameraHubController::ReturnToZoomedOut() {
  isZoomed = false;
  isScrollEnabled = true;
  if (auto* data = PersistentGameData::Instance()) {
    data->prevHubSlot = static_cast<int>(HubMenuSlot::NONE);
    data->hubCameraX = -1;
  }
}

void CameraHubController::CatchGlide() {
  // Input is read before any click of this frame, so a press seen here precedes its own release.
  bool anyHeld = false;
  for (const engine::Touch& touch : engine::Input::Touches()) {
    const bool ending = touch.phase == engine::TouchPhase::Ended || touch.phase == engine::TouchPhase::Canceled;
    if (!ending) anyHeld = true;
    if (touch.phase != engine::TouchPhase::Began || isZoomed || !isScrollEnabled) continue;
    if (std::fabs(scroll.velocity) < kCatchSpeed) continue;
    // Only a finger on the town itself (a building or the sky), not on a button over it.
    auto hits = engine::ui::EventSystem::RaycastAll(touch.position);
    if (hits.empty()) continue;
    for (auto* t = &hits.front().gameObject->transform; t; t = t->parent())
      if (&t->gameObject() == &gameObject()) {
        caughtGlide = true;
        scroll.velocity = 0;
        break;
      }
  }
  if (!anyHeld && !engine::Input::Touches().empty()) return;  // the lift itself: its click has run
  if (!anyHeld) caughtGlide = false;
}

void CameraHubController::Update() {
  const float dt = engine::Time::UnscaledDeltaTime();
  CatchGlide();
  if (isZoomed) {
    scroll.held = false;
    scroll.velocity = 0;
    scroll.x += (targetXPos - scroll.x) * std::clamp(dt * 4, 0.0f, 1.0f);
    scroll.Clamp();
  } else {
    if (scroll.held && !movedThisFrame) scroll.velocity *= 0.5f;
    movedThisFrame = false;
    scroll.Step(dt, engine::Time::SmoothDeltaTime());
  }
  PlaceTown();
}

void CameraHubController::PlaceTown() {
  auto* strip = town.get();
  auto* view = engine::ui::RectOf(&gameObject());
  if (!strip || !view) return;
  auto* rect = engine::ui::RectOf(strip);
  const float halfView = view->size().x / 2;
  // The point of the town under the middle of the view is the strip's pivot, so a zoom grows around it.
  const float width = std::max(rect->sizeDelta.x, 1.0f);
  rect->pivot.x = (townLeftMargin + scroll.x * kPixelsPerUnit) / width;
  rect->anchoredPosition.x = halfView;
  // Zoomed onto a building, the town grows a little around the middle of the view.
  const float step = std::clamp(engine::Time::UnscaledDeltaTime() * 4, 0.0f, 1.0f);
  const float wanted = isZoomed ? 1.12f : 1.0f;
  float& scale = strip->transform.localScale.x;
  scale += (wanted - scale) * step;
  // Settled, the zoom stops at its mark instead of creeping on in the last bits: the town's cached
  // picture is made again once the zoom holds still.
  if (std::fabs(wanted - scale) < 2e-4f) scale = wanted;
  strip->transform.localScale.y = scale;
  const float liftWanted = isZoomed ? zoomLift : 0.0f;
  lift += (liftWanted - lift) * step;
  if (std::fabs(liftWanted - lift) < 0.05f) lift = liftWanted;
  rect->anchoredPosition.y = -lift;
}

void CameraHubController::OnPointerDown(engine::ui::PointerEventData& aData) {
  // A finger on the town catches a glide.
  if (isScrollEnabled && !isZoomed) scroll.Press(aData.position.x / kPixelsPerUnit);
}

void CameraHubController::OnPointerUp(engine::ui::PointerEventData&) {
  if (!scroll.held) return;
  scroll.Release();
}

void CameraHubController::OnBeginDrag(engine::ui::PointerEventData& aData) {
  if (!isScrollEnabled || isZoomed) return;
  movedThisFrame = true;
  scroll.Press(aData.pressPosition.x / kPixelsPerUnit);
  scroll.Drag(aData.position.x / kPixelsPerUnit, engine::Time::UnscaledDeltaTime());
}

void CameraHubController::OnDrag(engine::ui::PointerEventData& aData) {
  if (!isScrollEnabled || isZoomed || !scroll.held) return;
  movedThisFrame = true;
  scroll.Drag(aData.position.x / kPixelsPerUnit, engine::Time::UnscaledDeltaTime());
}

void CameraHubController::OnEndDrag(engine::ui::PointerEventData&) { scroll.Release(); }
