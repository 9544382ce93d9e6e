// The capsule store as a child uses it: plus and minus, the price, buying with enough coins and being
// refused when short (with the free-coins button beside the refusal), and the purchase kept.
#include "collection/store_controller.h"

#include <gtest/gtest.h>

#include "collection/collection_world.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "playerdata/iron_source_controller.h"

namespace {

// Each test enters the shop through OpenStore with a balance of its choice, then taps widgets by
// name and checks three places: the labels on screen, the save data behind data, and the recorded
// analytics events. The ui, data, events and world members come from the base fixture.
class StoreTest : public collection_test::CollectionWorldTest {
 protected:
  // The balance is set before the scene opens, so the store starts with it. A failed ASSERT only
  // leaves this function, with store possibly null, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE. A second call in one test looks store up again, as the earlier
  // pointer belonged to the scene that was left.
  void OpenStore(int aCoins) {
    ASSERT_TRUE(data->coins.SetValue(aCoins));
    ASSERT_NO_FATAL_FAILURE(Open(SceneNames::kStore));
    store = engine::FindObjectOfType<StoreController>();
    ASSERT_NE(store, nullptr);
    world.Frames(2);
  }
  std::string Text(const std::string& aName) { return UiDriver::Find<engine::ui::Label>(aName)->text; }
  bool BuyEnabled() { return UiDriver::Find<engine::ui::Button>("Buy")->IsInteractable(); }

  StoreController* store = nullptr;
};

TEST_F(StoreTest, TwoCapsulesFor2500CoinsLeave500AndAThirdIsOutOfReach) {
  ASSERT_NO_FATAL_FAILURE(OpenStore(2500));
  EXPECT_EQ(EventCount("visited_scene_store"), 1);
  EXPECT_EQ(Text("Quantity"), "1");
  EXPECT_EQ(Text("Price"), "1,000");
  EXPECT_TRUE(BuyEnabled());
  ASSERT_TRUE(ui.Tap("Plus"));
  // One capsule costs 1,000. The first tap raises the quantity to 2 for 2,000 coins; this one
  // would need 3,000 out of 2,500, so it lands but changes nothing.
  ASSERT_TRUE(ui.Tap("Plus"));
  EXPECT_EQ(Text("Quantity"), "2") << "the coins pay for two, not three";
  EXPECT_EQ(Text("Price"), "2,000");
  ASSERT_TRUE(ui.Tap("Buy"));
  EXPECT_EQ(data->coins.Value(), 500);
  EXPECT_EQ(data->capsulesCount, 2);
  EXPECT_EQ(Text("Quantity"), "2") << "the chosen quantity stays";
  world.Frames(1);
  EXPECT_FALSE(BuyEnabled()) << "two more capsules now cost more than the balance";
  EXPECT_TRUE(ui.IsShown("ShortOfCoins"));
  // The quantity is still 2, so the price is 2,000 against the 500 coins left: 2,000 - 500 =
  // 1,500.
  EXPECT_EQ(Text("ShortOfCoins"), "You need 1,500 more coins.");
  // A purchase reports one event with the quantity as its parameter, not one event per capsule.
  ASSERT_EQ(EventCount("ball_earned"), 1);
  for (const auto& e : events)
    if (e.eventName == "ball_earned") {
      ASSERT_EQ(e.eventParams.size(), 1u);
      EXPECT_EQ(e.eventParams[0].paramName, "balls");
      EXPECT_EQ(e.eventParams[0].paramLong, 2);
    }
  // Saved at once: a restart finds the capsules and the coins.
  auto saved = PersistentGameData::SaveFile::FromJson(engine::Files::ReadText(PersistentGameData::SaveFilePath()).value_or(""));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->capsulesCount, 2);
  EXPECT_EQ(saved->coins, 500);
}

TEST_F(StoreTest, ShortOfCoinsTheBuyButtonIsGreyTheReasonIsSaidAndFreeCoinsAreOffered) {
  engine::ScopedLogCapture quiet;
  ASSERT_NO_FATAL_FAILURE(OpenStore(500));
  EXPECT_FALSE(BuyEnabled());
  EXPECT_EQ(Text("ShortOfCoins"), "You need 500 more coins.");
  ASSERT_TRUE(world.FramesUntil([] { return IronSourceController::Instance()->freeCoinsRewardedAdAvalible(); }, 300));
  EXPECT_TRUE(ui.WaitFor("FreeCoins", 5)) << "the way to more coins is right there";
  // The taps report true even on the grey button; the proof that nothing was bought is in the
  // balance, the capsule count and the events below.
  EXPECT_TRUE(ui.Tap("Buy"));
  EXPECT_TRUE(ui.Tap("Plus"));
  EXPECT_TRUE(ui.Tap("Minus"));
  EXPECT_EQ(data->coins.Value(), 500);
  EXPECT_EQ(data->capsulesCount, 0);
  EXPECT_EQ(Text("Quantity"), "1");
  EXPECT_EQ(EventCount("ball_earned"), 0);
  // Called directly the purchase is refused too, with its log line.
  EXPECT_FALSE(store->AttemptCapsulePurchase(1, 1000));
  EXPECT_TRUE(quiet.Contains("attempted to buy 1 capsules, for the price of 1000 coins"));
}

TEST_F(StoreTest, APurchaseStepThatIsNotAPurchaseChangesNothing) {
  engine::ScopedLogCapture quiet;
  // With 5,000 coins the balance covers every case, so a refusal can only come from the quantity
  // or the price.
  ASSERT_NO_FATAL_FAILURE(OpenStore(5000));
  struct Case {
    int quantity;
    int64_t price;
  };
  // Subtracting a price of -1000 unchecked would pay out coins, and -3 capsules would lower the
  // count; two negatives together would amount to selling a capsule.
  for (const Case& c : {Case{1, -1000}, Case{0, 0}, Case{-3, 1000}, Case{-1, -1000}}) {
    EXPECT_FALSE(store->AttemptCapsulePurchase(c.quantity, c.price)) << c.quantity << " for " << c.price;
    EXPECT_EQ(data->coins.Value(), 5000);
    EXPECT_EQ(data->capsulesCount, 0);
  }
  EXPECT_EQ(EventCount("ball_earned"), 0);
}

TEST_F(StoreTest, TheBackKeyAndTheExitButtonGoBackToTheHub) {
  ASSERT_NO_FATAL_FAILURE(OpenStore(1000));
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  EXPECT_TRUE(SceneIs(SceneNames::kTitleScreen));
  ASSERT_NO_FATAL_FAILURE(OpenStore(1000));
  ASSERT_TRUE(ui.Tap("Exit"));
  EXPECT_TRUE(SceneIs(SceneNames::kTitleScreen));
}

TEST_F(StoreTest, TheHubLeadsToTheStoreAndTheStoreToTheCapsules) {
  ASSERT_NO_FATAL_FAILURE(Open(SceneNames::kTitleScreen));
  ASSERT_TRUE(ui.TakeDailyGiftIfShown());
  ASSERT_TRUE(ui.Tap("Store"));
  ASSERT_TRUE(SceneIs(SceneNames::kStore));
  // The scene can be active while the loading controller is still busy, so the next tap waits for
  // it.
  ASSERT_TRUE(world.FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
  ASSERT_TRUE(ui.Tap("MyCapsules"));
  EXPECT_TRUE(SceneIs(SceneNames::kOpenBlindBox));
}

}  // namespace
