// The recording scene, laid out in code: the stage (camera, recorder, touch handling, icon camera) and
// the screens of RecordingUI. Buttons are big and rounded, labels are translated, and each screen
// keeps the stage in the middle free so the child sees what is being filmed.
#include "audio/app_audio.h"
#include "core/app_scenes.h"
#include "audio/app_audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/templates/object_template.h"
#include "moviemaker/moviemaker_module.h"
#include <algorithm>

#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/templates/object_template.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/theme.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "localization/menu_translator.h"
#include "core/icon_capture.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/recording_ui.h"
#include "moviemaker/stage_background.h"
#include "moviemaker/talking_dolls.h"
#include "moviemaker/voice_picker.h"
#include "moviemaker/touch_handler.h"
#include "recording/record_keeper.h"

namespace {
using namespace engine::ui;

// The side of a square content tile. With the picture inset 10 on each side by the tile makers,
// the icon itself gets 130 by 130.
constexpr float kContentButtonSide = 150;
// Sized for its buttons: MakeBarButton makes them 84 high, and both bars pad 14 above and below,
// so 14 + 84 + 14 = 112. The content panel is placed 8 above this height, so it moves along when
// the value changes.
constexpr float kBarHeight = 112;
// Leaves room for one row of tiles: the scroll view is inset 12 at top and bottom and its row is
// padded 14, so 206 - 24 - 28 = 154, just over kContentButtonSide. A bigger tile needs a higher
// panel too.
constexpr float kPanelHeight = 206;

// Finds the caption by its child name, "Label", so it depends on the button makers keeping that
// name. It returns null when the button has no such child, or the child has no Label; Translate
// accepts that null, and the tile makers test for it.
Label* LabelOf(Button* aButton) {
  auto* t = aButton->gameObject().transform.Find("Label");
  return t ? t->gameObject().GetComponent<Label>() : nullptr;
}

// A null label is skipped, so the result of LabelOf can be passed straight in. The English text
// given when the label was made stays on it until the translator sets another.
void Translate(MenuTranslator* aTranslator, Label* aLabel, const char* aId) {
  if (aLabel) aTranslator->AddText(aLabel, aId);
}

// A screen: its own canvas with a group to fade it and gate its taps. Its panels stand still over
// the moving stage, so the screen is drawn from a cached picture while nothing on it changes.
Canvas* MakeScreen(const char* aName, int aOrder, RecordingUI::CanvasAnimatorPair& aPair) {
  Canvas* canvas = CreateCanvas(aName, aOrder);
  canvas->gameObject().AddComponent<DrawCache>();
  auto* group = canvas->gameObject().AddComponent<CanvasGroup>();
  // The pair belongs to RecordingUI, which gets its hold on the screen here. The canvas and the
  // group must come from the same object, so that fading the group fades this screen.
  aPair.canvas = canvas;
  aPair.group = group;
  aPair.hideTime = 0.25f;
  return canvas;
}

// Ties a button to the controller. The listener keeps its own copies of the Ref and of the action,
// because both outlive the build function's locals, and it looks the controller up again at each
// tap: when the Ref has nothing to give, the tap does nothing.
template <typename F>
void OnClick(Button* aButton, engine::Ref<RecordingController> aController, F aAction) {
  aButton->onClick.AddListener([aController, aAction] {
    if (auto* c = aController.get()) aAction(*c);
  });
}

// A bar along the bottom of a screen holding a row of buttons.
Image* MakeBottomBar(engine::GameObject* aRoot, const char* aName, float aSpacing, Padding aPadding, TextAlign aAlign) {
  Image* bar = CreatePanel(aRoot, aName, {0, kBarHeight});
  // The width is relative to the screen: 0 means as wide as the root, while the height is
  // absolute. The content panel uses the same rule with a negative width to stay narrower than the
  // screen.
  RectOf(&bar->gameObject())->Place(Anchor::StretchBottom, {0, 0}, {0, kBarHeight});
  bar->color = CurrentTheme().panel.WithAlpha(0.92f);
  auto* row = bar->gameObject().AddComponent<LayoutGroup>();
  row->axis = LayoutAxis::Horizontal;
  row->spacing = aSpacing;
  row->padding = aPadding;
  row->childAlignment = aAlign;
  // Spare room stays empty instead of widening the buttons, so aAlign decides where the group of
  // buttons sits in the bar.
  row->expandChildren = false;
  row->shrinkChildren = true;  // the buttons narrow on screens with less room (4:3 tablets)
  return bar;
}

// One button of a bar: its object name, translation id and English text, look, and what it does.
struct BarAction {
  const char* name;
  const char* id;
  const char* text;
  ButtonStyle style;
  // A controller method without arguments, held as a member pointer so that a table row can name
  // it. It is called on the live controller at the tap, as (c->*populate)(). Methods that take an
  // argument, such as StartCountdown, don't fit here and get a lambda of their own.
  void (RecordingController::*action)();
  const char* icon;
};

// A button of a bar's row, with its translated label.
Button* MakeBarButton(Image* aBar, MenuTranslator* aTranslator, const char* aName, const char* aId, const char* aText,
                      ButtonStyle aStyle, float aWidth) {
  Button* b = CreateButton(&aBar->gameObject(), aName, aText, aStyle, {aWidth, 84});
  // The row lays its children out by their preferred size, so the size already given to
  // CreateButton is repeated here. Change both together.
  auto* layout = b->gameObject().AddComponent<LayoutElement>();
  layout->preferredWidth = aWidth;
  layout->preferredHeight = 84;
  Translate(aTranslator, LabelOf(b), aId);
  return b;
}

// The chosen look of a tile: a thick green frame and a tick in its corner. The tile's face keeps its
// full colour when it is not interactable, so chosen and locked tiles never look faded.
engine::GameObject* MakeChosenMark(Button* aButton) {
  const Theme& theme = CurrentTheme();
  aButton->colors.disabled = engine::Color::White();
  Image* frame = CreateImage(&aButton->gameObject(), "Chosen", theme.success.WithAlpha(0.12f), 22);
  // Negative insets let the frame reach 4 beyond the tile on each side: around a 150 tile it is
  // 158 wide, so the thick outline lies mostly at the edge and covers little of the picture.
  RectOf(&frame->gameObject())->Stretch(-4, -4, -4, -4);
  frame->outlineWidth = 7;
  frame->outlineColor = theme.success;
  // The mark lies on top of the button. Frame, badge and tick all give up their taps, so the tile
  // beneath still receives them.
  frame->raycastTarget = false;
  Image* badge = CreateImage(&frame->gameObject(), "Tick", theme.success, 22);
  RectOf(&badge->gameObject())->Place(Anchor::TopRight, {6, -6}, {44, 44});
  badge->raycastTarget = false;
  Image* tick = CreateImage(&badge->gameObject(), "Symbol", engine::Color::White());
  RectOf(&tick->gameObject())->Stretch(8, 8, 8, 8);
  tick->raycastTarget = false;
  UiIcons::SetIconPicture(tick, "yes");
  // Built hidden. The caller stores the returned object in its tile's chosenMark, and switching
  // that one object shows or hides the frame, the badge and the tick together, since the latter
  // two are its children.
  frame->gameObject().SetActive(false);
  return &frame->gameObject();
}

// Serves as a prefab in code: BuildRecordingScene hands this function itself to
// ui->contentButtonPrefab, and a tile is made by calling it with the row as parent. The tile comes
// out empty; its picture and content are set afterwards through the returned component.
RecordingContentButton* MakeContentButton(engine::GameObject* aParent) {
  const Theme& theme = CurrentTheme();
  Button* button = CreateButton(aParent, "Content", "", ButtonStyle::Plain, {kContentButtonSide, kContentButtonSide});
  auto* layout = button->gameObject().AddComponent<LayoutElement>();
  layout->preferredWidth = kContentButtonSide;
  layout->preferredHeight = kContentButtonSide;
  // The picture stands for the content, so the caption that comes with a button is switched off
  // rather than left as an empty text over the icon.
  if (auto* label = LabelOf(button)) label->gameObject().SetActive(false);
  Image* icon = CreateImage(&button->gameObject(), "Icon", engine::Color::White(), 18);
  RectOf(&icon->gameObject())->Stretch(10, 10, 10, 10);
  icon->raycastTarget = false;
  (void)theme;
  // Placing makes its own sound once the piece is on the stage.
  button->pressSound = AppSounds::kSilentPress;
  auto* content = button->gameObject().AddComponent<RecordingContentButton>();
  content->icon = icon;
  content->button = button;
  content->chosenMark = MakeChosenMark(button);
  // The listener refers to the tile's own component through a Ref, not a raw pointer, so it can
  // tell when the component is no longer there.
  engine::Ref<RecordingContentButton> self(content);
  button->onClick.AddListener([self] {
    if (auto* c = self.get()) c->Activate();
  });
  return content;
}

// Looks and behaves like a tile from MakeContentButton but carries a
// RecordingCustomCharacterButton, so the child's own dolls go through a separate Activate. Keep
// the two alike when changing sizes, because both kinds are placed in the same row.
RecordingCustomCharacterButton* MakeCustomCharacterButton(engine::GameObject* aParent) {
  Button* button = CreateButton(aParent, "Doll", "", ButtonStyle::Plain, {kContentButtonSide, kContentButtonSide});
  auto* layout = button->gameObject().AddComponent<LayoutElement>();
  layout->preferredWidth = kContentButtonSide;
  layout->preferredHeight = kContentButtonSide;
  if (auto* label = LabelOf(button)) label->gameObject().SetActive(false);
  Image* icon = CreateImage(&button->gameObject(), "Icon", engine::Color::White(), 18);
  RectOf(&icon->gameObject())->Stretch(10, 10, 10, 10);
  icon->raycastTarget = false;
  button->pressSound = AppSounds::kSilentPress;
  auto* doll = button->gameObject().AddComponent<RecordingCustomCharacterButton>();
  doll->icon = icon;
  doll->button = button;
  doll->chosenMark = MakeChosenMark(button);
  engine::Ref<RecordingCustomCharacterButton> self(doll);
  button->onClick.AddListener([self] {
    if (auto* c = self.get()) c->Activate();
  });
  return doll;
}

SeriesButton* MakeSeriesButton(engine::GameObject* aParent) {
  // Made without text: unlike the tiles, this button keeps its label visible, and the SeriesButton
  // component reaches it through textBox.
  Button* button = CreateRoundButton(aParent, "Series", "", ButtonStyle::Accent, 72);
  auto* layout = button->gameObject().AddComponent<LayoutElement>();
  layout->preferredWidth = 72;
  layout->preferredHeight = 72;
  auto* series = button->gameObject().AddComponent<SeriesButton>();
  series->textBox = LabelOf(button);
  // Despite its name, this field takes the button's Image and not the Button component.
  series->button = button->gameObject().GetComponent<Image>();
  engine::Ref<SeriesButton> self(series);
  button->onClick.AddListener([self] {
    if (auto* s = self.get()) s->LoadSeries();
  });
  return series;
}

// A white bin with a lid and three grooves, drawn once: the fonts have no such symbol.
std::shared_ptr<engine::Sprite> TrashCanSprite() {
  // A weak pointer, so the cache doesn't keep the picture alive by itself. While some image still
  // holds the sprite it is shared; once the last one lets go, the next call draws it again.
  static std::weak_ptr<engine::Sprite> cached;
  if (auto sprite = cached.lock()) return sprite;
  const int w = 72, h = 80;
  // Four bytes a pixel, row after row, all zero at first, which is fully transparent. What is not
  // filled below stays see-through, such as the rows 18 to 21 between the lid and the body.
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
  // Paints an opaque white box. The right and bottom edges are exclusive, and the box is clipped
  // to the picture, so coordinates outside it are harmless.
  auto fill = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
      }
  };
  // Cuts a hole by zeroing the alpha alone; the colour stays white. There is no clipping as in
  // fill, so the box must lie wholly inside the 72 by 80 picture.
  auto clear = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = 0;
  };
  fill(26, 0, 46, 8);   // handle
  fill(4, 8, 68, 18);   // lid
  for (int y = 22; y < h; ++y) {
    // Whole-number division makes the sides step in by one pixel every 8 rows. At row 22 the inset
    // is 8, so the body is 56 wide; at the last row, 79, it is 8 + 57 / 8 = 15, so the body is 42
    // wide.
    int inset = 8 + (y - 22) / 8;  // the body narrows towards the bottom
    fill(inset, y, w - inset, y + 1);
  }
  // Three grooves, each 5 wide, from row 30 to row 71. They span columns 22 to 50, and at row 71
  // the body still covers columns 14 to 57, so the cuts never break through its sides.
  for (int x : {22, 34, 46}) clear(x, 30, x + 5, h - 8);
  // The pixel buffer is moved into the texture, so fill and clear must not be used after this
  // line.
  auto texture = engine::Texture::FromPixels(std::move(rgba), w, h, "trash_can");
  auto sprite = engine::Sprite::FromTexture(texture);
  cached = sprite;
  return sprite;
}

// A short caption on a white pill, under a big round button.
Label* PillLabel(engine::GameObject* aParent, const char* aName, const char* aText, engine::Vector2 aPosition) {
  Image* pill = CreateImage(aParent, aName, engine::Color::White().WithAlpha(0.9f), 20);
  // As wide as the 150 button it belongs to, so giving both the same distance from the right edge
  // centres the caption on the button.
  RectOf(&pill->gameObject())->Place(Anchor::BottomRight, aPosition, {150, 40});
  pill->raycastTarget = false;
  Label* text = CreateLabel(&pill->gameObject(), "Text", aText, 28);
  RectOf(&text->gameObject())->Stretch();
  text->bold = true;
  text->alignment = TextAlign::Center;
  text->raycastTarget = false;
  // Returns the text, not the pill, so callers can translate and colour it. Whoever needs the
  // whole caption, to move it or to count the area it covers, has to go through the text's parent.
  return text;
}

}  // namespace

// Builds the scene from the stage upwards: the recorder and touch handler come first, then the
// controller and RecordingUI on one object, then the screens, which store their pieces in those
// two as they are made. Listeners get Refs and copied values, never references to locals, since
// they run long after this function has returned.
void BuildRecordingScene() {
  const Theme& theme = CurrentTheme();

  // ---- the stage ----
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = kStageOrthographicSize;
  camera->backgroundColor = theme.background;

  // Stands at the same place and has the same orthographic size as the main camera, so a piece is
  // framed at the same scale by both.
  auto* iconObject = engine::GameObject::Create("Icon Camera");
  iconObject->transform.localPosition = {0, 0, -10};
  auto* iconCamera = iconObject->AddComponent<engine::Camera>();
  iconCamera->orthographicSize = kStageOrthographicSize;
  iconCamera->depth = -1;
  iconCamera->backgroundColor = theme.background;
  auto* iconCapture = iconObject->AddComponent<IconCapture>();
  iconCapture->iconCamera = iconCamera;

  auto* recorderObject = engine::GameObject::Create("RecordKeeper");
  auto* recorder = recorderObject->AddComponent<RecordKeeper>();
  recorder->initializeOnAwake = false;
  auto* touch = engine::GameObject::Create("TouchHandler")->AddComponent<TouchHandler>();

  auto* controllerObject = engine::GameObject::Create("RecordingController");
  auto* ui = controllerObject->AddComponent<RecordingUI>();
  auto* controller = controllerObject->AddComponent<RecordingController>();
  engine::Ref<RecordingController> ref(controller);
  controller->recorder = recorder;
  controller->iconCapturer = iconCapture;
  controller->ui = ui;
  controller->touchHandler = touch;
  // The voice moves the mouth of the doll being held (moviemaker/talking_dolls.h).
  auto* talking = recorderObject->AddComponent<TalkingDolls>();
  talking->recorder = recorder;
  talking->touchHandler = touch;
  controller->contentStartingSize = 0.62f;
  controller->draggableSpaceAdjustment = 0.5f;
  // The four names go by position: characters, backgrounds, props, music. This is not the order of
  // ContentType, which starts with Background, so don't index one by the other.
  controller->defaultSeriesList = {{"characters_meadow", "backgrounds_meadow", "props_meadow", "music_meadow"}};

  // ---- general controls: home ----
  Canvas* general = MakeScreen("General Canvas", 20, ui->generalUI);
  Button* home = CreateRoundButton(&general->gameObject(), "Exit Button", "⌂", ButtonStyle::Secondary, 88);
  RectOf(&home->gameObject())->Place(Anchor::TopLeft, {20, 20}, {88, 88});
  UiIcons::SetButtonIcon(home, "home");
  // Goes through AskToLeave and not straight to GoToTitleScreen, so scenes that are not saved yet
  // aren't lost by a stray tap.
  OnClick(home, ref, [](RecordingController& c) { c.AskToLeave(); });
  controller->exitButton = &home->gameObject();

  // ---- setup ----
  Canvas* setup = MakeScreen("Setup Canvas", 10, ui->setup);
  engine::GameObject* setupRoot = &setup->gameObject();
  auto* translator = setupRoot->AddComponent<MenuTranslator>();
  ui->setupCanvasGroup = setupRoot->GetComponent<CanvasGroup>();
  // The questions the scene asks, kept in the current language.
  translator->AddExtraText("Recording_UntitledMovie");
  // Each canvas has a translator of its own for its labels. The one on the setup canvas also
  // serves the controller, which needs texts that no label shows.
  controller->texts = translator;

  // The right padding of 220 keeps the row clear of the record button, which takes up the space
  // from 28 to 178 off the right edge. Five buttons of 190 with four gaps of 14 need 1006, or 1246
  // with the padding; on a narrower bar they shrink.
  Image* bar = MakeBottomBar(setupRoot, "Content Types", 14, {20, 14, 220, 14}, TextAlign::Left);

  // The order of the rows matters: a row's position is the number passed to OpenContentPanel, so
  // dolls are 0, props 1, backgrounds 2 and music 3. These are not ContentType values, where
  // Character is 1 and Background 0.
  const BarAction types[] = {
      {"Dolls Button", "Recording_Characters", "Dolls", ButtonStyle::Primary, &RecordingController::PopulateCharacterPanel, "doll"},
      {"Props Button", "Recording_Props", "Props", ButtonStyle::Secondary, &RecordingController::PopulatePropPanel, "prop"},
      {"Backgrounds Button", "Recording_Backgrounds", "Backgrounds", ButtonStyle::Success, &RecordingController::PopulateBackgroundPanel,
       "background"},
      {"Music Button", "Recording_Music", "Music", ButtonStyle::Accent, &RecordingController::PopulateMusicPanel, "music"},
  };
  int index = 0;
  for (const BarAction& t : types) {
    Button* b = MakeBarButton(bar, translator, t.name, t.id, t.text, t.style, 190);
    b->pressSound = AppSounds::kOpen;
    UiIcons::SetButtonIcon(b, t.icon, engine::Color{0, 0, 0, 0}, UiIcons::IconPlacement::Above);
    // The member pointer and the index are copied for the listener, because the table and the loop
    // variable are gone by the time a button is tapped.
    auto populate = t.action;
    int buttonIndex = index++;
    engine::Ref<RecordingUI> uiRef(ui);
    b->onClick.AddListener([ref, uiRef, populate, buttonIndex] {
      auto* c = ref.get();
      auto* u = uiRef.get();
      // Both are checked before either is used, so the panel isn't opened without a controller to
      // fill it. The panel is opened first and its content asked for after that.
      if (!c || !u) return;
      u->OpenContentPanel(buttonIndex);
      (c->*populate)();
    });
  }
  Button* myDolls =
      MakeBarButton(bar, translator, "Custom Characters Button", "Recording_MyDolls", "My dolls", ButtonStyle::Plain, 190);
  {
    engine::Ref<RecordingUI> uiRef(ui);
    myDolls->onClick.AddListener([ref, uiRef] {
      auto* c = ref.get();
      auto* u = uiRef.get();
      if (!c || !u) return;
      // The number after the table's 0 to 3. A new row in the table would take 4 as well, so this
      // one must then move up.
      u->OpenContentPanel(4);
      c->PopulateCustomCharacterPanel();
    });
  }
  myDolls->pressSound = AppSounds::kOpen;
  UiIcons::SetButtonIcon(myDolls, "my_dolls", theme.danger, UiIcons::IconPlacement::Above);
  ui->customCharacterButton = &myDolls->gameObject();

  Button* record = CreateRoundButton(setupRoot, "Record Button", "●", ButtonStyle::Danger, 150);
  RectOf(&record->gameObject())->Place(Anchor::BottomRight, {-28, -28}, {150, 150});
  // The countdown's first beep is the record button's sound.
  record->pressSound = AppSounds::kSilentPress;
  UiIcons::SetButtonIcon(record, "record");
  ui->recordButton = record;
  // False means a fresh take and not a redo of the last one.
  OnClick(record, ref, [](RecordingController& c) { c.StartCountdown(false); });
  // The record button reaches from 28 to 178 above the bottom edge, so at 182 the caption sits 4
  // above it. The stop button and its caption use the same numbers, which keeps them in the same
  // spot when the screens change.
  Label* recordText = PillLabel(setupRoot, "Record Label", "Record", {-28, -182});
  recordText->color = theme.dangerShade;
  recordText->bold = true;
  recordText->raycastTarget = false;
  Translate(translator, recordText, "Recording_Record");
  // Above it, the voice the take will have (moviemaker/voice_picker.h).
  VoicePicker* voicePicker = BuildVoicePicker(setupRoot, recorder, {-48, -236}, 110);

  // A first hint while the stage is empty: a doll waving, and the words.
  Image* hint = CreatePanel(setupRoot, "Empty Stage Hint", {620, 150});
  RectOf(&hint->gameObject())->Place(Anchor::Center, {0, -60}, {620, 150});
  // The hint lies across the middle of the stage, so it must let fingers through to what is behind
  // it.
  hint->raycastTarget = false;
  Image* hintPicture = CreateImage(&hint->gameObject(), "Hint Picture", engine::Color::White());
  RectOf(&hintPicture->gameObject())->Place(Anchor::Left, {12, 0}, {170, 136});
  hintPicture->raycastTarget = false;
  // The left margin of the words depends on the picture: with it, the text starts at 190, just
  // past the picture's right edge at 12 + 170 = 182; without it, the words use the whole panel
  // with an even margin of 20.
  float hintTextLeft = 20;
  if (auto picture = UiIcons::Picture("pick_doll")) {
    hintPicture->sprite = picture;
    hintPicture->keepAspect = true;
    hintTextLeft = 190;
  } else {
    hintPicture->gameObject().SetActive(false);
  }
  Label* hintText = CreateLabel(&hint->gameObject(), "Text", "Pick a doll to start your movie!", 34);
  RectOf(&hintText->gameObject())->Stretch(hintTextLeft, 0, 20, 0);
  hintText->color = theme.text;
  hintText->bold = true;
  hintText->bestFit = true;
  hintText->raycastTarget = false;
  Translate(translator, hintText, "Recording_EmptyStageHint");
  ui->emptyStageHint = &hint->gameObject();

  // The trash can: drop a piece here to take it off the stage.
  Image* trash = CreateImage(setupRoot, "Trash Can", theme.danger.WithAlpha(0.85f), 60);
  RectOf(&trash->gameObject())->Place(Anchor::TopRight, {-28, 24}, {120, 120});
  // The can is a place to drop things, not a button. The controller gets its rectangle below as
  // trashCanTransform, and the delete checks work from the dragged piece's position.
  trash->raycastTarget = false;
  Image* trashIcon = CreateImage(&trash->gameObject(), "Symbol", engine::Color::White());
  RectOf(&trashIcon->gameObject())->Place(Anchor::Center, {0, 4}, {84, 84});
  trashIcon->raycastTarget = false;
  // The lid is an image of its own so that it can move apart from the body. Both have the same
  // rectangle, because their two pictures together make up one can.
  Image* trashLid = CreateImage(&trash->gameObject(), "Lid", engine::Color::White());
  RectOf(&trashLid->gameObject())->Place(Anchor::Center, {0, 4}, {84, 84});
  trashLid->raycastTarget = false;
  // It takes both pictures or neither: if the body or the lid can't be set, the drawn can replaces
  // the body's picture and the separate lid is hidden, as the drawn one already includes a lid.
  if (!UiIcons::SetIconPicture(trashIcon, "bin_body") || !UiIcons::SetIconPicture(trashLid, "bin_lid")) {
    trashIcon->sprite = TrashCanSprite();
    trashIcon->keepAspect = true;
    trashLid->gameObject().SetActive(false);
  }
  ui->trashCan = &trash->gameObject();
  ui->trashLid = &trashLid->gameObject();
  controller->trashCanTransform = RectOf(&trash->gameObject());
  controller->trashCanAudioClip = engine::Resources::Load<engine::AudioClip>(AppSounds::kTrashClip);

  // Series buttons (returning players), top centre.
  auto* seriesRow = engine::GameObject::Create("Series Buttons", setupRoot);
  // Six round buttons of 72 with gaps of 14 take 6 * 72 + 5 * 14 = 502 and fit in the 520; a
  // seventh would need 588.
  RectOf(seriesRow)->Place(Anchor::Top, {0, 24}, {520, 80});
  auto* seriesLayout = seriesRow->AddComponent<LayoutGroup>();
  seriesLayout->axis = LayoutAxis::Horizontal;
  seriesLayout->spacing = 14;
  seriesLayout->childAlignment = TextAlign::Center;
  seriesLayout->expandChildren = false;
  ui->seriesButtonParent = seriesRow;
  ui->seriesButtonPrefab = MakeSeriesButton;

  // The content panel: a scrolling row of content buttons above the bar.
  Image* panel = CreatePanel(setupRoot, "Content Panel", {0, kPanelHeight});
  // Clear of the record button at the right, which stays in sight and reachable while the row is open.
  RectOf(&panel->gameObject())->Place(Anchor::StretchBottom, {-100, -kBarHeight - 8}, {-224, kPanelHeight});
  ScrollRect* scroll = CreateScrollView(&panel->gameObject(), "Content Scroll", {0, 0}, false);
  RectOf(&scroll->gameObject())->Stretch(12, 12, 12, 12);
  engine::GameObject* content = &scroll->content->gameObject();
  // Adjusts the layout group that the scroll view brings along; when there is none, nothing is
  // added. Not expanding the children keeps the tiles square however few there are.
  if (auto* contentRow = content->GetComponent<LayoutGroup>()) {
    contentRow->spacing = 18;
    contentRow->padding = {12, 14, 12, 14};
    contentRow->childAlignment = TextAlign::Left;
    contentRow->expandChildren = false;
  }
  Label* loading = CreateLabel(&panel->gameObject(), "Loading Text", "Loading...", 34);
  RectOf(&loading->gameObject())->Stretch();
  loading->alignment = TextAlign::Center;
  loading->color = theme.textMuted;
  loading->raycastTarget = false;
  Translate(translator, loading, "Recording_Loading");
  Label* noDolls = CreateLabel(&panel->gameObject(), "No Custom Character Text", "", 30);
  RectOf(&noDolls->gameObject())->Stretch(24, 0, 24, 0);
  noDolls->alignment = TextAlign::Center;
  noDolls->color = theme.textMuted;
  noDolls->raycastTarget = false;
  Translate(translator, noDolls, "Recording_NoCustomCharacter");
  Button* closePanel = CreateRoundButton(&panel->gameObject(), "Close Panel", "▼", ButtonStyle::Plain, 56);
  // Straddles the panel's corner: it sticks out 8 to the right and 28, half its own height, above
  // the top edge, so it covers less of the last tile.
  RectOf(&closePanel->gameObject())->Place(Anchor::TopRight, {8, -28}, {56, 56});
  {
    engine::Ref<RecordingUI> uiRef(ui);
    closePanel->onClick.AddListener([uiRef] {
      if (auto* u = uiRef.get()) u->CloseContentPanel();
    });
  }
  ui->contentPanel = &panel->gameObject();
  // Tells the placement part which areas of the setup screen lie over the stage. For the record
  // caption that is the pill, reached as the text's parent, because PillLabel returns the text; a
  // null entry is skipped. A control added over the stage belongs in this list too.
  for (engine::GameObject* cover : {&bar->gameObject(), &record->gameObject(), recordText->gameObject().transform.parent() ? &recordText->gameObject().transform.parent()->gameObject() : nullptr,
                                    &home->gameObject(), seriesRow, &panel->gameObject(), &voicePicker->gameObject()})
    if (cover) controller->Placement().AddStageCover(RectOf(cover));
  ui->contentButtonsParent = content;
  ui->contentButtonPrefab = MakeContentButton;
  ui->customCharacterButtonPrefab = MakeCustomCharacterButton;
  ui->loadingText = &loading->gameObject();
  ui->noCustomCharacterText = &noDolls->gameObject();

  // ---- recording: the countdown, then the stop button ----
  Canvas* recording = MakeScreen("Recording Canvas", 10, ui->recording);
  engine::GameObject* recordingRoot = &recording->gameObject();
  auto* recordingTranslator = recordingRoot->AddComponent<MenuTranslator>();
  // The digits sit on a canvas of their own above every screen and card, so nothing hides the count.
  Canvas* countdownCanvas = CreateCanvas("Countdown Canvas", ScreenKit::kDialogOrder - 10);
  // A white disc behind each digit, so it reads over any background.
  Image* disc = CreateImage(&countdownCanvas->gameObject(), "Countdown Disc", engine::Color::White().WithAlpha(0.9f), 150);
  RectOf(&disc->gameObject())->Place(Anchor::Center, {0, -20}, {300, 300});
  disc->raycastTarget = false;
  disc->gameObject().SetActive(false);
  // A child of the disc, so switching the disc off hides the digit with it.
  Label* number = CreateLabel(&disc->gameObject(), "Countdown", "", 220);
  RectOf(&number->gameObject())->Stretch();
  number->alignment = TextAlign::Center;
  number->color = theme.primary;
  number->shadowColor = engine::Color::Clear();
  number->bold = true;
  number->raycastTarget = false;
  // On the canvas, which stays active: the digits and their disc are shown only while counting.
  auto* countdown = countdownCanvas->gameObject().AddComponent<Countdown>();
  countdown->countdownText = number;
  countdown->backdrop = &disc->gameObject();
  controller->countdown = countdown;
  Image* badge = CreateImage(recordingRoot, "Recording Badge", theme.danger, 30);
  RectOf(&badge->gameObject())->Place(Anchor::Top, {0, 22}, {260, 60});
  badge->raycastTarget = false;
  Label* badgeText = CreateLabel(&badge->gameObject(), "Label", "● Recording", 30);
  RectOf(&badgeText->gameObject())->Stretch();
  badgeText->alignment = TextAlign::Center;
  badgeText->color = theme.textOnColor;
  badgeText->bold = true;
  badgeText->raycastTarget = false;
  Translate(recordingTranslator, badgeText, "Recording_Recording");
  Button* stop = CreateRoundButton(recordingRoot, "Stop Button", "■", ButtonStyle::Danger, 150);
  RectOf(&stop->gameObject())->Place(Anchor::BottomRight, {-28, -28}, {150, 150});
  stop->pressSound = AppSounds::kSilentPress;  // stopping sounds its own "that's a wrap"
  UiIcons::SetButtonIcon(stop, "stop");
  OnClick(stop, ref, [](RecordingController& c) { c.StopRecording(); });
  Label* stopText = PillLabel(recordingRoot, "Stop Label", "Stop", {-28, -182});
  stopText->color = theme.dangerShade;
  stopText->bold = true;
  stopText->raycastTarget = false;
  Translate(recordingTranslator, stopText, "Recording_Stop");
  // Both appear once the camera really rolls, after the countdown.
  auto* rolling = engine::GameObject::Create("While Recording", recordingRoot);
  // Must fill the whole screen: the badge, the stop button and its caption are anchored to their
  // parent's edges, and would end up elsewhere under a smaller one.
  RectOf(rolling)->Stretch();
  badge->gameObject().transform.SetParent(&rolling->transform);
  stop->gameObject().transform.SetParent(&rolling->transform);
  // Moves the pill, with the text inside it. Moving the text alone would leave an empty white pill
  // on screen during the countdown.
  stopText->gameObject().transform.parent()->gameObject().transform.SetParent(&rolling->transform);
  ui->whileRecording = rolling;

  // ---- playback preview: watch again, try again, add a scene, finish ----
  Canvas* playback = MakeScreen("Playback Canvas", 10, ui->playback);
  engine::GameObject* playbackRoot = &playback->gameObject();
  auto* playbackTranslator = playbackRoot->AddComponent<MenuTranslator>();
  Image* playbackBar = MakeBottomBar(playbackRoot, "Playback Bar", 22, {20, 14, 20, 14}, TextAlign::Center);
  // Trying again goes through AskToRedoScene, which asks before the take is thrown away, and
  // finishing only opens the save screen; the saving itself starts from that screen's own button.
  const BarAction previews[] = {
      {"Replay Button", "Recording_Replay", "Watch again", ButtonStyle::Secondary, &RecordingController::ReplayPlayback, "replay"},
      {"Cut Button", "Recording_Redo", "Try again", ButtonStyle::Primary, &RecordingController::AskToRedoScene, "redo"},
      {"Right Button", "Recording_RecordMore", "Add a scene", ButtonStyle::Accent, &RecordingController::NewScene, "add_scene"},
      {"Save Button", "Recording_Finish", "Finish movie", ButtonStyle::Success, &RecordingController::ShowSaveScreen, "finish"},
  };
  for (const BarAction& p : previews) {
    Button* b = MakeBarButton(playbackBar, playbackTranslator, p.name, p.id, p.text, p.style, 250);
    UiIcons::SetButtonIcon(b, p.icon, engine::Color{0, 0, 0, 0}, UiIcons::IconPlacement::Above);
    auto action = p.action;
    OnClick(b, ref, [action](RecordingController& c) { (c.*action)(); });
  }

  // ---- save: title and director ----
  Canvas* save = MakeScreen("Save Canvas", 30, ui->save);
  engine::GameObject* saveRoot = &save->gameObject();
  auto* saveTranslator = saveRoot->AddComponent<MenuTranslator>();
  // Unlike the decorations elsewhere, the shade keeps taking taps, so the preview buttons and the
  // home button beneath can't be pressed while the card is open.
  Image* shade = CreateImage(saveRoot, "Shade", engine::Color{0.2f, 0.12f, 0.3f, 0.45f});
  RectOf(&shade->gameObject())->Stretch();
  Image* card = CreatePanel(saveRoot, "Save Card", {640, 470});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {640, 470});
  Label* saveTitle = CreateTitle(&card->gameObject(), "Title", "Name your movie!");
  // Clear of the close button in every language: one line, shrunk to fit.
  RectOf(&saveTitle->gameObject())->Place(Anchor::StretchTop, {0, 30}, {-180, 64});
  saveTitle->alignment = TextAlign::Center;
  saveTitle->wrap = false;
  saveTitle->bestFit = true;
  saveTitle->minFontSize = 20;
  saveTitle->color = theme.text;
  Translate(saveTranslator, saveTitle, "Recording_SaveTitle");
  InputField* titleInput = CreateInputField(&card->gameObject(), "Title Input", "Movie title", 520);
  RectOf(&titleInput->gameObject())->Place(Anchor::Top, {0, 130}, {520, theme.fieldHeight});
  titleInput->characterLimit = RecordingController::kMaxTextLength;
  if (auto* placeholder = titleInput->placeholder.get()) Translate(saveTranslator, placeholder, "Recording_TitlePlaceholder");
  InputField* directorInput = CreateInputField(&card->gameObject(), "Director Input", "Director's name", 520);
  RectOf(&directorInput->gameObject())->Place(Anchor::Top, {0, 226}, {520, theme.fieldHeight});
  directorInput->characterLimit = RecordingController::kMaxTextLength;
  if (auto* placeholder = directorInput->placeholder.get()) Translate(saveTranslator, placeholder, "Recording_DirectorPlaceholder");
  Button* confirm = CreateButton(&card->gameObject(), "Confirm Save Button", "Save", ButtonStyle::Success, {300, 92});
  RectOf(&confirm->gameObject())->Place(Anchor::Bottom, {0, -34}, {300, 92});
  Translate(saveTranslator, LabelOf(confirm), "Recording_Save");
  UiIcons::SetButtonIcon(confirm, "save");
  OnClick(confirm, ref, [](RecordingController& c) { c.SaveRecording(); });
  Button* back = CreateRoundButton(&card->gameObject(), "Back Button", "✕", ButtonStyle::Plain, 64);
  UiIcons::SetButtonIcon(back, "no", theme.text);
  RectOf(&back->gameObject())->Place(Anchor::TopRight, {10, -10}, {64, 64});
  {
    engine::Ref<RecordingUI> uiRef(ui);
    back->onClick.AddListener([ref, uiRef] {
      auto* c = ref.get();
      auto* u = uiRef.get();
      if (!c || !u) return;
      // Back to the preview screen first, then the take plays on it again.
      u->ShowPlayback();
      c->ReplayPlayback();
    });
  }
  // Tab leads from the title to the director; no way back is set.
  titleInput->nextOnTab = directorInput;
  // The Save button passes no text along, so these two fields in RecordingUI are where the movie's
  // title and director are to be read from.
  ui->titleText = titleInput;
  ui->directorText = directorInput;

  // ---- the microphone question: a card at the top, the rest of the screen keeps working ----
  // Whatever the answer, movies can be made: without the microphone the voice track is silent and a
  // badge says so (tapping it brings the card back).
  Canvas* permission = CreateCanvas("Permission Canvas", 40);
  engine::GameObject* permissionRoot = &permission->gameObject();
  auto* permissionTranslator = permissionRoot->AddComponent<MenuTranslator>();
  Image* ask = CreatePanel(permissionRoot, "Permission Card", {760, 250});
  // Starts 120 below the top, under the home button, which ends at 20 + 88 = 108 and so isn't
  // covered by the card.
  RectOf(&ask->gameObject())->Place(Anchor::Top, {0, 120}, {760, 250});
  Image* micPicture = CreateImage(&ask->gameObject(), "Microphone Picture", engine::Color::White());
  RectOf(&micPicture->gameObject())->Place(Anchor::TopLeft, {24, 24}, {110, 110});
  micPicture->raycastTarget = false;
  UiIcons::SetIconPicture(micPicture, "mic", theme.accent);
  auto cardText = [&](const char* aName, const char* aId) {
    Label* text = CreateLabel(&ask->gameObject(), aName, "", 30);
    // The text is 200 narrower than the card and shifted 70 to the right: of the 760 it takes 560,
    // from 170 to 730, clear of the picture that ends at 134. It ends 142 down, just above the
    // buttons, which start at 250 - 20 - 84 = 146.
    RectOf(&text->gameObject())->Place(Anchor::StretchTop, {70, 22}, {-200, 120});
    text->alignment = TextAlign::Center;
    text->color = theme.text;
    text->bestFit = true;
    text->raycastTarget = false;
    Translate(permissionTranslator, text, aId);
    return &text->gameObject();
  };
  ui->permissionAskText = cardText("Permission Ask Text", "Recording_PermissionText");
  ui->permissionRefusedText = cardText("Refused Text", "Recording_PermissionRefused");
  ui->permissionNoMicrophoneText = cardText("No Microphone Text", "Recording_NoMicrophone");
  // The three texts share one rectangle, so no more than one may be active at a time. The card
  // starts out with the plain question.
  ui->permissionRefusedText->SetActive(false);
  ui->permissionNoMicrophoneText->SetActive(false);
  Button* allow = CreateButton(&ask->gameObject(), "Allow Button", "Use the microphone", ButtonStyle::Primary, {380, 84});
  RectOf(&allow->gameObject())->Place(Anchor::BottomRight, {-24, -20}, {380, 84});
  Translate(permissionTranslator, LabelOf(allow), "Recording_PermissionButton");
  UiIcons::SetButtonIcon(allow, "mic");
  OnClick(allow, ref, [](RecordingController& c) { c.AskForPermission(); });
  ui->permissionAllowButton = &allow->gameObject();
  Button* notNow = CreateButton(&ask->gameObject(), "Not Now Button", "Not now", ButtonStyle::Plain, {300, 84});
  // The two buttons share the card's width: 24 + 300 on the left and 380 + 24 on the right leave a
  // gap of 32 in the 760. Longer captions can't simply be given wider buttons.
  RectOf(&notNow->gameObject())->Place(Anchor::BottomLeft, {24, -20}, {300, 84});
  Translate(permissionTranslator, LabelOf(notNow), "Recording_PermissionSkip");
  UiIcons::SetButtonIcon(notNow, "no", theme.text);
  OnClick(notNow, ref, [](RecordingController& c) { c.DeclinePermission(); });

  // The no-voice badge: a crossed-out microphone beside the record and stop buttons.
  auto noVoiceBadge = [&](engine::GameObject* aRoot) {
    // Centred on the record button's axis: 65 + 76 / 2 = 103 from the right edge, the same as 28 +
    // 150 / 2. The caption ends at 182 + 40 = 222 above the bottom, so at 232 the badge leaves a
    // gap of 10.
    Button* badge = CreateRoundButton(aRoot, "No Voice Badge", "", ButtonStyle::Plain, 76);
    // Above the record (and stop) button's caption, clear of the bar and the open row.
    RectOf(&badge->gameObject())->Place(Anchor::BottomRight, {-65, -232}, {76, 76});
    UiIcons::SetButtonIcon(badge, "mic_off", theme.dangerShade);
    OnClick(badge, ref, [](RecordingController& c) { c.ShowMicrophoneCard(); });
    badge->gameObject().SetActive(false);
    // Collected in a list because there are two of them, one for setup and one for recording, and
    // both have to follow the same voice state.
    ui->noVoiceBadges.emplace_back(&badge->gameObject());
  };
  noVoiceBadge(setupRoot);
  // Placed under the While Recording object and not directly on the canvas, so during the
  // countdown it stays hidden together with the stop button.
  noVoiceBadge(rolling);
  // This canvas isn't made by MakeScreen and has no fade group or hide time, so RecordingUI holds
  // the canvas itself instead of a pair.
  ui->androidPermissionCanvas = permission;
}
