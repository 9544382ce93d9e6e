// RecordingUI: the screens and buttons of the recording scene. It switches between five screens
// (general controls, setup, recording, playback preview, save), opens and closes the content panel
// and builds the panel's buttons: one RecordingContentButton per content item, one
// RecordingCustomCharacterButton per designed doll and one SeriesButton per series. The controller
// decides what is shown; this only presents it and reports taps back.
//
// A screen stays enabled for hideTime seconds after it is hidden so that its hide animation (or, for
// screens without an animator, a fade of its canvas group) can play; showing it again within that time
// cancels the disabling.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collection/unlockable_content.h"
#include "engine/events.h"
#include "engine/object.h"
#include "engine/task.h"

namespace engine {
class Animator;
namespace ui {
class Button;
class Canvas;
class CanvasGroup;
class Image;
class InputField;
class Label;
}  // namespace ui
}  // namespace engine

class RecordingController;

// Whether a recording takes the child's voice, and if not, why (what the microphone card says).
enum class RecordingVoiceState { Voice, NotAllowed, Refused, NoMicrophone, CannotOpen };

// One content item as a bundle's "Inventory" lists it.
using RecordingContentItem = UnlockableContent;

// A designed doll's saved look, as far as the recording scene needs it: the whole JSON is kept so that
// the doll loader can read every field it knows.
struct RecordingDollBlueprint {
  std::string json;
};

class RecordingContentButton : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> icon;
  engine::Ref<engine::ui::Button> button;
  // Shown while the content is in use (a frame and a tick), so a chosen tile reads as chosen.
  engine::Ref<engine::GameObject> chosenMark;
  std::string bundleName;
  std::string contentName;
  engine::Event<RecordingContentButton*> OnClick;

  void Activate();
  void EnableButton();
  void DisableButton();
  void LockButton();
  void SetImage(const std::string& aBundle, const std::string& aImageName);
  bool IsLocked() const { return locked; }
  bool IsChosen() const;

 private:
  bool locked = false;
};

class RecordingCustomCharacterButton : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> icon;
  engine::Ref<engine::ui::Button> button;
  engine::Ref<engine::GameObject> chosenMark;
  RecordingDollBlueprint blueprint;
  std::string key;
  engine::Event<RecordingCustomCharacterButton*> OnClick;

  void Activate();
  void EnableButton();
  void DisableButton();
  void LockButton();
  // Reads a PNG file and shows it as the icon; false (warned) when it cannot be read.
  bool SetImage(const std::string& aIconPath);
};

class SeriesButton : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> textBox;
  engine::Ref<engine::ui::Image> button;
  engine::Ref<RecordingController> controller;
  int seriesIndex = 0;

  void SetSeriesIndex(int aIndex, RecordingController* aController);
  void LoadSeries();
  void GreyButtonColor();
  void ResetButtonColor();
};

class Countdown : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> countdownText;
  // Shown behind the digits while they count (may be absent).
  engine::Ref<engine::GameObject> backdrop;
  engine::Ref<RecordingController> recorder;

  void Countdown3();
  void Countdown2();
  void Countdown1();
  void StartRecording();
  // Shows 3, 2, 1 a second apart (the countdown's animation for screens laid out in code).
  void Run();
  void StopRunning();

 private:
  engine::Task Count();
  engine::TaskHandle running;
};

class RecordingUI : public engine::Component {
 public:
  struct CanvasAnimatorPair {
    engine::Ref<engine::ui::Canvas> canvas;
    engine::Ref<engine::Animator> animator;
    // Faded in and out when there is no animator.
    engine::Ref<engine::ui::CanvasGroup> group;
    std::string showTrigger = "Show";
    std::string hideTrigger = "Hide";
    float hideTime = 1;

    void Init(engine::Component* aMono);
    void ShowCanvas();
    void HideCanvas();
    bool IsOpen() const { return isOpen; }

   private:
    engine::Task HideAfterDelay();
    engine::Component* mono = nullptr;
    float cachedDelay = 1;
    engine::TaskHandle hideRoutine;
    bool isOpen = false;
  };

  CanvasAnimatorPair generalUI, setup, recording, playback, save;
  engine::Ref<engine::ui::Canvas> androidPermissionCanvas;
  engine::Ref<engine::ui::CanvasGroup> setupCanvasGroup;
  engine::Ref<engine::Animator> panelAnimator;
  std::vector<engine::Ref<engine::Animator>> contentButtonTypeAnimators;
  engine::Ref<engine::GameObject> contentButtonsParent;
  // Templates of the buttons, built in code: each makes one button under the parent it is given.
  std::function<RecordingContentButton*(engine::GameObject*)> contentButtonPrefab;
  std::function<RecordingCustomCharacterButton*(engine::GameObject*)> customCharacterButtonPrefab;
  engine::Ref<engine::GameObject> seriesButtonParent;
  std::function<SeriesButton*(engine::GameObject*)> seriesButtonPrefab;
  engine::Ref<engine::GameObject> customCharacterButton;
  engine::Ref<engine::ui::InputField> titleText;
  engine::Ref<engine::ui::InputField> directorText;
  engine::Ref<engine::GameObject> loadingText;
  engine::Ref<engine::GameObject> noCustomCharacterText;
  // Shown on the recording screen only while the recorder records (not during the countdown).
  engine::Ref<engine::GameObject> whileRecording;
  // Off (and looking it) while the stage is empty.
  engine::Ref<engine::ui::Button> recordButton;
  // Shown on the setup screen while the stage is empty.
  engine::Ref<engine::GameObject> emptyStageHint;
  // The content panel itself (shown while expanded when there is no panel animator).
  engine::Ref<engine::GameObject> contentPanel;
  // The microphone card's texts, one shown at a time: the question, "it cannot be used", "there is none".
  engine::Ref<engine::GameObject> permissionAskText, permissionRefusedText, permissionNoMicrophoneText;
  engine::Ref<engine::GameObject> permissionAllowButton;
  // The bin's picture: its body (shaken while a piece is over it) and its lid (lifted then).
  engine::Ref<engine::GameObject> trashCan, trashLid;
  // Shown while movies are made without the voice (on the setup and recording screens).
  std::vector<engine::Ref<engine::GameObject>> noVoiceBadges;

  std::map<std::string, engine::Ref<RecordingContentButton>> currentContentButtons;
  std::map<std::string, engine::Ref<RecordingCustomCharacterButton>> currentCustomCharacterButtons;
  std::vector<engine::Ref<SeriesButton>> seriesButtons;

  void Initialize();
  void ShowSetup();
  void ShowRecording();
  void ShowPlayback();
  void ShowSaveScreen();
  void OpenContentPanel(int aContentTypeButtonIndex);
  void CloseContentPanel();
  bool IsContentPanelOpen() const { return panelExpanded; }
  void ClearContentButtons();
  RecordingContentButton* AddContentButton(const RecordingContentItem& aContent, bool aLocked,
                                           std::function<void(RecordingContentButton*)> aButtonPressEvent);
  RecordingCustomCharacterButton* AddCustomCharacterButton(const RecordingDollBlueprint& aBlueprint, const std::string& aBlueprintKey,
                                                           const std::string& aIconPath,
                                                           std::function<void(RecordingCustomCharacterButton*)> aButtonPressEvent);
  void EnableButtonByContentName(const std::string& aContentName);
  void DisableButtonByContentName(const std::string& aContentName);
  void SetupSeriesButtons(int aSeriesCount, RecordingController* aController);
  void SetSeriesButtonColor(int aIndex);
  void EnableSetupInput();
  void DisableSetupInput();
  void EnableLoadingText();
  void DisableLoadingText();
  void EnableNoCustomCharacterText();
  void DisableNoCustomCharacterText();
  void OpenPermissionCanvas();
  void ClosePermissionCanvas();
  bool IsPermissionCanvasOpen() const;
  void EnableCustomCharacterButton();
  void DisableCustomCharacterButton();
  std::string GetTitleText() const;
  // Per-frame hints from the controller.
  void SetRecordingShown(bool aRecording);
  void SetStageEmpty(bool aEmpty);
  void SetVoiceState(RecordingVoiceState aState);
  // A piece is held over the bin (the lid lifts with its sound and the bin shakes) or not.
  void SetTrashCanOpen(bool aOpen);
  bool IsTrashCanOpen() const { return trashOpen; }
  void Update() override;
  RecordingVoiceState ShownVoiceState() const { return voiceState; }
  std::string GetDirectorText() const;

  // Tells the child, for a few seconds, that part of the movie could not be written (the disk is
  // full) and that what was kept is safe.
  static constexpr const char* kWriteFailedTextId = "Recording_WriteFailed";
  static constexpr const char* kWriteFailedText = "Your last scene could not be saved. The scenes you kept are safe.";
  void ShowWriteFailedNotice();

 private:
  bool panelExpanded = false;
  RecordingVoiceState voiceState = RecordingVoiceState::Voice;
  bool trashOpen = false;
  float trashShakeSeconds = 0;
  bool trashRestKnown = false;
  engine::Vector2 trashRest, lidRest;
  bool voiceStateShown = false;
};
