// Rewarded adverts and interstitials over the simulated advert network in its deterministic settings:
// the payout schedule and its session, what a failed, unfilled or early-closed advert pays (nothing),
// the audio an advert pauses and gives back, the interstitial the hub asks for, and the house advert
// panel a child sees.
#include "playerdata/ads_controller.h"

#include <gtest/gtest.h>

#include <chrono>

#include "audio/audio_manager.h"
#include "collection/house_advert.h"
#include "collection/reward_popup_controller.h"
#include "core/app_scenes.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/clock.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/service_locator.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/label.h"
#include "online/analytics_manager.h"
#include "playerdata/iron_source_controller.h"
#include "playerdata/persistent_game_data.h"
#include "playerdata/watch_ad_button.h"
#include "services/ads/simulated_ad_network.h"
#include "support/app_world.h"
#include "support/ui_driver.h"

namespace {

using services::ads::AdNetwork;
using services::ads::SimulatedAdFailure;
using services::ads::SimulatedAdNetwork;
using services::ads::SimulatedAdSettings;
using namespace std::chrono_literals;

constexpr const char* kStage = "AdvertStage";

class AdsTest : public ::testing::Test {
 protected:
  void SetUp() override { Open({}); }

  // A scene holding the app's services and a free-coins button, over a network with these settings.
  void Open(SimulatedAdSettings aSettings, bool aWithPanel = false, bool aConsented = true) {
    aSettings.loadDelaySeconds = 0.1;
    aSettings.advertSeconds = 0.5;
    aSettings.retrySeconds = 0.2;
    std::shared_ptr<HouseAdvertView> view = aWithPanel ? std::make_shared<HouseAdvertView>() : nullptr;
    panel = view;
    auto made = std::make_unique<SimulatedAdNetwork>(aSettings, view);
    network = made.get();
    engine::ProvideService<AdNetwork>(std::move(made));
    clock = new engine::FixedClock(std::chrono::sys_days{2026y / 12 / 25} + 9h);
    engine::ProvideService<engine::Clock>(std::unique_ptr<engine::Clock>(clock));
    RegisterAppScene(kStage, [] {
      auto* canvas = engine::ui::CreateCanvas("Stage Canvas");
      CreateWatchAdButton(&canvas->gameObject(), "FreeCoins");
      CreateRewardPopup();
    });
    world.LoadScene(kStage);
    // The stage has nothing to wait for: lift the loading overlay, which takes every tap while it shows.
    LoadingController::Instance()->FinishLoad();
    ASSERT_TRUE(world.FramesUntil([] { return LoadingController::Instance()->loadingAnimator->alpha() <= 0; }, 120));
    ASSERT_TRUE(world.FramesUntil([] { return PersistentGameData::Instance() != nullptr; }));
    world.Frames(2);  // the save file is read on the service's first frame
    data = PersistentGameData::Instance();
    // A grown-up has agreed on the consent screen (the advert network waits for that).
    data->userConsented = aConsented;
    ads = AdsController::Instance();
    iron = IronSourceController::Instance();
    ASSERT_NE(ads, nullptr);
    ASSERT_NE(iron, nullptr);
    ads->adRewardAmounts = {10, 20, 30};
    if (auto* button = engine::FindObjectOfType<WatchAdButton>(true)) button->Refresh();
    events = 0;
    Tessaro::Analytics::AnalyticsManager::OnEventLogged().AddListener([this](const Tessaro::Analytics::AnalyticsEvent& aEvent) {
      if (aEvent.eventName == "rewarded_ad_watched") ++events;
    });
    ads->OnRewardMissed.AddListener([this](AdsController::RewardMiss aWhy) { misses.push_back(aWhy); });
  }

  bool AdvertReady() {
    return world.FramesUntil([this] { return iron->freeCoinsRewardedAdAvalible(); }, 120);
  }
  // Watches one rewarded advert through to its close (the network closes it by itself without a panel).
  void Watch() {
    ASSERT_TRUE(AdvertReady());
    ads->WatchAd();
    ASSERT_TRUE(world.FramesUntil([this] { return network->IsShowing(); }, 10));
    ASSERT_TRUE(world.FramesUntil([this] { return !network->IsShowing(); }, 120));
    world.Frames(2);
  }

  AppWorld world;
  SimulatedAdNetwork* network = nullptr;
  std::shared_ptr<HouseAdvertView> panel;
  engine::FixedClock* clock = nullptr;
  PersistentGameData* data = nullptr;
  AdsController* ads = nullptr;
  IronSourceController* iron = nullptr;
  int events = 0;
  std::vector<AdsController::RewardMiss> misses;
  UiDriver ui{world};
};

class AdsOpenedByTheTestTest : public AdsTest {
 protected:
  void SetUp() override {}
};

TEST_F(AdsTest, EachAdvertOfASessionPaysTheNextStepOnceThenNothingAndTheButtonHides) {
  const int start = data->coins.Value();
  // A second initialisation, as the consent screen makes, must not make an advert pay twice.
  iron->Initialize();
  for (int expected : {10, 20, 30}) {
    ASSERT_TRUE(AdvertReady());
    ASSERT_TRUE(ui.IsShown("FreeCoins"));
    EXPECT_EQ(UiDriver::Find<engine::ui::Label>("RewardText")->text, "+" + std::to_string(expected));
    const int before = data->coins.Value();
    ASSERT_NO_FATAL_FAILURE(Watch());
    EXPECT_EQ(data->coins.Value(), before + expected);
    EXPECT_EQ(network->LastPlacement(), iron->androidFreeCoinsPlacementName);
  }
  EXPECT_EQ(data->coins.Value(), start + 60);
  EXPECT_EQ(data->dailyAdsWatched, 3);
  EXPECT_EQ(events, 3);
  // The schedule is used up: the button stays hidden even with an advert ready.
  ASSERT_TRUE(AdvertReady());
  world.Frames(2);
  EXPECT_FALSE(ui.IsShown("FreeCoins"));
  EXPECT_EQ(ads->CurrentAdRewardAmount(), 0);
  // A stray reward callback without an advert pays nothing.
  iron->OnRewardedAdCompleted.Invoke();
  EXPECT_EQ(data->coins.Value(), start + 60);
  // The payments were saved at once.
  auto saved = PersistentGameData::SaveFile::FromJson(engine::Files::ReadText(PersistentGameData::SaveFilePath()).value_or(""));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->coins, start + 60);
  EXPECT_EQ(saved->dailyAdsWatched, 3);
}

TEST_F(AdsTest, TheSessionStartsAtTheFirstPaidAdvertAndTheHubResetsItSixHoursLater) {
  const DateTime start = ToDateTime(clock->Now());
  ASSERT_NO_FATAL_FAILURE(Watch());
  EXPECT_EQ(data->adsSessionResetTimestamp, start + 6h);
  clock->Advance(2h);
  ASSERT_NO_FATAL_FAILURE(Watch());
  EXPECT_EQ(data->adsSessionResetTimestamp, start + 6h) << "later adverts of the session keep its end";
  clock->Advance(3h);
  ads->ResetSessionIfDue();
  EXPECT_EQ(data->dailyAdsWatched, 2) << "five hours in, the session goes on";
  clock->Advance(1h);
  ads->ResetSessionIfDue();
  EXPECT_EQ(data->dailyAdsWatched, 0);
  const int before = data->coins.Value();
  ASSERT_NO_FATAL_FAILURE(Watch());
  EXPECT_EQ(data->coins.Value(), before + 10) << "a new session pays from the first step again";
}

TEST_F(AdsTest, ANegativeAdvertCountFromADamagedSaveCountsAsTheFirst) {
  data->dailyAdsWatched = -4;
  EXPECT_EQ(ads->CurrentAdRewardAmount(), 10);
  const int before = data->coins.Value();
  ASSERT_NO_FATAL_FAILURE(Watch());
  EXPECT_EQ(data->coins.Value(), before + 10);
  EXPECT_EQ(data->dailyAdsWatched, 1);
}

struct FailureCase {
  const char* name;
  SimulatedAdFailure failure;
  AdsController::RewardMiss why;
  bool advertShows;
};
void PrintTo(const FailureCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class AdvertFailureTest : public AdsTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {}
};

TEST_P(AdvertFailureTest, PaysNothingSaysWhyAndTheNextGoodAdvertStillPays) {
  engine::ScopedLogCapture quiet;
  SimulatedAdSettings settings;
  settings.failure = GetParam().failure;
  ASSERT_NO_FATAL_FAILURE(Open(settings));
  const int before = data->coins.Value();
  world.Frames(30);
  ads->WatchAd();
  world.Frames(2);
  if (GetParam().advertShows) {
    EXPECT_TRUE(network->IsShowing());
  }
  ASSERT_TRUE(world.FramesUntil([this] { return !network->IsShowing() && !misses.empty(); }, 120));
  world.Frames(5);
  EXPECT_EQ(data->coins.Value(), before);
  EXPECT_EQ(data->dailyAdsWatched, 0);
  EXPECT_EQ(events, 0);
  ASSERT_EQ(misses.size(), 1u);
  EXPECT_EQ(misses[0], GetParam().why);
  // The child is told in words.
  auto* popup = engine::FindObjectOfType<RewardPopupController>();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->IsOpen());
  const bool closedEarly = GetParam().why == AdsController::RewardMiss::ClosedEarly;
  EXPECT_EQ(ui.IsShown("ClosedEarlyMessage"), closedEarly);
  EXPECT_EQ(ui.IsShown("NoAdvertMessage"), !closedEarly);
  EXPECT_FALSE(ui.IsShown("RewardMessage"));
  EXPECT_FALSE(ui.IsShown("RewardAmount"));
  // Audio is never left paused by an advert that did not pay.
  for (const char* channel : {"music", "ui"}) EXPECT_FALSE(AudioManager::Instance()->FindChannel(channel)->isPaused) << channel;

  // The network recovers: the button is usable again and pays the first step.
  network->settings().failure = SimulatedAdFailure::None;
  ASSERT_NO_FATAL_FAILURE(Watch());
  EXPECT_EQ(data->coins.Value(), before + 10);
}

INSTANTIATE_TEST_SUITE_P(Failures, AdvertFailureTest,
                         ::testing::Values(FailureCase{"NoFill", SimulatedAdFailure::NoFill, AdsController::RewardMiss::NotAvailable, false},
                                           FailureCase{"ShowFailed", SimulatedAdFailure::ShowFailed, AdsController::RewardMiss::NotAvailable, false},
                                           FailureCase{"ClosedEarly", SimulatedAdFailure::ClosedWithoutReward, AdsController::RewardMiss::ClosedEarly, true}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(AdsTest, AnAdvertPausesWhatPlaysAndGivesBackOnlyThat) {
  auto* audio = AudioManager::Instance();
  ASSERT_NE(audio, nullptr);
  // The scene has paused the music on purpose; the interface sounds are on.
  ASSERT_TRUE(audio->PauseChannel("music"));
  ASSERT_TRUE(AdvertReady());
  ads->WatchAd();
  ASSERT_TRUE(world.FramesUntil([&] { return audio->FindChannel("ui")->isPaused; }, 10));
  EXPECT_TRUE(audio->FindChannel("recording_music")->isPaused);
  ASSERT_TRUE(world.FramesUntil([this] { return !network->IsShowing(); }, 120));
  world.Frames(2);
  EXPECT_FALSE(audio->FindChannel("ui")->isPaused);
  EXPECT_FALSE(audio->FindChannel("recording_music")->isPaused);
  EXPECT_TRUE(audio->FindChannel("music")->isPaused) << "the scene's own pause outlasts the advert";
}

TEST_F(AdsTest, TheInterstitialIsDueAfterEnoughMoviesAndHubVisits) {
  struct Case {
    int movies, before, visits;
    bool due;
  };
  // A count of 0 (or less) before an advert still wants one movie in between: not an advert at every visit.
  for (const Case& c : {Case{3, 3, 5, true}, Case{2, 3, 5, false}, Case{3, 3, 4, false}, Case{9, 3, 9, true},
                        Case{0, 0, 5, false}, Case{1, 0, 5, true}, Case{0, -2, 9, false}, Case{1, 1, 5, true}}) {
    data->moviesWatched = c.movies;
    data->moviesWatchesBeforeAd = c.before;
    data->hubVisits = c.visits;
    EXPECT_EQ(AdsController::InterstitialDue(), c.due) << c.movies << " movies, " << c.before << " before an advert, " << c.visits << " visits";
  }
}

TEST_F(AdsOpenedByTheTestTest, TheHubShowsADueInterstitialAndOnlyAShownOneResetsTheMovieCount) {
  engine::ScopedLogCapture quiet;
  SimulatedAdSettings settings;
  settings.failure = SimulatedAdFailure::NoFill;
  ASSERT_NO_FATAL_FAILURE(Open(settings));
  data->moviesWatched = 3;
  data->moviesWatchesBeforeAd = 3;
  data->hubVisits = 5;
  // None loaded: nothing shows, the count stays, and the hub asks for one for next time.
  world.LoadScene(SceneNames::kTitleScreen);
  world.Frames(30);
  EXPECT_FALSE(network->IsShowing());
  EXPECT_EQ(data->moviesWatched, 3);
  EXPECT_EQ(data->hubVisits, 6);

  network->settings().failure = SimulatedAdFailure::None;
  iron->DebugCreateAndLoadInterstitial();
  ASSERT_TRUE(world.FramesUntil([this] { return iron->movieInterstitualAdAvalible(); }, 120));
  int watched = 0;
  Tessaro::Analytics::AnalyticsManager::OnEventLogged().AddListener([&](const Tessaro::Analytics::AnalyticsEvent& aEvent) {
    if (aEvent.eventName == "interstitial_watched") ++watched;
  });
  world.LoadScene(SceneNames::kTitleScreen);
  ASSERT_TRUE(world.FramesUntil([this] { return network->IsShowing(); }, 30));
  EXPECT_EQ(network->LastPlacement(), iron->androidInterstitualPlacementName) << "the interstitial names its placement";
  EXPECT_FALSE(network->LastPlacement().empty());
  EXPECT_TRUE(AudioManager::Instance()->FindChannel("ui")->isPaused);
  ASSERT_TRUE(world.FramesUntil([this] { return !network->IsShowing(); }, 120));
  world.Frames(2);
  EXPECT_EQ(data->moviesWatched, 0);
  EXPECT_EQ(watched, 1);
  EXPECT_FALSE(AudioManager::Instance()->FindChannel("ui")->isPaused);
}

TEST_F(AdsOpenedByTheTestTest, AHiddenButtonShowsItselfOnceAnAdvertIsReady) {
  SimulatedAdSettings settings;
  settings.failure = SimulatedAdFailure::NoFill;
  ASSERT_NO_FATAL_FAILURE(Open(settings));
  world.Frames(30);
  EXPECT_FALSE(ui.IsShown("FreeCoins")) << "no advert: no button";
  network->settings().failure = SimulatedAdFailure::None;
  ASSERT_TRUE(AdvertReady());
  EXPECT_TRUE(ui.WaitFor("FreeCoins", 5));
}

TEST_F(AdsOpenedByTheTestTest, NoAdvertLoadsBeforeAGrownUpHasConsented) {
  ASSERT_NO_FATAL_FAILURE(Open({}, false, false));
  world.Frames(60);
  EXPECT_FALSE(network->IsInitialized());
  EXPECT_FALSE(iron->freeCoinsRewardedAdAvalible());
  EXPECT_FALSE(ui.IsShown("FreeCoins"));
  const int before = data->coins.Value();
  ads->WatchAd();
  world.Frames(5);
  EXPECT_FALSE(network->IsShowing());
  EXPECT_EQ(data->coins.Value(), before);
  // Consent given: the network starts, an advert loads and the button shows itself.
  data->userConsented = true;
  ASSERT_TRUE(AdvertReady());
  EXPECT_TRUE(network->IsInitialized());
  EXPECT_TRUE(ui.WaitFor("FreeCoins", 5));
}

class HouseAdvertTest : public AdsTest {
 protected:
  void SetUp() override { Open({}, true); }
};

TEST_F(HouseAdvertTest, TheChildWatchesTheCountdownClosesAfterTheEndAndSeesTheReward) {
  const int before = data->coins.Value();
  ASSERT_TRUE(ui.Tap("FreeCoins"));
  ASSERT_TRUE(ui.WaitFor("AdvertCard", 5));
  EXPECT_TRUE(ui.IsShown("AdvertCountdown"));
  EXPECT_FALSE(ui.IsShown("AdvertClose")) << "no way out before the end";
  // Neither the back key nor a tap on the advert ends it early, and the tap opens nothing.
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world.Frames(2);
  ui.TapAt({640, 400});
  EXPECT_TRUE(network->IsShowing());
  EXPECT_TRUE(engine::Application::OpenedUrls().empty());
  ASSERT_TRUE(ui.WaitFor("AdvertClose", 120));
  EXPECT_FALSE(ui.IsShown("AdvertCountdown"));
  EXPECT_TRUE(network->IsShowing()) << "the panel waits for the child";
  EXPECT_EQ(data->coins.Value(), before + 10) << "the reward comes at the end, before the close";
  ASSERT_TRUE(ui.Tap("AdvertClose"));
  world.Frames(3);
  EXPECT_FALSE(network->IsShowing());
  EXPECT_FALSE(ui.IsShown("AdvertCard"));
  EXPECT_EQ(data->coins.Value(), before + 10);
  EXPECT_TRUE(engine::FindObjectOfType<RewardPopupController>()->IsOpen());
  EXPECT_EQ(UiDriver::Find<engine::ui::Label>("RewardAmount")->text, "+10");
  ASSERT_TRUE(ui.Tap("RewardOk"));
  world.Frames(20);
  EXPECT_FALSE(engine::FindObjectOfType<RewardPopupController>()->IsOpen());
}

TEST_F(HouseAdvertTest, TheBackKeyClosesTheAdvertOnceItHasEnded) {
  ASSERT_TRUE(AdvertReady());
  ads->WatchAd();
  ASSERT_TRUE(ui.WaitFor("AdvertClose", 120));
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world.Frames(3);
  EXPECT_FALSE(network->IsShowing());
  EXPECT_FALSE(ui.IsShown("AdvertCard"));
}

}  // namespace
