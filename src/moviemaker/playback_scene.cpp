// The playback scene, laid out in code: the stage camera, the recorder with the scene's controller,
// the story overlay (a curtain for the fades, the title card of the intro and the end card of the
// outro, driven by the story animator) and the controls (home, pause/play, the scrub bar with the
// time, and the video export with its progress bar).
#include "core/animation_lengths.h"
#include "core/app_scenes.h"
#include "core/ui_icons.h"
#include "engine/ui/progress_bar.h"
#include "moviemaker/moviemaker_module.h"
#include "core/scene_controller.h"
#include "engine/anim/animator.h"
#include "engine/render/camera.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "moviemaker/playback.h"
#include "moviemaker/stage_background.h"
#include "moviemaker/story_creator_ios_utilities.h"
#include "recording/fps.h"
#include "recording/record_keeper.h"

namespace {
using namespace engine::ui;

// These seconds are used twice: as clip lengths in StoryController and as the entries of the
// AnimationLengths table in BuildPlaybackScene. Keep both on these constants, or the table and the
// clips will disagree about when an animation ends.
constexpr float kIntroSeconds = 2, kFadeSeconds = 1, kOutroSeconds = 3;

// The path is the name of an object under the story canvas. Each one used below ("Curtain",
// "TitleCard", "EndCard") has to match the name given in BuildPlaybackScene, so rename them in
// both places together.
engine::FloatCurveBinding Curve(const std::string& aPath, const std::string& aType, const std::string& aProperty,
                                std::vector<engine::Keyframe> aKeys) {
  engine::FloatCurveBinding binding;
  binding.binding = {aPath, aType, aProperty};
  binding.curve.keys = std::move(aKeys);
  return binding;
}

// The story animator: "Intro" lifts the curtain from the title card, "FadeToBlack" closes and opens
// it around the cut, "Outro" closes it on the end card, "Nothing" leaves the film uncovered.
std::shared_ptr<engine::AnimatorController> StoryController() {
  // Builds one state around one clip of the same name. The curves and the length are filled in
  // before Finish is called, so add any further clip data above that call.
  auto state = [](const std::string& aName, float aLength, std::vector<engine::FloatCurveBinding> aCurves) {
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->name = aName;
    clip->length = aLength;
    clip->curves = std::move(aCurves);
    clip->Finish();
    engine::AnimatorState s;
    s.name = aName;
    s.clip = clip;
    return s;
  };
  const float i = kIntroSeconds, f = kFadeSeconds, o = kOutroSeconds;
  engine::AnimatorLayer layer;
  // Between the events the film has to be visible, so the layer rests in the state that keeps the
  // curtain and both cards at zero.
  layer.defaultState = "Nothing";
  // With i = 2 the curtain and the title card hold at full strength until 1.1 s; the card is gone
  // at 1.8 s and the curtain at 2 s, so the text leaves before the picture is fully clear. Every
  // state sets all three values, including the ones it keeps at zero, so nothing is left over from
  // the state before it.
  layer.states.push_back(state("Intro", i,
                               {Curve("Curtain", "Image", "color.a", {{0, 1}, {i * 0.55f, 1}, {i, 0}}),
                                Curve("TitleCard", "CanvasGroup", "alpha", {{0, 1}, {i * 0.55f, 1}, {i * 0.9f, 0}}),
                                Curve("EndCard", "CanvasGroup", "alpha", {{0, 0}})}));
  // With f = 1 the curtain is clear at 0 s, fully black at 0.5 s and clear again at 1 s. Only the
  // middle of the clip hides the picture completely, so that is where a change of background goes
  // unseen.
  layer.states.push_back(state("FadeToBlack", f,
                               {Curve("Curtain", "Image", "color.a", {{0, 0}, {f * 0.5f, 1}, {f, 0}}),
                                Curve("TitleCard", "CanvasGroup", "alpha", {{0, 0}}), Curve("EndCard", "CanvasGroup", "alpha", {{0, 0}})}));
  // With o = 3 the screen is black at 1.05 s, and the end card only then begins to appear,
  // reaching full strength at 1.8 s. The curtain has no closing key that opens it again, so the
  // film ends on black.
  layer.states.push_back(state("Outro", o,
                               {Curve("Curtain", "Image", "color.a", {{0, 0}, {o * 0.35f, 1}}),
                                Curve("TitleCard", "CanvasGroup", "alpha", {{0, 0}}),
                                Curve("EndCard", "CanvasGroup", "alpha", {{0, 0}, {o * 0.35f, 0}, {o * 0.6f, 1}})}));
  // Each curve here has a single key, so the 0.1 s length shapes nothing.
  layer.states.push_back(state("Nothing", 0.1f,
                               {Curve("Curtain", "Image", "color.a", {{0, 0}}), Curve("TitleCard", "CanvasGroup", "alpha", {{0, 0}}),
                                Curve("EndCard", "CanvasGroup", "alpha", {{0, 0}})}));
  auto controller = std::make_shared<engine::AnimatorController>();
  controller->name = "story_animator";
  controller->layers.push_back(layer);
  return controller;
}

// Labels made here ignore the pointer, so the text over the stage and the time in the control bar
// don't take presses meant for something else.
Label* Text(engine::GameObject* aParent, const std::string& aName, const std::string& aText, float aSize, engine::Color aColor) {
  Label* label = CreateLabel(aParent, aName, aText, aSize);
  label->color = aColor;
  label->raycastTarget = false;
  return label;
}

}  // namespace

// Creates the objects first and hands their references to the Playback component at the end. The
// button and slider callbacks hold a Ref to that component and test it on each call, so an event
// that arrives after it is gone does nothing.
void BuildPlaybackScene() {
  const Theme& theme = CurrentTheme();
  FPS::Ensure();

  auto* cameraObject = engine::GameObject::Create("Main Camera");
  // From z = -10 a far plane of 200 reaches z = 190, so the backgrounds at z = 60 are well inside
  // the camera's range.
  cameraObject->transform.SetPosition({0, 0, -10});
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = kStageOrthographicSize;
  camera->backgroundColor = engine::Color::Black();
  camera->farClipPlane = 200;

  auto* backgrounds = engine::GameObject::Create("Backgrounds");
  backgrounds->transform.SetPosition({0, 0, 60});

  // The recorder and the controller share one object, so the voice plays from the recorder's source.
  auto* controllerObject = engine::GameObject::Create("Playback");
  auto* keeper = controllerObject->AddComponent<RecordKeeper>();
  auto* playback = controllerObject->AddComponent<Playback>();
  playback->recordKeeper.Reset(keeper);
  // The back key leaves the film like the home button (and no earlier scene's action stays on the stack).
  auto* backKey = controllerObject->AddComponent<SceneController>();
  backKey->onAndroidBackButton.AddListener(engine::OwnerToken(backKey), [self = engine::Ref<Playback>(playback)] {
    if (auto* p = self.get()) p->GoToMainMenu();
  });
  playback->backgroundParent.Reset(backgrounds);

  // --- story overlay ---
  Canvas* storyCanvas = CreateCanvas("Story Canvas", 5);
  engine::GameObject* story = &storyCanvas->gameObject();
  Image* curtain = CreateImage(story, "Curtain", engine::Color::Black());
  RectOf(&curtain->gameObject())->Stretch();
  curtain->raycastTarget = false;
  // The curtain starts clear, so the stage isn't blacked out before the story animator has set any
  // value.
  curtain->color.a = 0;

  // The card's own image is fully transparent and serves as a parent for the text; the black
  // behind the words is the curtain's. It is made after the curtain because its text must show on
  // top while both are at full strength in "Intro".
  Image* titleCard = CreateImage(story, "TitleCard", engine::Color(0, 0, 0, 0));
  RectOf(&titleCard->gameObject())->Stretch();
  titleCard->raycastTarget = false;
  auto* titleGroup = titleCard->gameObject().AddComponent<CanvasGroup>();
  titleGroup->alpha = 0;
  titleGroup->blocksRaycasts = false;
  // The intro and the end are written over the darkened stage: a warm light yellow reads there.
  const engine::Color cardText = engine::Color::FromBytes(0xFF, 0xD2, 0x3F);
  Label* title = Text(&titleCard->gameObject(), "Title", "", 84, cardText);
  // Offsets grow to the right and downwards in these placements, so -50 puts the title above the
  // centre and the director's 60 falls below it.
  RectOf(&title->gameObject())->Place(Anchor::Center, {0, -50}, {1100, 120});
  title->bold = true;
  // The title and the director's name are filled in at run time, so characters that look like
  // markup have to appear as they are.
  title->richText = false;
  Label* director = Text(&titleCard->gameObject(), "Director", "", 44, theme.textOnColor);
  RectOf(&director->gameObject())->Place(Anchor::Center, {0, 60}, {1000, 70});
  director->richText = false;

  Image* endCard = CreateImage(story, "EndCard", engine::Color(0, 0, 0, 0));
  RectOf(&endCard->gameObject())->Stretch();
  endCard->raycastTarget = false;
  auto* endGroup = endCard->gameObject().AddComponent<CanvasGroup>();
  endGroup->alpha = 0;
  endGroup->blocksRaycasts = false;
  Label* theEnd = Text(&endCard->gameObject(), "TheEnd", "The End", 96, cardText);
  RectOf(&theEnd->gameObject())->Place(Anchor::Center, {0, 0}, {900, 140});
  theEnd->bold = true;
  story->AddComponent<MenuTranslator>()->AddText(theEnd, "Playback_TheEnd");

  auto* storyAnimator = story->AddComponent<engine::Animator>();
  storyAnimator->SetController(StoryController());
  auto* lengths = story->AddComponent<AnimationLengths>();
  lengths->myAnimator.Reset(storyAnimator);
  // The keys must be the state names from StoryController, since the animation events refer to
  // states by name. "Nothing" has no entry because it is the resting state and not an event with a
  // length.
  lengths->MyTimeTable().Add("Intro", kIntroSeconds);
  lengths->MyTimeTable().Add("FadeToBlack", kFadeSeconds);
  lengths->MyTimeTable().Add("Outro", kOutroSeconds);

  // --- controls ---
  Canvas* controls = CreateCanvas("Recording Canvas", 10);
  engine::GameObject* root = &controls->gameObject();
  engine::Ref<Playback> self(playback);

  Button* home = CreateRoundButton(root, "Home", "⌂", ButtonStyle::Secondary, 80);
  RectOf(&home->gameObject())->Place(Anchor::TopLeft, {24, 16}, {80, 80});
  UiIcons::SetButtonIcon(home, "home");
  home->onClick.AddListener([self] {
    if (auto* p = self.get()) p->GoToMainMenu();
  });

  Button* save = CreateButton(root, "SaveVideo", "Save video", ButtonStyle::Accent, {260, 76});
  RectOf(&save->gameObject())->Place(Anchor::TopRight, {-24, 18}, {260, 76});
  UiIcons::SetButtonIcon(save, "save");
  save->onClick.AddListener([self] {
    if (auto* p = self.get()) p->StartSave();
  });
  // Availability is asked once, while the scene is built. Without it the button still exists but
  // stays inactive, so StartSave can't be reached from it.
  save->gameObject().SetActive(StoryCreatorIosUtilities::Available());
  if (auto* label = save->gameObject().transform.Find("Label"))
    root->AddComponent<MenuTranslator>()->AddText(label->gameObject().GetComponent<Label>(), "Playback_SaveVideo");

  Image* bar = CreatePanel(root, "ControlBar", {0, 104});
  // The negative width is relative to the parent: -48 leaves 24 units free on each side.
  RectOf(&bar->gameObject())->Place(Anchor::StretchBottom, {0, -18}, {-48, 104});

  Button* pause = CreateRoundButton(&bar->gameObject(), "PausePlay", "▶", ButtonStyle::Primary, 76);
  RectOf(&pause->gameObject())->Place(Anchor::Left, {20, 0}, {76, 76});
  pause->onClick.AddListener([self] {
    if (auto* p = self.get()) p->TogglePausePlay();
  });
  auto* pauseAnimator = pause->gameObject().AddComponent<engine::Animator>();
  {
    auto controller = std::make_shared<engine::AnimatorController>();
    controller->name = "pause_play";
    // The value starts at 1 to agree with Playback::stopped, which starts true. The single "Idle"
    // state has no clip, so this animator draws nothing itself; the visible sign is the button's
    // glyph, handed over separately as pausePlayGlyph.
    controller->parameters.push_back({"Paused", engine::AnimatorParameterType::Bool, 1});
    engine::AnimatorLayer layer;
    engine::AnimatorState idle;
    idle.name = "Idle";
    layer.states.push_back(idle);
    layer.defaultState = "Idle";
    controller->layers.push_back(layer);
    pauseAnimator->SetController(controller);
  }

  Slider* slider = CreateSlider(&bar->gameObject(), "Progress", 0, 400);
  // Clear of the play button on the left and of the time label on the right.
  RectOf(&slider->gameObject())->Place(Anchor::StretchMiddle, {10, 0}, {-340, 56});
  // The slider's value is a film frame number, so it must not stop between two frames.
  slider->wholeNumbers = true;
  // Pressing has to start scrubbing before the value changes, because SetFrame acts only while
  // scrubbing. That is also what lets the film move the slider during playback without each step
  // being taken as a seek.
  slider->onPointerDown.AddListener([self] {
    if (auto* p = self.get()) p->StartScrubbing();
  });
  slider->onValueChanged.AddListener([self](float) {
    if (auto* p = self.get()) p->SetFrame();
  });
  slider->onPointerUp.AddListener([self] {
    if (auto* p = self.get()) p->StopScrubbing();
  });

  Label* time = Text(&bar->gameObject(), "Time", "00:00", 40, theme.text);
  RectOf(&time->gameObject())->Place(Anchor::Right, {-24, 0}, {150, 60});
  time->bold = true;

  // --- the video export's card: over everything on the screen, never in the video itself ---
  Canvas* exportCanvas = CreateCanvas("Export Canvas", 60);
  exportCanvas->overlay = true;
  engine::GameObject* exportRoot = &exportCanvas->gameObject();
  auto* exportTranslator = exportRoot->AddComponent<MenuTranslator>();
  // These sentences belong to no fixed label, as one label shows them in turn. They are registered
  // as extra texts so that the exportTexts function below can look them up by id.
  for (const char* id : {"Playback_Saving", "Playback_SavedIn", "Playback_SaveFailed", "Playback_SaveCancelled"})
    exportTranslator->AddExtraText(id);
  Image* exportCard = CreatePanel(exportRoot, "Export Card", {640, 300});
  RectOf(&exportCard->gameObject())->Place(Anchor::Center, {0, 0}, {640, 300});
  Image* exportPicture = CreateImage(&exportCard->gameObject(), "Export Picture", theme.accent, 44);
  RectOf(&exportPicture->gameObject())->Place(Anchor::TopLeft, {28, 28}, {88, 88});
  exportPicture->raycastTarget = false;
  Image* exportSymbol = CreateImage(&exportPicture->gameObject(), "Symbol", engine::Color::White());
  // An inset of 18 on each side leaves 88 - 36 = 52 units for the symbol.
  RectOf(&exportSymbol->gameObject())->Stretch(18, 18, 18, 18);
  exportSymbol->raycastTarget = false;
  UiIcons::SetIconPicture(exportSymbol, "save");
  Label* exportText = Text(&exportCard->gameObject(), "Export Text", "", 30, theme.text);
  RectOf(&exportText->gameObject())->Place(Anchor::StretchTop, {56, 24}, {-176, 110});
  // The text can contain a folder path of unknown length, so it shrinks to fit its box; with rich
  // text off, the path's characters are shown literally.
  exportText->bestFit = true;
  exportText->richText = false;
  ProgressBar* exportProgress = CreateProgressBar(&exportCard->gameObject(), "Export Progress", 560);
  RectOf(&exportProgress->gameObject())->Place(Anchor::Top, {0, 150}, {560, 28});
  // On the 640-wide card this button covers 190 to 450, while the folder button covers 28 to 328
  // and the OK button 372 to 612. Cancel overlaps both, so it must not be visible together with
  // them; the card shows it while saving and the other two afterwards.
  Button* cancel = CreateButton(&exportCard->gameObject(), "Cancel Export", "Cancel", ButtonStyle::Secondary, {260, 84});
  RectOf(&cancel->gameObject())->Place(Anchor::Bottom, {0, -24}, {260, 84});
  UiIcons::SetButtonIcon(cancel, "no");
  Button* openFolder = CreateButton(&exportCard->gameObject(), "Open Folder", "Open the folder", ButtonStyle::Accent, {300, 84});
  RectOf(&openFolder->gameObject())->Place(Anchor::BottomLeft, {28, -24}, {300, 84});
  UiIcons::SetButtonIcon(openFolder, "folder");
  Button* done = CreateButton(&exportCard->gameObject(), "Export Done", "OK", ButtonStyle::Success, {240, 84});
  RectOf(&done->gameObject())->Place(Anchor::BottomRight, {-28, -24}, {240, 84});
  UiIcons::SetButtonIcon(done, "yes");
  for (auto [button, id] : {std::pair{cancel, "Playback_CancelSave"}, std::pair{openFolder, "Playback_OpenFolder"}, std::pair{done, "Playback_SavedOk"}})
    if (auto* label = button->gameObject().transform.Find("Label")) exportTranslator->AddText(label->gameObject().GetComponent<Label>(), id);
  cancel->onClick.AddListener([self] {
    if (auto* p = self.get()) p->CancelSave();
  });
  openFolder->onClick.AddListener([self] {
    if (auto* p = self.get()) p->ShowSavedFolder();
  });
  done->onClick.AddListener([self] {
    if (auto* p = self.get()) p->CloseSaveCard();
  });
  exportCard->gameObject().SetActive(false);
  playback->exportCard.Reset(&exportCard->gameObject());
  playback->exportProgress.Reset(exportProgress);
  playback->exportText.Reset(exportText);
  playback->exportCancelButton.Reset(&cancel->gameObject());
  playback->exportOpenFolderButton.Reset(&openFolder->gameObject());
  playback->exportDoneButton.Reset(&done->gameObject());
  // Answers with an empty string when the translator is gone, its table is not there yet or the id
  // is unknown. The id is checked before GetAltText is called, so the caller can put its own
  // fallback in place.
  playback->exportTexts = [translator = engine::Ref<MenuTranslator>(exportTranslator)](const std::string& aId) {
    auto* t = translator.get();
    if (!t || !t->allExtraText || !t->allExtraText->ContainsKey(aId)) return std::string();
    return t->GetAltText(aId);
  };

  playback->timeText.Reset(time);
  playback->titleText.Reset(title);
  playback->directorText.Reset(director);
  playback->pausePlayAnimator.Reset(pauseAnimator);
  // The glyph is optional: if the button has no "Label" child, pausePlayGlyph stays empty.
  if (auto* glyph = pause->gameObject().transform.Find("Label")) playback->pausePlayGlyph.Reset(glyph->gameObject().GetComponent<Label>());
  playback->progressBar.Reset(slider);
  playback->lengths.Reset(lengths);
  playback->storyAnimations.Reset(storyAnimator);
  // This is the canvas of the controls only. The story overlay and the export card have canvases
  // of their own, so switching this object off hides the buttons and leaves those two alone.
  playback->recordingCanvas.Reset(root);
}
