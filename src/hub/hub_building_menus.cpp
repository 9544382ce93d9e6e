// The menus that the movie maker and the arcade open in the zoomed view: a card along the bottom of
// the screen under the building, with a back button and big picture buttons.
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "hub/hub_town.h"
#include "hub/title_controller.h"

namespace {
using namespace engine::ui;

struct Choice {
  ScreenKit::IconButtonSpec spec;
  const char* icon;
  void (TitleController::*action)();
};

// A sub-menu: a layer over the town that lets taps through except on its card, which holds the
// back button and the choices in a row along the bottom of the screen, under the zoomed building.
engine::GameObject* SubMenu(engine::GameObject* aRoot, TitleController* aController, const std::string& aName,
                            std::initializer_list<Choice> aChoices, const char* aBackName, void (TitleController::*aBack)()) {
  const Theme& theme = CurrentTheme();
  engine::Ref<TitleController> self(aController);
  auto* layer = engine::GameObject::Create(aName);
  layer->transform.SetParent(&aRoot->transform, false);
  RectOf(layer)->Stretch();

  const float gap = 28, backSize = 116, height = 164;
  float width = gap + backSize + gap;
  for (const Choice& choice : aChoices) width += choice.spec.size.x + gap;
  Image* card = ScreenKit::CreatePanel(layer, aName + " Card", {width, height});
  RectOf(&card->gameObject())->Place(Anchor::Bottom, {0, -16}, {width, height});
  card->shadowOffset = {0, 8};
  card->shadowColor = theme.text.WithAlpha(0.25f);
  Button* back = CreateRoundButton(&card->gameObject(), aBackName, "◀", ButtonStyle::Secondary, backSize);
  RectOf(&back->gameObject())->Place(Anchor::Left, {gap, 0}, {backSize, backSize});
  UiIcons::SetButtonIcon(back, "back");
  back->onClick.AddListener([self, aBack] {
    if (auto* c = self.get()) (c->*aBack)();
  });
  float x = -width / 2 + gap + backSize + gap;
  for (const Choice& choice : aChoices) {
    x += choice.spec.size.x / 2;
    Button* button = ScreenKit::CreateIconButton(&card->gameObject(), choice.spec);
    RectOf(&button->gameObject())->Place(Anchor::Center, {x, 0}, choice.spec.size);
    UiIcons::SetButtonIcon(button, choice.icon);
    button->onClick.AddListener([self, action = choice.action] {
      if (auto* c = self.get()) (c->*action)();
    });
    x += choice.spec.size.x / 2 + gap;
  }
  layer->SetActive(false);
  return layer;
}
}  // namespace

void BuildBuildingMenus(engine::GameObject* aRoot, TitleController* aController) {
  // The building's own sign names the menu; the buttons say what each choice does.
  const engine::Vector2 size{340, 116};
  engine::GameObject* movies =
      SubMenu(aRoot, aController, "Movie Menu",
              {{{"Record", "●", "Hub_Record", "Make a movie", ButtonStyle::Primary, size}, "movie", &TitleController::GoToRecording},
               {{"Saved Movies", "▶", "Hub_SavedMovies", "My movies", ButtonStyle::Secondary, size}, "play",
                &TitleController::GoToSavedMovieViewer}},
              "Movie Maker Back", &TitleController::ZoomOutToNormal);
  aController->movieObjs.Reset(movies);
  engine::GameObject* arcade =
      SubMenu(aRoot, aController, "Arcade Menu",
              {{{"Play Dance", "♪", "Hub_PlayDanceGame", "Play Dance & Jam", ButtonStyle::Accent, {440, 116}}, "music",
                &TitleController::GotoArcade}},
              "Close Arcade", &TitleController::HideArcadeMenu);
  aController->arcadeMenu.Reset(arcade);
}
