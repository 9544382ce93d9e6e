// The saved-movie screen, laid out in code: a title, a home button, a delete-mode button and a
// scrolling row of movie cards.
#include "core/app_scenes.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "moviemaker/moviemaker_module.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "moviemaker/saved_movie_viewer_controller.h"

namespace {
using namespace engine::ui;

// Everything on a card is placed in these units: the icon button spans 20 to 260 from the top and
// the title 268 to 316, which leaves 14 free of the 330. Changing the height or kIconSide means
// moving the title too.
constexpr engine::Vector2 kCardSize{280, 330};
constexpr float kIconSide = 240;

// Builds one card and returns its SavedMovieIcon with every widget reference filled in. The
// listeners only forward to that component, so the card itself knows nothing about playback or
// files; its name, picture and movie path are left for the caller to set.
SavedMovieIcon* MakeCard(engine::GameObject* aParent) {
  const Theme& theme = CurrentTheme();
  Image* card = CreatePanel(aParent, "SavedMovie", kCardSize);
  // The row does not stretch its children, so these preferred sizes are what gives the card its
  // width and height there.
  auto* layout = card->gameObject().AddComponent<LayoutElement>();
  layout->preferredWidth = kCardSize.x;
  layout->preferredHeight = kCardSize.y;
  auto* icon = card->gameObject().AddComponent<SavedMovieIcon>();

  Button* main = CreateButton(&card->gameObject(), "Open", "", ButtonStyle::Plain, {kIconSide, kIconSide});
  RectOf(&main->gameObject())->Place(Anchor::Top, {0, 20}, {kIconSide, kIconSide});
  Image* picture = CreateImage(&main->gameObject(), "Icon", engine::Color::White(), 18);
  RectOf(&picture->gameObject())->Stretch(6, 6, 6, 6);
  picture->keepAspect = true;
  // The picture lies on top of the button, so it must let touches through or most of the card
  // would not open the movie.
  picture->raycastTarget = false;
  // Until a picture arrives the card shows a soft placeholder.
  picture->color = engine::Color::White();

  Label* title = CreateLabel(&card->gameObject(), "Title", "", 28);
  RectOf(&title->gameObject())->Place(Anchor::StretchTop, {0, 268}, {-28, 48});
  title->color = theme.text;
  title->bold = true;
  // Long titles shrink from 28 down to 16 to stay inside the box, which is 280 - 28 = 252 wide.
  title->bestFit = true;
  title->minFontSize = 16;
  // A title is the child's own text, never markup.
  title->richText = false;
  title->raycastTarget = false;

  Button* remove = CreateRoundButton(&card->gameObject(), "Delete", "✕", ButtonStyle::Danger, 72);
  // Overhangs the card's top right corner by 10 each way; the row's padding of 24 leaves room for
  // that.
  RectOf(&remove->gameObject())->Place(Anchor::TopRight, {10, -10}, {72, 72});
  UiIcons::SetButtonIcon(remove, "delete");

  // The cloud badge: this movie is in the account and comes down when opened.
  Image* badge = CreateImage(&card->gameObject(), "CloudBadge", theme.secondary, 36);
  RectOf(&badge->gameObject())->Place(Anchor::TopLeft, {10, -10}, {72, 72});
  // The badge overlaps the corner of the icon button, so a tap on it has to fall through and open
  // the movie.
  badge->raycastTarget = false;
  Image* cloud = CreateImage(&badge->gameObject(), "Cloud", engine::Color::White());
  RectOf(&cloud->gameObject())->Stretch(10, 10, 10, 10);
  cloud->raycastTarget = false;
  cloud->keepAspect = true;
  UiIcons::SetIconPicture(cloud, "cloud");
  // Hidden from the start, so a card for a movie on this device needs no further call.
  badge->gameObject().SetActive(false);

  icon->iconImage = picture;
  icon->cloudBadge = &badge->gameObject();
  icon->mainButton = main;
  icon->deleteButton = remove;
  icon->movieNameText = title;
  // The listeners hold a checked reference, not the raw pointer, because a card can be destroyed
  // while a listener or an open question still refers to it.
  engine::Ref<SavedMovieIcon> self(icon);
  main->onClick.AddListener([self] {
    if (auto* i = self.get()) i->OnClick();
  });
  // A movie is gone for good once deleted, so the button asks first.
  remove->onClick.AddListener([self] {
    if (!self) return;
    ScreenKit::ConfirmDialog::Spec question;
    question.questionTextId = "SavedMovies_DeleteQuestion";
    question.questionText = "Delete this movie? It will be gone for good.";
    question.yesTextId = "SavedMovies_DeleteYes";
    question.yesText = "Delete";
    question.noTextId = "SavedMovies_DeleteNo";
    question.noText = "Keep it";
    question.pictureIcon = "delete";
    question.yesIsDestructive = true;
    // Checked again here: the card may have gone between the question appearing and the answer.
    question.onYes = [self] {
      if (auto* i = self.get()) i->OnDelete();
    };
    ScreenKit::ConfirmDialog::Show(std::move(question));
  });
  return icon;
}
}  // namespace

// Creates the controller first, because the button listeners capture a reference to it, and fills
// in its fields last, when the widgets they point to exist. Nothing here reads the movie list; the
// screen starts with an empty row.
void BuildSavedMovieViewerScene() {
  const Theme& theme = CurrentTheme();
  auto* controllerObject = engine::GameObject::Create("SavedMovieViewerController");
  auto* controller = controllerObject->AddComponent<SavedMovieViewerController>();

  Canvas* canvas = CreateCanvas("SavedMovies Canvas", 0);
  engine::GameObject* root = &canvas->gameObject();
  auto* translator = root->AddComponent<MenuTranslator>();

  Image* background = CreateImage(root, "Background", theme.background);
  RectOf(&background->gameObject())->Stretch();
  background->raycastTarget = false;
  Image* band = CreateImage(root, "Band", theme.secondary.WithAlpha(0.22f));
  RectOf(&band->gameObject())->Place(Anchor::StretchTop, {0, 0}, {0, 112});
  band->raycastTarget = false;

  Label* title = CreateTitle(root, "Header", "My movies");
  // The header items are centred in the 112 high band by their offsets: 22 + 68 + 22 for the
  // title, 16 + 80 + 16 for the home button and 18 + 76 + 18 for the delete button. A new band
  // height needs all three changed.
  RectOf(&title->gameObject())->Place(Anchor::StretchTop, {0, 22}, {-420, 68});
  title->color = theme.text;
  translator->AddText(title, "SavedMovies_Title");

  Button* home = CreateRoundButton(root, "Home", "⌂", ButtonStyle::Secondary, 80);
  RectOf(&home->gameObject())->Place(Anchor::TopLeft, {24, 16}, {80, 80});
  UiIcons::SetButtonIcon(home, "home");
  home->onClick.AddListener([controller = engine::Ref<SavedMovieViewerController>(controller)] {
    if (auto* c = controller.get()) c->GoToMainMenu();
  });

  Button* deleteMode = CreateButton(root, "DeleteMode", "Delete", ButtonStyle::Danger, {220, 76});
  RectOf(&deleteMode->gameObject())->Place(Anchor::TopRight, {-24, 18}, {220, 76});
  UiIcons::SetButtonIcon(deleteMode, "delete");
  // The button's text is a child found by its name, \"Label\"; if it is not found, the button
  // still works but its text is not registered for translation.
  if (auto* label = deleteMode->gameObject().transform.Find("Label")) {
    if (auto* text = label->gameObject().GetComponent<Label>()) translator->AddText(text, "SavedMovies_Delete");
  }
  deleteMode->onClick.AddListener([controller = engine::Ref<SavedMovieViewerController>(controller)] {
    if (auto* c = controller.get()) c->ToggleDeleteMode();
  });

  ScrollRect* scroll = CreateScrollView(root, "Movies", {0, 0}, false);
  // The top inset of 136 starts the list 24 below the band.
  RectOf(&scroll->gameObject())->Stretch(24, 136, 24, 36);
  engine::GameObject* content = &scroll->content->gameObject();
  if (auto* row = content->GetComponent<LayoutGroup>()) {
    // The content grows with the cards: three of them take 24 + 3 * 280 + 2 * 28 + 24 = 944 units.
    row->spacing = 28;
    row->padding = {24, 24, 24, 24};
    row->childAlignment = TextAlign::Left;
    row->expandChildren = false;
  }

  // No movies yet: a picture, the words, and the way to make the first one.
  auto* emptyState = engine::GameObject::Create("Empty", root);
  // Stacked within 460 units: picture 0 to 240, text 250 to 320, button 350 to 450.
  RectOf(emptyState)->Place(Anchor::Center, {0, 40}, {800, 460});
  Image* emptyPicture = CreateImage(emptyState, "Empty Picture", engine::Color::White());
  RectOf(&emptyPicture->gameObject())->Place(Anchor::Top, {0, 0}, {300, 240});
  emptyPicture->raycastTarget = false;
  if (auto picture = UiIcons::Picture("no_movies")) {
    emptyPicture->sprite = picture;
    emptyPicture->keepAspect = true;
  } else {
    // An image without a sprite is a plain block of colour, as the background above is, so without
    // the picture it is hidden and the text and button stay where they are.
    emptyPicture->gameObject().SetActive(false);
  }
  Label* empty = CreateLabel(emptyState, "Empty Text", "No movies yet. Let's make one!", 36);
  RectOf(&empty->gameObject())->Place(Anchor::StretchTop, {0, 250}, {0, 70});
  empty->color = theme.text;
  empty->bold = true;
  empty->alignment = TextAlign::Center;
  empty->bestFit = true;
  empty->raycastTarget = false;
  translator->AddText(empty, "SavedMovies_Empty");
  Button* makeOne = CreateButton(emptyState, "Make A Movie", "Make a movie", ButtonStyle::Primary, {380, 100});
  RectOf(&makeOne->gameObject())->Place(Anchor::Bottom, {0, -10}, {380, 100});
  if (auto* label = makeOne->gameObject().transform.Find("Label"))
    if (auto* text = label->gameObject().GetComponent<Label>()) translator->AddText(text, "Hub_Record");
  UiIcons::SetButtonIcon(makeOne, "movie");
  makeOne->onClick.AddListener([controller = engine::Ref<SavedMovieViewerController>(controller)] {
    if (auto* c = controller.get()) c->GoToRecording();
  });
  // Hidden until the controller finds nothing to list, so the invitation does not show while the
  // movies are still being read.
  emptyState->SetActive(false);

  // The controller makes its cards through this function and puts them under the content object,
  // where the row's layout arranges them.
  controller->entryTemplate = MakeCard;
  controller->iconParent = content;
  controller->emptyNotice = emptyState;
  controller->deleteModeButton = &deleteMode->gameObject();
}
