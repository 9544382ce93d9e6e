// Button: a Selectable that fires onClick when a press is released over it (no click after a drag
// taken by a list around it, none while not interactable).
#pragma once

#include <string>

#include "engine/events.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Button : public Selectable, public IPointerClickHandler {
 public:
  Event<> onClick;
  // What the press sounds like, by a name the app's press listener understands ("" is its default).
  std::string pressSound;
  // Told of every press of every button, just before the button's own onClick (the app plays
  // the press sound here, so each button need not).
  static Event<Button*>& AnyPressed();
  void OnPointerClick(PointerEventData& aData) override;
  // Clicks from code (as a tap would), when interactable.
  void Press();
};

}  // namespace engine::ui
