/*
 * Checks the arithmetic and events of a bounded integer balance. Adding and subtracting clamp at
 * the bounds and announce the requested amount, while SetValue refuses a value outside them. A Spy
 * attached to the currency counts changes and records the amounts, so each test can compare the
 * final balance with what listeners were told.
 */
#include "playerdata/virtual_currency.h"

#include <gtest/gtest.h>

#include <climits>

#include "engine/log.h"

namespace {

struct Spy {
  int changed = 0;
  std::vector<int> added, spent;
  // The listeners capture this Spy and are not removed, so it must stay in place for as long as
  // the currency raises events.
  explicit Spy(VirtualCurrency& aCurrency) {
    aCurrency.OnValueChanged.AddListener([this] { ++changed; });
    aCurrency.OnValueAdded.AddListener([this](int a) { added.push_back(a); });
    aCurrency.OnValueSpent.AddListener([this](int a) { spent.push_back(a); });
  }
};

}  // namespace

TEST(VirtualCurrency, AddAndSubtractClampAndReportTheRequest) {
  VirtualCurrency coins;
  // Only 47 below the largest int, so adding 100 would pass it by 53. The balance stops at
  // INT_MAX, yet listeners hear 100.
  coins.value = INT_MAX - 47;
  Spy spy(coins);
  {
    engine::ScopedLogCapture capture;
    EXPECT_TRUE(coins.AddValue(100));
    EXPECT_TRUE(capture.Contains("[Virtual Currency] - Overflow detected!"));
  }
  EXPECT_EQ(coins.Value(), INT_MAX);
  EXPECT_EQ(spy.added, std::vector<int>{100});
  EXPECT_EQ(spy.changed, 1);

  // Writing the field directly raises no event: changed goes from 1 to 2 only through the
  // subtraction that follows.
  coins.value = 5;
  EXPECT_TRUE(coins.SubtractValue(10));
  EXPECT_EQ(coins.Value(), 0);
  EXPECT_EQ(spy.spent, std::vector<int>{10});
  EXPECT_EQ(spy.changed, 2);

  EXPECT_TRUE(coins.AddValue(0));
  EXPECT_EQ(spy.changed, 2);

  // Clamped at the bound, the request is still announced.
  EXPECT_TRUE(coins.SubtractValue(3));
  EXPECT_EQ(coins.Value(), 0);
  EXPECT_EQ(spy.changed, 3);
  EXPECT_EQ(spy.spent.back(), 3);

  VirtualCurrency capped;
  capped.maxValue = 1000;
  capped.value = 990;
  engine::ScopedLogCapture capture;
  // 990 + 50 = 1040 passes the currency's own cap but still fits an int, so it clamps without the
  // overflow message.
  capped.AddValue(50);
  EXPECT_EQ(capped.Value(), 1000);
  EXPECT_FALSE(capture.Contains("Overflow"));
}

TEST(VirtualCurrency, ExtremeAmountsNeverOverflow) {
  engine::ScopedLogCapture capture;
  VirtualCurrency coins;
  // A negative balance must be allowed here, or the later fall would stop at 0 instead of reaching
  // INT_MIN.
  coins.minValue = INT_MIN;
  coins.value = 0;
  Spy spy(coins);
  EXPECT_TRUE(coins.SubtractValue(INT_MIN));  // adds 2^31: saturates at the maximum
  EXPECT_EQ(coins.Value(), INT_MAX);
  EXPECT_EQ(spy.added, std::vector<int>{INT_MAX});
  coins.value = -10;
  // A negative amount turns the add into a spend, so the event arrives in spent.
  EXPECT_TRUE(coins.AddValue(INT_MIN));
  EXPECT_EQ(coins.Value(), INT_MIN);
  EXPECT_EQ(spy.spent.back(), INT_MAX) << "2^31 reported as the largest int";
  EXPECT_TRUE(capture.Contains("Overflow detected"));
}

TEST(VirtualCurrency, SetValueRefusesOutOfRange) {
  VirtualCurrency coins;
  coins.maxValue = 500;
  coins.value = 20;
  Spy spy(coins);
  EXPECT_FALSE(coins.SetValue(-1));
  EXPECT_FALSE(coins.SetValue(501));
  EXPECT_EQ(coins.Value(), 20);
  EXPECT_TRUE(coins.SetValue(20));
  EXPECT_EQ(spy.changed, 0);
  EXPECT_TRUE(coins.SetValue(300));
  EXPECT_EQ(coins.Value(), 300);
  EXPECT_EQ(spy.changed, 1);
  // A direct set announces only the change, even though the balance rose by 280.
  EXPECT_TRUE(spy.added.empty());
  EXPECT_TRUE(spy.spent.empty());
}

namespace {
struct TenPercentOff : VirtualCurrency {
  int Max() const override { return 50; }
};
}  // namespace

TEST(VirtualCurrency, BoundsGoThroughTheOverridableAccessors) {
  TenPercentOff coins;
  // maxValue is untouched, so 60 is refused only if the bound is read through Max().
  EXPECT_FALSE(coins.SetValue(60));
  coins.AddValue(100);
  EXPECT_EQ(coins.Value(), 50);
}
