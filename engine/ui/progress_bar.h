// ProgressBar: a fill that grows from the left edge with value (0..1), for downloads and loading.
#pragma once

#include "engine/ui/rect_transform.h"

namespace engine::ui {

class ProgressBar : public Component {
 public:
  Ref<RectTransform> fillRect;
  float value() const { return current; }
  // Clamped to 0..1.
  void SetValue(float aValue);
  void LateUpdate() override;
  void Start() override { LateUpdate(); }

 private:
  float current = 0;
};

}  // namespace engine::ui
