// The first-use overlay of the hub: a newcomer is pointed first at making a movie, and once a movie
// has been played back, at opening the first capsule. It is a bubble with a bobbing picture and a
// button in a corner of the hub; it only points, and the town stays open around it. It chooses its
// slide one frame after the hub starts (the save data is read by then) and hides while a building's
// sub-menu is open. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/object.h"

class TitleController;
namespace engine {
class Sprite;
namespace ui {
class Image;
class Label;
}  // namespace ui
}  // namespace engine

class OverlayController : public engine::Component {
 public:
  enum class OverlaySlide { NONE = 0, GO_TO_RECORDING = 1, GO_TO_CAPSULE_OPEN = 2 };
  static constexpr const char* kGoToRecording = "gotorecording";
  static constexpr const char* kGoToCapsuleOpen = "gotocapsuleopen";

  engine::Ref<engine::GameObject> thisCanvas;
  engine::Ref<engine::ui::Label> contentTxt;
  // The picture that bobs beside the words: the camera or the capsule.
  engine::Ref<engine::ui::Image> wiggleImage;
  std::shared_ptr<engine::Sprite> spriteCapsule, spriteCamera;
  engine::Ref<TitleController> title;
  std::string buttonTarget;

  // The slide this save data calls for (NONE once both first steps are done).
  static OverlaySlide SlideFor(bool aHasCompletedRecording, bool aHasCompletedCapsuleOpen);
  OverlaySlide Slide() const { return slide; }
  bool IsShown() const;

  // The overlay's button: into the movie maker, or into the capsule opening (remembered at once).
  void ReportBallPressed();
  // Hidden while a building's sub-menu is open or the hub is leaving; shown again after.
  void SetHidden(bool aHidden);

  void Start() override;
  void Update() override;

 private:
  void ShowSlide(OverlaySlide aSlide);
  OverlaySlide slide = OverlaySlide::NONE;
  bool chosen = false;
  bool hidden = false;
  int framesSinceStart = 0;
  float shownSeconds = 0;
};

// Builds the overlay over the hub (its own canvas, hidden until a slide is chosen).
OverlayController* BuildFirstUseOverlay(TitleController* aTitle);
