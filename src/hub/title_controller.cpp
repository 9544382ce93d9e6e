#include "hub/title_controller.h"

#include "audio/app_audio.h"
#include "audio/background_music.h"
#include "core/app_scenes.h"
#include "hub/hub_module.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "engine/application.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "online/playfab_manager.h"

void TitleController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [] { engine::Application::Quit(); });
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

void TitleController::Start() {
  if (Tessaro::PlayFab::PlayFabManager::VersionSupported()) return;
  if (auto* panel = updateRequiredPanel.get()) panel->SetActive(true);
}

void TitleController::GoTo(const char* aScene) {
  auto* loading = LoadingController::Instance();
  if (!loading || loading->IsLoading) return;
  if (auto* panel = updateRequiredPanel.get(); panel && panel->activeSelf()) return;
  loading->StartLoadToScene(aScene);
}

void TitleController::GoToRecording() { GoTo(SceneNames::kRecording); }
void TitleController::GoToSavedMovies() { GoTo(SceneNames::kSavedMovieViewer); }

void BuildTitleScreenScene() {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  auto* controller = engine::GameObject::Create("TitleController")->AddComponent<TitleController>();
  engine::Ref<TitleController> self(controller);
  engine::GameObject::Create("TitleMusic")->AddComponent<BackgroundMusic>()->musicKey = AppSounds::kTitleMusic;

  Canvas* canvas = CreateCanvas("Title Canvas", 0);
  engine::GameObject* root = &canvas->gameObject();
  root->AddComponent<MenuTranslator>();
  Image* background = CreateImage(root, "Background", theme.background);
  RectOf(&background->gameObject())->Stretch();
  background->raycastTarget = false;
  struct Bubble {
    Anchor anchor;
    engine::Vector2 position;
    float size;
    engine::Color color;
  };
  const Bubble bubbles[] = {{Anchor::TopLeft, {-80, -90}, 300, theme.secondary.WithAlpha(0.20f)},
                            {Anchor::BottomLeft, {-60, 80}, 220, theme.accent.WithAlpha(0.18f)},
                            {Anchor::TopRight, {90, -60}, 260, theme.primary.WithAlpha(0.20f)},
                            {Anchor::BottomRight, {60, 70}, 320, theme.success.WithAlpha(0.18f)}};
  for (const auto& b : bubbles) {
    Image* bubble = CreateImage(root, "Bubble", b.color, b.size / 2);
    RectOf(&bubble->gameObject())->Place(b.anchor, b.position, {b.size, b.size});
    bubble->raycastTarget = false;
  }

  Label* title = CreateLabel(root, "Title", "Pomzee Movie Maker", 84);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 110}, {1000, 120});
  title->bold = true;
  title->color = theme.accent;
  title->shadowColor = theme.accentShade.WithAlpha(0.35f);
  title->shadowOffset = {0, 5};
  title->raycastTarget = false;

  // The hub's doors: one icon button each, in a row across the middle.
  struct Door {
    ScreenKit::IconButtonSpec spec;
    void (TitleController::*go)();
  };
  const Door doors[] = {
      {{"MakeAMovie", "●", "Hub_Record", "Make a movie", ButtonStyle::Primary, {460, 120}}, &TitleController::GoToRecording},
      {{"MyMovies", "▶", "Hub_SavedMovies", "My movies", ButtonStyle::Secondary, {460, 120}}, &TitleController::GoToSavedMovies},
  };
  const float doorSpacing = 500;
  float doorX = -doorSpacing * (std::size(doors) - 1) / 2.0f;
  for (const Door& door : doors) {
    Button* button = ScreenKit::CreateIconButton(root, door.spec);
    RectOf(&button->gameObject())->Place(Anchor::Center, {doorX, 80}, door.spec.size);
    if (auto* label = ScreenKit::LabelOf(button)) label->fontSize = 44;
    button->onClick.AddListener([self, go = door.go] {
      if (auto* c = self.get()) (c->*go)();
    });
    doorX += doorSpacing;
  }
  // The update-required panel: a veil over the hub and a card with the way to the store.
  Canvas* updateCanvas = CreateCanvas("Update Required Canvas", 50);
  engine::GameObject* updateRoot = &updateCanvas->gameObject();
  auto* updateTranslator = updateRoot->AddComponent<MenuTranslator>();
  Image* veil = CreateImage(updateRoot, "Veil", theme.text.WithAlpha(0.55f));
  RectOf(&veil->gameObject())->Stretch();
  Image* card = CreatePanel(updateRoot, "UpdateRequired", {760, 400});
  RectOf(&card->gameObject())->Place(Anchor::Center, {0, 0}, {760, 400});
  Label* message = CreateLabel(&card->gameObject(), "Message", "A new version is ready! Please update the app to keep playing.", 40);
  RectOf(&message->gameObject())->Place(Anchor::Top, {0, 50}, {660, 180});
  message->raycastTarget = false;
  updateTranslator->AddText(message, "VersionNotSupported_Text");
  Button* update = CreateButton(&card->gameObject(), "Update", "Update", ButtonStyle::Accent, {320, 110});
  RectOf(&update->gameObject())->Place(Anchor::Bottom, {0, -50}, {320, 110});
  auto* store = update->gameObject().AddComponent<VersionNotSupportedController>();
  update->onClick.AddListener([store = engine::Ref<VersionNotSupportedController>(store)] {
    if (auto* s = store.get()) s->StorePage();
  });
  if (auto* label = update->gameObject().transform.Find("Label"))
    updateTranslator->AddText(label->gameObject().GetComponent<Label>(), "VersionNotSupported_Button");
  controller->updateRequiredPanel.Reset(updateRoot);
  updateRoot->SetActive(false);
}
