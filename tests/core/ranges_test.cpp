/*
 * Checks a ring of vectors that sums its contents, and the range types that draw random values, by
 * exact results and by bounds on each draw.
 */
#include <gtest/gtest.h>

#include "core/aggregate.h"
#include "core/shifting_range.h"

TEST(AggregateVector3, RingOverwritesOldestAndSums) {
  Utilities::AggregateVector3 ring(3);
  // The fourth Add lands on slot 0 over the 1, so the sum is 2 + 3 + 10 = 15 and the next slot is
  // 1.
  for (float x : {1.0f, 2.0f, 3.0f, 10.0f}) ring.Add({x, 0, 0});
  EXPECT_EQ(ring.GetAggregate(), engine::Vector3(15, 0, 0));
  EXPECT_EQ(ring.index, 1);
  ring.Clear();
  EXPECT_EQ(ring.GetAggregate(), engine::Vector3());
  // A ring of size 0 still keeps the latest value.
  Utilities::AggregateVector3 tiny(0);
  tiny.Add({1, 1, 1});
  tiny.Add({2, 2, 2});
  EXPECT_EQ(tiny.GetAggregate(), engine::Vector3(2, 2, 2));
}

TEST(ShiftingRange, DrawsInsideTheWindowCutToTheBounds) {
  engine::Random::InitState(3);
  Utilities::ShiftingRange range{0, 10, 4, 8};
  for (int i = 0; i < 500; ++i) {
    float v = range.GetRandomValueInAcceptableRange();
    EXPECT_GE(v, 8);
    EXPECT_LE(v, 10);
  }
  Utilities::ShiftingRange outside{0, 10, 2, 20};
  EXPECT_FLOAT_EQ(outside.GetRandomValueInAcceptableRange(), 10);

  Utilities::ShiftingRangeOverTime overTime{{0, 100, 1, 0}, 0, 50, [](float t) { return t * t; }};
  for (int i = 0; i < 100; ++i) {
    // The curve gives 0.25 at 0.5, a quarter of the way from 0 to 50, so the window runs from 12.5
    // to 13.5.
    float v = overTime.GetRandomValueAtTime(0.5f);
    EXPECT_FLOAT_EQ(overTime.range.startOfAcceptableRange, 12.5f);
    EXPECT_GE(v, 12.5f);
    EXPECT_LE(v, 13.5f);
  }
  Utilities::IntRange a(2, 5);
  Utilities::IntRange b(a);
  EXPECT_EQ(b.min, 2);
  EXPECT_EQ(b.max, 5);
  EXPECT_EQ(Utilities::IntRange().max, 0);
}
