// Slider: a horizontal value between minValue and maxValue (0..1 by default), dragged or tapped.
//
// onValueChanged fires once for every change of the value (not for a drag that ends where it was); to
// replace earlier listeners call onValueChanged.RemoveAllListeners() first. onPointerDown/onPointerUp
// mark the start and end of a user's scrub. fillRect spans from the left edge to the value; handleRect
// sits on the value.
#pragma once

#include "engine/events.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Slider : public Selectable, public IDragHandler {
 public:
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  Event<float> onValueChanged;
  Event<> onPointerDown;
  Event<> onPointerUp;

  float value() const { return current; }
  void SetValue(float aValue);
  void SetValueWithoutNotify(float aValue);
  // 0..1 along the range.
  float NormalizedValue() const;
  void SetNormalizedValue(float aValue);
  // Changes the range, keeping the value inside it (fires when that moves the value).
  void SetRange(float aMin, float aMax);

  void OnPointerDown(PointerEventData& aData) override;
  void OnPointerUp(PointerEventData& aData) override;
  void OnDrag(PointerEventData& aData) override;
  void LateUpdate() override;
  void Start() override {
    Selectable::Start();
    LateUpdate();
  }

 private:
  float Sanitized(float aValue) const;
  void SetFromPointer(Vector2 aPosition);
  float current = 0;
};

}  // namespace engine::ui
