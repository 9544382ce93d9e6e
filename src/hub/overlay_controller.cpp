/*
 * Points a newcomer at the next first step with a bubble over the hub. BuildFirstUseOverlay wires
 * up a hidden canvas and a separate controller, whose Update picks a slide from the save data and
 * then animates the picture while the canvas is active. ShowSlide stores the choice in
 * buttonTarget, which the ball's click later turns into a scene change through the
 * TitleController. Visibility depends on the chosen slide and on the hidden flag together, so
 * either may be set first.
 */
#include "hub/overlay_controller.h"

#include <cmath>

#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "hub/title_controller.h"
#include "playerdata/persistent_game_data.h"

// The recording step wins: with recording false and capsule true the answer is still
// GO_TO_RECORDING.
OverlayController::OverlaySlide OverlayController::SlideFor(bool aHasCompletedRecording, bool aHasCompletedCapsuleOpen) {
  if (!aHasCompletedRecording) return OverlaySlide::GO_TO_RECORDING;
  if (!aHasCompletedCapsuleOpen) return OverlaySlide::GO_TO_CAPSULE_OPEN;
  return OverlaySlide::NONE;
}

bool OverlayController::IsShown() const {
  auto* canvas = thisCanvas.get();
  return canvas && canvas->ActiveSelf();
}

void OverlayController::Start() { framesSinceStart = 0; }

void OverlayController::Update() {
  if (!chosen) {
    // One frame after the hub starts, when the save data has surely been read.
    if (++framesSinceStart < 2) return;
    // The first Update counts to 1 and returns, the second reaches 2 and gets here. The choice is
    // made once per controller, so save flags that change later do not switch the slide.
    chosen = true;
    auto* data = PersistentGameData::Instance();
    ShowSlide(data ? SlideFor(data->hasCompletedFTUEEnterRecording, data->hasCompletedFTUEEnterCapsuleOpen) : OverlaySlide::NONE);
    return;
  }
  // shownSeconds stands still while hidden, so the motion resumes where it stopped.
  if (!IsShown()) return;
  // The picture bobs and tilts a little, to catch a child's eye without words.
  shownSeconds += engine::Time::UnscaledDeltaTime();
  if (auto* picture = wiggleImage.get()) {
    auto& t = picture->gameObject().transform;
    const float beat = std::sin(shownSeconds * 5.0f);
    t.localEulerAngles.z = 8.0f * beat;
    // fabs keeps the scale from dropping below 1. Both motions repeat about every 1.26 seconds: at
    // 0.314 s the tilt peaks at 8 with grow near 1.04, at 0.628 s the tilt is back to 0 and grow
    // peaks at 1.06.
    const float grow = 1.0f + 0.06f * std::fabs(std::sin(shownSeconds * 2.5f));
    t.localScale = {grow, grow, 1};
  }
}

void OverlayController::ShowSlide(OverlaySlide aSlide) {
  slide = aSlide;
  if (aSlide == OverlaySlide::NONE) {
    // An empty target matches neither branch of ReportBallPressed, so a press leads nowhere.
    buttonTarget.clear();
    if (auto* canvas = thisCanvas.get()) canvas->SetActive(false);
    return;
  }
  const bool recording = aSlide == OverlaySlide::GO_TO_RECORDING;
  buttonTarget = recording ? kGoToRecording : kGoToCapsuleOpen;
  if (auto* text = contentTxt.get()) {
    if (recording) {
      text->SetText("Let's make your very first movie!");
      BindText(text, "OverlayController_GoToRecording");
    } else {
      text->SetText("You got a capsule! Let's open it!");
      BindText(text, "OverlayController_GoToCapsuleOpen");
    }
  }
  if (auto* picture = wiggleImage.get()) {
    auto sprite = recording ? spriteCamera : spriteCapsule;
    picture->sprite = sprite;
    // Without a sprite the picture is switched off and the words stand alone.
    picture->gameObject().SetActive(sprite != nullptr);
  }
  // A SetHidden(true) that came before the choice still holds here; SetHidden(false) brings the
  // slide up later.
  if (auto* canvas = thisCanvas.get()) canvas->SetActive(!hidden);
  engine::Log::Info(std::string("OverlayController: showing the slide ") + buttonTarget + ".");
}

void OverlayController::SetHidden(bool aHidden) {
  hidden = aHidden;
  // Unhiding must not bring up a bubble that has no slide yet, or whose steps are done.
  if (auto* canvas = thisCanvas.get()) canvas->SetActive(!hidden && chosen && slide != OverlaySlide::NONE);
}

void OverlayController::ReportBallPressed() {
  engine::Log::Info("Ball pressed");
  auto* hub = title.get();
  if (!hub) return;
  if (buttonTarget == kGoToRecording) {
    hub->GoToRecording();
  } else if (buttonTarget == kGoToCapsuleOpen) {
    // Remembered only when the capsule opening really starts: a shut door keeps the hint for later.
    if (!hub->GoTo(SceneNames::kOpenBlindBox)) return;
    // GoTo has returned true by now, so the flag is saved just after the load begins.
    if (auto* data = PersistentGameData::Instance()) {
      data->hasCompletedFTUEEnterCapsuleOpen = true;
      data->Save();
    }
  }
}

OverlayController* BuildFirstUseOverlay(TitleController* aTitle) {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  Canvas* canvas = ScreenKit::CreateScreen("First Use Overlay", 20);
  engine::GameObject* root = &canvas->gameObject();
  // The controller lives beside its canvas: it must run while the canvas is hidden.
  auto* overlay = engine::GameObject::Create("OverlayController")->AddComponent<OverlayController>();
  overlay->thisCanvas.Reset(root);
  overlay->title.Reset(aTitle);
  // A speech bubble in the bottom-left corner, low over the road, under the doors of the buildings.
  const engine::Vector2 size{640, 124};
  Image* bubble = ScreenKit::CreatePanel(root, "First Use Bubble", size);
  RectOf(&bubble->gameObject())->Place(Anchor::BottomLeft, {20, -6}, size);
  bubble->shadowOffset = {0, 6};
  bubble->shadowColor = theme.text.WithAlpha(0.2f);
  Image* picture = CreateImage(&bubble->gameObject(), "First Use Picture", engine::Color::White());
  RectOf(&picture->gameObject())->Place(Anchor::Left, {10, 0}, {110, 110});
  picture->keepAspect = true;
  picture->raycastTarget = false;
  overlay->wiggleImage.Reset(picture);
  overlay->spriteCamera = UiIcons::Picture("first_movie");
  overlay->spriteCapsule = UiIcons::Picture("first_capsule");
  Label* words = CreateLabel(&bubble->gameObject(), "First Use Text", "", 30);
  // The picture ends at 10 + 110 = 120, so the words start 12 further on and end at 622, inside
  // the 640 bubble.
  RectOf(&words->gameObject())->Place(Anchor::TopLeft, {132, 8}, {490, 46});
  words->color = theme.text;
  words->bold = true;
  words->wrap = false;
  words->bestFit = true;
  words->minFontSize = 16;
  words->raycastTarget = false;
  overlay->contentTxt.Reset(words);
  Button* ball = ScreenKit::CreateIconButton(&bubble->gameObject(), {"Overlay Ball", "▶", "Hub_OverlayGo", "Let's go!",
                                                                     ButtonStyle::Accent, {240, 60}});
  RectOf(&ball->gameObject())->Place(Anchor::BottomRight, {-16, -10}, {240, 60});
  UiIcons::SetButtonIcon(ball, "play");
  // The Ref lets a click find nothing, instead of a dangling pointer, once the controller is gone.
  ball->onClick.AddListener([ref = engine::Ref<OverlayController>(overlay)] {
    if (auto* o = ref.get()) o->ReportBallPressed();
  });
  root->SetActive(false);
  return overlay;
}
