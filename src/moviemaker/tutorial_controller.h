// TutorialController: the guided tour on a child's first visit to the recording scene and to the
// boutique. The screen is dimmed except for a keyhole around one widget, a speech bubble beside it
// carries a translated hint with a pointer towards the keyhole, and a tap anywhere moves on to the
// next step. A tap inside the keyhole also reaches the widget under it, so the dolls button opens the
// dolls and the record button records; everywhere else the dimming takes the tap.
//
// One per scene, on the tour's overlay (BuildTutorialOverlay). The recording tour: the dolls button,
// then the dolls list with a stock doll, then the record button. The boutique tour: a doll slot, the
// category arrow (slot 0 is opened for it), the start-over scissors and the save button; reaching the
// save step stores the boutique tour as done. The recording tour is stored as done by the playback
// scene when the first movie has loaded, or here by the skip button. A tour left before its end
// starts again on the next visit.
//
// Rules people trip over: a step moves on when the finger lifts (so the keyhole's widget gets its
// tap first); presses within spacingThreshold of a step appearing are ignored (a tap meant
// for the screen before must not skip a step unseen); a step whose widget has not appeared after
// missingTargetSeconds is passed over, so a tour never traps a child behind a missing widget; the
// skip button ends the tour for good. Main thread only, once per frame.
#pragma once

#include <array>
#include <string>

#include "engine/math.h"
#include "engine/object.h"

namespace engine::ui {
class Button;
class Image;
class Label;
class RectTransform;
}  // namespace engine::ui
class BoutiqueController;
class RecordingController;

class TutorialController : public engine::Component {
 public:
  enum class SlideData : int {
    NONE = 0,
    TAP_TO_RECORD = 1,
    TAP_BB_BUTTON = 2,
    SHOW_BB_LIST_MENU = 3,
    HIDE_CLOSE_BB_MENU = 4,
    BOUTIQUE_INTRO = 5,
    BOUTIQUE_SHOW_ARROWS = 6,
    BOUTIQUE_SAVE = 7,
    BOUTIQUE_DELETE = 8,
  };

  // Names of the widgets the steps point at, as the scenes name them.
  static constexpr const char* kDollsButton = "Dolls Button";
  static constexpr const char* kRecordButton = "Record Button";
  static constexpr const char* kCharacterSlot = "Slot 0";
  static constexpr const char* kRightButton = "Next Category";
  static constexpr const char* kCutButton = "Cut Button";
  static constexpr const char* kSaveButton = "Save Doll";
  // Object names of the overlay (what tests and the demo look for).
  static constexpr const char* kCanvasName = "Tutorial Canvas";
  static constexpr const char* kBubbleName = "Tutorial Bubble";
  static constexpr const char* kSkipButtonName = "Tutorial Skip";

  // Whether first visits show their tours (the app always; test worlds about something else turn
  // them off, as for a child who has seen them).
  static inline bool showTours = true;

  // ---- scene data ----
  // The keyhole of the dimming, moved onto the target.
  engine::Ref<engine::ui::RectTransform> fadeAnchor;
  engine::Ref<engine::ui::Label> contentText;
  // The overlay; hidden when no tour runs.
  engine::Ref<engine::GameObject> tutorialCanvas;
  engine::Ref<engine::ui::RectTransform> bubbleRectTrans, keyholeRectTrans, contentRectTrans;
  // The dimming around the keyhole: above, below, left and right of it.
  std::array<engine::Ref<engine::ui::Image>, 4> dimPieces;
  // The arrow between the bubble and the keyhole.
  engine::Ref<engine::ui::Label> pointer;
  engine::Ref<engine::ui::Button> skipButton;
  // The sound key played on each advance ("ui" channel).
  std::string sfxAdvance = "Button";
  // Seconds a tap is ignored after a step appears.
  float spacingThreshold = 0.25f;
  // Seconds a step waits for its widget before the tour moves on without it.
  float missingTargetSeconds = 4;
  // Logical px of room kept around the target inside the keyhole.
  float keyholePadding = 14;
  // The stock doll the dolls list step points at; without it, the first doll of the list.
  std::string stockDollName = "Rosa";
  engine::Ref<RecordingController> recordCtrl;
  engine::Ref<BoutiqueController> boutiqueCtrl;

  // ---- run-time ----
  engine::Ref<engine::GameObject> targetObj;
  std::string targetObjName;
  engine::Vector3 keyholeOffsetVec;
  engine::Vector3 bubbleOffsetVec;
  float bubbleAngle = 0;
  bool bubbleMirrored = false;
  // The step the next tap opens; 0 or less ends the tour.
  int nextSlideID = -1;
  bool isWaitingForTapAnywhere = false;
  float spacingTimer = -1;
  SlideData currentSlide = SlideData::NONE;

  // Starts the scene's tour when it is due (first visit, save data present).
  void CheckForTutorial();
  // Shows one step.
  void LoadSlideData(SlideData aTutoSlide);
  void SetKeyholeToTargetName(const std::string& aTargetName);
  void SetKeyholeToTargetName(const std::string& aTargetName, engine::Vector3 aOffset);
  // The bubble text becomes the translation of aKey.
  void SetContentText(const std::string& aKey);
  void SetBubbleTextRelativePosition(engine::Vector3 aTextOffset);
  // Which way the bubble's pointer faces: 0 points down at a target below, 180 up at one above.
  void SetBubbleAngle(float aNewAngle);
  // Toggles the bubble's mirroring (its pointer moves to the other side).
  void SetBubbleMirrored();
  // The skip button: ends the tour at once and stores it as done.
  void ReportSkipButtonPressed();
  bool IsShowing() const { return isWaitingForTapAnywhere; }
  // Whether the scene's tour was looked at already this visit (started or found not due).
  bool HasChecked() const { return checked; }

  void Start() override;
  void Update() override;

 private:
  // Whether the scene is ready for its tour: content loaded, no question open, the loading veil gone.
  bool SceneIsReady() const;
  engine::GameObject* FindTarget() const;
  void PlaceKeyhole();
  void Advance();
  void EndTour();
  bool checked = false;
  // A press began (after the spacing, off the skip button); its release moves the tour on.
  bool pressArmed = false;
  float targetMissingTime = 0;
  float pulseTime = 0;
  engine::Rect shownKeyhole{-1, -1, -1, -1};
};

// Adds the tour's overlay, with its TutorialController, to the scene being built.
TutorialController* BuildTutorialOverlay();
