// The capsule scene driven as a child drives it: a capsule opens into three different items drawn by
// weight, new ones unlocked and shown in the movie maker, duplicates refunded once and counted up on
// screen; impatient taps and the back key never draw twice; a catalogue that cannot give three items
// ends in a message with a way back.
#include "collection/capsule_opening_controller.h"

#include <gtest/gtest.h>

#include "core/date_time.h"

#include <algorithm>
#include <map>
#include <set>

#include "collection/collection_world.h"
#include "collection/number_counter.h"
#include "app/init_app.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/time.h"
#include "engine/ui/label.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/recording_ui.h"

namespace {

class CapsuleOpeningTest : public collection_test::CollectionWorldTest {
 protected:
  // Opens the capsule scene; aTimeoutSeconds, when given, is how long it waits for the catalogue.
  void OpenScene(int aCapsules, float aTimeoutSeconds = 0) {
    data->capsulesCount = aCapsules;
    world.LoadScene(SceneNames::kOpenBlindBox);
    controller = engine::FindObjectOfType<CapsuleOpeningController>();
    ASSERT_NE(controller, nullptr);
    if (aTimeoutSeconds > 0) controller->inventoryTimeoutSeconds = aTimeoutSeconds;
    ASSERT_TRUE(world.FramesUntil([&] { return controller->state() != CapsuleOpeningController::State::Loading; }, 600));
    ASSERT_NO_FATAL_FAILURE(Open(SceneNames::kOpenBlindBox, false));
  }
  void OpenReady(int aCapsules) {
    ASSERT_NO_FATAL_FAILURE(InstallContent());
    ASSERT_NO_FATAL_FAILURE(OpenScene(aCapsules));
    ASSERT_EQ(controller->state(), CapsuleOpeningController::State::Ready);
  }
  // Opens the capsule with the open button and taps through the three rewards, checking each shows.
  void OpenAndWatch(std::vector<CapsuleOpeningController::LoadingRewardData>* aShown = nullptr) {
    ASSERT_TRUE(ui.Tap("OpenCapsule", 120));
    for (int i = 0; i < controller->rewardsGiven; ++i) {
      ASSERT_TRUE(world.FramesUntil([&] { return controller->ShownReward() == i; }, 240)) << "reward " << i;
      if (aShown) aShown->push_back(controller->rewardData[static_cast<size_t>(i)]);
      if (!shotPrefix.empty()) {
        world.Frames(20);
        EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/" + shotPrefix + std::to_string(i) + ".png"));
      }
      EXPECT_EQ(UiDriver::Find<engine::ui::Label>("RewardName")->text, controller->rewardData[static_cast<size_t>(i)].displayName);
      ASSERT_TRUE(ui.Tap("RewardCard"));
    }
    ASSERT_TRUE(world.FramesUntil([&] { return controller->currentRewardIndex == -1; }, 60));
  }
  std::vector<UnlockableContent> Items(std::initializer_list<float> aWeights) {
    std::vector<UnlockableContent> items;
    int n = 0;
    for (float w : aWeights) {
      UnlockableContent item;
      item.myGuid = "guid-" + std::to_string(n);
      item.contentName = "Item" + std::to_string(n++);
      item.myRarity = w;
      item.myRefundValue = 50;
      items.push_back(item);
    }
    return items;
  }

  CapsuleOpeningController* controller = nullptr;
  // When set, each reward shown is also saved as a picture in the build folder, for a person to look at.
  std::string shotPrefix;
};

TEST_F(CapsuleOpeningTest, ACapsuleOpensIntoThreeNewThingsKeptAcrossARestart) {
  // A child who owns nothing yet (not even the starter items), so all three are new.
  data->defaultContent.clear();
  data->unlockedContent.clear();
  ASSERT_NO_FATAL_FAILURE(OpenReady(2));
  const std::vector<std::string> before = data->unlockedContent;
  const int coins = data->coins.Value();
  std::vector<CapsuleOpeningController::LoadingRewardData> shown;
  shotPrefix = "capsule-new-";
  ASSERT_NO_FATAL_FAILURE(OpenAndWatch(&shown));
  shotPrefix.clear();
  ASSERT_EQ(shown.size(), 3u);
  std::set<std::string> guids;
  for (const auto& r : shown) {
    guids.insert(r.myContent.myGuid);
    EXPECT_FALSE(r.isDuplicate) << r.myContent.contentName;
    EXPECT_GT(r.myContent.myRarity, 0);
    EXPECT_TRUE(IsUnlocked(r.myContent.myGuid));
    EXPECT_FALSE(r.displayName.empty());
  }
  EXPECT_EQ(guids.size(), 3u) << "three different items";
  EXPECT_EQ(data->unlockedContent.size(), before.size() + 3);
  EXPECT_EQ(data->coins.Value(), coins);
  EXPECT_EQ(EventCount("ball_reward_duplicate"), 0);
  EXPECT_EQ(data->capsulesCount, 1);
  EXPECT_TRUE(data->readyForPushNotifications);
  EXPECT_EQ(UiDriver::Find<engine::ui::Label>("CapsuleCount")->text, "x 1");
  // One left: the next capsule comes in, ready to open.
  EXPECT_EQ(controller->state(), CapsuleOpeningController::State::Ready);
  EXPECT_TRUE(ui.WaitFor("OpenCapsule", 120));

  // A restart of the app finds the count, the coins and the new things.
  world.Frames(2);
  world.Restart();
  InitApp();
  RegisterAppScene("CollectionServices", [] {});
  world.LoadScene("CollectionServices");
  world.Frames(3);
  auto* again = PersistentGameData::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->capsulesCount, 1);
  EXPECT_EQ(again->coins.Value(), coins);
  for (const auto& r : shown)
    EXPECT_EQ(std::count(again->unlockedContent.begin(), again->unlockedContent.end(), r.myContent.myGuid), 1) << r.myContent.contentName;
}

TEST_F(CapsuleOpeningTest, WhatACapsuleGaveIsUnlockedInTheMovieMakersPanels) {
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  // A returning player, whose panels show what is still locked.
  data->hasCompletedFTUEEnterRecording = true;
  // A capsule that holds one ocean doll and two ocean props: the real catalogue entries.
  std::optional<ContentCatalogue::MasterInventory> real;
  bool read = false;
  ContentCatalogue::LoadMasterInventory([&](auto aMaster) {
    real = std::move(aMaster);
    read = true;
  });
  ASSERT_TRUE(world.FramesUntil([&] { return read; }, 300));
  ASSERT_TRUE(real.has_value());
  // The catalogue has rare things: weights below the common one, down to the rarest.
  float lightest = 1e9f, heaviest = 0;
  for (const auto& item : real->inventory.content) {
    lightest = std::min(lightest, item.myRarity);
    heaviest = std::max(heaviest, item.myRarity);
  }
  EXPECT_GT(lightest, 0);
  EXPECT_LT(lightest, heaviest / 2) << "rare items are drawn less often than common ones";
  ContentCatalogue::MasterInventory three;
  for (const auto& item : real->inventory.content)
    if (item.contentName == "Coral" || item.contentName == "Sandcastle" || item.contentName == "BeachBall")
      three.inventory.content.push_back(item);
  ASSERT_EQ(three.inventory.content.size(), 3u);
  CapsuleOpeningController::masterInventoryLoader() = [three](auto aDone) { aDone(three); };
  ASSERT_NO_FATAL_FAILURE(OpenScene(1));
  ASSERT_EQ(controller->state(), CapsuleOpeningController::State::Ready);
  ASSERT_NO_FATAL_FAILURE(OpenAndWatch());
  world.Frames(2);

  ASSERT_NO_FATAL_FAILURE(Open(SceneNames::kRecording));
  auto* recording = engine::FindObjectOfType<RecordingController>();
  ASSERT_NE(recording, nullptr);
  ASSERT_TRUE(world.FramesUntil([&] { return recording->initializeComplete; }, 600));
  world.Frames(60);
  recording->LoadSeries(2, false);  // the ocean series
  ASSERT_TRUE(world.FramesUntil([&] { return recording->seriesIndex == 2 && recording->initializeLoadingCounter == 0; }, 600));
  auto lockedState = [&](const char* aPanel, const std::string& aName) -> std::optional<bool> {
    EXPECT_TRUE(ui.Tap(aPanel));
    world.Frames(5);
    auto& buttons = recording->ui->currentContentButtons;
    auto found = buttons.find(aName);
    if (found == buttons.end() || !found->second) return std::nullopt;
    return found->second->IsLocked();
  };
  EXPECT_EQ(lockedState("Dolls Button", "Coral"), std::optional<bool>(false)) << "the capsule's doll can be placed";
  EXPECT_EQ(lockedState("Dolls Button", "Finn"), std::optional<bool>(true)) << "a doll not found yet stays locked";
  EXPECT_EQ(lockedState("Props Button", "Sandcastle"), std::optional<bool>(false));
  EXPECT_EQ(lockedState("Props Button", "Starfish"), std::optional<bool>(true));
}

TEST_F(CapsuleOpeningTest, DuplicatesPayTheirRefundOnceAndTheCounterCountsUpWithTheRewards) {
  ASSERT_NO_FATAL_FAILURE(OpenReady(1));
  // The child owns everything already.
  for (const auto& item : controller->masterInventory) Unlock(item.myGuid);
  const size_t owned = data->unlockedContent.size();
  const int coins = data->coins.Value();
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/capsule-ready.png"));
  ASSERT_TRUE(ui.Tap("OpenCapsule", 120));
  world.Frames(40);
  EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/capsule-opening.png"));
  int refunds = 0;
  for (const auto& r : controller->rewardData) {
    EXPECT_TRUE(r.isDuplicate);
    refunds += r.refund;
  }
  EXPECT_GT(refunds, 0);
  EXPECT_EQ(data->coins.Value(), coins + refunds) << "the coins change at once";
  EXPECT_EQ(data->unlockedContent.size(), owned);
  EXPECT_EQ(EventCount("ball_reward_duplicate"), 3);
  auto* counter = UiDriver::Find<NumberCounter>("Coins");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->displayNumber, coins) << "the display waits for the rewards";
  int64_t lastShown = coins;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(world.FramesUntil([&] {
      EXPECT_GE(counter->displayNumber, lastShown) << "the counter never counts down";
      lastShown = counter->displayNumber;
      return controller->ShownReward() == i;
    }, 240));
    EXPECT_EQ(controller->rewardData[static_cast<size_t>(i)].refund, 0) << "counted";
    EXPECT_TRUE(engine::Display::SaveScreenshot(std::string(POMZEE_BINARY_DIR) + "/capsule-duplicate-" + std::to_string(i) + ".png"));
    // A second tally of the same reward adds nothing.
    const int64_t tracked = controller->coinTracker;
    controller->TallyRefund();
    EXPECT_EQ(controller->coinTracker, tracked);
    ASSERT_TRUE(ui.Tap("RewardCard"));
  }
  ASSERT_TRUE(world.FramesUntil([&] { return !counter->gettingCoins; }, 200));
  EXPECT_EQ(counter->displayNumber, coins + refunds);
  // That was the last capsule: the way to the store shows instead of a new one.
  EXPECT_EQ(controller->state(), CapsuleOpeningController::State::NoCapsuleLeft);
  EXPECT_TRUE(ui.IsShown("GoToStore"));
  EXPECT_FALSE(ui.IsShown("OpenCapsule"));
  EXPECT_EQ(data->coins.Value(), coins + refunds);
  for (const auto& e : events)
    if (e.eventName == "ball_reward_duplicate") {
      ASSERT_EQ(e.eventParams.size(), 2u);
      EXPECT_EQ(e.eventParams[0].paramName, "reward");
      EXPECT_EQ(e.eventParams[1].paramName, "reward_value");
    }
}

TEST_F(CapsuleOpeningTest, ImpatientTapsAndTheBackKeyNeverDrawTwiceOrTakeTheCountBelowZero) {
  engine::ScopedLogCapture quiet;
  ASSERT_NO_FATAL_FAILURE(OpenReady(1));
  data->defaultContent.clear();
  data->unlockedContent.clear();
  ASSERT_TRUE(ui.WaitFor("OpenCapsule", 120));
  const size_t owned = data->unlockedContent.size();
  // A double tap, and calls during the sequence.
  EXPECT_TRUE(controller->OpenCapsule());
  EXPECT_FALSE(controller->OpenCapsule());
  EXPECT_EQ(data->capsulesCount, 0);
  // Taps on the reward before it is up do nothing.
  controller->NextReward();
  controller->NextReward();
  EXPECT_EQ(controller->currentRewardIndex, 0);
  ASSERT_TRUE(world.FramesUntil([&] { return controller->ShownReward() == 0; }, 240));
  EXPECT_FALSE(controller->OpenCapsule());
  // Two quick taps on the first reward move on by one.
  controller->NextReward();
  controller->NextReward();
  EXPECT_EQ(controller->currentRewardIndex, 1);
  EXPECT_EQ(data->unlockedContent.size(), owned + 3);
  // The back key mid-sequence leaves with everything kept (today's daily capsules already given).
  data->dailyResetTimestamp = UtcNow() + std::chrono::hours(12);
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  ASSERT_TRUE(SceneIs(SceneNames::kTitleScreen));
  EXPECT_EQ(data->capsulesCount, 0);
  EXPECT_EQ(data->unlockedContent.size(), owned + 3);
  // Back with no capsule: the store view, and no opening.
  ASSERT_NO_FATAL_FAILURE(OpenScene(0));
  EXPECT_EQ(controller->state(), CapsuleOpeningController::State::NoCapsuleLeft);
  EXPECT_FALSE(controller->OpenCapsule());
  EXPECT_EQ(data->capsulesCount, 0);
  EXPECT_TRUE(ui.IsShown("GoToStore"));
  ASSERT_TRUE(ui.Tap("GoToStore"));
  EXPECT_TRUE(SceneIs(SceneNames::kStore));
}

TEST_F(CapsuleOpeningTest, DrawsFollowTheWeightsAndNeverYieldAnItemOfNoWeight) {
  ASSERT_NO_FATAL_FAILURE(OpenScene(0));
  controller->SetMasterInventory(Items({4, 3, 0, 2, 1}));
  EXPECT_FLOAT_EQ(controller->weightSum, 10);
  // The walk itself: the ends of the range, and the zero-weight item skipped.
  EXPECT_EQ(controller->ContentAtWeight(0)->contentName, "Item0");
  EXPECT_EQ(controller->ContentAtWeight(10)->contentName, "Item4");
  EXPECT_EQ(controller->ContentAtWeight(7.5)->contentName, "Item3");
  EXPECT_EQ(controller->ContentAtWeight(11)->contentName, "Item4") << "past the end: the last drawable item";
  // 10,000 seeded draws: each share within 0.015 of its weight (more than three standard deviations).
  engine::Random::InitState(20261225);
  std::map<std::string, int> counts;
  constexpr int kDraws = 10000;
  for (int i = 0; i < kDraws; ++i) ++counts[controller->GetRandomContent()->contentName];
  EXPECT_EQ(counts.count("Item2"), 0u);
  const std::map<std::string, double> expected{{"Item0", 0.4}, {"Item1", 0.3}, {"Item3", 0.2}, {"Item4", 0.1}};
  for (const auto& [name, share] : expected) EXPECT_NEAR(counts[name] / double(kDraws), share, 0.015) << name;
  // Drawing without the items already drawn: never one of them.
  const std::set<std::string> drawn{"guid-0", "guid-1", "guid-3"};
  for (int i = 0; i < 100; ++i) EXPECT_EQ(controller->GetRandomContent(drawn)->contentName, "Item4");
  EXPECT_EQ(controller->GetRandomContent({"guid-0", "guid-1", "guid-3", "guid-4"}), nullptr);
}

struct BadInventory {
  const char* name;
  // The loader answers "no inventory"; with neverAnswers it does not answer at all.
  bool none;
  bool neverAnswers;
  std::vector<float> weights;
  const char* shownMessage;
};
void PrintTo(const BadInventory& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class CapsuleInventoryTest : public CapsuleOpeningTest, public ::testing::WithParamInterface<BadInventory> {};

TEST_P(CapsuleInventoryTest, AnInventoryThatCannotFillACapsuleEndsInAMessageAndKeepsTheCapsule) {
  engine::ScopedLogCapture quiet;
  const BadInventory param = GetParam();
  std::vector<UnlockableContent> items;
  int n = 0;
  for (float w : param.weights) {
    UnlockableContent item;
    item.myGuid = "guid-" + std::to_string(n++);
    item.myRarity = w;
    items.push_back(item);
  }
  CapsuleOpeningController::masterInventoryLoader() = [param, items](auto aDone) {
    if (param.neverAnswers) return;
    if (param.none) {
      aDone(std::nullopt);
      return;
    }
    ContentCatalogue::MasterInventory master;
    master.inventory.content = items;
    master.inventory.hasContent = true;
    aDone(master);
  };
  ASSERT_NO_FATAL_FAILURE(OpenScene(2, 1.0f));
  EXPECT_EQ(controller->state(), CapsuleOpeningController::State::Failed);
  EXPECT_TRUE(ui.IsShown("MessageCanvas"));
  EXPECT_TRUE(ui.IsShown(param.shownMessage));
  EXPECT_EQ(ui.IsShown("NoInventoryMessage") + ui.IsShown("TooFewItemsMessage"), 1) << "one message at a time";
  EXPECT_FALSE(ui.IsShown("OpenCapsule"));
  EXPECT_FALSE(controller->OpenCapsule());
  EXPECT_EQ(data->capsulesCount, 2);
  ASSERT_TRUE(ui.Tap("MessageHome"));
  EXPECT_TRUE(SceneIs(SceneNames::kTitleScreen));

}

INSTANTIATE_TEST_SUITE_P(
    Inventories, CapsuleInventoryTest,
    ::testing::Values(BadInventory{"None", true, false, {}, "NoInventoryMessage"},
                      BadInventory{"NeverAnswers", false, true, {}, "NoInventoryMessage"},
                      BadInventory{"Empty", false, false, {}, "TooFewItemsMessage"},
                      BadInventory{"TwoItems", false, false, {4, 2}, "TooFewItemsMessage"},
                      BadInventory{"AllWeightsZero", false, false, {0, 0, 0, 0}, "TooFewItemsMessage"},
                      BadInventory{"TwoOfWeight", false, false, {3, 0, 0, 5}, "TooFewItemsMessage"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(CapsuleOpeningTest, WithoutTheDownloadedCatalogueTheSceneSaysSoInsteadOfHanging) {
  engine::ScopedLogCapture quiet;
  // Only the shipped bundles: the master inventory is part of the download.
  ASSERT_NO_FATAL_FAILURE(OpenScene(1));
  EXPECT_EQ(controller->state(), CapsuleOpeningController::State::Failed);
  EXPECT_TRUE(ui.IsShown("NoInventoryMessage"));
  EXPECT_EQ(data->capsulesCount, 1);
}

TEST(NumberCounterTest, CountsWithinItsTimeAndEvenWhileGameTimeStandsStill) {
  AppWorld world;
  RegisterAppScene("Counter", [] {});
  world.LoadScene("Counter");
  auto* counter = engine::GameObject::Create("Counter")->AddComponent<NumberCounter>();
  counter->usePersistentGameData = false;
  world.Frames(2);
  struct Case {
    int64_t from, to;
    int maxFrames;
  };
  // 0 to 100 at 2000 per second: a few frames; 0 to 10,000 at 5000 per second: two seconds.
  for (const Case& c : {Case{0, 100, 4}, Case{0, 10000, 121}, Case{10000, 0, 121}, Case{5, 6, 1}}) {
    counter->SetNumberText(c.from);
    counter->SetNumberTextCounting(c.to);
    int frames = 0;
    while (counter->gettingCoins && frames < 1000) {
      world.Frames(1);
      ++frames;
    }
    EXPECT_EQ(counter->displayNumber, c.to);
    EXPECT_LE(frames, c.maxFrames) << c.from << " to " << c.to;
  }
  // A new target mid-count is re-timed: the two-second bound still holds.
  counter->SetNumberText(0);
  counter->SetNumberTextCounting(1000);
  world.Frames(1);
  counter->SetNumberTextCounting(100000);
  int frames = 0;
  while (counter->gettingCoins && frames < 1000) {
    world.Frames(1);
    ++frames;
  }
  EXPECT_LE(frames, 122);
  // With time scale 0 the count still ends.
  engine::Time::SetTimeScale(0);
  counter->SetNumberTextCounting(100003);
  EXPECT_TRUE(world.FramesUntil([&] { return !counter->gettingCoins; }, 10));
  engine::Time::SetTimeScale(1);
}

}  // namespace
