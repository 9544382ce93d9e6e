#include "hub/hub_town.h"

#include <iterator>

#include "collection/coins_counter.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
#include "engine/ui/button.h"
#include "engine/ui/draw_cache.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "hub/title_controller.h"

namespace {

using namespace engine::ui;

// The movie maker, its cinema and the store share the first view; the capsule machine stands past
// the gallery, at the far end of the street.
const HubBuilding kBuildings[] = {
    {"MyMovies", SceneNames::kSavedMovieViewer, HubMenuSlot::NONE, -9.0f},
    {"MakeAMovie", SceneNames::kRecording, HubMenuSlot::MOVIE_MAKER, 0.27f},
    {"Store", SceneNames::kStore, HubMenuSlot::STORE, 10.1f},
    {"Boutique", SceneNames::kBoutique, HubMenuSlot::HAIR_SALON, 20.8f},
    {"Arcade", SceneNames::kDanceAndJam, HubMenuSlot::ARCADE, 32.8f},
    {"Gallery", SceneNames::kGallery, HubMenuSlot::GALLERY, 47.7f},
    {"Capsules", SceneNames::kOpenBlindBox, HubMenuSlot::NONE, 55.5f},
};

// Room left of the first building and right of the last, so the widest screens show grass there.
constexpr float kMargin = 1500;
constexpr float kGroundHeight = 160;
constexpr float kGroundBelow = 240;
constexpr float kPpu = CameraHubController::kPixelsPerUnit;

engine::Color Tint(engine::Color aColor, float aWhite) { return engine::Color::Lerp(aColor, engine::Color::White(), aWhite); }

float StripX(float aTownX) { return kMargin + aTownX * kPpu; }

Image* Shape(engine::GameObject* aParent, const char* aName, engine::Color aColor, float aRadius, Anchor aAnchor,
             engine::Vector2 aPosition, engine::Vector2 aSize) {
  Image* image = CreateImage(aParent, aName, aColor, aRadius);
  RectOf(&image->gameObject())->Place(aAnchor, aPosition, aSize);
  image->raycastTarget = false;
  return image;
}

struct Look {
  const char* textId;
  const char* text;
  const char* symbol;
  engine::Vector2 size;
  engine::Color wall;
  engine::Color roof;
  // The picture of the building ("Town/<art>", drawn on a 400 x 440 page) and the middle of the
  // blank sign on it, in page units from the top, where the building's name is written.
  const char* art;
  float signY;
};

constexpr engine::Vector2 kArtPage{400, 440};

// A building drawn from its picture: the picture is the button, the name goes on its sign.
void DressWithArt(Button* aButton, const Look& aLook, std::shared_ptr<engine::Sprite> aArt) {
  const Theme& theme = CurrentTheme();
  auto* front = aButton->GetComponent<Image>();
  front->sprite = std::move(aArt);
  front->color = engine::Color::White();
  front->cornerRadius = 0;
  front->outlineWidth = 0;
  front->shadowOffset = {};
  front->shadowColor = engine::Color{0, 0, 0, 0};
  front->keepAspect = true;
  if (auto* label = ScreenKit::LabelOf(aButton)) {
    const float scale = aLook.size.y / kArtPage.y;
    RectOf(&label->gameObject())->Place(Anchor::Top, {0, (aLook.signY - 26) * scale}, {250 * scale, 52 * scale});
    label->fontSize = 40 * scale;
    label->bold = true;
    label->wrap = false;
    label->bestFit = true;
    label->minFontSize = 14;
    label->color = theme.text;
    label->shadowColor = engine::Color{0, 0, 0, 0};
    BindText(label, aLook.textId);
  }
}

// A building: the whole front is the button. Its picture when shipped; otherwise roof, windows,
// door and sign drawn in the theme's shapes.
Button* CreateBuilding(engine::GameObject* aStrip, const HubBuilding& aBuilding, const Look& aDesign) {
  const Theme& theme = CurrentTheme();
  // Drawn at two thirds of the design size, so the sky and the title keep their room on a phone.
  Look aLook = aDesign;
  aLook.size = engine::Vector2{aDesign.size.y * kArtPage.x / kArtPage.y, aDesign.size.y} * 0.66f;
  Button* button = CreateButton(aStrip, aBuilding.name, aLook.text, ButtonStyle::Plain, aLook.size);
  RectOf(&button->gameObject())
      ->Place(Anchor::BottomLeft, {StripX(aBuilding.x) - aLook.size.x / 2, -kGroundHeight + 30}, aLook.size);
  if (auto art = UiIcons::TownPicture(aLook.art)) {
    DressWithArt(button, aLook, std::move(art));
    return button;
  }
  auto* wall = button->GetComponent<Image>();
  wall->color = aLook.wall;
  wall->cornerRadius = 20;
  wall->outlineWidth = 0;
  wall->shadowOffset = {10, 10};
  wall->shadowColor = theme.text.WithAlpha(0.18f);
  engine::GameObject* front = &button->gameObject();
  // The roof overhangs the walls.
  Shape(front, "Roof", aLook.roof, 22, Anchor::Top, {0, -44}, {aLook.size.x + 44, 66});
  Shape(front, "RoofTrim", aLook.roof.WithAlpha(0.55f), 8, Anchor::Top, {0, 14}, {aLook.size.x + 14, 14});
  // The sign with the name, under the roof.
  Image* sign = Shape(front, "Sign", theme.panel, 18, Anchor::Top, {0, 36}, {aLook.size.x - 30, 70});
  sign->shadowOffset = {0, 5};
  sign->shadowColor = aLook.roof.WithAlpha(0.6f);
  if (auto* label = ScreenKit::LabelOf(button)) {
    RectOf(&label->gameObject())->Place(Anchor::Top, {0, 40}, {aLook.size.x - 44, 62});
    label->fontSize = 34;
    label->color = theme.text;
    label->shadowColor = engine::Color{0, 0, 0, 0};
    label->gameObject().transform.SetAsLastSibling();
    BindText(label, aLook.textId);
  }
  // Windows either side, the door with the building's symbol in the middle.
  const float windowY = 126;
  for (float side : {-1.0f, 1.0f}) {
    Image* window = Shape(front, "Window", theme.fieldBackground, 14, Anchor::Top,
                          {side * (aLook.size.x / 2 - 52), windowY}, {56, 64});
    window->outlineWidth = 5;
    window->outlineColor = aLook.roof;
  }
  Image* door = Shape(front, "Door", aLook.roof, 22, Anchor::Bottom, {0, 0}, {100, 130});
  Label* symbol = CreateLabel(&door->gameObject(), "Symbol", aLook.symbol, 50);
  RectOf(&symbol->gameObject())->Stretch();
  symbol->color = theme.textOnColor;
  symbol->raycastTarget = false;
  return button;
}

void Tree(engine::GameObject* aStrip, float aX, float aScale, engine::Color aLeaves) {
  const Theme& theme = CurrentTheme();
  if (auto art = UiIcons::TownPicture("tree")) {
    Image* tree = Shape(aStrip, "Tree", engine::Color::White(), 0, Anchor::BottomLeft,
                        {aX - 73 * aScale, -kGroundHeight + 30}, {146 * aScale, 220 * aScale});
    tree->sprite = std::move(art);
    tree->keepAspect = true;
    return;
  }
  Shape(aStrip, "Trunk", theme.primaryShade.WithAlpha(0.9f), 8, Anchor::BottomLeft,
        {aX - 14 * aScale, -kGroundHeight + 30}, {28 * aScale, 110 * aScale});
  Shape(aStrip, "Leaves", aLeaves, 80 * aScale, Anchor::BottomLeft, {aX - 80 * aScale, -kGroundHeight + 30 - 90 * aScale},
        {160 * aScale, 160 * aScale});
}

void House(engine::GameObject* aStrip, float aX, engine::Color aWall, engine::Color aRoof) {
  const Theme& theme = CurrentTheme();
  if (auto art = UiIcons::TownPicture("house")) {
    Image* house = Shape(aStrip, "House", engine::Color::White(), 0, Anchor::BottomLeft, {aX - 140, -kGroundHeight + 30}, {280, 280});
    house->sprite = std::move(art);
    house->keepAspect = true;
    return;
  }
  Image* wall = Shape(aStrip, "House", aWall, 16, Anchor::BottomLeft, {aX - 130, -kGroundHeight + 30}, {260, 260});
  Shape(&wall->gameObject(), "Roof", aRoof, 24, Anchor::Top, {0, -50}, {300, 80});
  Shape(&wall->gameObject(), "Window", theme.fieldBackground, 12, Anchor::Top, {0, 70}, {90, 80});
  Shape(&wall->gameObject(), "Door", aRoof, 16, Anchor::Bottom, {0, 0}, {80, 110});
}

}  // namespace

const HubBuilding* HubBuildings(size_t* aCount) {
  if (aCount) *aCount = std::size(kBuildings);
  return kBuildings;
}

const HubBuilding* FindHubBuilding(const std::string& aScene) {
  for (const auto& b : kBuildings)
    if (aScene == b.scene) return &b;
  return nullptr;
}

CameraHubController* BuildTown(engine::GameObject* aRoot, TitleController* aController) {
  const Theme& theme = CurrentTheme();
  engine::Ref<TitleController> self(aController);
  // The view takes the drags that start between the buildings. It is clear: the town's scenery,
  // sky and ground, covers it at every scroll and zoom (and drawing it under would be a wasted pass).
  const engine::Color skyColor = Tint(theme.secondary, 0.72f);
  Image* sky = CreateImage(aRoot, "Town", engine::Color::Clear());
  RectOf(&sky->gameObject())->Stretch();
  auto* rig = sky->gameObject().AddComponent<CameraHubController>();
  rig->scroll.xMinLimit = kHubTownMinX;
  rig->scroll.xMaxLimit = kHubTownMaxX;
  rig->townLeftMargin = kMargin;
  rig->zoomLift = 96;

  const float width = StripX(kHubTownMaxX) + kMargin;
  auto* stripObject = engine::GameObject::Create("Town Strip");
  stripObject->transform.SetParent(&sky->gameObject().transform, false);
  auto* strip = RectOf(stripObject);
  strip->anchorMin = {0, 0};
  strip->anchorMax = {0, 1};
  strip->pivot = {0, 0.5f};
  strip->sizeDelta = {width, 0};
  rig->town.Reset(stripObject);

  // Everything of the town that stands still is one cached picture that scrolls as a whole: its
  // big see-through hills cost more to blend than a frame may take. It has its own sky, so the
  // picture is opaque and copied rather than blended. The buildings, which react to a finger, stay
  // outside it.
  auto* scenery = engine::GameObject::Create("Town Scenery");
  scenery->transform.SetParent(&stripObject->transform, false);
  RectOf(scenery)->Stretch();
  scenery->AddComponent<DrawCache>();
  Shape(scenery, "Sky", skyColor, 0, Anchor::StretchAll, {0, 0}, {0, 0});

  // Far hills and clouds, then the ground and the road.
  for (int i = 0; i * 900.0f < width; ++i) {
    const float size = 700 + (i % 3) * 160;
    Shape(scenery, "Hill", (i % 2 ? theme.success : theme.successShade).WithAlpha(0.35f), size / 2,
          Anchor::BottomLeft, {i * 900.0f - 200, -kGroundHeight + size * 0.55f}, {size, size});
    Shape(scenery, "Cloud", engine::Color::White().WithAlpha(0.85f), 50, Anchor::TopLeft,
          {i * 900.0f + 120 + (i % 2) * 260, 170.0f + (i % 3) * 60}, {240, 100});
  }
  // The ground goes on below the strip, for when the town rises under a building's menu.
  Shape(scenery, "Ground", theme.success, 0, Anchor::BottomLeft, {0, kGroundBelow}, {width, kGroundHeight + kGroundBelow});
  Shape(scenery, "Road", theme.track, 0, Anchor::BottomLeft, {0, -kGroundHeight + 150}, {width, 90});
  for (float x = 40; x < width; x += 260)
    Shape(scenery, "RoadLine", theme.panel, 6, Anchor::BottomLeft, {x, -kGroundHeight + 111}, {120, 12});

  // Homes and trees between the buildings.
  const float trees[] = {-16.0f, -20.5f, 15.4f, 25.6f, 28.0f, 37.0f, 43.0f, 60.5f, 64.0f};
  for (size_t i = 0; i < std::size(trees); ++i)
    Tree(scenery, StripX(trees[i]), 1.0f + 0.25f * (i % 3), i % 2 ? theme.success : theme.successShade);
  House(scenery, StripX(-25.0f), theme.highlight, theme.danger);
  House(scenery, StripX(40.0f), theme.panel, theme.secondary);
  House(scenery, StripX(68.0f), theme.highlight, theme.accent);

  const Look looks[] = {
      {"Hub_SavedMovies", "My movies", "▶", {0, 420}, Tint(theme.secondary, 0.55f), theme.secondary, "my_movies", 164},
      {"Hub_MovieMaker", "Movie Maker", "●", {0, 520}, Tint(theme.primary, 0.55f), theme.primary, "movie_maker", 163},
      {"Hub_Store", "Store", "♦", {0, 440}, Tint(theme.success, 0.55f), theme.successShade, "store", 153},
      {"Hub_Boutique", "Boutique", "✿", {0, 450}, Tint(theme.danger, 0.6f), theme.danger, "boutique", 153},
      {"Hub_Arcade", "Arcade", "♪", {0, 480}, Tint(theme.accent, 0.5f), theme.accentShade, "arcade", 153},
      {"Hub_Gallery", "Gallery", "★", {0, 470}, Tint(theme.secondary, 0.65f), theme.secondaryShade, "gallery", 155},
      {"Hub_Capsules", "Capsules", "◉", {0, 460}, Tint(theme.accent, 0.6f), theme.accent, "capsules", 291},
  };

  // The movie maker and the arcade open their menus; the others leave the hub at once.
  void (TitleController::*actions[])() = {
      &TitleController::GoToSavedMovieViewer,      &TitleController::ReportMoviesButtonPressed,
      &TitleController::ReportStoreButtonPressed,  &TitleController::ReportHairSalonButtonPressed,
      &TitleController::ReportArcadeButtonPressed, &TitleController::ReportGalleryButtonPressed,
      &TitleController::GoToBlindBox};
  static_assert(std::size(looks) == std::size(kBuildings));
  for (size_t i = 0; i < std::size(kBuildings); ++i) {
    Button* building = CreateBuilding(stripObject, kBuildings[i], looks[i]);
    building->onClick.AddListener([self, go = actions[i]] {
      auto* c = self.get();
      // A finger that caught the gliding town only stopped it.
      if (auto* rig = c ? c->camera.get() : nullptr; rig && !rig->TapIsForTheTown()) return;
      if (c) (c->*go)();
    });
    if (std::string(kBuildings[i].scene) == SceneNames::kOpenBlindBox) {
      // The capsule machine shows how many capsules wait to be opened.
      Button* count = CreateCapsuleEntryButton(&building->gameObject(), "CapsulesWaiting", "");
      // On the dome's right shoulder, where it does not hide the capsules inside.
      RectOf(&count->gameObject())->Place(Anchor::TopRight, {30, 14}, {140, 76});
      count->onClick.AddListener([self] {
        auto* c = self.get();
        if (auto* rig = c ? c->camera.get() : nullptr; rig && !rig->TapIsForTheTown()) return;
        if (c) c->GoToBlindBox();
      });
    }
  }
  return rig;
}
