// Canvases and canvas groups.
//
// A Canvas is a screen-space overlay: its object's widgets are drawn over the world (after the world
// pass), canvases in ascending sortingOrder, widgets inside one canvas in hierarchy order (later
// siblings on top). Disabling the Canvas component or deactivating its object hides and silences the
// whole overlay. A Canvas below another canvas's object is drawn and hit-tested by its own order (a
// dropdown list or an age gate stacked over settings).
//
// A CanvasGroup fades and gates a subtree: alpha multiplies down the hierarchy, interactable and
// blocksRaycasts combine with every group above unless ignoreParentGroups is set. blocksRaycasts false
// lets pointers fall through to whatever is beneath; interactable false keeps the widgets from reacting
// while they still block. Alpha is a plain field: set it every frame to animate a fade.
#pragma once

#include "engine/object.h"

namespace engine::ui {

class Canvas : public Component {
 public:
  int sortingOrder = 0;
  // Drawn after the frame's captures (the PostRender systems up to kOverlayDrawOrder) rather than
  // with the other canvases: on the screen, but never in a film taken of it. Taps work as usual.
  bool overlay = false;
  static constexpr int kOverlayDrawOrder = 100;
  // The root canvas this one is drawn inside of, or itself.
  Canvas* RootCanvas() const;
};

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
};

// Group state in effect at an object: the product of alphas and the conjunction of flags of every
// enabled CanvasGroup up to (and including) the nearest one with ignoreParentGroups.
struct GroupState {
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};
GroupState EffectiveGroupState(const GameObject* aObject);

// The canvas whose pass draws this object (the nearest Canvas up the hierarchy), or none.
Canvas* CanvasOf(const GameObject* aObject);

// A new canvas object covering the screen (with a RectTransform stretched over it).
Canvas* CreateCanvas(const std::string& aName, int aSortingOrder = 0, GameObject* aParent = nullptr);

}  // namespace engine::ui
