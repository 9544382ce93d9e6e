// The menus that the movie maker and the arcade open in the zoomed view: a card along the bottom of
// the screen under the building, with big picture buttons, and a back button on the left edge.
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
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

// A sub-menu: a layer over the town that lets taps through except on its card and its back button.
engine::GameObject* SubMenu(engine::GameObject* aRoot, TitleController* aController, const std::string& aName,
                            const char* aTitleId, const char* aTitle, std::initializer_list<Choice> aChoices,
                            const char* aBackName, void (TitleController::*aBack)()) {
  const Theme& theme = CurrentTheme();
  engine::Ref<TitleController> self(aController);
  auto* layer = engine::GameObject::Create(aName);
  layer->transform.SetParent(&aRoot->transform, false);
  RectOf(layer)->Stretch();

  const float gap = 36;
  float width = gap;
  for (const Choice& choice : aChoices) width += choice.spec.size.x + gap;
  Image* card = ScreenKit::CreatePanel(layer, aName + " Card", {width, 230});
  RectOf(&card->gameObject())->Place(Anchor::Bottom, {0, -24}, {width, 230});
  card->shadowOffset = {0, 8};
  card->shadowColor = theme.text.WithAlpha(0.25f);
  Label* title = CreateLabel(&card->gameObject(), aName + " Title", aTitle, 36);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 14}, {width - 60, 50});
  title->bold = true;
  title->color = theme.text;
  title->bestFit = true;
  title->raycastTarget = false;
  BindText(title, aTitleId);
  float x = -width / 2 + gap;
  for (const Choice& choice : aChoices) {
    x += choice.spec.size.x / 2;
    Button* button = ScreenKit::CreateIconButton(&card->gameObject(), choice.spec);
    RectOf(&button->gameObject())->Place(Anchor::Bottom, {x, -28}, choice.spec.size);
    UiIcons::SetButtonIcon(button, choice.icon);
    button->onClick.AddListener([self, action = choice.action] {
      if (auto* c = self.get()) (c->*action)();
    });
    x += choice.spec.size.x / 2 + gap;
  }
  Button* back = CreateRoundButton(layer, aBackName, "◀", ButtonStyle::Secondary, 120);
  RectOf(&back->gameObject())->Place(Anchor::Left, {30, -20}, {120, 120});
  UiIcons::SetButtonIcon(back, "back");
  back->onClick.AddListener([self, aBack] {
    if (auto* c = self.get()) (c->*aBack)();
  });
  layer->SetActive(false);
  return layer;
}
}  // namespace

void BuildBuildingMenus(engine::GameObject* aRoot, TitleController* aController) {
  const engine::Vector2 size{400, 120};
  engine::GameObject* movies =
      SubMenu(aRoot, aController, "Movie Menu", "Hub_MovieMaker", "Movie Maker",
              {{{"Record", "●", "Hub_Record", "Make a movie", ButtonStyle::Primary, size}, "record", &TitleController::GoToRecording},
               {{"Saved Movies", "▶", "Hub_SavedMovies", "My movies", ButtonStyle::Secondary, size}, "folder",
                &TitleController::GoToSavedMovieViewer}},
              "Movie Maker Back", &TitleController::ZoomOutToNormal);
  aController->movieObjs.Reset(movies);
  engine::GameObject* arcade =
      SubMenu(aRoot, aController, "Arcade Menu", "Hub_ArcadeTitle", "Arcade",
              {{{"Play Dance", "♪", "Hub_PlayDanceGame", "Play Dance & Jam", ButtonStyle::Accent, {460, 120}}, "music",
                &TitleController::GotoArcade}},
              "Close Arcade", &TitleController::HideArcadeMenu);
  aController->arcadeMenu.Reset(arcade);
}
