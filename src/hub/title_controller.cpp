#include "hub/title_controller.h"

#include "audio/app_audio.h"
#include "audio/background_music.h"
#include "collection/coins_counter.h"
#include "collection/reward_popup_controller.h"
#include "content/asset_bundle_download_controller.h"
#include "core/app_scenes.h"
#include "hub/hub_module.h"
#include "hub/title_menus.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "core/ui_text.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "online/analytics_services.h"
#include "online/playfab_login_controller.h"
#include "online/playfab_manager.h"
#include "playerdata/ads_controller.h"
#include "playerdata/daily_login_menu_controller.h"
#include "playerdata/notification_controller.h"
#include "playerdata/persistent_game_data.h"
#include "playerdata/watch_ad_button.h"

void TitleController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [] { engine::Application::Quit(); });
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

void TitleController::ShowAccount() {
  if (auto* panel = updateRequiredPanel.get(); panel && panel->activeSelf()) return;
  ShowAccountPanel(accountPanels);
}

void TitleController::Start() {
  if (auto* data = PersistentGameData::Instance()) {
    engine::Ref<TitleController> self(this);
    // A sign-in on this screen can bring another device's progress: the player picks one at once.
    data->OnAccountMerged.AddListener(engine::OwnerToken(this), [self] {
      if (auto* c = self.get()) ShowSaveSyncIfMerged(c->accountPanels);
    });
    ShowSaveSyncIfMerged(accountPanels);
  }
  const bool supported = Tessaro::PlayFab::PlayFabManager::VersionSupported();
  RunAdvertChecks(supported);
  if (!supported) {
    if (auto* panel = updateRequiredPanel.get()) panel->SetActive(true);
    return;
  }
  RunDailyChecks();
}

void TitleController::RunDailyChecks() {
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  RunHubResetChecks(*data, PersistentGameData::ServerTimeNow());
  if (auto* notifications = NotificationController::Instance()) notifications->ScheduleDailyNotification();
  if (auto* menu = dailyLoginMenu.get()) menu->Init();
}

void TitleController::ShowDailyGift() {
  if (auto* panel = updateRequiredPanel.get(); panel && panel->activeSelf()) return;
  auto* menu = dailyLoginMenu.get();
  if (menu && menu->IsOpen()) return;
  if (menu && menu->SetDailyReward()) return;
  ScreenKit::Toast::ShowTextId("DailyLogin_ComeBack", "Come back tomorrow for another gift!", 3);
}

void TitleController::RunAdvertChecks(bool aVersionSupported) {
  auto* ads = AdsController::Instance();
  if (ads) ads->ResetSessionIfDue();
  if (ads && aVersionSupported && AdsController::InterstitialDue()) ads->WatchInterstitial();
  if (auto* data = PersistentGameData::Instance()) {
    data->hubVisits += 1;
    data->MarkDirty();
  }
}

void TitleController::GoTo(const char* aScene) {
  auto* loading = LoadingController::Instance();
  if (!loading || loading->IsLoading) return;
  if (auto* panel = updateRequiredPanel.get(); panel && panel->activeSelf()) return;
  // A scene whose catalogue has not been downloaded yet (a first run without a connection) would
  // wait for it for ever: the door stays shut until the download screen has fetched it.
  if (!SceneContentReady(aScene)) {
    engine::Log::Info("TitleController: " + std::string(aScene) + " waits for its content to be downloaded.");
    ScreenKit::Toast::ShowTextId("Error_ContentMissing", "Some things are still missing. Let's download them again!");
    return;
  }
  loading->StartLoadToScene(aScene);
}

void TitleController::GoToRecording() { GoTo(SceneNames::kRecording); }
void TitleController::GoToSavedMovies() { GoTo(SceneNames::kSavedMovieViewer); }
void TitleController::GoToStore() { GoTo(SceneNames::kStore); }
void TitleController::GoToBlindBox() { GoTo(SceneNames::kOpenBlindBox); }

void BuildTitleScreenScene() {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  auto* controller = engine::GameObject::Create("TitleController")->AddComponent<TitleController>();
  engine::Ref<TitleController> self(controller);
  engine::GameObject::Create("TitleMusic")->AddComponent<BackgroundMusic>()->musicKey = AppSounds::kTitleMusic;

  Canvas* canvas = CreateCanvas("Title Canvas", 0);
  engine::GameObject* root = &canvas->gameObject();
  auto* translator = root->AddComponent<MenuTranslator>();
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
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 190}, {1000, 120});
  title->bold = true;
  title->color = theme.accent;
  title->shadowColor = theme.accentShade.WithAlpha(0.35f);
  title->shadowOffset = {0, 5};
  title->raycastTarget = false;
  // The download screen logs in; a hub entered on its own (a test, --scene) logs in here, once the
  // grown-up has agreed on some earlier run.
  auto* login = engine::GameObject::Create("PlayFabLoginController")->AddComponent<Tessaro::PlayFab::PlayFabLoginController>();
  login->autoLogin = UserHasConsented();
  Tessaro::PlayFab::GooglePlayGamesController::Initialize();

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
  // The collecting half, in a second row: the capsules with their count and the store; the coins and
  // the free-coins button at the top.
  Button* capsules = CreateCapsuleEntryButton(root, "Capsules", "Capsules");
  RectOf(&capsules->gameObject())->Place(Anchor::Center, {-doorSpacing / 2, 240}, {460, 120});
  if (auto* label = ScreenKit::LabelOf(capsules)) {
    label->fontSize = 44;
    BindText(label, "Hub_Capsules");
  }
  capsules->onClick.AddListener([self] {
    if (auto* c = self.get()) c->GoToBlindBox();
  });
  Button* store = ScreenKit::CreateIconButton(root, {"Store", "♦", "Hub_Store", "Store", ButtonStyle::Success, {460, 120}});
  RectOf(&store->gameObject())->Place(Anchor::Center, {doorSpacing / 2, 240}, {460, 120});
  if (auto* label = ScreenKit::LabelOf(store)) label->fontSize = 44;
  store->onClick.AddListener([self] {
    if (auto* c = self.get()) c->GoToStore();
  });
  engine::GameObject* coins = CreateCoinsPill(root, "Coins");
  // Beside the settings gear (top right) and the ratings star (top left) of the hub's menus.
  RectOf(coins)->Place(Anchor::TopRight, {-146, 40}, {280, 72});
  Button* freeCoins = CreateWatchAdButton(root, "FreeCoins");
  RectOf(&freeCoins->gameObject())->Place(Anchor::TopLeft, {146, 28}, {400, 110});
  CreateRewardPopup();
  // The daily gift: a button at the top right, and the menu that opens over the hub.
  Button* gift = CreateButton(root, "Gift", "Daily Gift", ButtonStyle::Accent, {300, 96});
  RectOf(&gift->gameObject())->Place(Anchor::TopRight, {-30, 146}, {300, 96});
  gift->onClick.AddListener([self] {
    if (auto* c = self.get()) c->ShowDailyGift();
  });
  if (auto* label = gift->gameObject().transform.Find("Label"))
    if (auto* text = label->gameObject().GetComponent<Label>()) {
      text->fontSize = 36;
      translator->AddText(text, "DailyLogin_Title");
    }
  DailyLoginMenuController* daily = BuildDailyLoginMenu(DefaultDailyLoginSchedule(), 40);
  // There is no first capsule opening in this hub yet, so the gift does not wait for it.
  daily->requiresFirstCapsuleOpening = false;
  controller->dailyLoginMenu.Reset(daily);

  controller->accountPanels = BuildAccountPanels();
  // The settings (behind the age gate) lead to the account panel with the sign-in control.
  BuildTitleMenus(root, [self] {
    if (auto* c = self.get()) c->ShowAccount();
  });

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
  auto* storePage = update->gameObject().AddComponent<VersionNotSupportedController>();
  update->onClick.AddListener([store = engine::Ref<VersionNotSupportedController>(storePage)] {
    if (auto* s = store.get()) s->StorePage();
  });
  if (auto* label = update->gameObject().transform.Find("Label"))
    updateTranslator->AddText(label->gameObject().GetComponent<Label>(), "VersionNotSupported_Button");
  controller->updateRequiredPanel.Reset(updateRoot);
  updateRoot->SetActive(false);
}
