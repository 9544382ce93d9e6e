// The "Gallery" scene, built in code: the grid screen (series, type tabs, the grid of cells) and the
// detail screen, whose middle is open onto the world where the item itself is shown.
#include "collection/gallery_scene.h"

#include "audio/app_audio.h"
#include "audio/background_music.h"
#include "collection/gallery_controller.h"
#include "core/screen_kit.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "localization/menu_translator.h"

// Builds the whole scene in one pass. The controller comes first, then each part is created and
// handed to it through a Reset on the matching reference, and buttons reach it through bind. A
// part the controller has to change later therefore needs its reference set here, as nothing in
// this function looks it up by name.
void BuildGalleryScene() {
  using namespace engine::ui;
  using engine::GameObject;
  const Theme& theme = CurrentTheme();

  auto* controllerObject = GameObject::Create("GalleryController");
  auto* controller = controllerObject->AddComponent<GalleryController>();
  // The button listeners hold this reference rather than the raw pointer, so a tap that arrives
  // once the controller is gone finds null and does nothing.
  engine::Ref<GalleryController> self(controller);
  auto* music = GameObject::Create("GalleryMusic")->AddComponent<BackgroundMusic>();
  music->musicKey = AppSounds::kTitleMusic;
  controller->backgroundMusic.Reset(music);

  auto* cameraObject = GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = 3.6f;
  camera->backgroundColor = theme.highlight;
  controller->camera.Reset(camera);
  // A root object, not a child of the detail canvas, so switching that canvas off does not switch
  // off what hangs here. The controller has to clear the item itself.
  controller->moreInfoWorld.Reset(GameObject::Create("DetailWorld"));

  // Both captures are by value, because the listeners outlive this function. The pointer type
  // accepts only controller methods without arguments or result, so an action that needs a
  // parameter needs its own method, as the four Populate methods show.
  auto bind = [self](Button* aButton, void (GalleryController::*aAction)()) {
    aButton->onClick.AddListener([self, aAction] {
      if (auto* c = self.get()) (c->*aAction)();
    });
  };

  // ---- the grid screen ----
  Canvas* gridCanvas = ScreenKit::CreateScreen("Gallery Screen", 0);
  GameObject* root = &gridCanvas->gameObject();
  auto* translator = root->AddComponent<MenuTranslator>();
  // Registered without a label: the series label is never given to the translator, since its text
  // is put together by the controller from this word and the series.
  translator->AddExtraText("Series");
  controller->translator.Reset(translator);
  controller->gridScreen.Reset(root);
  Image* background = CreateImage(root, "Background", theme.background);
  RectOf(&background->gameObject())->Stretch();
  background->raycastTarget = false;

  Button* home = ScreenKit::CreateIconButton(root, {"Home", "⌂", "", "", ButtonStyle::Secondary, {80, 80}});
  RectOf(&home->gameObject())->Place(Anchor::TopLeft, {24, 24}, {80, 80});
  bind(home, &GalleryController::GoToTitleScreen);
  Label* title = CreateLabel(root, "Title", "Gallery", 52);
  RectOf(&title->gameObject())->Place(Anchor::TopLeft, {124, 30}, {300, 70});
  title->bold = true;
  title->color = theme.accent;
  title->raycastTarget = false;
  translator->AddText(title, "Gallery_Title");

  // The series: previous, its name and number, next.
  Image* seriesPill = CreateImage(root, "SeriesPill", theme.panel, 36);
  // Offsets run from the right edge: the next button covers 40 to 112, this pill 128 to 428 and
  // the previous button 440 to 512. Widening one means moving those to its left.
  RectOf(&seriesPill->gameObject())->Place(Anchor::TopRight, {-128, 28}, {300, 72});
  seriesPill->raycastTarget = false;
  Label* seriesLabel = CreateLabel(&seriesPill->gameObject(), "SeriesLabel", "", 34);
  RectOf(&seriesLabel->gameObject())->Stretch();
  seriesLabel->alignment = TextAlign::Center;
  seriesLabel->bold = true;
  seriesLabel->color = theme.text;
  seriesLabel->raycastTarget = false;
  controller->seriesLabel.Reset(seriesLabel);
  Button* previousSeries = CreateRoundButton(root, "PreviousSeries", "◀", ButtonStyle::Accent, 72);
  RectOf(&previousSeries->gameObject())->Place(Anchor::TopRight, {-440, 28}, {72, 72});
  bind(previousSeries, &GalleryController::LoadPreviousSeries);
  Button* nextSeries = CreateRoundButton(root, "NextSeries", "▶", ButtonStyle::Accent, 72);
  RectOf(&nextSeries->gameObject())->Place(Anchor::TopRight, {-40, 28}, {72, 72});
  bind(nextSeries, &GalleryController::LoadNextSeries);

  // The type tabs.
  struct Tab {
    const char* name;
    const char* symbol;
    const char* textId;
    const char* text;
    ButtonStyle style;
    void (GalleryController::*show)();
  };
  // The rows fill typeButtons in this order, which has to stay characters, backgrounds, props,
  // music, as the controller's field expects. The loop below counts to four by itself, so a new
  // row also needs a new limit and new positions.
  const Tab tabs[] = {
      {"DollsTab", "☺", "Gallery_Characters", "Dolls", ButtonStyle::Primary, &GalleryController::PopulateCharacterGrid},
      {"BackgroundsTab", "▣", "Gallery_Backgrounds", "Backgrounds", ButtonStyle::Secondary, &GalleryController::PopulateBackgroundGrid},
      {"PropsTab", "★", "Gallery_Props", "Props", ButtonStyle::Success, &GalleryController::PopulatePropGrid},
      {"MusicTab", "♪", "Gallery_Music", "Music", ButtonStyle::Accent, &GalleryController::PopulateMusicGrid},
  };
  for (int i = 0; i < 4; ++i) {
    Button* tab = ScreenKit::CreateIconButton(root, {tabs[i].name, tabs[i].symbol, tabs[i].textId, tabs[i].text, tabs[i].style, {280, 84}});
    // The centres fall at -450, -150, 150 and 450. With tabs 280 wide this leaves gaps of 20 and a
    // row 1180 wide, centred on the screen.
    RectOf(&tab->gameObject())->Place(Anchor::Top, {-450.0f + i * 300.0f, 124}, {280, 84});
    bind(tab, tabs[i].show);
    controller->typeButtons.emplace_back(tab);
  }

  // The grid, scrolling when a type has more items than fit.
  ScrollRect* scroll = CreateScrollView(root, "Grid", {1200, 470}, true);
  RectOf(&scroll->gameObject())->Place(Anchor::Bottom, {0, -20}, {1200, 470});
  GameObject* content = &scroll->content.get()->gameObject();
  // The scroll view's content may come with a layout of its own, which would place the same cells
  // as the grid layout. It is looked up before the grid layout is added, so the search can only
  // find the one that was already there.
  if (auto* column = content->GetComponent<LayoutGroup>()) column->SetEnabled(false);
  auto* gridLayout = content->AddComponent<GridLayoutGroup>();
  // Six cells take 6 x 150 + 5 x 22 = 1010 of the 1200 width. A seventh would need 1182, which no
  // longer fits beside the side padding.
  gridLayout->cellSize = {150, 150};
  gridLayout->spacing = {22, 22};
  gridLayout->padding = {24, 16, 24, 16};
  gridLayout->childAlignment = TextAlign::Top;
  // The content's size follows its cells, which gives the scroll view something to scroll once the
  // rows pass the 470 high window.
  gridLayout->fitContent = true;
  // The controller gets the scrolled content, not the scroll view, because cells must be direct
  // children of the object with the grid layout.
  controller->grid.Reset(content);

  Label* loading = CreateLabel(root, "LoadingLabel", "Loading...", 44);
  RectOf(&loading->gameObject())->Place(Anchor::Center, {0, 80}, {600, 80});
  loading->alignment = TextAlign::Center;
  loading->color = theme.textMuted;
  loading->raycastTarget = false;
  translator->AddText(loading, "Gallery_Loading");
  controller->loadingLabel.Reset(loading);
  Label* empty = CreateLabel(root, "EmptyLabel", "Nothing here yet!", 36);
  RectOf(&empty->gameObject())->Place(Anchor::Center, {0, 80}, {800, 80});
  empty->alignment = TextAlign::Center;
  empty->color = theme.textMuted;
  empty->raycastTarget = false;
  translator->AddText(empty, "Gallery_Empty");
  // This label and the loading label sit on the same spot, so only one may show at a time. The
  // scene opens with the loading one.
  empty->gameObject().SetActive(false);
  controller->emptyLabel.Reset(empty);

  // ---- the detail screen: its middle is open onto the world, where the item is ----
  Canvas* detailCanvas = ScreenKit::CreateScreen("Gallery Detail", 10);
  GameObject* detail = &detailCanvas->gameObject();
  // A second translator, for the texts of this screen. The controller's translator reference stays
  // on the grid screen's one.
  auto* detailTranslator = detail->AddComponent<MenuTranslator>();
  controller->detailPanel.Reset(detail);
  Image* namePill = CreateImage(detail, "NamePill", theme.panel, 38);
  RectOf(&namePill->gameObject())->Place(Anchor::Top, {0, 24}, {620, 80});
  namePill->shadowOffset = {0, 5};
  namePill->shadowColor = theme.panelShadow;
  namePill->raycastTarget = false;
  Label* name = CreateLabel(&namePill->gameObject(), "ItemName", "", 44);
  RectOf(&name->gameObject())->Stretch(12, 4, 12, 4);
  name->alignment = TextAlign::Center;
  name->bold = true;
  name->color = theme.text;
  name->raycastTarget = false;
  controller->nameLabel.Reset(name);
  Button* close = CreateRoundButton(detail, "CloseDetail", "✕", ButtonStyle::Danger, 80);
  RectOf(&close->gameObject())->Place(Anchor::TopRight, {-24, 24}, {80, 80});
  bind(close, &GalleryController::CloseDetailPanel);
  Button* previous = CreateRoundButton(detail, "PreviousItem", "◀", ButtonStyle::Secondary, 96);
  RectOf(&previous->gameObject())->Place(Anchor::Left, {40, 0}, {96, 96});
  bind(previous, &GalleryController::PreviousContent);
  Button* next = CreateRoundButton(detail, "NextItem", "▶", ButtonStyle::Secondary, 96);
  RectOf(&next->gameObject())->Place(Anchor::Right, {-40, 0}, {96, 96});
  bind(next, &GalleryController::NextContent);
  // A bare rectangle with no image, so it covers nothing of the world behind it. The controller
  // measures it to fit the item, so changing its size changes how large items appear.
  auto* area = GameObject::Create("DetailArea", detail);
  RectOf(area)->Place(Anchor::Center, {0, 10}, {820, 460});
  controller->moreInfoContentAnchor.Reset(area);
  Button* listen = ScreenKit::CreateIconButton(detail, {"Listen", "♪", "Gallery_Listen", "Listen", ButtonStyle::Accent, {300, 90}});
  RectOf(&listen->gameObject())->Place(Anchor::Bottom, {0, -24}, {300, 90});
  bind(listen, &GalleryController::ToggleMusic);
  controller->musicButton.Reset(&listen->gameObject());
  Image* lockedPill = CreateImage(detail, "LockedNote", theme.text.WithAlpha(0.75f), 30);
  // The note and the Listen button share the bottom middle and would overlap. Neither is switched
  // off here, so the controller has to choose which one shows for each item.
  RectOf(&lockedPill->gameObject())->Place(Anchor::Bottom, {0, -30}, {640, 70});
  lockedPill->raycastTarget = false;
  Label* locked = CreateLabel(&lockedPill->gameObject(), "Text", "Find this one in a capsule!", 32);
  RectOf(&locked->gameObject())->Stretch(10, 4, 10, 4);
  locked->alignment = TextAlign::Center;
  locked->color = theme.textOnColor;
  locked->raycastTarget = false;
  detailTranslator->AddText(locked, "Gallery_Locked");
  controller->lockedNote.Reset(&lockedPill->gameObject());
  // Hides the screen as a whole until an item is opened. The references set above stay valid while
  // it is inactive.
  detail->SetActive(false);
}
