// The title hub: its two ways into the app, and the update-required panel that stops everything when
// the back-end no longer supports this version.
#include "support/app_world.h"
#include "hub/title_controller.h"
#include "hub/camera_hub_controller.h"
#include "hub/hub_town.h"
#include "hub/overlay_controller.h"
#include "online/analytics_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/app_scenes.h"
#include "support/ui_driver.h"
#include "support/downloadable_set.h"
#include "content/asset_bundle_manager.h"
#include "content/asset_bundle_download_controller.h"
#include "engine/log.h"
#include "core/app_settings.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/age_gate.h"
#include "core/screen_kit.h"
#include "engine/application.h"
#include "engine/display.h"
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
      if (o->name == aName && o->ActiveInHierarchy() && o->GetComponent<engine::ui::RectTransform>()) widget = o;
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
  EXPECT_FALSE(controller->updateRequiredPanel.get()->ActiveSelf());
  TakeTheDailyGift();
  Tap("MakeAMovie");
  Tap("Record");
  EXPECT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kRecording; }, 300));
}

TEST_F(TitleScreenTest, AnUnsupportedVersionStopsAtTheUpdatePanelWhoseButtonOpensTheStorePage) {
  RequireVersion("999.0.0");
  OpenTitleScreen();
  EXPECT_EQ(PlayFabManager::MinSupportedVersion(), "999.0.0");
  ASSERT_NE(controller->updateRequiredPanel.get(), nullptr);
  EXPECT_TRUE(controller->updateRequiredPanel.get()->ActiveSelf());

  world->Frames(60);
  const size_t opened = engine::Application::OpenedUrls().size();
  Tap("Update");
  // The store is outside the app: a child's answer opens nothing, a grown-up's opens the page.
  UiDriver ui(*world);
  ASSERT_TRUE(ui.AnswerAgeGate(false));
  EXPECT_EQ(engine::Application::OpenedUrls().size(), opened);
  Tap("Update");
  ASSERT_TRUE(ui.AnswerAgeGate(true));
  ASSERT_EQ(engine::Application::OpenedUrls().size(), opened + 1);
  EXPECT_EQ(engine::Application::OpenedUrls().back(), AppSettings::Get().StorePageUrl());

  // The hub's own buttons lie under the panel: a tap there goes nowhere.
  Tap("MakeAMovie");
  EXPECT_FALSE(controller->IsMovieMenuOpen());
  controller->GoToSavedMovieViewer();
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

// Every door of the hub opens its scene, and the back key there comes back to the hub.
TEST_F(TitleScreenTest, TheDanceAndGalleryDoorsOpenTheirScenesAndTheBackKeyComesHome) {
  const std::pair<const char*, const char*> doors[] = {{"Arcade", SceneNames::kDanceAndJam},
                                                       {"Gallery", SceneNames::kGallery}};
  for (auto [door, scene] : doors) {
    SCOPED_TRACE(door);
    OpenTitleScreen();
    ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
    Tap(door);
    // The arcade opens its menu of games first.
    if (std::string(door) == "Arcade") Tap("Play Dance");
    ASSERT_TRUE(world->FramesUntil([scene = scene] { return engine::SceneManager::ActiveSceneName() == scene; }, 300));
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 600));
    world->Frames(30);
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    EXPECT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
  }
}

}  // namespace

namespace {

// The scroll on its own, frame by frame: the limits hold whatever the finger does, and a fling only
// ever slows down in its own direction, whatever the frame times.
TEST(HubScrollTest, AFlingSlowsInItsOwnDirectionAndStopsAtTheLimits) {
  struct Case {
    const char* what;
    float velocity;
    std::vector<float> frameTimes;  // a smoothed frame time per frame
  };
  const Case cases[] = {
      {"steady 60 fps to the right", 20, std::vector<float>(200, 1 / 60.0f)},
      {"steady 60 fps to the left", -20, std::vector<float>(200, 1 / 60.0f)},
      {"a hitch of half a second", 20, {1 / 60.0f, 0.5f, 0.5f, 1 / 60.0f, 1 / 60.0f}},
      {"a hitch of two seconds to the left", -20, {2.0f, 0.4f, 1 / 30.0f, 1 / 30.0f}},
      {"just past the turning point", 20, {0.32f, 0.33f, 0.3125f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HubScroll scroll;
    scroll.xMinLimit = 0;
    scroll.xMaxLimit = 1000;
    scroll.x = 500;
    scroll.velocity = c.velocity;
    float previous = scroll.x;
    for (float dt : c.frameTimes) {
      scroll.Step(dt, dt);
      EXPECT_GE(scroll.velocity * c.velocity, 0) << "the glide turned round";
      EXPECT_GE((scroll.x - previous) * c.velocity, 0) << "the view moved back";
      EXPECT_LE(std::fabs(scroll.velocity), std::fabs(c.velocity));
      previous = scroll.x;
    }
  }
  EXPECT_EQ(HubScroll::InertiaFactor(0.5f), 0.0f);
  EXPECT_GT(HubScroll::InertiaFactor(1 / 60.0f), 0.9f);

  // Dragged and flung past either end: the view stops there and the glide ends.
  for (float direction : {1.0f, -1.0f}) {
    HubScroll scroll;
    scroll.xMinLimit = 0.27f;
    scroll.xMaxLimit = 47.7f;
    scroll.x = 20;
    scroll.Press(10);
    for (int i = 1; i <= 30; ++i) scroll.Drag(10 - direction * i * 3.0f, 1 / 60.0f);
    EXPECT_FLOAT_EQ(scroll.x, direction > 0 ? 47.7f : 0.27f);
    scroll.Release();
    for (int i = 0; i < 60; ++i) scroll.Step(1 / 60.0f, 1 / 60.0f);
    EXPECT_FLOAT_EQ(scroll.x, direction > 0 ? 47.7f : 0.27f);
    EXPECT_EQ(scroll.velocity, 0);
  }
}

class HubTownTest : public TitleScreenTest {
 protected:
  CameraHubController* Rig() { return controller ? controller->camera.get() : nullptr; }
  // A finger drags across the sky from aFrom to aTo (logical px) over aFrames frames and lets go.
  void Drag(engine::Vector2 aFrom, engine::Vector2 aTo, int aFrames) {
    engine::Input::InjectTouch(0, engine::TouchPhase::Began, aFrom);
    world->Frames(1);
    for (int i = 1; i <= aFrames; ++i) {
      engine::Input::InjectTouch(0, engine::TouchPhase::Moved, aFrom + (aTo - aFrom) * (float(i) / aFrames));
      world->Frames(1);
    }
    engine::Input::InjectTouch(0, engine::TouchPhase::Ended, aTo);
    world->Frames(1);
  }
  engine::Vector2 Sky() {
    const auto rect = engine::ui::RectOf(&Rig()->gameObject())->ScreenRect();
    return {rect.x + rect.width * 0.8f, rect.y + rect.height * 0.45f};
  }
  // Most of the view's width, right to left.
  engine::Vector2 Across() { return {engine::ui::RectOf(&Rig()->gameObject())->ScreenRect().width * 0.6f, 0}; }
  void InstallContent() {
    const std::string set = test_content::DownloadableSetFolder();
    ASSERT_FALSE(set.empty()) << "the content build did not run";
    ASSERT_NE(AssetBundleManager::Instance(), nullptr);
    ASSERT_NO_FATAL_FAILURE(test_content::InstallDownloadableSet(*world, *AssetBundleManager::Instance(), set));
  }
};

TEST_F(HubTownTest, TheTownFollowsTheFingerGlidesOnAfterAFlingAndStopsAtItsEnds) {
  OpenTitleScreen();
  TakeTheDailyGift();
  CameraHubController* rig = Rig();
  ASSERT_NE(rig, nullptr);
  EXPECT_FLOAT_EQ(rig->scroll.x, CameraHubController::GetZoomSlot(0)) << "a first visit starts at the movie maker";

  // A slow drag to the left moves the view right by the distance dragged.
  const engine::Vector2 start = Sky();
  Drag(start, start - engine::Vector2{600, 0}, 30);
  const float afterDrag = rig->scroll.x;
  EXPECT_NEAR(afterDrag, CameraHubController::GetZoomSlot(0) + 600 / CameraHubController::kPixelsPerUnit, 1.0f);
  // A quick flick: the view keeps going after the finger is lifted, slows, and stops.
  Drag(start, start - engine::Vector2{400, 0}, 4);
  const float lifted = rig->scroll.x;
  world->Frames(5);
  EXPECT_GT(rig->scroll.x, lifted) << "no glide after the flick";
  float previous = rig->scroll.x;
  for (int i = 0; i < 240; ++i) {
    world->Frames(1);
    ASSERT_GE(rig->scroll.x, previous) << "the glide turned back at frame " << i;
    previous = rig->scroll.x;
  }
  EXPECT_EQ(rig->scroll.velocity, 0) << "the glide dies away";

  // Flung hard either way, the view stops at the first and the last building.
  for (int i = 0; i < 12; ++i) {
    Drag(start, start - Across(), 3);
    EXPECT_LE(rig->scroll.x, kHubTownMaxX);
  }
  world->Frames(120);
  EXPECT_FLOAT_EQ(rig->scroll.x, kHubTownMaxX);
  for (int i = 0; i < 12; ++i) {
    Drag(start - Across(), start, 3);
    EXPECT_GE(rig->scroll.x, kHubTownMinX);
  }
  world->Frames(120);
  EXPECT_FLOAT_EQ(rig->scroll.x, kHubTownMinX);
}

// Every building, scrolled to and tapped, enters its scene; back on the hub the view is where it was
// left, on that building.
TEST_F(HubTownTest, EveryBuildingEntersItsSceneAndTheHubComesBackOnIt) {
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  TakeTheDailyGift();
  size_t count = 0;
  const HubBuilding* buildings = HubBuildings(&count);
  ASSERT_GE(count, 7u);
  for (size_t i = 0; i < count; ++i) {
    const HubBuilding& building = buildings[i];
    SCOPED_TRACE(building.name);
    ASSERT_NE(Rig(), nullptr);
    // Scroll there as a child would: drag until the building is in the middle of the view.
    const engine::Vector2 start = Sky();
    const float target = std::clamp(building.x, kHubTownMinX, kHubTownMaxX);
    for (int n = 0; n < 40 && std::fabs(Rig()->scroll.x - target) > 1; ++n) {
      const float step = std::clamp((target - Rig()->scroll.x) * CameraHubController::kPixelsPerUnit, -Across().x, Across().x);
      Drag(start, start - engine::Vector2{step, 0}, 40);
      world->Frames(30);
    }
    ASSERT_NEAR(Rig()->scroll.x, target, 1.5f);
    Tap(building.name);
    // The movie maker and the arcade open their menus; their first choice goes in.
    if (building.scene == std::string(SceneNames::kRecording)) Tap("Record");
    if (building.scene == std::string(SceneNames::kDanceAndJam)) Tap("Play Dance");
    ASSERT_TRUE(world->FramesUntil([&] { return engine::SceneManager::ActiveSceneName() == building.scene; }, 300))
        << "the building did not lead to " << building.scene;
    if (building.slot != HubMenuSlot::NONE) EXPECT_EQ(PersistentGameData::Instance()->prevHubSlot, int(building.slot));
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
    world->LoadScene(SceneNames::kTitleScreen);
    controller = engine::FindObjectOfType<TitleController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
    EXPECT_NEAR(Rig()->scroll.x, target, 0.01f)
        << "the hub did not come back on the building";
  }
}

// The back key in a feature scene leads back to the hub, on the building that was entered.
TEST_F(HubTownTest, TheBackKeyFromAFeatureReturnsToTheSamePlace) {
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  TakeTheDailyGift();
  const HubBuilding* gallery = FindHubBuilding(SceneNames::kGallery);
  ASSERT_NE(gallery, nullptr);
  controller->GoToGallery();
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kGallery; }, 300));
  ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
  ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  controller = engine::FindObjectOfType<TitleController>();
  ASSERT_NE(controller, nullptr);
  EXPECT_NEAR(Rig()->scroll.x, gallery->x, 0.01f) << "the gallery is at the far end: the hub starts there";
}

}  // namespace

namespace {

class HubMenusTest : public HubTownTest {
 protected:
  void SetUp() override {
    HubTownTest::SetUp();
    Tessaro::Analytics::AnalyticsManager::OnEventLogged().AddListener(
        [this](const Tessaro::Analytics::AnalyticsEvent& aEvent) { events.push_back(aEvent.eventName); });
  }
  void TearDown() override {
    Tessaro::Analytics::AnalyticsManager::ResetForTests();
    engine::Application::ResetQuit();
    HubTownTest::TearDown();
  }
  static bool Shown(const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy()) return true;
    return false;
  }
  static std::string Scene() { return engine::SceneManager::ActiveSceneName(); }
  void BackKey() {
    engine::Input::InjectKeyPress(engine::KeyCode::Escape);
    world->Frames(3);
  }
  bool QuitMenuShown() const { return controller && controller->IsQuitMenuOpen(); }
  // Back on the hub from a feature scene, as the feature's own back key would bring the child.
  void ComeBack() {
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 600));
    world->LoadScene(SceneNames::kTitleScreen);
    controller = engine::FindObjectOfType<TitleController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  }
  // Drags the town until aX is in the middle of the view.
  void ScrollTo(float aX) {
    const engine::Vector2 start = Sky();
    for (int n = 0; n < 40 && std::fabs(Rig()->scroll.x - aX) > 1; ++n) {
      const float step = std::clamp((aX - Rig()->scroll.x) * CameraHubController::kPixelsPerUnit, -Across().x, Across().x);
      Drag(start, start - engine::Vector2{step, 0}, 40);
      world->Frames(30);
    }
    ASSERT_NEAR(Rig()->scroll.x, aX, 1.5f);
  }
  std::vector<std::string> events;
};

// The movie maker opens its own menu in the zoomed view; the other buildings stop answering until it
// closes, by its back button or the back key; its two choices lead to the movie maker and my movies.
TEST_F(HubMenusTest, TheMovieMakerOpensItsMenuAndTheBackKeyClosesItBeforeAskingToQuit) {
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
  EXPECT_FALSE(Shown("Record")) << "the sub-buttons are hidden at start";

  Tap("MakeAMovie");
  EXPECT_EQ(Scene(), SceneNames::kTitleScreen) << "the building opens its menu, it does not leave";
  EXPECT_TRUE(controller->IsMovieMenuOpen());
  EXPECT_TRUE(Shown("Record"));
  EXPECT_TRUE(Shown("Saved Movies"));
  EXPECT_TRUE(Rig()->isZoomed);
  EXPECT_EQ(PersistentGameData::Instance()->prevHubSlot, int(HubMenuSlot::MOVIE_MAKER));
  // The cinema beside it does not answer while the menu is open.
  Tap("MyMovies");
  world->Frames(30);
  EXPECT_EQ(Scene(), SceneNames::kTitleScreen);

  // The back key closes the menu and zooms out; only the next one asks to quit.
  BackKey();
  EXPECT_FALSE(controller->IsMovieMenuOpen());
  EXPECT_FALSE(Shown("Record"));
  EXPECT_FALSE(QuitMenuShown());
  world->Frames(60);
  EXPECT_FALSE(Rig()->isZoomed);
  EXPECT_EQ(PersistentGameData::Instance()->prevHubSlot, int(HubMenuSlot::NONE));
  BackKey();
  EXPECT_TRUE(QuitMenuShown());
  BackKey();
  EXPECT_FALSE(QuitMenuShown()) << "the back key answers the quit menu with stay";
  EXPECT_FALSE(engine::Application::IsQuitRequested());

  // Its own back button does the same; the buildings answer again after it.
  Tap("MakeAMovie");
  ASSERT_TRUE(controller->IsMovieMenuOpen());
  Tap("Movie Maker Back");
  EXPECT_FALSE(controller->IsMovieMenuOpen());
  world->Frames(60);

  const std::pair<const char*, const char*> choices[] = {{"Saved Movies", SceneNames::kSavedMovieViewer},
                                                         {"Record", SceneNames::kRecording}};
  for (auto [choice, scene] : choices) {
    SCOPED_TRACE(choice);
    Tap("MakeAMovie");
    Tap(choice);
    ASSERT_TRUE(world->FramesUntil([scene = scene] { return Scene() == scene; }, 300));
    ASSERT_NO_FATAL_FAILURE(ComeBack());
    EXPECT_FALSE(controller->IsMovieMenuOpen()) << "the hub comes back zoomed out, the menu closed";
    EXPECT_FALSE(Rig()->isZoomed);
    EXPECT_NEAR(Rig()->scroll.x, CameraHubController::GetZoomSlot(int(HubMenuSlot::MOVIE_MAKER)), 0.01f);
  }
}

// The arcade: its menu opens with the first-time event once ever and the plain one after; closing
// zooms out; its game enters the dance game with its own event.
TEST_F(HubMenusTest, TheArcadeMenuCountsItsFirstOpeningAndLeadsToTheDanceGame) {
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
  ASSERT_NO_FATAL_FAILURE(ScrollTo(CameraHubController::GetZoomSlot(int(HubMenuSlot::ARCADE))));
  ASSERT_FALSE(PersistentGameData::Instance()->hasOpenedArcadeBefore);

  Tap("Arcade");
  EXPECT_TRUE(controller->isArcadeMenuEnabled);
  EXPECT_TRUE(Shown("Play Dance"));
  EXPECT_EQ(Scene(), SceneNames::kTitleScreen);
  EXPECT_TRUE(PersistentGameData::Instance()->hasOpenedArcadeBefore);
  EXPECT_EQ(std::count(events.begin(), events.end(), "arcade_open_firsttime"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "arcade_open"), 0);
  Tap("Close Arcade");
  EXPECT_FALSE(controller->isArcadeMenuEnabled);
  EXPECT_FALSE(Shown("Play Dance"));
  world->Frames(60);
  EXPECT_FALSE(Rig()->isZoomed);

  Tap("Arcade");
  EXPECT_EQ(std::count(events.begin(), events.end(), "arcade_open_firsttime"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "arcade_open"), 1);
  BackKey();
  EXPECT_FALSE(controller->isArcadeMenuEnabled) << "the back key closes the arcade menu";
  EXPECT_FALSE(QuitMenuShown());

  Tap("Arcade");
  Tap("Play Dance");
  EXPECT_EQ(std::count(events.begin(), events.end(), "arcade_entergame_doruveded"), 1);
  EXPECT_TRUE(world->FramesUntil([] { return Scene() == SceneNames::kDanceAndJam; }, 300));
}

// The quit menu: the back key on the town opens it; staying closes it, leaving ends the app.
TEST_F(HubMenusTest, TheQuitMenuStaysOrQuits) {
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
  BackKey();
  ASSERT_TRUE(QuitMenuShown());
  Tap("Confirm No");
  EXPECT_FALSE(QuitMenuShown());
  EXPECT_FALSE(engine::Application::IsQuitRequested());
  controller->OpenQuitMenu();
  ASSERT_TRUE(QuitMenuShown());
  controller->CloseQuitMenu();
  EXPECT_FALSE(QuitMenuShown());
  EXPECT_FALSE(engine::Application::IsQuitRequested());
  // Nothing on the town answers behind the question.
  BackKey();
  ASSERT_TRUE(QuitMenuShown());
  Tap("MakeAMovie");
  EXPECT_FALSE(controller->IsMovieMenuOpen());
  Tap("Confirm Yes");
  EXPECT_TRUE(engine::Application::IsQuitRequested());
}

// A swipe that starts on a building scrolls the town and enters nothing, however quick; a finger that
// lands on the gliding town only stops it; a tap after that enters the building.
TEST_F(HubMenusTest, ASwipeOverABuildingScrollsWithoutEnteringIt) {
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
  auto centreOf = [](const std::string& aName) {
    for (auto* o : engine::AllObjects())
      if (o->name == aName && o->ActiveInHierarchy()) return engine::ui::RectOf(o)->ScreenRect().Center();
    return engine::Vector2{};
  };
  const engine::Vector2 onCinema = centreOf("MyMovies");
  struct Swipe {
    const char* what;
    float distance;
    int frames;  // 0: down, across and up between two frames
  };
  for (const Swipe& swipe : {Swipe{"over two frames", 300, 2}, Swipe{"in one frame", 260, 0}, Swipe{"short and quick", 40, 1}}) {
    SCOPED_TRACE(swipe.what);
    world->Frames(200);  // the last glide has died away
    const float before = Rig()->scroll.x;
    const engine::Vector2 from = centreOf("MyMovies").x > 0 ? centreOf("MyMovies") : onCinema;
    const engine::Vector2 to = from - engine::Vector2{swipe.distance, 0};
    if (swipe.frames == 0) {
      engine::Input::InjectTouch(0, engine::TouchPhase::Began, from);
      engine::Input::InjectTouch(0, engine::TouchPhase::Moved, to);
      engine::Input::InjectTouch(0, engine::TouchPhase::Ended, to);
      world->Frames(3);
    } else {
      Drag(from, to, swipe.frames);
    }
    world->Frames(10);
    EXPECT_EQ(Scene(), SceneNames::kTitleScreen) << "the swipe entered the building";
    EXPECT_FALSE(LoadingController::Instance()->IsLoading);
    EXPECT_GT(Rig()->scroll.x, before) << "the town did not follow the swipe";
    // Scroll back for the next swipe.
    Rig()->scroll.x = kHubTownMinX;
    Rig()->scroll.velocity = 0;
  }

  // A fling, and a finger on a building of the gliding town: the glide stops, nothing opens.
  world->Frames(200);
  const engine::Vector2 sky = Sky();
  Drag(sky, sky - Across(), 3);
  world->Frames(2);
  ASSERT_GT(std::fabs(Rig()->scroll.velocity), CameraHubController::kCatchSpeed) << "no glide to catch";
  std::string under;
  size_t count = 0;
  const HubBuilding* buildings = HubBuildings(&count);
  const auto view = engine::ui::RectOf(&Rig()->gameObject())->ScreenRect();
  for (size_t i = 0; i < count && under.empty(); ++i) {
    const engine::Vector2 at = centreOf(buildings[i].name);
    if (at.x > view.x + 100 && at.x < view.x + view.width - 100) under = buildings[i].name;
  }
  ASSERT_FALSE(under.empty());
  Tap(under);
  const float caughtAt = Rig()->scroll.x;
  EXPECT_EQ(Rig()->scroll.velocity, 0) << "the finger did not stop the glide";
  world->Frames(30);
  EXPECT_EQ(Scene(), SceneNames::kTitleScreen) << "catching the glide entered " << under;
  EXPECT_FLOAT_EQ(Rig()->scroll.x, caughtAt);
  EXPECT_FALSE(controller->IsMovieMenuOpen());
  EXPECT_FALSE(controller->isArcadeMenuEnabled);
  // The town stands still now: a tap on the same building is a tap.
  Tap(under);
  EXPECT_TRUE(LoadingController::Instance()->IsLoading || controller->IsMovieMenuOpen() || controller->isArcadeMenuEnabled ||
              engine::FindObjectOfType<ScreenKit::Toast>() != nullptr)
      << under << " did not answer a plain tap";
}

}  // namespace

namespace {

// The first-use overlay picks its slide from the two first steps.
TEST(OverlaySlideTest, TheSlideFollowsTheFirstSteps) {
  using Slide = OverlayController::OverlaySlide;
  EXPECT_EQ(OverlayController::SlideFor(false, false), Slide::GO_TO_RECORDING);
  EXPECT_EQ(OverlayController::SlideFor(false, true), Slide::GO_TO_RECORDING) << "the movie comes first";
  EXPECT_EQ(OverlayController::SlideFor(true, false), Slide::GO_TO_CAPSULE_OPEN);
  EXPECT_EQ(OverlayController::SlideFor(true, true), Slide::NONE);
}

// A newcomer's hub, with the shipped content only: the overlay points at the movie maker and its
// button goes in; it blocks nothing (my movies opens beside it); a door whose content is still to
// be downloaded stays shut with a word, and the capsule hint is kept until its door can open.
TEST_F(HubMenusTest, TheFirstSessionPointsTheWayAndShutsOnlyTheDoorsWithoutTheirContent) {
  engine::ScopedLogCapture quiet;
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
  OverlayController* overlay = controller->overlay.get();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(world->FramesUntil([&] { return overlay->IsShown(); }, 10));
  EXPECT_EQ(overlay->Slide(), OverlayController::OverlaySlide::GO_TO_RECORDING);
  EXPECT_EQ(overlay->buttonTarget, "gotorecording");
  ASSERT_NE(overlay->contentTxt.get(), nullptr);
  EXPECT_EQ(overlay->contentTxt->text, "Let's make your very first movie!");
  ASSERT_FALSE(SceneContentReady(SceneNames::kOpenBlindBox)) << "this hub was meant to hold the shipped content only";

  // The capsule machine needs the downloaded catalogue: it says so and stays on the hub.
  controller->GoToBlindBox();
  world->Frames(5);
  EXPECT_FALSE(LoadingController::Instance()->IsLoading);
  auto* toast = engine::FindObjectOfType<ScreenKit::Toast>();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->Text(), "Some things are still missing. Let's download them again!");

  // The overlay hides with a building's menu and comes back after it.
  Tap("MakeAMovie");
  EXPECT_FALSE(overlay->IsShown());
  Tap("Movie Maker Back");
  EXPECT_TRUE(overlay->IsShown());

  // Nothing else is blocked: my movies opens beside the hint.
  Tap("MyMovies");
  ASSERT_TRUE(world->FramesUntil([] { return Scene() == SceneNames::kSavedMovieViewer; }, 300));
  ASSERT_NO_FATAL_FAILURE(ComeBack());
  overlay = controller->overlay.get();
  ASSERT_TRUE(world->FramesUntil([&] { return overlay->IsShown(); }, 10));
  Tap("Overlay Ball");
  EXPECT_TRUE(world->FramesUntil([] { return Scene() == SceneNames::kRecording; }, 300));

  // The first movie watched: the capsule slide. Its door is shut still, so the hint stays.
  ASSERT_NO_FATAL_FAILURE(ComeBack());
  auto* data = PersistentGameData::Instance();
  data->hasCompletedFTUEEnterRecording = true;
  ASSERT_NO_FATAL_FAILURE(ComeBack());
  overlay = controller->overlay.get();
  ASSERT_TRUE(world->FramesUntil([&] { return overlay->IsShown(); }, 10));
  EXPECT_EQ(overlay->Slide(), OverlayController::OverlaySlide::GO_TO_CAPSULE_OPEN);
  EXPECT_EQ(overlay->buttonTarget, "gotocapsuleopen");
  Tap("Overlay Ball");
  world->Frames(5);
  EXPECT_EQ(Scene(), SceneNames::kTitleScreen);
  EXPECT_FALSE(data->hasCompletedFTUEEnterCapsuleOpen) << "the hint was used up on a shut door";

  // With the catalogue downloaded the ball opens the capsules, and that is saved at once.
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  Tap("Overlay Ball");
  EXPECT_TRUE(data->hasCompletedFTUEEnterCapsuleOpen);
  EXPECT_FALSE(data->IsDirty());
  auto saved = engine::Files::ReadText(PersistentGameData::SaveFilePath());
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(saved->find("\"saveHasCompletedFTUEEnteredCapsuleOpen\":true"), std::string::npos);
  EXPECT_TRUE(world->FramesUntil([] { return Scene() == SceneNames::kOpenBlindBox; }, 300));

  // Both first steps done: no overlay any more.
  ASSERT_NO_FATAL_FAILURE(ComeBack());
  world->Frames(5);
  EXPECT_FALSE(controller->overlay->IsShown());
  EXPECT_EQ(controller->overlay->Slide(), OverlayController::OverlaySlide::NONE);
}

}  // namespace

namespace {

// The mean brightness of a widget's rectangle on the last frame drawn.
double Brightness(const std::string& aName) {
  engine::GameObject* widget = engine::GameObject::Find(aName);
  if (!widget) return -1;
  engine::Rect r = widget->GetComponent<engine::ui::RectTransform>()->ScreenRect();
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  if (!engine::Display::ReadPixels(pixels, w, h)) return -1;
  const float scale = static_cast<float>(w) / engine::Display::LogicalSize().x;
  double sum = 0;
  int count = 0;
  for (int y = static_cast<int>(r.y * scale); y < static_cast<int>(r.YMax() * scale) && y < h; ++y)
    for (int x = static_cast<int>(r.x * scale); x < static_cast<int>(r.XMax() * scale) && x < w; ++x, ++count)
      for (int c = 0; c < 3; ++c) sum += pixels[(static_cast<size_t>(y) * w + x) * 4 + c];
  return count ? sum / count / 3 : -1;
}

}  // namespace

// The first-use hint sits in the hub, under whatever opens over it: the cross-promotion pop-up's veil
// and the age gate's dim it like the rest of the hub.
TEST_F(HubMenusTest, TheFirstUseHintIsDimmedByTheVeilsOpenedOverTheHub) {
  engine::ScopedLogCapture quiet;
  OpenTitleScreen();
  ASSERT_NO_FATAL_FAILURE(TakeTheDailyGift());
  OverlayController* overlay = controller->overlay.get();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(world->FramesUntil([&] { return overlay->IsShown(); }, 10));
  world->Frames(30);
  const double clear = Brightness("First Use Bubble");
  ASSERT_GT(clear, 100);

  Tap("Cross Promotion Button");
  world->Frames(30);
  ASSERT_TRUE(Shown("Cross Promotion Veil"));
  EXPECT_LT(Brightness("First Use Bubble"), clear * 0.75) << "the cross-promotion veil does not cover the hint";
  Tap("Cross Promotion Close");
  world->Frames(30);
  ASSERT_FALSE(Shown("Cross Promotion Veil"));
  EXPECT_NEAR(Brightness("First Use Bubble"), clear, 3);

  GuardGrownUpAction("settings", [] {});
  world->Frames(30);
  ASSERT_TRUE(Shown("Age Gate Veil"));
  EXPECT_LT(Brightness("First Use Bubble"), clear * 0.75) << "the age gate's veil does not cover the hint";
}
