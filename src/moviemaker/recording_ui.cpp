/*
 * Drives the on-screen parts of the recording scene: picker buttons, the countdown, five canvases
 * that are shown and hidden as sets, the content drawer, the microphone notices and the trash can.
 * Initialize has to run before the Show methods, since it gives each canvas pair its hide delay
 * and the component that runs its hide task. Picker buttons are built by the Add methods and kept
 * in maps by name or key, through which they are later enabled or disabled; a press travels from
 * Activate through OnClick to the listener given at creation.
 */
#include "moviemaker/recording_ui.h"

#include <algorithm>
#include <cmath>

#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "content/asset_bundle_manager.h"
#include "core/screen_kit.h"
#include "engine/anim/animator.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/recording_controller.h"

namespace {
const engine::Color kDisabledTint{0.75f, 0.75f, 0.75f, 1};
const engine::Color kLockedTint{0.1f, 0.1f, 0.1f, 1};
const engine::Color kSeriesGrey{0.5f, 0.5f, 0.5f, 1};

void SetButtonState(engine::ui::Button* aButton, engine::ui::Image* aIcon, bool aInteractable, engine::Color aTint) {
  if (aButton) aButton->interactable = aInteractable;
  if (aIcon) aIcon->color = aTint;
}

// Compares with the current state first, so SetActive runs only on a real change.
void ShowChosen(const engine::Ref<engine::GameObject>& aMark, bool aChosen) {
  if (auto* mark = aMark.get(); mark && mark->ActiveSelf() != aChosen) mark->SetActive(aChosen);
}
}  // namespace

// ---- buttons ----

void RecordingContentButton::Activate() { OnClick.Invoke(this); }

void RecordingContentButton::EnableButton() {
  // A locked button ignores both EnableButton and DisableButton. Without this check, enabling by
  // name would light up a locked piece and make it tappable.
  if (locked) return;
  SetButtonState(button.get(), icon.get(), true, engine::Color::White());
  ShowChosen(chosenMark, false);
}

void RecordingContentButton::DisableButton() {
  if (locked) return;
  // Disabled here means picked: the button takes no second tap and carries the chosen mark, which
  // is also what IsChosen reads.
  SetButtonState(button.get(), icon.get(), false, kDisabledTint);
  ShowChosen(chosenMark, true);
}

void RecordingContentButton::LockButton() {
  // Nothing in this class clears the flag again, so a button stays locked until it is destroyed
  // and built anew.
  locked = true;
  SetButtonState(button.get(), icon.get(), false, kLockedTint);
  ShowChosen(chosenMark, false);
}

bool RecordingContentButton::IsChosen() const {
  auto* mark = chosenMark.get();
  return mark && mark->ActiveSelf();
}

void RecordingContentButton::SetImage(const std::string& aBundle, const std::string& aImageName) {
  auto* bundles = AssetBundleManager::Instance();
  if (!bundles || !icon) return;
  icon->sprite = bundles->LoadAsset<engine::Sprite>(aBundle, aImageName, engine::AssetTypes::kSprite);
  icon->keepAspect = true;
}

void RecordingCustomCharacterButton::Activate() { OnClick.Invoke(this); }
void RecordingCustomCharacterButton::EnableButton() {
  SetButtonState(button.get(), icon.get(), true, engine::Color::White());
  ShowChosen(chosenMark, false);
}
void RecordingCustomCharacterButton::DisableButton() {
  SetButtonState(button.get(), icon.get(), false, kDisabledTint);
  ShowChosen(chosenMark, true);
}
// Unlike RecordingContentButton, this sets no locked flag, so a later EnableButton or
// DisableButton replaces the dark look.
void RecordingCustomCharacterButton::LockButton() {
  SetButtonState(button.get(), icon.get(), false, kLockedTint);
  ShowChosen(chosenMark, false);
}

bool RecordingCustomCharacterButton::SetImage(const std::string& aIconPath) {
  // The result tells whether the file could be read, not whether a picture is shown: a button
  // without an icon still returns true.
  auto texture = engine::Texture::LoadImageFile(aIconPath);
  if (!texture) {
    std::string message = "RecordingCustomCharacterButton.SetImage: cannot read ";
    message += aIconPath;
    engine::Log::Warning(message);
    return false;
  }
  if (icon) {
    icon->sprite = engine::Sprite::FromTexture(texture);
    icon->keepAspect = true;
  }
  return true;
}

void SeriesButton::SetSeriesIndex(int aIndex, RecordingController* aController) {
  // A negative index is ignored and leaves the earlier index, controller and text as they were.
  if (aIndex < 0) return;
  seriesIndex = aIndex;
  controller = aController;
  if (textBox) textBox->text = std::to_string(aIndex);
}

void SeriesButton::LoadSeries() {
  if (auto* c = controller.get()) c->LoadSeries(seriesIndex, false);
}

void SeriesButton::GreyButtonColor() {
  if (button) button->color = kSeriesGrey;
}

void SeriesButton::ResetButtonColor() {
  if (button) button->color = engine::Color::White();
}

void Countdown::Countdown3() {
  if (auto* label = countdownText.get()) label->text = std::string(1, '3');
  // Only the first step switches the backdrop on; the later digits rely on it still being there.
  if (auto* b = backdrop.get()) b->SetActive(true);
}
void Countdown::Countdown2() {
  if (auto* label = countdownText.get()) label->text = std::string(1, '2');
}
void Countdown::Countdown1() {
  if (auto* label = countdownText.get()) label->text = std::string(1, '1');
}

void Countdown::StartRecording() {
  if (auto* c = recorder.get()) c->StartRecording();
}

void Countdown::Run() {
  // Stopping the old task first keeps a single count alive, so calling Run again starts over at 3
  // instead of mixing two sets of digits.
  running.Stop();
  running = StartTask(Count());
}

// The stopped task never reaches its own cleanup at the end of Count, so the digit and the
// backdrop are cleared here.
void Countdown::StopRunning() {
  running.Stop();
  if (auto* label = countdownText.get()) label->text.clear();
  if (auto* b = backdrop.get()) b->SetActive(false);
}

engine::Task Countdown::Count() {
  // Each digit beeps as it appears and the camera starts on a higher "go", so the count can be
  // followed without looking.
  Countdown3();
  AppSounds::PlayUi(AppSounds::kCountdownBeep);
  // Three waits of one second put the go sound about 3 seconds after the first beep. The
  // controller times its start separately, so changing these waits alone would pull the digits and
  // the recording apart.
  co_await engine::WaitSeconds(1);
  Countdown2();
  AppSounds::PlayUi(AppSounds::kCountdownBeep);
  co_await engine::WaitSeconds(1);
  Countdown1();
  AppSounds::PlayUi(AppSounds::kCountdownBeep);
  co_await engine::WaitSeconds(1);
  // The controller starts recording after its own wait, so no request is made from here.
  if (countdownText) countdownText->text = "";
  if (auto* b = backdrop.get()) b->SetActive(false);
  AppSounds::PlayUi(AppSounds::kCountdownGo);
}

// ---- screens ----

void RecordingUI::CanvasAnimatorPair::Init(engine::Component* aMono) {
  mono = aMono;
  // The delay is copied once, so a change to hideTime after Init has no effect on HideAfterDelay.
  cachedDelay = hideTime;
  isOpen = false;
  // The canvas is switched off directly, with no hide trigger or fade, and isOpen is false to
  // match, so the first ShowCanvas does its full work.
  if (auto* c = canvas.get()) c->SetEnabled(false);
}

void RecordingUI::CanvasAnimatorPair::ShowCanvas() {
  // Makes repeated calls harmless: going from setup to playback leaves generalUI open without
  // firing its show trigger again.
  if (isOpen) return;
  // A hide may still be waiting from a moment ago; left running, it would switch off the canvas
  // that is being opened.
  hideRoutine.Stop();
  if (auto* c = canvas.get()) c->SetEnabled(true);
  if (auto* a = animator.get()) a->SetTrigger(showTrigger);
  if (auto* g = group.get()) {
    // An interrupted or finished fade can leave alpha below 1, and HideCanvas turned input off, so
    // all three values are restored.
    g->alpha = 1;
    g->interactable = true;
    g->blocksRaycasts = true;
  }
  isOpen = true;
}

void RecordingUI::CanvasAnimatorPair::HideCanvas() {
  if (!isOpen) return;
  if (auto* a = animator.get()) a->SetTrigger(hideTrigger);
  isOpen = false;
  // A closing screen takes no more taps while it fades.
  if (auto* g = group.get()) {
    g->interactable = false;
    g->blocksRaycasts = false;
  }
  hideRoutine.Stop();
  // The canvas stays enabled during the delay so that the closing can be seen; HideAfterDelay
  // switches it off at the end.
  if (mono) hideRoutine = mono->StartTask(HideAfterDelay());
}

engine::Task RecordingUI::CanvasAnimatorPair::HideAfterDelay() {
  float elapsed = 0;
  while (elapsed < cachedDelay) {
    co_await engine::NextFrame{};
    elapsed += engine::Time::DeltaTime();
    // The group is faded by hand only when no animator does it. With a delay of 0.5, alpha is 0.6
    // after 0.2 seconds; a last frame that overshoots to 0.55 would give a negative value, which
    // is held at 0. A delay of 0 skips the loop altogether.
    if (!animator)
      if (auto* g = group.get()) g->alpha = std::max(0.0f, 1 - elapsed / std::max(cachedDelay, 0.001f));
  }
  if (auto* c = canvas.get()) c->SetEnabled(false);
}

void RecordingUI::Initialize() {
  // Passing this makes the RecordingUI the component on which every pair's hide task runs.
  for (CanvasAnimatorPair* pair : {&generalUI, &setup, &recording, &playback, &save}) pair->Init(this);
  if (auto* c = androidPermissionCanvas.get()) c->SetEnabled(false);
  DisableNoCustomCharacterText();
  if (auto* p = contentPanel.get()) p->SetActive(false);
}

void RecordingUI::ShowSetup() {
  // Each Show method states the wanted condition of all five pairs, so it works from whichever
  // screen is up; pairs already in that condition return at once.
  generalUI.ShowCanvas();
  setup.ShowCanvas();
  recording.HideCanvas();
  playback.HideCanvas();
  save.HideCanvas();
}

void RecordingUI::ShowRecording() {
  // Recording is the one screen that also hides the general UI.
  generalUI.HideCanvas();
  setup.HideCanvas();
  recording.ShowCanvas();
  playback.HideCanvas();
  save.HideCanvas();
}

void RecordingUI::ShowPlayback() {
  generalUI.ShowCanvas();
  setup.HideCanvas();
  recording.HideCanvas();
  playback.ShowCanvas();
  save.HideCanvas();
}

void RecordingUI::ShowSaveScreen() {
  generalUI.ShowCanvas();
  setup.HideCanvas();
  recording.HideCanvas();
  playback.HideCanvas();
  save.ShowCanvas();
}

void RecordingUI::OpenContentPanel(int aContentTypeButtonIndex) {
  panelExpanded = true;
  if (auto* a = panelAnimator.get()) a->SetBool("Expanded", true);
  if (auto* p = contentPanel.get()) p->SetActive(true);
  // An index outside the list only skips the button's animation; the panel still opens.
  if (aContentTypeButtonIndex >= 0 && aContentTypeButtonIndex < static_cast<int>(contentButtonTypeAnimators.size()))
    if (auto* a = contentButtonTypeAnimators[aContentTypeButtonIndex].get()) a->SetBool("moved", true);
  // Puts the list back at its start position, so a new content type does not open at the old
  // scroll offset.
  if (auto* parent = contentButtonsParent.get()) {
    if (auto* rect = parent->GetComponent<engine::ui::RectTransform>()) {
      rect->anchoredPosition.y = 0;
    } else {
      parent->transform.localPosition.y = 0;
    }
  }
}

void RecordingUI::CloseContentPanel() {
  panelExpanded = false;
  if (auto* a = panelAnimator.get()) a->SetBool("Expanded", false);
  if (auto* p = contentPanel.get()) p->SetActive(false);
  // The opened type is not remembered, so the flag is cleared on every type button.
  for (auto& ref : contentButtonTypeAnimators)
    if (auto* a = ref.get()) a->SetBool("moved", false);
  // The picked music is the stage's own and keeps playing; the panel is only a drawer.
}

void RecordingUI::ClearContentButtons() {
  currentContentButtons.clear();
  currentCustomCharacterButtons.clear();
  if (auto* parent = contentButtonsParent.get()) {
    // The children are copied to a list first, so the destroy loop does not walk the parent's own
    // child list while objects are being removed.
    std::vector<engine::GameObject*> children;
    for (auto* child : parent->transform.children()) children.push_back(&child->gameObject());
    for (auto* child : children) engine::Destroy(child);
  }
}

RecordingContentButton* RecordingUI::AddContentButton(const RecordingContentItem& aContent, bool aLocked,
                                                      std::function<void(RecordingContentButton*)> aButtonPressEvent) {
  auto* parent = contentButtonsParent.get();
  // Callers must expect nullptr: it is returned without a parent or prefab, for a name already
  // present, and when the prefab yields no button.
  if (!parent || !contentButtonPrefab) return nullptr;
  // Inventories come from content files: a name listed twice keeps its first button.
  if (currentContentButtons.count(aContent.contentName)) {
    std::string message = "RecordingUI.AddContentButton: ";
    message += aContent.contentName;
    message += " is listed twice; the first is kept.";
    engine::Log::Warning(message);
    return nullptr;
  }
  RecordingContentButton* button = contentButtonPrefab(parent);
  if (!button) return nullptr;
  button->gameObject().transform.localScale = {1, 1, 1};
  button->gameObject().name = aContent.contentName;
  button->bundleName = aContent.assetBundleName;
  button->contentName = aContent.contentName;
  button->SetImage(aContent.assetBundleName, aContent.iconName);
  if (aButtonPressEvent) button->OnClick.AddListener(engine::OwnerToken(this), std::move(aButtonPressEvent));
  // The content name is the key that EnableButtonByContentName and DisableButtonByContentName look
  // up.
  currentContentButtons[aContent.contentName] = button;
  // Locking comes last, after the picture is set, and holds against later enabling by name.
  if (aLocked) button->LockButton();
  return button;
}

RecordingCustomCharacterButton* RecordingUI::AddCustomCharacterButton(
    const RecordingDollBlueprint& aBlueprint, const std::string& aBlueprintKey, const std::string& aIconPath,
    std::function<void(RecordingCustomCharacterButton*)> aButtonPressEvent) {
  auto* parent = contentButtonsParent.get();
  if (!parent || !customCharacterButtonPrefab) return nullptr;
  if (currentCustomCharacterButtons.count(aBlueprintKey)) {
    std::string message = "RecordingUI.AddCustomCharacterButton: ";
    message += aBlueprintKey;
    message += " is listed twice; the first is kept.";
    engine::Log::Warning(message);
    return nullptr;
  }
  RecordingCustomCharacterButton* button = customCharacterButtonPrefab(parent);
  if (!button) return nullptr;
  button->gameObject().transform.localScale = {1, 1, 1};
  button->gameObject().name = aBlueprintKey;
  button->blueprint = aBlueprint;
  button->key = aBlueprintKey;
  // The result is not used: when the icon file cannot be read, the button is still added and can
  // be pressed, just without that picture.
  button->SetImage(aIconPath);
  if (aButtonPressEvent) button->OnClick.AddListener(engine::OwnerToken(this), std::move(aButtonPressEvent));
  currentCustomCharacterButtons[aBlueprintKey] = button;
  return button;
}

void RecordingUI::EnableButtonByContentName(const std::string& aContentName) {
  // Content names and blueprint keys are both searched, so a name present in both maps changes
  // both buttons, and an unknown one changes nothing.
  if (auto it = currentContentButtons.find(aContentName); it != currentContentButtons.end())
    if (auto* b = it->second.get()) b->EnableButton();
  if (auto it = currentCustomCharacterButtons.find(aContentName); it != currentCustomCharacterButtons.end())
    if (auto* b = it->second.get()) b->EnableButton();
}

void RecordingUI::DisableButtonByContentName(const std::string& aContentName) {
  if (auto it = currentContentButtons.find(aContentName); it != currentContentButtons.end())
    if (auto* b = it->second.get()) b->DisableButton();
  if (auto it = currentCustomCharacterButtons.find(aContentName); it != currentCustomCharacterButtons.end())
    if (auto* b = it->second.get()) b->DisableButton();
}

void RecordingUI::SetupSeriesButtons(int aSeriesCount, RecordingController* aController) {
  // The content buttons belong to the series shown before, so they go together with the old series
  // buttons.
  ClearContentButtons();
  for (auto& ref : seriesButtons)
    if (auto* b = ref.get()) engine::Destroy(&b->gameObject());
  seriesButtons.clear();
  auto* parent = seriesButtonParent.get();
  if (!parent || !seriesButtonPrefab) return;
  // Numbering starts at 1 and series 0 gets no button: a count of 4 gives buttons 1, 2 and 3,
  // while 0 or 1 gives none.
  for (int j = 1; j < aSeriesCount; ++j) {
    SeriesButton* button = seriesButtonPrefab(parent);
    if (!button) continue;
    button->SetSeriesIndex(j, aController);
    seriesButtons.push_back(button);
  }
}

void RecordingUI::SetSeriesButtonColor(int aIndex) {
  for (size_t i = 0; i < seriesButtons.size(); ++i)
    if (auto* b = seriesButtons[i].get()) {
      // List position i stands for series i + 1, so aIndex 2 greys the button at position 1. An
      // index of 0 matches none and resets them all.
      if (static_cast<int>(i) + 1 == aIndex)
        b->GreyButtonColor();
      else
        b->ResetButtonColor();
    }
}

void RecordingUI::EnableSetupInput() {
  if (auto* g = setupCanvasGroup.get()) g->interactable = true;
}
void RecordingUI::DisableSetupInput() {
  if (auto* g = setupCanvasGroup.get()) g->interactable = false;
}
void RecordingUI::EnableLoadingText() {
  if (auto* o = loadingText.get()) o->SetActive(true);
}
void RecordingUI::DisableLoadingText() {
  if (auto* o = loadingText.get()) o->SetActive(false);
}
void RecordingUI::EnableNoCustomCharacterText() {
  if (auto* o = noCustomCharacterText.get()) o->SetActive(true);
}
void RecordingUI::DisableNoCustomCharacterText() {
  if (auto* o = noCustomCharacterText.get()) o->SetActive(false);
}
void RecordingUI::OpenPermissionCanvas() {
  if (auto* c = androidPermissionCanvas.get()) c->SetEnabled(true);
}
void RecordingUI::ClosePermissionCanvas() {
  if (auto* c = androidPermissionCanvas.get()) c->SetEnabled(false);
}
bool RecordingUI::IsPermissionCanvasOpen() const {
  auto* c = androidPermissionCanvas.get();
  // Without a permission canvas this reports closed.
  return c && c->enabled();
}
void RecordingUI::EnableCustomCharacterButton() {
  if (auto* o = customCharacterButton.get()) o->SetActive(true);
}
void RecordingUI::DisableCustomCharacterButton() {
  if (auto* o = customCharacterButton.get()) o->SetActive(false);
}

std::string RecordingUI::GetTitleText() const { return titleText ? titleText->text() : std::string(); }
std::string RecordingUI::GetDirectorText() const { return directorText ? directorText->text() : std::string(); }

void RecordingUI::SetRecordingShown(bool aRecording) {
  if (auto* o = whileRecording.get(); o && o->ActiveSelf() != aRecording) o->SetActive(aRecording);
}

void RecordingUI::SetStageEmpty(bool aEmpty) {
  // The hint also waits for the drawer to be closed, whereas the record button below depends on
  // aEmpty alone.
  bool show = aEmpty && !panelExpanded;
  if (auto* o = emptyStageHint.get(); o && o->ActiveSelf() != show) o->SetActive(show);
  // Nothing to film: the record button looks (and is) off until a piece is on the stage.
  if (auto* b = recordButton.get(); b && b->interactable == aEmpty) b->interactable = !aEmpty;
}

void RecordingUI::SetVoiceState(RecordingVoiceState aState) {
  // The extra flag lets the first call through even when aState equals the field's starting value;
  // otherwise the badges and texts would keep their scene defaults.
  if (voiceStateShown && aState == voiceState) return;
  voiceStateShown = true;
  voiceState = aState;
  auto show = [](const engine::Ref<engine::GameObject>& aObject, bool aShown) {
    if (auto* o = aObject.get(); o && o->ActiveSelf() != aShown) o->SetActive(aShown);
  };
  bool voice = aState == RecordingVoiceState::Voice;
  for (auto& badge : noVoiceBadges) show(badge, !voice);
  // Refused and CannotOpen share one text and keep the allow button. NoMicrophone has its own text
  // and no button, and the remaining states show the asking text, so exactly one of the three
  // texts is chosen.
  bool refused = aState == RecordingVoiceState::Refused || aState == RecordingVoiceState::CannotOpen;
  bool none = aState == RecordingVoiceState::NoMicrophone;
  show(permissionAskText, !refused && !none);
  show(permissionRefusedText, refused);
  show(permissionNoMicrophoneText, none);
  // With no microphone at all there is nothing to allow; the card only explains.
  show(permissionAllowButton, !none);
}

void RecordingUI::SetTrashCanOpen(bool aOpen) {
  // Repeated calls with the same state stop here, so the lid sound and the shake happen once per
  // opening.
  if (aOpen == trashOpen) return;
  trashOpen = aOpen;
  auto* can = trashCan.get() ? engine::ui::RectOf(trashCan.get()) : nullptr;
  auto* lid = trashLid.get() ? engine::ui::RectOf(trashLid.get()) : nullptr;
  // The rest positions are taken once, before anything has been moved. Reading them again later
  // could pick up a shaken bin or a shifted lid as the new rest.
  if (!trashRestKnown && can && lid) {
    trashRest = can->anchoredPosition;
    lidRest = lid->anchoredPosition;
    trashRestKnown = true;
  }
  if (aOpen) {
    // This length is also the divisor in Update, so the two must be changed together for the
    // wobble to begin at full strength.
    trashShakeSeconds = 0.4f;
    AppSounds::PlayUi(AppSounds::kLid);
  }
  // The lid is placed relative to its stored rest, not its present position, so repeated opening
  // cannot make it drift: a rest y of 10 gives -6 when open and 10 again when closed.
  if (lid && trashRestKnown) lid->anchoredPosition = aOpen ? engine::Vector2{lidRest.x, lidRest.y - 16} : lidRest;
  if (can && trashRestKnown && !aOpen) can->anchoredPosition = trashRest;
}

void RecordingUI::Update() {
  // Once the time is used up the bin is no longer touched from here.
  if (trashShakeSeconds <= 0 || !trashRestKnown) return;
  trashShakeSeconds -= engine::Time::DeltaTime();
  auto* can = trashCan.get() ? engine::ui::RectOf(trashCan.get()) : nullptr;
  if (!can) return;
  // A quick wobble that dies away, as if the bin were eager for the piece.
  float t = std::max(trashShakeSeconds, 0.0f);
  // The swing shrinks with the time left: 7 units at most at 0.4 seconds, 3.5 at 0.2, where
  // sin(12) makes the offset about -1.9. On the frame in which the time runs out the offset is 0,
  // which leaves the bin exactly at rest.
  float offset = trashShakeSeconds > 0 ? 7.0f * (t / 0.4f) * std::sin(t * 60.0f) : 0.0f;
  can->anchoredPosition = {trashRest.x + offset, trashRest.y};
}

void RecordingUI::ShowWriteFailedNotice() { ScreenKit::Toast::ShowTextId(kWriteFailedTextId, kWriteFailedText, 5); }
