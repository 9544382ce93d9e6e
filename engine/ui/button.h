// Button: a Selectable that fires onClick when a press is released over it (no click after a drag
// taken by a list around it, none while not interactable).
#pragma once

#include "engine/events.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Button : public Selectable, public IPointerClickHandler {
 public:
  Event<> onClick;
  void OnPointerClick(PointerEventData& aData) override;
  // Clicks from code (as a tap would), when interactable.
  void Press();
};

}  // namespace engine::ui
