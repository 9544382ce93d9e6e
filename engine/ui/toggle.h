// Toggle: an on/off box. A click flips isOn and fires onValueChanged(isOn); the check graphic is shown
// only while on.
#pragma once

#include "engine/events.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  Ref<Graphic> graphic;
  Event<bool> onValueChanged;

  bool IsOn() const { return on; }
  // Fires onValueChanged only when the value changes.
  void SetIsOn(bool aOn);
  void SetIsOnWithoutNotify(bool aOn);

  void OnPointerClick(PointerEventData& aData) override;
  void LateUpdate() override;
  void Start() override {
    Selectable::Start();
    LateUpdate();
  }

 private:
  bool on = false;
};

}  // namespace engine::ui
