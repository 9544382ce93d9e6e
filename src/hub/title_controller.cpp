#include "hub/title_controller.h"

#include "audio/app_audio.h"
#include "audio/background_music.h"
#include "collection/coins_counter.h"
#include "collection/reward_popup_controller.h"
#include "content/asset_bundle_download_controller.h"
#include "core/app_scenes.h"
#include "hub/hub_module.h"
#include "hub/hub_town.h"
#include "hub/in_app_marketing_control.h"
#include "hub/camera_hub_controller.h"
#include "hub/overlay_controller.h"
#include "hub/title_menus.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "core/ui_text.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/picture.h"
#include "recording/recording_storage.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "localization/menu_translator.h"
#include "online/analytics_manager.h"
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
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { OpenQuitMenu(); });
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

void TitleController::ShowAccount() {
  if (auto* panel = updateRequiredPanel.get(); panel && panel->ActiveSelf()) return;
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
  // After a crash the movie that was being made is offered first; the hub's own pop-ups wait for it.
  if (supported && UnfinishedMovie::LastRunEndedBadly()) OfferUnfinishedMovie();
  RunAdvertChecks(supported && !offered);
  if (!supported) {
    if (auto* panel = updateRequiredPanel.get()) panel->SetActive(true);
    // Behind the update panel nothing can be answered: the movie is offered after the update.
    if (UnfinishedMovie::LastRunEndedBadly() && UnfinishedMovie::FindUnfinished()) UnfinishedMovie::SetOfferPending(true);
    return;
  }
  if (offered)
    dailyChecksWaiting = true;
  else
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
  if (auto* panel = updateRequiredPanel.get(); panel && panel->ActiveSelf()) return;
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

void TitleController::OfferUnfinishedMovie() {
  while (auto movie = UnfinishedMovie::FindUnfinished()) {
    if (UnfinishedMovie::Repair(*movie)) {
      bool wasOpen = offered.has_value();
      offered = std::move(*movie);
      UnfinishedMovie::SetOfferPending(true);
      if (auto* panel = unfinishedMoviePanel.get()) panel->SetActive(true);
      // The movie's own picture, the first thing a child recognises; a missing or damaged one is left out.
      if (auto* picture = unfinishedMoviePicture.get()) {
        auto texture = engine::Texture::LoadImageFile(engine::Files::Join(offered->folder, RecordingStorage::iconFileName));
        if (texture) picture->picture = engine::ui::PictureFromTexture(texture);
        picture->gameObject().SetActive(texture != nullptr);
      }
      // The question stays until it is answered: the back key does not leave the app past it.
      if (!wasOpen) ScreenKit::PushBackAction(this, [] {});
      engine::Log::Info("TitleController: offering back the unfinished movie " + offered->name + " (" +
                        std::to_string(offered->journal.completeSegments.size()) + " segment(s)).");
      return;
    }
    // Nothing complete reads back: there is nothing to offer, and nothing of the child's to keep.
    UnfinishedMovie::ThrowAway(*movie);
  }
  CloseOffer();
  UnfinishedMovie::ForgetLastRun();
  if (dailyChecksWaiting) {
    dailyChecksWaiting = false;
    RunDailyChecks();
  }
}

void TitleController::CloseOffer() {
  if (offered) ScreenKit::PopBackAction();
  offered.reset();
  UnfinishedMovie::SetOfferPending(false);
  if (auto* panel = unfinishedMoviePanel.get()) panel->SetActive(false);
}

void TitleController::ReportKeepGoingPressed() {
  if (!offered) return;
  auto* loading = LoadingController::Instance();
  if (!loading || loading->IsLoading) return;
  // Without the stage's content the offer stays, to be answered another way or after the download.
  if (!SceneContentReady(SceneNames::kRecording)) {
    ScreenKit::Toast::ShowTextId("Error_ContentMissing", "Some things are still missing. Let's download them again!");
    return;
  }
  UnfinishedMovie::RequestResume(offered->name);
  CloseOffer();
  GoTo(SceneNames::kRecording);
}

void TitleController::ReportSaveNowPressed() {
  if (!offered) return;
  const std::string title = LookUpText("Recovery_DefaultTitle", "My movie");
  if (!UnfinishedMovie::SaveNow(*offered, title)) {
    ScreenKit::Toast::ShowTextId("Error_Generic", "Oops! Something went wrong. Please try again.");
    return;
  }
  ScreenKit::Toast::ShowTextId("Recovery_Saved", "Your movie is in My movies!");
  OfferUnfinishedMovie();
}

void TitleController::ReportThrowAwayPressed() {
  if (!offered) return;
  engine::Ref<TitleController> self(this);
  ScreenKit::ConfirmDialog::Spec spec;
  spec.questionTextId = "Recovery_ThrowAwayQuestion";
  spec.questionText = "Throw this movie away?";
  spec.onYes = [self] {
    TitleController* c = self.get();
    if (!c || !c->offered) return;
    UnfinishedMovie::ThrowAway(*c->offered);
    c->OfferUnfinishedMovie();
  };
  ScreenKit::ConfirmDialog::Show(std::move(spec));
}

bool TitleController::HubAnswers() const {
  auto* loading = LoadingController::Instance();
  if (!loading || loading->IsLoading) return false;
  if (auto* panel = updateRequiredPanel.get(); panel && panel->ActiveSelf()) return false;
  return !offered;
}

bool TitleController::GoTo(const char* aScene) {
  if (!HubAnswers()) return false;
  // A scene whose catalogue has not been downloaded yet (a first run without a connection) would
  // wait for it for ever: the door stays shut until the download screen has fetched it.
  if (!SceneContentReady(aScene)) {
    engine::Log::Info("TitleController: " + std::string(aScene) + " waits for its content to be downloaded.");
    ScreenKit::Toast::ShowTextId("Error_ContentMissing", "Some things are still missing. Let's download them again!");
    return false;
  }
  // The view glides onto the building while the loading overlay comes up, and starts there next time.
  if (auto* rig = camera.get())
    if (const HubBuilding* building = FindHubBuilding(aScene)) {
      if (building->slot != HubMenuSlot::NONE) rig->SetNewZoomSlot(static_cast<int>(building->slot));
      else rig->ZoomTo(building->x);
    }
  // Nothing else on the town answers while the scene loads.
  ShowActionButtons(false);
  LoadingController::Instance()->StartLoadToScene(aScene);
  return true;
}

void TitleController::ShowActionButtons(bool aShown) {
  if (auto* buildings = worldButtons.get()) {
    auto* group = buildings->GetComponent<engine::ui::CanvasGroup>();
    if (!group) group = buildings->AddComponent<engine::ui::CanvasGroup>();
    // Taps fall through to the sky (which does not scroll while zoomed); the buildings keep their look.
    group->blocksRaycasts = aShown;
  }
  if (auto* hint = overlay.get()) hint->SetHidden(!aShown);
}

bool TitleController::IsMovieMenuOpen() const { return movieObjs && movieObjs->ActiveSelf(); }

void TitleController::ReportMoviesButtonPressed() {
  if (!HubAnswers() || IsMovieMenuOpen() || isArcadeMenuEnabled) return;
  if (auto* menu = movieObjs.get()) menu->SetActive(true);
  ShowActionButtons(false);
  if (auto* rig = camera.get()) rig->SetNewZoomSlot(static_cast<int>(HubMenuSlot::MOVIE_MAKER));
  engine::Ref<TitleController> self(this);
  ScreenKit::PushBackAction(this, [self] {
    if (auto* c = self.get()) c->ZoomOutToNormal();
  });
}

void TitleController::ZoomOutToNormal() {
  if (!IsMovieMenuOpen()) return;
  movieObjs->SetActive(false);
  ShowActionButtons(true);
  if (auto* rig = camera.get()) rig->ReturnToZoomedOut();
  ScreenKit::PopBackAction();
}

void TitleController::ReportArcadeButtonPressed() {
  if (!HubAnswers() || IsMovieMenuOpen() || isArcadeMenuEnabled) return;
  if (auto* rig = camera.get()) rig->SetNewZoomSlot(static_cast<int>(HubMenuSlot::ARCADE));
  ShowArcadeMenu();
}

void TitleController::ShowArcadeMenu() {
  isArcadeMenuEnabled = true;
  if (auto* menu = arcadeMenu.get()) menu->SetActive(true);
  ShowActionButtons(false);
  auto* data = PersistentGameData::Instance();
  if (data && !data->hasOpenedArcadeBefore) {
    Tessaro::Analytics::AnalyticsManager::LogEvent("arcade_open_firsttime");
    data->hasOpenedArcadeBefore = true;
    data->MarkDirty();
  } else {
    Tessaro::Analytics::AnalyticsManager::LogEvent("arcade_open");
  }
  engine::Ref<TitleController> self(this);
  ScreenKit::PushBackAction(this, [self] {
    if (auto* c = self.get()) c->HideArcadeMenu();
  });
}

void TitleController::HideArcadeMenu() {
  if (!isArcadeMenuEnabled) return;
  isArcadeMenuEnabled = false;
  if (auto* menu = arcadeMenu.get()) menu->SetActive(false);
  if (auto* rig = camera.get()) rig->ReturnToZoomedOut();
  ShowActionButtons(true);
  ScreenKit::PopBackAction();
}

void TitleController::GotoArcade() {
  if (!HubAnswers()) return;
  Tessaro::Analytics::AnalyticsManager::LogEvent("arcade_entergame_doruveded");
  GoTo(SceneNames::kDanceAndJam);
}

void TitleController::ReportInAppMarketingPressed() {
  if (!HubAnswers() || !openMarketingMenu) return;
  if (auto* rig = camera.get()) rig->isScrollEnabled = false;
  openMarketingMenu();
}

void TitleController::ReEnableScrolling() {
  if (auto* rig = camera.get()) rig->isScrollEnabled = true;
}

bool TitleController::IsQuitMenuOpen() const {
  auto* dialog = ScreenKit::ConfirmDialog::Current();
  return dialog && dialog->gameObject().name == "Quit Menu";
}

void TitleController::OpenQuitMenu() {
  if (ScreenKit::ConfirmDialog::Current()) return;
  engine::Ref<TitleController> self(this);
  ScreenKit::ConfirmDialog::Spec question;
  question.questionTextId = "Hub_QuitTitle";
  question.questionText = "Leaving so soon?";
  question.yesTextId = "Hub_QuitYes";
  question.yesText = "Leave";
  question.noTextId = "Hub_QuitNo";
  question.noText = "Stay and play";
  question.pictureIcon = "home";
  question.onYes = [self] {
    if (auto* c = self.get()) c->QuitGame();
  };
  if (auto* dialog = ScreenKit::ConfirmDialog::Show(std::move(question))) dialog->gameObject().name = "Quit Menu";
}

void TitleController::CloseQuitMenu() {
  if (IsQuitMenuOpen()) ScreenKit::ConfirmDialog::Current()->No();
}

void TitleController::QuitGame() {
  // The save data writes itself on the way out (its quit hook).
  engine::Log::Info("TitleController: quitting.");
  engine::Application::Quit();
}

// The buildings that leave the hub at once glide onto themselves on the way out (GoTo).
void TitleController::ReportStoreButtonPressed() { GoTo(SceneNames::kStore); }
void TitleController::ReportHairSalonButtonPressed() { GoTo(SceneNames::kBoutique); }
void TitleController::ReportGalleryButtonPressed() { GoTo(SceneNames::kGallery); }
void TitleController::GoToRecording() { GoTo(SceneNames::kRecording); }
void TitleController::GoToSavedMovieViewer() { GoTo(SceneNames::kSavedMovieViewer); }
void TitleController::GoToStore() { GoTo(SceneNames::kStore); }
void TitleController::GoToBlindBox() { GoTo(SceneNames::kOpenBlindBox); }
void TitleController::GoToHairSalon() { GoTo(SceneNames::kBoutique); }
void TitleController::GoToGallery() { GoTo(SceneNames::kGallery); }


namespace {
// Room kept each side of the title on the top row: the coins pill and the gear (146 + 280 from the
// right edge) and a margin; the star and the news button on the left take less.
constexpr float kTopRowSide = 146 + 280 + 16;

// The title gives way when the top row leaves it too little room to be read.
class HubTitleFit : public engine::Component {
 public:
  void Update() override {
    auto* label = gameObject().GetComponent<engine::ui::Label>();
    auto* rect = engine::ui::RectOf(&gameObject());
    if (label && rect) label->SetEnabled(rect->size().x >= 300);
  }
};
}  // namespace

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
  Label* title = CreateLabel(root, "Title", "Pomzee Movie Maker", 64);
  // Centred in the room the top row leaves (the star and the news on the left, the coins and the
  // gear on the right, the wider of the two on both sides); on a narrow screen it gives way.
  RectOf(&title->gameObject())->Place(Anchor::StretchTop, {0, 30}, {-2 * kTopRowSide, 96});
  title->gameObject().AddComponent<HubTitleFit>();
  title->wrap = false;
  title->bestFit = true;
  title->minFontSize = 30;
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

  // The town fills the screen; the title floats over its sky.
  CameraHubController* rig = BuildTown(root, controller);
  controller->camera.Reset(rig);
  controller->worldButtons.Reset(rig->town.get());
  title->gameObject().transform.SetAsLastSibling();
  BuildBuildingMenus(root, controller);
  engine::GameObject* coins = CreateCoinsPill(root, "Coins");
  // Beside the settings gear (top right) and the ratings star (top left) of the hub's menus.
  RectOf(coins)->Place(Anchor::TopRight, {-146, 42}, {280, 72});
  // The free coins head the second row, across from the daily gift.
  Button* freeCoins = CreateWatchAdButton(root, "FreeCoins");
  RectOf(&freeCoins->gameObject())->Place(Anchor::TopLeft, {30, 146}, {400, 100});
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

  // The place of the marketing messages' button, beside the cross-promotion star at the top left.
  auto* marketing = engine::GameObject::Create("Marketing Slot");
  marketing->transform.SetParent(&root->transform, false);
  RectOf(marketing)->Place(Anchor::TopLeft, {146, 30}, {96, 96});
  controller->marketingSlot.Reset(marketing);
  // The operators' news: the messages button in that slot, and its panel over the town.
  engine::Ref<UIInAppMarketingControl> news(BuildInAppMarketing(root, controller->camera.get(), marketing));
  controller->openMarketingMenu = [news] {
    if (auto* n = news.get()) n->ShowMenu();
  };
  controller->overlay.Reset(BuildFirstUseOverlay(controller));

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

  // The unfinished-movie panel: after a crash, the movie being made is offered back before anything else.
  Canvas* offerCanvas = CreateCanvas("Unfinished Movie Canvas", 60);
  engine::GameObject* offerRoot = &offerCanvas->gameObject();
  auto* offerTranslator = offerRoot->AddComponent<MenuTranslator>();
  Image* offerVeil = CreateImage(offerRoot, "Veil", theme.text.WithAlpha(0.55f));
  RectOf(&offerVeil->gameObject())->Stretch();
  Image* offerCard = ScreenKit::CreatePanel(offerRoot, "UnfinishedMovie", {1120, 600});
  RectOf(&offerCard->gameObject())->Place(Anchor::Center, {0, 0}, {1120, 600});
  Label* question = CreateLabel(&offerCard->gameObject(), "Question", "Your movie is still here! Keep making it?", 48);
  RectOf(&question->gameObject())->Place(Anchor::Top, {0, 40}, {1000, 100});
  Image* moviePicture = CreateImage(&offerCard->gameObject(), "Movie Picture", engine::Color::White(), 24);
  RectOf(&moviePicture->gameObject())->Place(Anchor::Top, {0, 150}, {220, 220});
  moviePicture->raycastTarget = false;
  controller->unfinishedMoviePicture.Reset(moviePicture);
  question->bold = true;
  question->raycastTarget = false;
  offerTranslator->AddText(question, "Recovery_Question");
  struct Answer {
    ScreenKit::IconButtonSpec spec;
    void (TitleController::*report)();
  };
  const Answer answers[] = {
      {{"Keep Going", "▶", "Recovery_KeepGoing", "Keep going", ButtonStyle::Primary, {330, 120}}, &TitleController::ReportKeepGoingPressed},
      {{"Save Now", "✔", "Recovery_SaveNow", "Save it now", ButtonStyle::Secondary, {330, 120}}, &TitleController::ReportSaveNowPressed},
      {{"Throw Away", "✖", "Recovery_ThrowAway", "Throw away", ButtonStyle::Danger, {330, 120}}, &TitleController::ReportThrowAwayPressed},
  };
  float answerX = -350;
  for (const Answer& answer : answers) {
    Button* button = ScreenKit::CreateIconButton(&offerCard->gameObject(), answer.spec);
    RectOf(&button->gameObject())->Place(Anchor::Bottom, {answerX, -50}, answer.spec.size);
    button->onClick.AddListener([self, report = answer.report] {
      if (auto* c = self.get()) (c->*report)();
    });
    answerX += 350;
  }
  controller->unfinishedMoviePanel.Reset(offerRoot);
  offerRoot->SetActive(false);
}
