// The hub's grown-up menus: the settings behind the age gate, volumes and language that change at
// once and stay, and the ratings prompt's count across hub entries.
#include "hub/title_menus.h"

#include <gtest/gtest.h>

#include "audio/audio_manager.h"
#include "core/age_gate.h"
#include "core/app_settings.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/clock.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/service_locator.h"
#include "engine/object.h"
#include "engine/prefs.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "hub/title_controller.h"
#include "localization/localization_manager.h"
#include "playerdata/daily_login_menu_controller.h"
#include "playerdata/persistent_game_data.h"
#include "services/notifications/notification_service.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {

struct TitleMenusTest : ::testing::Test {
  std::unique_ptr<AppWorld> world = std::make_unique<AppWorld>();
  std::unique_ptr<UiDriver> ui = std::make_unique<UiDriver>(*world);

  void EnterHub() {
    world->LoadScene(SceneNames::kTitleScreen);
    ASSERT_TRUE(world->FramesUntil([] { return LoadingController::Instance() && !LoadingController::Instance()->IsLoading; }, 300));
    world->Frames(60);
    // The first visit of the day opens the daily gift over the hub: a child takes it first (unless
    // the ratings question stands over it).
    if (Ratings() && Ratings()->IsPromptShown()) return;
    ASSERT_TRUE(ui->TakeDailyGiftIfShown());
  }
  void Restart() {
    world->Restart();
    ui = std::make_unique<UiDriver>(*world);
  }
  static TitleSettingsController* Settings() { return engine::FindObjectOfType<TitleSettingsController>(true); }
  static GameSettingsController* Game() { return engine::FindObjectOfType<GameSettingsController>(true); }
  static RatingsPrompts* Ratings() { return engine::FindObjectOfType<RatingsPrompts>(true); }
  void BackKey() {
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world->Frames(2);
  }
};

TEST_F(TitleMenusTest, SettingsOpenOnlyForAGrownUp) {
  EnterHub();
  ASSERT_TRUE(ui->Tap("Settings Button"));
  ASSERT_TRUE(ui->AnswerAgeGate(false));
  EXPECT_FALSE(Settings()->IsOpen());
  ASSERT_TRUE(ui->Tap("Settings Button"));
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  EXPECT_TRUE(Settings()->IsOpen());
  // Its legal pages are links out of the app: each asks again.
  const size_t opened = engine::Application::OpenedUrls().size();
  ASSERT_TRUE(ui->Tap("Settings Privacy"));
  EXPECT_EQ(engine::Application::OpenedUrls().size(), opened);
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  EXPECT_EQ(engine::Application::OpenedUrls().size(), opened + 1);
  BackKey();
  EXPECT_FALSE(Settings()->IsOpen());
}

TEST_F(TitleMenusTest, VolumesAndLanguageChangeAtOnceAndStayAfterARestart) {
  EnterHub();
  Settings()->OpenMenu();
  ASSERT_TRUE(ui->Tap("Settings Game"));
  ASSERT_TRUE(Game()->IsOpen());
  Game()->musicSlider->SetValue(0.25f);
  Game()->uiSlider->SetValue(0.5f);
  EXPECT_FLOAT_EQ(AudioManager::Instance()->GetChannelVolumne("music"), 0.25f);
  EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("volume_music", 1), 0.25f);

  // English, then next three times: back to English, every step shown on open screens at once.
  auto* title = UiDriver::Find<engine::ui::Label>("Settings Title");
  ASSERT_NE(title, nullptr);
  const std::pair<const char*, const char*> steps[] = {{"Español", "Ajustes"}, {"Português", "Configurações"}, {"English", "Settings"}};
  for (auto [language, settingsTitle] : steps) {
    ASSERT_TRUE(ui->Tap("Next Language"));
    EXPECT_EQ(Game()->currentLanguage->text, language);
    EXPECT_EQ(title->text, settingsTitle);
  }
  ASSERT_TRUE(ui->Tap("Previous Language"));
  EXPECT_EQ(LocalizationManager::Instance()->CurrentLanguage(), SystemLanguage::Portuguese);
  world->Frames(2);  // the save is written at the end of the frame

  Restart();
  EnterHub();
  EXPECT_EQ(LocalizationManager::Instance()->CurrentLanguage(), SystemLanguage::Portuguese);
  EXPECT_FLOAT_EQ(AudioManager::Instance()->GetChannelVolumne("music"), 0.25f);
  EXPECT_FLOAT_EQ(AudioManager::Instance()->GetChannelVolumne("ui"), 0.5f);
  Settings()->OpenMenu();
  Game()->OpenMenu();
  EXPECT_FLOAT_EQ(Game()->musicSlider->value(), 0.25f);
}

TEST_F(TitleMenusTest, TheRatingsPromptComesOnTheTenthEntryAndAgainTenAfterADismissal) {
  for (int entry = 1; entry <= 9; ++entry) {
    EnterHub();
    EXPECT_FALSE(Ratings()->IsPromptShown()) << "entry " << entry;
  }
  EnterHub();
  ASSERT_TRUE(Ratings()->IsPromptShown());
  // The back key is a dismissal: the count starts again, so the tenth entry after this asks again.
  BackKey();
  EXPECT_FALSE(Ratings()->IsPromptShown());
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RatingsPrompts::kTimesOpenedKey, -1), 0);
  engine::PlayerPrefs::SetInt(RatingsPrompts::kTimesOpenedKey, 9);
  EnterHub();
  ASSERT_TRUE(Ratings()->IsPromptShown());

  // "Yes": never again, though the settings' feedback entry still opens it.
  ASSERT_TRUE(ui->Tap("Ratings Yes"));
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RatingsPrompts::kTimesOpenedKey, -1), RatingsPrompts::kNeverAsk);
  for (int entry = 0; entry < 11; ++entry) {
    EnterHub();
    ASSERT_FALSE(Ratings()->IsPromptShown());
  }
  Settings()->TriggerFeedbackLoop();
  EXPECT_TRUE(Ratings()->IsPromptShown());
}

TEST_F(TitleMenusTest, ANoLeadsToTheFeedbackMailAndDontAskStopsTheQuestions) {
  engine::PlayerPrefs::SetInt(RatingsPrompts::kTimesOpenedKey, 9);
  EnterHub();
  ASSERT_TRUE(Ratings()->IsPromptShown());
  Ratings()->DontAsk->SetIsOn(true);
  ASSERT_TRUE(ui->Tap("Ratings No"));
  EXPECT_TRUE(Ratings()->IsEmailFormShown());
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RatingsPrompts::kTimesOpenedKey, -1), RatingsPrompts::kNeverAsk);
  Ratings()->EmailBody->SetText("More dolls please");
  ASSERT_TRUE(ui->Tap("Ratings Send"));
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  ASSERT_FALSE(engine::Application::OpenedUrls().empty());
  EXPECT_NE(engine::Application::OpenedUrls().back().find("body=More%20dolls%20please"), std::string::npos);
  EXPECT_FALSE(Ratings()->IsEmailFormShown());
}

TEST_F(TitleMenusTest, TheSettingsLeadToTheAccountPanelWithTheSignInControl) {
  EnterHub();
  EXPECT_FALSE(UiDriver::IsShown("AccountPanel"));
  ASSERT_TRUE(ui->Tap("Settings Button"));
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  ASSERT_TRUE(ui->Tap("Settings Account"));
  EXPECT_TRUE(UiDriver::IsShown("AccountPanel"));
  EXPECT_TRUE(UiDriver::IsShown("GoogleSignIn"));
  ASSERT_TRUE(ui->Tap("CloseAccount"));
  EXPECT_FALSE(UiDriver::IsShown("AccountPanel"));
  EXPECT_TRUE(Settings()->IsOpen()) << "back in the settings it came from";
}

TEST_F(TitleMenusTest, OpeningTheSettingsAfterTheFirstCapsuleAsksForRemindersAndSchedulesThem) {
  namespace n = services::notifications;
  auto scheduler = std::make_unique<n::NotificationScheduler>(world->dataPath() + "/notifications.json", nullptr, false);
  n::NotificationScheduler* view = scheduler.get();
  n::NotificationService::Provide(std::move(scheduler));
  // 10:00 UTC: the day's reminder (22:00) and the gift notice (midnight) both lie ahead.
  using namespace std::chrono;
  engine::ProvideService<engine::Clock>(
      std::make_unique<engine::FixedClock>(sys_days{year{2026} / month{6} / day{1}} + hours{10}));
  EnterHub();
  auto* data = PersistentGameData::Instance();
  ASSERT_NE(data, nullptr);
  // Before the first capsule opening nothing is asked.
  ASSERT_TRUE(ui->Tap("Settings Button"));
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  world->Frames(5);
  EXPECT_FALSE(data->registeredPush);
  Settings()->CloseMenu();
  // After it, a grown-up who says no leaves nothing scheduled; a yes schedules the day's reminders.
  data->readyForPushNotifications = true;
  for (bool allow : {false, true}) {
    view->permissionGranted = allow;
    ASSERT_TRUE(ui->Tap("Settings Button"));
    ASSERT_TRUE(ui->AnswerAgeGate(true));
    world->Frames(5);
    EXPECT_EQ(data->registeredPush, allow);
    EXPECT_EQ(view->Scheduled().size(), allow ? 2u : 0u) << "the reminder and the gift notice";
    Settings()->CloseMenu();
  }
}

// The sister app's pop-up, as the hub shows it by itself: enters the hub without taking the daily
// gift (the pop-up stands over it) and says whether the pop-up came up.
struct CrossPromotionTest : TitleMenusTest {
  static VexilCrossPromotionPopup* Popup() { return engine::FindObjectOfType<VexilCrossPromotionPopup>(true); }
  static bool PopupShown() { return Popup() && Popup()->isMenuActive && Popup()->gameObject().ActiveInHierarchy(); }
  bool EnterAndLook() {
    world->LoadScene(SceneNames::kTitleScreen);
    EXPECT_TRUE(world->FramesUntil([] { return LoadingController::Instance() && !LoadingController::Instance()->IsLoading; }, 300));
    world->Frames(60);
    return PopupShown();
  }
  // A new run of the app: the hub has not been seen in it yet (that mark is never saved).
  static void NewRun() { PersistentGameData::Instance()->hasOpenedHubThisSession = false; }
};

TEST_F(CrossPromotionTest, ItComesAtTheFirstEntryOfARunFromTheFifthEntryAfterTheFirstCapsuleOn) {
  // The first run: no capsule opened yet, so no pop-up.
  EXPECT_FALSE(EnterAndLook());
  ASSERT_TRUE(ui->TakeDailyGiftIfShown());
  auto* data = PersistentGameData::Instance();
  ASSERT_NE(data, nullptr);
  data->hasCompletedFTUEEnterCapsuleOpen = true;
  // Each later entry in a run of its own: the fifth entry after the capsule opening is the first with it.
  for (int after = 1; after <= 5; ++after) {
    NewRun();
    EXPECT_EQ(EnterAndLook(), after == 5) << "entry " << after << " after the first capsule";
    if (PopupShown()) {
      // Over the daily gift, and the first thing the back key closes.
      BackKey();
      EXPECT_FALSE(PopupShown());
      auto* title = engine::FindObjectOfType<TitleController>();
      ASSERT_NE(title, nullptr);
      EXPECT_FALSE(title->IsQuitMenuOpen());
    }
    ASSERT_TRUE(ui->TakeDailyGiftIfShown());
  }
  // Once a run: later entries of the same run do not show it; the next run does.
  // (Nine entries in all: the tenth would bring the ratings question over it.)
  for (int again = 0; again < 2; ++again) EXPECT_FALSE(EnterAndLook()) << "entry " << again << " in the same run";
  NewRun();
  EXPECT_TRUE(EnterAndLook());
  ASSERT_TRUE(ui->Tap("Cross Promotion Close"));
  EXPECT_FALSE(PopupShown());
}

TEST_F(CrossPromotionTest, ItsLinkOpensTheSisterAppsStorePageOnlyForAGrownUp) {
  EXPECT_FALSE(EnterAndLook());
  ASSERT_TRUE(ui->TakeDailyGiftIfShown());
  // The star at the top left opens it at any time; its close button and the back key close it.
  ASSERT_TRUE(ui->Tap("Cross Promotion Button"));
  EXPECT_TRUE(PopupShown());
  ASSERT_TRUE(ui->Tap("Cross Promotion Close"));
  EXPECT_FALSE(PopupShown());

  const size_t opened = engine::Application::OpenedUrls().size();
  ASSERT_TRUE(ui->Tap("Cross Promotion Button"));
  ASSERT_TRUE(ui->Tap("Cross Promotion Open"));
  EXPECT_FALSE(PopupShown());
  ASSERT_TRUE(ui->AnswerAgeGate(false));
  EXPECT_EQ(engine::Application::OpenedUrls().size(), opened) << "a child opens nothing";
  ASSERT_TRUE(ui->Tap("Cross Promotion Button"));
  ASSERT_TRUE(ui->Tap("Cross Promotion Open"));
  ASSERT_TRUE(ui->AnswerAgeGate(true));
  ASSERT_EQ(engine::Application::OpenedUrls().size(), opened + 1);
  EXPECT_EQ(engine::Application::OpenedUrls().back(), "https://play.example.com/store/apps/details?id=com.pomzee.dollhouse");
}

TEST_F(CrossPromotionTest, ADeploymentAddressThatIsNotAPlainStorePageOpensNothing) {
  // The deployment's settings come back whatever happens here.
  struct Keep {
    AppSettings kept = AppSettings::Get();
    ~Keep() { AppSettings::Get() = kept; }
  } keep;
  struct Case {
    const char* storeBaseUrl;
    const char* packageId;
  };
  const Case cases[] = {
      {"https://play.example.com", "com.pomzee.dollhouse&referrer=x"},
      {"https://play.example.com", "../../evil"},
      {"https://play.example.com", ""},
      {"http://play.example.com", "com.pomzee.dollhouse"},
      {"https://user:secret@play.example.com", "com.pomzee.dollhouse"},
      {"https://play.example.com:8443", "com.pomzee.dollhouse"},
      {"javascript:alert(1)//", "com.pomzee.dollhouse"},
  };
  EXPECT_FALSE(EnterAndLook());
  ASSERT_TRUE(ui->TakeDailyGiftIfShown());
  for (const Case& c : cases) {
    AppSettings::Get().storeBaseUrl = c.storeBaseUrl;
    AppSettings::Get().sisterAppPackageId = c.packageId;
    const size_t opened = engine::Application::OpenedUrls().size();
    engine::ScopedLogCapture log;
    ASSERT_TRUE(ui->Tap("Cross Promotion Button"));
    ASSERT_TRUE(ui->Tap("Cross Promotion Open"));
    ASSERT_TRUE(ui->AnswerAgeGate(true));
    EXPECT_EQ(engine::Application::OpenedUrls().size(), opened) << c.storeBaseUrl << " " << c.packageId;
    EXPECT_TRUE(log.Contains(engine::LogType::Warning, "VexilCrossPromotionPopup")) << c.storeBaseUrl << " " << c.packageId;
  }
}

}  // namespace
