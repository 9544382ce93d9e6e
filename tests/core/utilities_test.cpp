/*
 * Checks the shared helper functions: language codes, number text, shuffling, pairing, geometry,
 * scalar maths, random draws and pointer input. Most cases are small tables of input and expected
 * result, chosen at the edges where a formula would divide by zero, overflow or leave its range.
 * Random helpers are run thousands of times from a fixed seed and judged by counts. Pointer state
 * is read frame by frame from injected touches.
 */
#include "support/app_world.h"
#include "core/utilities.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "engine/input.h"
#include "engine/log.h"
#include "engine/test_world.h"

namespace {

// Rotations go through floating-point sines and cosines, so each component may be off by 1e-4.
void ExpectNear(engine::Vector3 aActual, engine::Vector3 aExpected) {
  EXPECT_NEAR(aActual.x, aExpected.x, 1e-4f);
  EXPECT_NEAR(aActual.y, aExpected.y, 1e-4f);
  EXPECT_NEAR(aActual.z, aExpected.z, 1e-4f);
}

}  // namespace

TEST(Utilities, LanguageAbbreviations) {
  EXPECT_EQ(Utilities::GetLanguageFromAbbreviation("en"), SystemLanguage::English);
  EXPECT_EQ(static_cast<int>(SystemLanguage::English), 10);
  EXPECT_EQ(Utilities::GetLanguageFromAbbreviation("EN"), SystemLanguage::Unknown);
  EXPECT_EQ(Utilities::GetLanguageFromAbbreviation(""), SystemLanguage::Unknown);
  EXPECT_EQ(Utilities::GetLanguageFromAbbreviation("eu"), SystemLanguage::Unknown);
  EXPECT_EQ(Utilities::GetLanguageFromAbbreviation("zh-Hans"), static_cast<SystemLanguage>(40));
  EXPECT_EQ(Utilities::GetLanguageFromAbbreviation("er"), SystemLanguage::Basque);
  EXPECT_EQ(Utilities::GetAbbreviationFromLanguage(SystemLanguage::Basque), "er");
  EXPECT_EQ(Utilities::GetAbbreviationFromLanguage(SystemLanguage::Spanish), "es");
  EXPECT_EQ(Utilities::GetAbbreviationFromLanguage(SystemLanguage::Portuguese), "pt");
  EXPECT_EQ(Utilities::GetAbbreviationFromLanguage(SystemLanguage::ChineseTraditional), "zh-Hant");
  // The known codes run from 0 to 41; numbers outside give an empty text instead of failing.
  for (int code : {42, 100, -1}) EXPECT_EQ(Utilities::GetAbbreviationFromLanguage(static_cast<SystemLanguage>(code)), "");
  // Every code round-trips through its abbreviation.
  std::set<std::string> seen;
  for (int code = 0; code < 42; ++code) {
    auto language = static_cast<SystemLanguage>(code);
    std::string abbreviation = Utilities::GetAbbreviationFromLanguage(language);
    // The insert fails on a repeated abbreviation, since two languages sharing one could not both
    // be found again from it.
    EXPECT_TRUE(seen.insert(abbreviation).second) << abbreviation;
    EXPECT_EQ(Utilities::GetLanguageFromAbbreviation(abbreviation), language) << code;
  }
}

TEST(Utilities, NumberStringGroupsDigits) {
  // The minus sign is not counted as a digit, so -123456 gets no comma after the sign. The case
  // -2147483648 has no positive counterpart in 32 bits.
  std::vector<std::pair<int64_t, std::string>> cases{
      {0, "0"},         {999, "999"},         {1000, "1,000"},       {1234567, "1,234,567"},
      {-123, "-123"},   {-1234, "-1,234"},    {-123456, "-123,456"}, {-2147483648LL, "-2,147,483,648"},
      {100000, "100,000"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(Utilities::GetNumberString(number), text);
}

TEST(Utilities, ShuffleIsUniformAndIgnoresMissingInput) {
  engine::Random::InitState(7);
  std::map<std::array<int, 3>, int> counts;
  const int runs = 6000;
  for (int i = 0; i < runs; ++i) {
    std::vector<int> v{0, 1, 2};
    Utilities::ShuffleList(&v);
    counts[{v[0], v[1], v[2]}]++;
  }
  // Three elements have 3! = 6 orders, and each of them must turn up.
  ASSERT_EQ(counts.size(), 6u);
  // The swap-with-any-index shuffle gives 4/27 and 5/27 here, about 890 and 1110 of 6000.
  for (const auto& [order, n] : counts) EXPECT_NEAR(n, runs / 6, 120);
  // A null array is ignored even when a length comes with it.
  Utilities::ShuffleArray<int>(nullptr, 5);
  Utilities::ShuffleList<int>(nullptr);
  std::vector<int> one{4};
  Utilities::ShuffleArray(&one);
  EXPECT_EQ(one, std::vector<int>{4});
}

TEST(Utilities, CantorPairingWrapsIn32Bits) {
  EXPECT_EQ(Utilities::CantorPairing(0, 0), 0);
  EXPECT_EQ(Utilities::CantorPairing(1, 0), 1);
  EXPECT_EQ(Utilities::CantorPairing(0, 1), 2);
  // The formula is (a + b)(a + b + 1) / 2 + b: for 3 and 4 that is 7 * 8 / 2 + 4 = 32.
  EXPECT_EQ(Utilities::CantorPairing(3, 4), 32);
  EXPECT_EQ(Utilities::CantorPairing(Utilities::Vector2Int{3, 4}), 32);
  // (46341)(46342) passes 2^31: the wrapped product is negative and halves towards zero.
  EXPECT_EQ(Utilities::CantorPairing(46341, 0), -1073716337);
  // 65536 * 65537 is 2^32 + 65536, which wraps to 65536 and halves to 32768. Results are therefore
  // not unique once the product leaves 32 bits.
  EXPECT_EQ(Utilities::CantorPairing(65536, 0), 32768);
  // With a negative input the product is -1 * 0, the same result as for (0, 0).
  EXPECT_EQ(Utilities::CantorPairing(-1, 0), 0);
}

TEST(Utilities, Geometry) {
  // The length of the axis does not matter, here 5, and an axis of zero length leaves the vector
  // as it was.
  ExpectNear(Utilities::RotateVector({1, 0, 0}, {0, 0, 5}, 90), {0, 1, 0});
  ExpectNear(Utilities::RotateVector({0, 1, 0}, {1, 0, 0}, 90), {0, 0, 1});
  ExpectNear(Utilities::RotateVector({1, 2, 3}, {0, 0, 0}, 45), {1, 2, 3});
  const std::vector<std::pair<Utilities::Direction, engine::Vector3>> directions{
      {Utilities::Direction::XPos, {1, 0, 0}},  {Utilities::Direction::XNeg, {-1, 0, 0}},
      {Utilities::Direction::YPos, {0, 1, 0}},  {Utilities::Direction::YNeg, {0, -1, 0}},
      {Utilities::Direction::ZPos, {0, 0, 1}},  {Utilities::Direction::ZNeg, {0, 0, -1}},
      {Utilities::Direction::None, {0, 0, 0}}};
  for (auto [direction, vector] : directions) EXPECT_EQ(Utilities::GetDirectionVector(direction), vector);
  // Relative to the pivot the point is (1, 0, 0); a quarter turn about z makes it (0, 1, 0), and
  // adding the pivot back gives (1, 1, 0).
  ExpectNear(Utilities::RotateAroundPoint({2, 0, 0}, {1, 0, 0}, {0, 0, 90}), {1, 1, 0});
  // Euler angles turn about z, then x, then y.
  ExpectNear(Utilities::RotateAroundPoint({0, 1, 0}, {0, 0, 0}, {90, 90, 0}), {1, 0, 0});

  struct Case {
    engine::Vector3 a, b, p, expected;
  };
  // The first three points project to 0.5, -0.5 and 1.5 of the segment's length, and the last two
  // are held to its ends. A segment without length gives its own point.
  std::vector<Case> segments{
      {{0, 0, 0}, {10, 0, 0}, {5, 3, 0}, {5, 0, 0}},
      {{0, 0, 0}, {10, 0, 0}, {-5, 3, 0}, {0, 0, 0}},
      {{0, 0, 0}, {10, 0, 0}, {15, -3, 0}, {10, 0, 0}},
      {{2, 2, 2}, {2, 2, 2}, {9, 9, 9}, {2, 2, 2}},
  };
  for (const auto& c : segments) ExpectNear(Utilities::NearestPointOnLineSegment(c.a, c.b, c.p), c.expected);
  ExpectNear(Utilities::GetMidpoint({0, 2, 4}, {2, 4, 8}), {1, 3, 6});
}

TEST(Utilities, ScalarHelpersHaveDefinedResults) {
  struct Round {
    float value;
    int precision;
    float expected;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. A negative precision does not
  // round to tens or thousands: 7 stays 7.
  for (auto [value, precision, expected] : std::vector<Round>{
           {2.5f, 0, 2.0f}, {3.5f, 0, 4.0f}, {1.25f, 1, 1.2f}, {-2.5f, 0, -2.0f}, {1.2345f, 2, 1.23f}, {7.0f, -3, 7.0f}})
    EXPECT_FLOAT_EQ(Utilities::RoundFloatToDecimal(value, precision), expected) << value << " " << precision;

  // The upper end is exclusive, so 10 becomes 0, and values several spans away wrap as well. An
  // empty range gives its lower end.
  EXPECT_FLOAT_EQ(Utilities::WrapValue(-1, 0, 10), 9);
  EXPECT_FLOAT_EQ(Utilities::WrapValue(10, 0, 10), 0);
  EXPECT_FLOAT_EQ(Utilities::WrapValue(23, 0, 10), 3);
  EXPECT_FLOAT_EQ(Utilities::WrapValue(5, 3, 3), 3);

  EXPECT_FLOAT_EQ(Utilities::GetPercentageIncrease(2, 3), 0.5f);
  EXPECT_FLOAT_EQ(Utilities::GetPercentageIncrease(4, 2), -0.5f);
  // A start of 0 has no percentage, so the result is defined as 0 instead of a division by zero.
  EXPECT_FLOAT_EQ(Utilities::GetPercentageIncrease(0, 5), 0.0f);

  EXPECT_FLOAT_EQ(Utilities::OverscrollClamp(5, 0, 10, 2), 5);
  // Past a limit by d with strength k, the value goes k * (ln(d + k) - ln k) beyond it. For d = 3
  // and k = 2 that is about 1.83, so -3 becomes about -1.83. A strength of 0 or less clamps hard.
  EXPECT_FLOAT_EQ(Utilities::OverscrollClamp(-3, 0, 10, 2), -2 * (std::log(5.0f) - std::log(2.0f)));
  EXPECT_FLOAT_EQ(Utilities::OverscrollClamp(13, 0, 10, 2), 10 + 2 * (std::log(5.0f) - std::log(2.0f)));
  EXPECT_FLOAT_EQ(Utilities::OverscrollClamp(-3, 0, 10, 0), 0);
  EXPECT_FLOAT_EQ(Utilities::OverscrollClamp(13, 0, 10, -1), 10);
  EXPECT_GT(Utilities::OverscrollClamp(-3, 0, 10, 2), -3);
}

TEST(Utilities, RandomDraws) {
  engine::Random::InitState(99);
  int heads = 0, weighted = 0, always = 0, never = 0;
  std::set<char> lower, upper;
  for (int i = 0; i < 4000; ++i) {
    heads += Utilities::CoinFlip();
    weighted += Utilities::WeightedCoinFlip(0.25f);
    always += Utilities::WeightedCoinFlip(3.0f);
    never += Utilities::WeightedCoinFlip(-3.0f);
    lower.insert(Utilities::RandomLowercaseChar());
    upper.insert(Utilities::RandomUppercaseChar());
  }
  // The spread of heads over 4000 draws is about 32 and that of the weighted count about 27, so
  // both tolerances are more than four times the spread.
  EXPECT_NEAR(heads, 2000, 150);
  EXPECT_NEAR(weighted, 1000, 120);
  EXPECT_EQ(always, 4000);
  EXPECT_LE(never, 2);
  EXPECT_EQ(lower.size(), 26u);
  EXPECT_EQ(*lower.begin(), 'a');
  EXPECT_EQ(*lower.rbegin(), 'z');
  EXPECT_EQ(upper.size(), 26u);
  EXPECT_EQ(*upper.begin(), 'A');
  EXPECT_EQ(*upper.rbegin(), 'Z');
}

TEST(Utilities, SinglePointerFollowsTheFirstTouch) {
  AppWorld world;
  // One frame without a touch shows the resting state: no pointer, and a position of zero.
  world.Frames(1);
  EXPECT_FALSE(Utilities::SinglePointer());
  EXPECT_EQ(Utilities::SinglePointerPosition(), engine::Vector3());
  engine::Input::InjectTouch(0, engine::TouchPhase::Began, {100, 200});
  world.Frames(1);
  EXPECT_TRUE(Utilities::SinglePointer());
  EXPECT_TRUE(Utilities::SinglePointerDown());
  EXPECT_FALSE(Utilities::SinglePointerUp());
  EXPECT_EQ(Utilities::SinglePointerPosition(), engine::Vector3(100, 200, 0));
  // Down holds for the frame in which the touch begins; after that the pointer merely counts as
  // held.
  world.Frames(1);
  EXPECT_TRUE(Utilities::SinglePointer());
  EXPECT_FALSE(Utilities::SinglePointerDown());
  engine::Input::InjectTouch(0, engine::TouchPhase::Ended, {110, 200});
  // Up is likewise reported in the frame where the touch ends, and one frame later no pointer is
  // left.
  world.Frames(1);
  EXPECT_TRUE(Utilities::SinglePointerUp());
  world.Frames(1);
  EXPECT_FALSE(Utilities::SinglePointer());
}
