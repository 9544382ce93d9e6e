// The title hub: its two ways into the app, and the update-required panel that stops everything when
// the back-end no longer supports this version.
#include "support/app_world.h"
#include "hub/title_controller.h"

#include <gtest/gtest.h>

#include "core/app_scenes.h"
#include "support/ui_driver.h"
#include "core/app_settings.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "engine/application.h"
#include "engine/input.h"
#include "engine/scene.h"
#include "engine/ui/rect_transform.h"
#include "online/online_fixture.h"
#include "playerdata/daily_login_menu_controller.h"
#include "playerdata/persistent_game_data.h"
#include "playerdata/playerdata_module.h"
#include "engine/files.h"
#include "services/backend/backend_server.h"
#include "services/backend/embedded_backend.h"

namespace {

using online_test::PlayFabManager;

class TitleScreenTest : public online_test::OnlineTest {
 protected:
  void OpenTitleScreen() {
    world->LoadScene(SceneNames::kTitleScreen);
    controller = engine::FindObjectOfType<TitleController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  }
  // Taps the middle of a shown widget, as a finger would.
  void Tap(const std::string& aName) {
    engine::GameObject* widget = nullptr;
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->activeInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) widget = o;
    ASSERT_NE(widget, nullptr) << aName << " is not shown";
    engine::Vector2 at = widget->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, at);
    world->Frames(1);
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, at);
    world->Frames(2);
  }
  void RequireVersion(const std::string& aMinimum) {
    ASSERT_TRUE(LoginDevice());
    Backend().store().SetTitleData(PlayFabManager::MIN_VERSION_KEY, aMinimum);
    bool done = false;
    PlayFabManager::GetTitleData([&](const auto&) { done = true; }, [&](const auto&) { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    ASSERT_EQ(PlayFabManager::MinSupportedVersion(), aMinimum);
  }

  // Today's gift opens over the hub on the first visit of the day; a child takes it and closes it.
  void TakeTheDailyGift() {
    auto* menu = controller->dailyLoginMenu.get();
    ASSERT_NE(menu, nullptr);
    if (!menu->IsOpen()) return;
    auto* section = menu->CurrentSection();
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(world->FramesUntil([&] { return section->IsOpen(); }, 60));
    Tap(section->claimRewardButton.get()->gameObject().name);
    Tap("PressAnywhere");
    ASSERT_FALSE(menu->IsOpen());
  }

  TitleController* controller = nullptr;
};

TEST_F(TitleScreenTest, MakeAMovieLeadsToTheMovieMakerWhenTheVersionIsSupported) {
  OpenTitleScreen();
  ASSERT_NE(controller->updateRequiredPanel.get(), nullptr);
  EXPECT_FALSE(controller->updateRequiredPanel.get()->activeSelf());
  TakeTheDailyGift();
  Tap("MakeAMovie");
  EXPECT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 300));
}

TEST_F(TitleScreenTest, AnUnsupportedVersionStopsAtTheUpdatePanelWhoseButtonOpensTheStorePage) {
  RequireVersion("999.0.0");
  OpenTitleScreen();
  EXPECT_EQ(PlayFabManager::MinSupportedVersion(), "999.0.0");
  ASSERT_NE(controller->updateRequiredPanel.get(), nullptr);
  EXPECT_TRUE(controller->updateRequiredPanel.get()->activeSelf());

  world->Frames(60);
  const size_t opened = engine::Application::openedUrls().size();
  Tap("Update");
  // The store is outside the app: a child's answer opens nothing, a grown-up's opens the page.
  UiDriver ui(*world);
  ASSERT_TRUE(ui.AnswerAgeGate(false));
  EXPECT_EQ(engine::Application::openedUrls().size(), opened);
  Tap("Update");
  ASSERT_TRUE(ui.AnswerAgeGate(true));
  ASSERT_EQ(engine::Application::openedUrls().size(), opened + 1);
  EXPECT_EQ(engine::Application::openedUrls().back(), AppSettings::Get().StorePageUrl());

  // The hub's own buttons lie under the panel: a tap there goes nowhere.
  Tap("MakeAMovie");
  controller->GoToSavedMovies();
  world->Frames(30);
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kTitleScreen);
}

TEST_F(TitleScreenTest, TheFirstVisitOfTheDayOpensTheGiftAndTheGiftButtonKeepsItForLater) {
  OpenTitleScreen();
  auto* data = PersistentGameData::Instance();
  ASSERT_NE(data, nullptr);
  auto* menu = controller->dailyLoginMenu.get();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->IsOpen()) << "a first visit has a gift waiting";
  EXPECT_EQ(data->capsulesCount, 2);
  const int coins = data->coins.Value();
  TakeTheDailyGift();
  EXPECT_EQ(data->coins.Value(), coins + DefaultDailyLoginSchedule()[0].coins);

  // Later the same day: the gift button says to come back tomorrow and pays nothing.
  Tap("Gift");
  EXPECT_FALSE(menu->IsOpen());
  auto* toast = engine::FindObjectOfType<ScreenKit::Toast>();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->Text(), "Come back tomorrow for another gift!");

  // Back to the hub the same day: no menu, no second daily capsules.
  world->LoadScene(SceneNames::kTitleScreen);
  controller = engine::FindObjectOfType<TitleController>();
  ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  EXPECT_FALSE(controller->dailyLoginMenu.get()->IsOpen());
  EXPECT_EQ(data->capsulesCount, 2);
  EXPECT_EQ(data->coins.Value(), coins + DefaultDailyLoginSchedule()[0].coins);
}

}  // namespace

namespace {

// Before a grown-up agrees, a hub visit sends nothing to the back-end, over either transport, and
// writes no analytics; once agreed, the same visit logs in.
TEST_F(TitleScreenTest, BeforeConsentTheBackEndHearsNothingAndNothingIsRecorded) {
  for (bool overHttp : {false, true}) {
    SCOPED_TRACE(overHttp ? "over HTTP" : "embedded");
    PlayFabManager::ResetForTests();
    RegisterPlayerData();  // the agreement as the save data holds it: none yet
    auto backendOnDisk = services::backend::EmbeddedBackend::Open(world->dataPath() + "/consent" + std::to_string(overHttp) + ".sqlite");
    services::backend::BackendServer server(backendOnDisk->store(), backendOnDisk->service());
    PlayFabManager::Settings settings;
    if (overHttp) {
      ASSERT_TRUE(server.Start(0));
      settings.serverUrl = server.url();
    }
    PlayFabManager::Configure(settings);
    services::backend::BackendService& heard = overHttp ? backendOnDisk->service() : Backend().service();
    const int64_t before = heard.HandledRequests();

    OpenTitleScreen();
    world->FramesUntilWallClock([] { return false; }, 1.0);
    EXPECT_EQ(heard.HandledRequests(), before) << "the back-end heard from the app before consent";
    EXPECT_FALSE(PlayFabManager::IsLoggedIn());
    EXPECT_FALSE(engine::Files::Exists(world->dataPath() + "/analytics_events.jsonl"));

    PersistentGameData::Instance()->userConsented = true;
    OpenTitleScreen();
    EXPECT_TRUE(PumpUntil([] { return PlayFabManager::IsLoggedIn(); }));
    EXPECT_GT(heard.HandledRequests(), before);
    PersistentGameData::Instance()->userConsented = false;
    server.Stop();
  }
}

}  // namespace
