#include "moviemaker/tutorial_controller.h"

#include <algorithm>
#include <cmath>

#include "audio/app_audio.h"
#include "collection/boutique_controller.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "core/ui_text.h"
#include "engine/display.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/recording_ui.h"
#include "playerdata/persistent_game_data.h"

namespace {
using namespace engine::ui;

constexpr float kBubbleWidth = 520;
constexpr float kBubbleHeight = 150;
constexpr float kPointerSize = 56;
// Above every screen of the scenes, below the countdown, the questions and the toasts.
constexpr int kCanvasOrder = ScreenKit::kDialogOrder - 20;

// One row of the step table.
struct Step {
  TutorialController::SlideData slide;
  const char* target;  // null: no target (the keyhole stays where it is)
  const char* textKey;
  const char* englishText;
  TutorialController::SlideData next;  // NONE: the tour ends
};

using S = TutorialController::SlideData;
constexpr Step kSteps[] = {
    {S::TAP_BB_BUTTON, TutorialController::kDollsButton, "TutorialText1", "Tap here to pick your dolls!", S::SHOW_BB_LIST_MENU},
    {S::SHOW_BB_LIST_MENU, "", "TutorialText2", "Tap a doll to put her on the stage!", S::TAP_TO_RECORD},
    {S::TAP_TO_RECORD, TutorialController::kRecordButton, "TutorialText0", "Ready? Tap the red button to start filming!", S::NONE},
    {S::BOUTIQUE_INTRO, TutorialController::kCharacterSlot, "TutorialText3", "Tap a slot to design your very own doll!",
     S::BOUTIQUE_SHOW_ARROWS},
    {S::BOUTIQUE_SHOW_ARROWS, TutorialController::kRightButton, "TutorialText4", "Use the arrows to try new looks!",
     S::BOUTIQUE_DELETE},
    {S::BOUTIQUE_DELETE, TutorialController::kCutButton, "TutorialText5", "Tap the scissors to start a doll over.",
     S::BOUTIQUE_SAVE},
    {S::BOUTIQUE_SAVE, TutorialController::kSaveButton, "TutorialText6", "Love your doll? Tap here to save her!", S::NONE},
};

const Step* StepOf(S aSlide) {
  for (const Step& s : kSteps)
    if (s.slide == aSlide) return &s;
  return nullptr;
}

// A shown widget of that name (stage pieces share their content's name with their panel button, so
// only objects with a UI rectangle count).
engine::GameObject* ShownWidget(const std::string& aName) {
  if (aName.empty()) return nullptr;
  for (auto* o : engine::AllObjects())
    if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<RectTransform>()) return o;
  return nullptr;
}

// The target's rectangle on the logical screen.
bool ScreenRectOf(engine::GameObject* aTarget, engine::Rect& aRect) {
  if (auto* rect = aTarget->GetComponent<RectTransform>()) {
    aRect = rect->ScreenRect();
    return aRect.width > 0 && aRect.height > 0;
  }
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return false;
  engine::Vector3 p = camera->WorldToScreenPoint(aTarget->transform.position());
  aRect = {p.x - 80, p.y - 80, 160, 160};
  return true;
}

// Presses and lifts are read from the touches the widgets get (the mouse's left button among them, as
// finger 0). A click whose press and release fall between two frames shows its press in one frame
// and its release in the next there, while the mouse button's own flags show both at once: read from
// those, the step would move on, and its next dimming cover the widget, a frame before the widget
// had its click.
bool PointerWentDown(engine::Vector2& aWhere) {
  for (const engine::Touch& t : engine::Input::Touches())
    if (t.phase == engine::TouchPhase::Began) {
      aWhere = t.position;
      return true;
    }
  return false;
}

bool PointerWentUp() {
  for (const engine::Touch& t : engine::Input::Touches())
    if (t.phase == engine::TouchPhase::Ended || t.phase == engine::TouchPhase::Canceled) return true;
  return false;
}

void PlaceAt(RectTransform* aRect, engine::Rect aScreen) {
  if (!aRect) return;
  aRect->Place(Anchor::TopLeft, {aScreen.x, aScreen.y}, {std::max(aScreen.width, 0.0f), std::max(aScreen.height, 0.0f)});
}
}  // namespace

// ---- start-up ----

void TutorialController::Start() {
  if (auto* canvas = tutorialCanvas.get()) canvas->SetActive(false);
  spacingTimer = -1;
  if (!recordCtrl) recordCtrl.Reset(engine::FindObjectOfType<RecordingController>());
  if (!boutiqueCtrl) boutiqueCtrl.Reset(engine::FindObjectOfType<BoutiqueController>());
}

bool TutorialController::SceneIsReady() const {
  // Once the loading veil is gone: a step shown under it would be half hidden.
  if (auto* loading = LoadingController::Instance()) {
    if (loading->IsLoading) return false;
    if (auto* veil = loading->loadingAnimator.get(); veil && veil->alpha() > 0.01f) return false;
  }
  const std::string scene = engine::SceneManager::ActiveSceneName();
  if (scene == SceneNames::kRecording) {
    // Once the content has loaded and the microphone question is answered (either way): the tour
    // never covers the question, and never starts under a movie being taken up again.
    RecordingController* c = recordCtrl.get();
    if (!c) return true;
    if (!c->initializeComplete || c->IsResuming()) return false;
    RecordingUI* u = c->ui.get();
    return !(u && u->IsPermissionCanvasOpen());
  }
  if (scene == SceneNames::kBoutique) {
    BoutiqueController* b = boutiqueCtrl.get();
    return !b || b->IsReady();
  }
  return true;
}

void TutorialController::CheckForTutorial() {
  checked = true;
  auto* data = PersistentGameData::Instance();
  // A first run has no save file yet: the service with its defaults is the save data then.
  if (!showTours || !data) return;
  const std::string scene = engine::SceneManager::ActiveSceneName();
  if (scene == SceneNames::kRecording) {
    if (!data->hasCompletedRecordingTutorial) LoadSlideData(SlideData::TAP_BB_BUTTON);
  } else if (scene == SceneNames::kBoutique) {
    if (!data->hasCompletedBoutiqueTutorial) LoadSlideData(SlideData::BOUTIQUE_INTRO);
  }
}

// ---- steps ----

void TutorialController::LoadSlideData(SlideData aTutoSlide) {
  if (auto* canvas = tutorialCanvas.get()) canvas->SetActive(true);
  isWaitingForTapAnywhere = true;
  spacingTimer = 0;
  targetMissingTime = 0;
  pressArmed = false;
  currentSlide = aTutoSlide;
  switch (aTutoSlide) {
    case SlideData::SHOW_BB_LIST_MENU:
      if (RecordingController* c = recordCtrl.get()) {
        if (RecordingUI* u = c->ui.get()) u->OpenContentPanel(0);
        c->PopulateCharacterPanel();
      }
      SetKeyholeToTargetName(stockDollName, {0, 0, 0});
      SetBubbleAngle(180);
      SetBubbleTextRelativePosition({0, -200, 0});
      break;
    case SlideData::TAP_BB_BUTTON:
      SetKeyholeToTargetName(kDollsButton);
      SetBubbleAngle(180);
      SetBubbleTextRelativePosition({0, -200, 0});
      break;
    case SlideData::TAP_TO_RECORD:
      if (RecordingController* c = recordCtrl.get())
        if (RecordingUI* u = c->ui.get()) u->CloseContentPanel();
      SetKeyholeToTargetName(kRecordButton);
      SetBubbleAngle(0);
      SetBubbleTextRelativePosition({-100, 200, 0});
      break;
    case SlideData::HIDE_CLOSE_BB_MENU:
      if (RecordingController* c = recordCtrl.get())
        if (RecordingUI* u = c->ui.get()) u->CloseContentPanel();
      isWaitingForTapAnywhere = false;
      currentSlide = SlideData::NONE;
      return;
    case SlideData::BOUTIQUE_INTRO:
      SetKeyholeToTargetName(kCharacterSlot);
      break;
    case SlideData::BOUTIQUE_SHOW_ARROWS:
      if (BoutiqueController* b = boutiqueCtrl.get(); b && b->loadedSlot < 0) b->LoadSlot(0);
      SetKeyholeToTargetName(kRightButton);
      SetBubbleAngle(180);
      break;
    case SlideData::BOUTIQUE_DELETE:
      SetKeyholeToTargetName(kCutButton);
      SetBubbleAngle(180);
      SetBubbleMirrored();
      break;
    case SlideData::BOUTIQUE_SAVE:
      // Reaching the last step is enough: the tour is not shown again, tapped on or not.
      if (auto* data = PersistentGameData::Instance(); data && !data->hasCompletedBoutiqueTutorial) {
        data->hasCompletedBoutiqueTutorial = true;
        data->MarkDirty();
      }
      SetKeyholeToTargetName(kSaveButton);
      SetBubbleAngle(0);
      SetBubbleMirrored();
      break;
    case SlideData::NONE:
      return;
  }
  const Step* step = StepOf(aTutoSlide);
  if (!step) return;
  SetContentText(step->textKey);
  if (contentText && LookUpText(step->textKey, "").empty()) contentText->SetText(step->englishText);
  nextSlideID = step->next == SlideData::NONE ? -1 : static_cast<int>(step->next);
  shownKeyhole = {-1, -1, -1, -1};
  PlaceKeyhole();
}

void TutorialController::SetKeyholeToTargetName(const std::string& aTargetName) { SetKeyholeToTargetName(aTargetName, {0, 0, 0}); }

void TutorialController::SetKeyholeToTargetName(const std::string& aTargetName, engine::Vector3 aOffset) {
  targetObjName = aTargetName;
  keyholeOffsetVec = aOffset;
  targetObj.Reset(FindTarget());
}

void TutorialController::SetContentText(const std::string& aKey) {
  if (Label* text = contentText.get()) {
    text->SetText(LookUpText(aKey, text->text));
    BindText(text, aKey);
  }
}

void TutorialController::SetBubbleTextRelativePosition(engine::Vector3 aTextOffset) { bubbleOffsetVec = aTextOffset; }

void TutorialController::SetBubbleAngle(float aNewAngle) { bubbleAngle = aNewAngle; }

void TutorialController::SetBubbleMirrored() { bubbleMirrored = !bubbleMirrored; }

engine::GameObject* TutorialController::FindTarget() const {
  if (engine::GameObject* found = ShownWidget(targetObjName)) return found;
  // The dolls list step: the named stock doll, or else the list's first doll.
  if (targetObjName == stockDollName)
    if (RecordingController* c = recordCtrl.get())
      if (RecordingUI* u = c->ui.get())
        if (engine::GameObject* list = u->contentButtonsParent.get(); list && list->ActiveInHierarchy())
          for (auto* child : list->transform.children())
            if (child->gameObject().ActiveInHierarchy()) return &child->gameObject();
  return nullptr;
}

// ---- every frame ----

void TutorialController::Update() {
  if (!checked) {
    if (SceneIsReady()) CheckForTutorial();
  }
  if (!isWaitingForTapAnywhere) {
    if (auto* canvas = tutorialCanvas.get(); canvas && canvas->ActiveSelf()) canvas->SetActive(false);
    return;
  }
  const float dt = engine::Time::DeltaTime();
  engine::GameObject* target = targetObj.get();
  if (target && !target->ActiveInHierarchy()) {
    targetObj.Reset(nullptr);
    target = nullptr;
  }
  if (!target && !targetObjName.empty()) {
    targetObj.Reset(FindTarget());
    target = targetObj.get();
  }
  if (!target && !targetObjName.empty()) {
    targetMissingTime += dt;
    if (targetMissingTime >= missingTargetSeconds) {
      engine::Log::Warning("TutorialController: \"" + targetObjName + "\" did not appear; the tour goes on without it.");
      Advance();
      return;
    }
  } else {
    targetMissingTime = 0;
  }
  spacingTimer += dt;
  engine::Vector2 where;
  if (spacingTimer > spacingThreshold && PointerWentDown(where)) {
    // A press on the skip button is the skip's, never a tap that moves on (the boutique's next step
    // would open a doll); dragged off the button it does neither.
    Button* skip = skipButton.get();
    auto* skipRect = skip ? skip->gameObject().GetComponent<RectTransform>() : nullptr;
    pressArmed = !(skipRect && skip->gameObject().ActiveInHierarchy() && skipRect->ScreenRect().Contains(where));
  }
  // The step moves on when the finger lifts: the widget in the keyhole has had its tap by then
  // (the event system runs before the components), so the next step's dimming cannot take it.
  if (pressArmed && PointerWentUp()) {
    pressArmed = false;
    AppSounds::PlayUi(sfxAdvance);
    Advance();
    return;
  }
  pulseTime += dt;
  PlaceKeyhole();
}

void TutorialController::Advance() {
  isWaitingForTapAnywhere = false;
  if (nextSlideID <= 0) {
    EndTour();
    return;
  }
  LoadSlideData(static_cast<SlideData>(nextSlideID));
}

void TutorialController::EndTour() {
  isWaitingForTapAnywhere = false;
  currentSlide = SlideData::NONE;
  nextSlideID = -1;
  if (auto* canvas = tutorialCanvas.get()) canvas->SetActive(false);
}

void TutorialController::ReportSkipButtonPressed() {
  if (!isWaitingForTapAnywhere) return;
  const bool recording = currentSlide == SlideData::TAP_BB_BUTTON || currentSlide == SlideData::SHOW_BB_LIST_MENU ||
                         currentSlide == SlideData::TAP_TO_RECORD;
  // A child who skips has chosen not to see it again.
  if (auto* data = PersistentGameData::Instance()) {
    if (recording)
      data->hasCompletedRecordingTutorial = true;
    else
      data->hasCompletedBoutiqueTutorial = true;
    data->MarkDirty();
  }
  if (recording) LoadSlideData(SlideData::HIDE_CLOSE_BB_MENU);
  EndTour();
}

void TutorialController::PlaceKeyhole() {
  const engine::Vector2 screen = engine::Display::LogicalSize();
  engine::Rect hole{screen.x / 2, screen.y / 2, 0, 0};
  if (engine::GameObject* target = targetObj.get()) {
    engine::Rect r;
    if (ScreenRectOf(target, r)) {
      hole = {r.x + keyholeOffsetVec.x - keyholePadding, r.y - keyholeOffsetVec.y - keyholePadding, r.width + 2 * keyholePadding,
              r.height + 2 * keyholePadding};
    }
  } else if (shownKeyhole.width >= 0) {
    // A target that is gone (or not there yet) leaves the keyhole where it was.
    hole = shownKeyhole;
  }
  // The ring around the keyhole breathes, so the eye finds it.
  const float pulse = 1.0f + 0.05f * std::sin(pulseTime * 6.0f);
  if (auto* key = keyholeRectTrans.get()) key->gameObject().transform.localScale = {pulse, pulse, 1};
  if (hole == shownKeyhole) return;
  shownKeyhole = hole;
  PlaceAt(fadeAnchor.get(), hole);
  PlaceAt(keyholeRectTrans.get(), hole);
  if (auto* key = keyholeRectTrans.get()) key->gameObject().SetActive(hole.width > 0);
  const engine::Rect pieces[4] = {
      {0, 0, screen.x, hole.y},
      {0, hole.YMax(), screen.x, screen.y - hole.YMax()},
      {0, hole.y, hole.x, hole.height},
      {hole.XMax(), hole.y, screen.x - hole.XMax(), hole.height},
  };
  for (int i = 0; i < 4; ++i)
    if (auto* piece = dimPieces[i].get()) PlaceAt(piece->gameObject().GetComponent<RectTransform>(), pieces[i]);

  // The bubble sits on the side the step's offset names (above for a negative y, as the screen's y
  // runs down), beside the keyhole; a side without room gives way to the other, and the bubble stays
  // on the screen. Without a target it sits in the middle.
  const float gap = std::max(std::abs(bubbleOffsetVec.y) * 0.35f, kPointerSize + 12);
  engine::Vector2 centre = hole.Center();
  bool above = bubbleOffsetVec.y <= 0;
  if (hole.width > 0) {
    if (above && hole.y - gap - kBubbleHeight < 0) above = false;
    if (!above && hole.YMax() + gap + kBubbleHeight > screen.y) above = true;
  }
  engine::Rect bubble{centre.x + bubbleOffsetVec.x - kBubbleWidth / 2, 0, kBubbleWidth, kBubbleHeight};
  if (hole.width > 0)
    bubble.y = above ? hole.y - gap - kBubbleHeight : hole.YMax() + gap;
  else
    bubble.y = centre.y - kBubbleHeight / 2;
  bubble.x = std::clamp(bubble.x, 16.0f, screen.x - kBubbleWidth - 16);
  bubble.y = std::clamp(bubble.y, 16.0f, screen.y - kBubbleHeight - 16);
  PlaceAt(bubbleRectTrans.get(), bubble);
  if (Label* arrow = pointer.get()) {
    arrow->gameObject().SetActive(hole.width > 0);
    arrow->SetText(above ? "▼" : "▲");
    // A mirrored bubble's pointer leans to the other side of the keyhole's middle.
    float lean = std::min(hole.width / 4, 40.0f) * (bubbleMirrored ? -1.0f : 1.0f);
    float x = std::clamp(centre.x + lean - kPointerSize / 2, bubble.x, bubble.XMax() - kPointerSize);
    float y = above ? bubble.YMax() : bubble.y - kPointerSize;
    PlaceAt(arrow->gameObject().GetComponent<RectTransform>(), {x, y, kPointerSize, kPointerSize});
  }
}

// ---- the overlay ----

TutorialController* BuildTutorialOverlay() {
  const Theme& theme = CurrentTheme();
  // The controller sits beside the overlay, which is hidden while no tour runs.
  auto* tour = engine::GameObject::Create("TutorialController")->AddComponent<TutorialController>();
  Canvas* canvas = CreateCanvas(TutorialController::kCanvasName, kCanvasOrder);
  engine::GameObject* root = &canvas->gameObject();
  tour->tutorialCanvas = root;
  const engine::Color dim{0.08f, 0.04f, 0.16f, 0.68f};
  const char* pieceNames[4] = {"Tutorial Dim Top", "Tutorial Dim Bottom", "Tutorial Dim Left", "Tutorial Dim Right"};
  for (int i = 0; i < 4; ++i) {
    // Each takes the taps that fall on it, so only the keyhole's widget can be pressed.
    Image* piece = CreateImage(root, pieceNames[i], dim);
    tour->dimPieces[i] = piece;
  }
  auto* anchor = engine::GameObject::Create("Tutorial Keyhole", root);
  tour->fadeAnchor = RectOf(anchor);
  // A bright frame around the keyhole, one bar per side (a picture's outline is drawn under its face).
  auto* ring = engine::GameObject::Create("Tutorial Ring", root);
  tour->keyholeRectTrans = RectOf(ring);
  const engine::Color frame = engine::Color::FromBytes(0xFF, 0xC8, 0x2E);
  constexpr float kFrame = 6;
  const std::pair<Anchor, engine::Vector2> bars[] = {{Anchor::StretchTop, {0, kFrame}},
                                                     {Anchor::StretchBottom, {0, kFrame}},
                                                     {Anchor::StretchLeft, {kFrame, 0}},
                                                     {Anchor::StretchRight, {kFrame, 0}}};
  for (const auto& [anchor, size] : bars) {
    Image* bar = CreateImage(ring, "Tutorial Ring Bar", frame, 3);
    RectOf(&bar->gameObject())->Place(anchor, {0, 0}, size);
    bar->raycastTarget = false;
  }

  Image* bubble = CreatePanel(root, TutorialController::kBubbleName, {kBubbleWidth, kBubbleHeight});
  bubble->color = engine::Color::White();
  bubble->outlineWidth = 4;
  bubble->outlineColor = theme.primary;
  tour->bubbleRectTrans = RectOf(&bubble->gameObject());
  Label* text = CreateLabel(&bubble->gameObject(), "Tutorial Text", "", 34);
  RectOf(&text->gameObject())->Stretch(22, 14, 22, 14);
  text->color = theme.text;
  text->bold = true;
  text->bestFit = true;
  text->alignment = TextAlign::Center;
  text->raycastTarget = false;
  tour->contentText = text;
  tour->contentRectTrans = RectOf(&text->gameObject());
  Label* arrow = CreateLabel(root, "Tutorial Pointer", "▼", kPointerSize * 0.7f);
  arrow->color = engine::Color::White();
  arrow->bold = true;
  arrow->alignment = TextAlign::Center;
  arrow->raycastTarget = false;
  tour->pointer = arrow;

  Button* skip = CreateButton(root, TutorialController::kSkipButtonName, "Skip", ButtonStyle::Secondary, {200, 72});
  RectOf(&skip->gameObject())->Place(Anchor::TopRight, {-24, 24}, {200, 72});
  if (auto* label = ScreenKit::LabelOf(skip)) BindText(label, "Tutorial_Skip");
  engine::Ref<TutorialController> self(tour);
  skip->onClick.AddListener([self] {
    if (auto* t = self.get()) t->ReportSkipButtonPressed();
  });
  tour->skipButton = skip;
  root->SetActive(false);
  return tour;
}
