/*
 * Turns pointer events into widget state, look and values. The pointer handlers only set the
 * pressed and hovered flags; Update reads them each frame through currentState and eases the tint
 * and scale. Toggle, Slider and ProgressBar keep their value in a member, and their LateUpdate
 * writes it to the graphic or to the rect anchors. Their setters call LateUpdate themselves, and
 * those that notify do so last, so listeners find the visuals already matching the new value.
 */
#include "engine/ui/selectable.h"

#include <cmath>

#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"

namespace engine::ui {

bool Selectable::IsInteractable() const { return interactable && EffectiveGroupState(&gameObject()).interactable; }

// The order is the priority: a widget that becomes non-interactable while held reads Disabled,
// though its pressed flag is still set.
SelectionState Selectable::currentState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pressed) return SelectionState::Pressed;
  if (hovered) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic.Reset(GetComponent<Graphic>());
  SnapToState();
}

namespace {
Color TintFor(const ColorBlock& aColors, SelectionState aState) {
  switch (aState) {
    case SelectionState::Highlighted: return aColors.highlighted;
    case SelectionState::Pressed: return aColors.pressed;
    case SelectionState::Selected: return aColors.selected;
    case SelectionState::Disabled: return aColors.disabled;
    default: return aColors.normal;
  }
}
}  // namespace

void Selectable::ApplyScale(float aFactor) {
  if (std::fabs(aFactor - appliedScale) < 1e-5f) return;
  // Relative, so a scale set by other code (a pulse) is kept.
  Vector3& s = transform().localScale;
  // With localScale 1.2 and appliedScale 1, a factor of 0.94 gives 1.128, and going back to 1
  // restores 1.2. Factors must not be zero, as the next call divides by appliedScale.
  float ratio = aFactor / appliedScale;
  s.x *= ratio;
  s.y *= ratio;
  appliedScale = aFactor;
}

void Selectable::SnapToState() {
  SelectionState state = currentState();
  if (auto* g = targetGraphic.get()) g->stateTint = TintFor(colors, state);
  ApplyScale(state == SelectionState::Pressed ? pressedScale : 1.0f);
}

void Selectable::Update() {
  SelectionState state = currentState();
  // A share of the remaining distance, not of the whole fade: a 0.016 s frame with fadeSeconds
  // 0.08 gives 0.2, so a press goes from 1 to 0.988, then 0.9784. A fade of zero or less jumps
  // straight to the target.
  float step = colors.fadeSeconds > 0 ? std::min(1.0f, Time::UnscaledDeltaTime() / colors.fadeSeconds) : 1.0f;
  if (auto* g = targetGraphic.get()) g->stateTint = Color::Lerp(g->stateTint, TintFor(colors, state), step);
  float targetScale = state == SelectionState::Pressed ? pressedScale : 1.0f;
  ApplyScale(appliedScale + (targetScale - appliedScale) * step);
}

void Selectable::OnDisable() {
  pressed = false;
  hovered = false;
  // Snaps instead of easing, so the widget isn't left at a half-finished press scale.
  SnapToState();
}

void Selectable::OnPointerDown(PointerEventData& aData) {
  if (!IsInteractable()) return;
  pressed = true;
}

// Has no interactable check, so a widget disabled while held still drops its pressed flag.
void Selectable::OnPointerUp(PointerEventData& aData) { pressed = false; }
void Selectable::OnPointerEnter(PointerEventData& aData) { hovered = true; }
void Selectable::OnPointerExit(PointerEventData& aData) { hovered = false; }

void Button::OnPointerClick(PointerEventData& aData) { Press(); }

Event<Button*>& Button::AnyPressed() {
  static Event<Button*> event;
  return event;
}

void Button::Press() {
  if (!IsInteractable() || !IsActiveAndEnabled()) return;
  // The shared event fires before the button's own onClick, so its listeners run ahead of the
  // button's action.
  AnyPressed().Invoke(this);
  onClick.Invoke();
}

void Toggle::SetIsOn(bool aOn) {
  if (on == aOn) return;
  on = aOn;
  LateUpdate();
  onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool aOn) {
  on = aOn;
  LateUpdate();
}

void Toggle::OnPointerClick(PointerEventData& aData) {
  if (!IsInteractable()) return;
  SetIsOn(!on);
}

void Toggle::LateUpdate() {
  auto* g = graphic.get();
  if (!g) return;
  // A check on its own object goes with everything under it (a tick drawn on a badge).
  if (&g->gameObject() != &gameObject()) {
    if (g->gameObject().ActiveSelf() != on) g->gameObject().SetActive(on);
  } else if (g->enabled() != on) {
    // Only the graphic is switched here, because deactivating the object would take the toggle
    // itself with it.
    g->SetEnabled(on);
  }
}

float Slider::Sanitized(float aValue) const {
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  // NaN and both infinities become the lower bound. The bounds may come in either order: 10 and 0
  // clamp to 0..10.
  float v = std::isfinite(aValue) ? std::clamp(aValue, lo, hi) : lo;
  return wholeNumbers ? std::round(v) : v;
}

void Slider::SetValue(float aValue) {
  float v = Sanitized(aValue);
  // Compared after clamping and rounding, so dragging on past an end, or from 3 to 3.2 with
  // wholeNumbers, fires nothing.
  if (v == current) return;
  current = v;
  LateUpdate();
  onValueChanged.Invoke(current);
}

void Slider::SetValueWithoutNotify(float aValue) {
  current = Sanitized(aValue);
  LateUpdate();
}

// Also works for a reversed range: 4 between 10 and 0 gives -6 / -10 = 0.6. An empty range gives 0
// instead of dividing by zero.
float Slider::NormalizedValue() const { return maxValue == minValue ? 0.0f : Mathf::Clamp01((current - minValue) / (maxValue - minValue)); }

void Slider::SetNormalizedValue(float aValue) { SetValue(minValue + (maxValue - minValue) * Mathf::Clamp01(aValue)); }

void Slider::SetRange(float aMin, float aMax) {
  minValue = aMin;
  maxValue = aMax;
  SetValue(current);
  // Needed even when the value stays: 5 sits at 0.5 in 0..10 but at 0.25 in 0..20, and SetValue
  // returns early for an equal value.
  LateUpdate();
}

void Slider::SetFromPointer(Vector2 aPosition) {
  auto* rect = GetComponent<RectTransform>();
  if (!rect) return;
  // The handle travels inside its parent (the slide area); without one, across the slider.
  Rect r = rect->ScreenRect();
  if (auto* handle = handleRect.get())
    if (auto* area = handle->ParentRect()) r = area->ScreenRect();
  float span = r.width;
  if (span <= 0) return;
  SetNormalizedValue((aPosition.x - r.x) / span);
}

void Slider::OnPointerDown(PointerEventData& aData) {
  Selectable::OnPointerDown(aData);
  if (!IsInteractable()) return;
  // Fires before the value moves, so a listener can still read the value from before the scrub.
  onPointerDown.Invoke();
  SetFromPointer(aData.position);
}

void Slider::OnPointerUp(PointerEventData& aData) {
  // Read before the base handler clears it, so onPointerUp fires only after a press that was
  // accepted.
  bool wasPressed = IsPressed();
  Selectable::OnPointerUp(aData);
  if (wasPressed) onPointerUp.Invoke();
}

void Slider::OnDrag(PointerEventData& aData) {
  if (!IsInteractable()) return;
  SetFromPointer(aData.position);
}

void Slider::LateUpdate() {
  float n = NormalizedValue();
  if (auto* fill = fillRect.get()) {
    fill->anchorMin = {0, 0};
    fill->anchorMax = {n, 1};
  }
  if (auto* handle = handleRect.get()) {
    handle->anchorMin = {n, 0.5f};
    handle->anchorMax = {n, 0.5f};
    handle->anchoredPosition = {0, 0};
  }
}

void ProgressBar::SetValue(float aValue) {
  float v = std::isfinite(aValue) ? Mathf::Clamp01(aValue) : 0.0f;
  if (v == current) return;
  current = v;
  LateUpdate();
}

void ProgressBar::LateUpdate() {
  if (auto* fill = fillRect.get()) {
    fill->anchorMin = {0, 0};
    fill->anchorMax = {current, 1};
  }
}

}  // namespace engine::ui
