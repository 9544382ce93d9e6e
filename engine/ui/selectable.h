// Selectable: the shared base of pressable widgets (button, toggle, slider, dropdown, input field).
//
// It owns the widget's look per state: its target graphic is tinted (normal, highlighted under the
// mouse, pressed, disabled) and the object shrinks to pressedScale while held, easing over fadeSeconds,
// which is the app's pressed feedback. It is interactable only when its own flag and every canvas group
// above allow it; a non-interactable widget still blocks the pointers that land on it.
#pragma once

#include "engine/events.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

struct ColorBlock {
  Color normal = Color::White();
  Color highlighted{0.95f, 0.95f, 0.95f, 1};
  Color pressed{0.80f, 0.80f, 0.80f, 1};
  Color selected = Color::White();
  Color disabled{0.78f, 0.78f, 0.78f, 0.55f};
  float fadeSeconds = 0.08f;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler {
 public:
  bool interactable = true;
  Ref<Graphic> targetGraphic;
  ColorBlock colors;
  // Scale while pressed (1: none).
  float pressedScale = 0.94f;

  // Own flag and every canvas group above.
  bool IsInteractable() const;
  bool IsPressed() const { return pressed; }
  SelectionState currentState() const;

  void Awake() override;
  void Start() override { SnapToState(); }
  void Update() override;
  void OnDisable() override;
  void OnPointerDown(PointerEventData& aData) override;
  void OnPointerUp(PointerEventData& aData) override;
  void OnPointerEnter(PointerEventData& aData) override;
  void OnPointerExit(PointerEventData& aData) override;

 protected:
  // Applies the state's tint and scale at once (no easing); also called after interactable changes.
  void SnapToState();

 private:
  void ApplyScale(float aFactor);
  bool pressed = false;
  bool hovered = false;
  float appliedScale = 1;
};

}  // namespace engine::ui
