/*
 * Checks how a DateTime is turned into text and back. Writing has one fixed UTC form with
 * milliseconds, while reading also accepts looser forms, whose day and month order depends on the
 * separators, the clock style and which numbers can be a month. Text that names no real moment
 * gives an empty result from ParseDateTime and the earliest date from ParseDateTimeOrEarliest.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {
// The calendar date becomes a count of days first, and the time parts are added as durations, so
// no local time zone enters the expected values.
DateTime At(int aYear, unsigned aMonth, unsigned aDay, int aHour, int aMinute, int aSecond, int aMillis = 0) {
  return DateTime{sys_days{year{aYear} / month{aMonth} / day{aDay}}} + hours{aHour} + minutes{aMinute} +
         seconds{aSecond} + milliseconds{aMillis};
}
}  // namespace

TEST(DateTime, WritesOneFixedFormAndReadsItBack) {
  DateTime t = At(2026, 3, 4, 7, 5, 9, 123);
  EXPECT_EQ(FormatDateTime(t), "2026-03-04T07:05:09.123Z");
  EXPECT_EQ(ParseDateTime(FormatDateTime(t)), t);
  EXPECT_EQ(FormatDateTime(EarliestDateTime()), "0001-01-01T00:00:00.000Z");
  EXPECT_EQ(ParseDateTime(FormatDateTime(EarliestDateTime())), EarliestDateTime());
  EXPECT_EQ(ShortDate(t), "2026-03-04");
  EXPECT_EQ(ShortTime(t), "07:05");
  EXPECT_EQ(DateOf(t), At(2026, 3, 4, 0, 0, 0));
}

TEST(DateTime, ReadsOtherFormsLeniently) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  // An offset is taken off to reach UTC, so 09:05:09+02:00 is 07:05:09. Fraction digits past the
  // third are dropped. At 12 AM the hour becomes 0. A 24-hour clock means day first, yet
  // 12/25/2026 18:00:00 has no month 25 and so reads as 25 December. A bare 3/4/2026 is day first
  // too, 3 April.
  std::vector<Case> cases{
      {"2026-03-04T07:05:09Z", At(2026, 3, 4, 7, 5, 9)},
      {"2026-03-04 07:05", At(2026, 3, 4, 7, 5, 0)},
      {"2026-03-04", At(2026, 3, 4, 0, 0, 0)},
      {"2026-03-04T09:05:09+02:00", At(2026, 3, 4, 7, 5, 9)},
      {"2026-03-04T07:05:09.5", At(2026, 3, 4, 7, 5, 9, 500)},
      {"  2026-03-04T07:05:09.123456Z ", At(2026, 3, 4, 7, 5, 9, 123)},
      // General forms of older saves: a 12-hour clock means month first, a 24-hour clock day first.
      {"3/4/2026 7:05:09 AM", At(2026, 3, 4, 7, 5, 9)},
      {"3/4/2026 7:05:09 PM", At(2026, 3, 4, 19, 5, 9)},
      {"12/4/2026 12:05:09 AM", At(2026, 12, 4, 0, 5, 9)},
      {"04/03/2026 07:05:09", At(2026, 3, 4, 7, 5, 9)},
      {"25/12/2026 18:00:00", At(2026, 12, 25, 18, 0, 0)},
      {"12/25/2026 18:00:00", At(2026, 12, 25, 18, 0, 0)},
      {"04.03.2026 07:05:09", At(2026, 3, 4, 7, 5, 9)},
      {"2026/03/04 7:05:09", At(2026, 3, 4, 7, 5, 9)},
      {"3/4/2026", At(2026, 4, 3, 0, 0, 0)},
      // Spanish and other cultures' designators, with the no-break spaces they are written with;
      // their dates are day first.
      {"25/12/2026 7:05:09 p. m.", At(2026, 12, 25, 19, 5, 9)},
      {"04/03/2026 7:05:09 p.\u00a0m.", At(2026, 3, 4, 19, 5, 9)},
      {"04/03/2026 12:05:09 a. m.", At(2026, 3, 4, 0, 5, 9)},
      {"04/03/2026 7:05 a.m.", At(2026, 3, 4, 7, 5, 0)},
      {"3/4/2026 7:05:09\u202fPM", At(2026, 3, 4, 19, 5, 9)},
      {"3/4/2026 7:05:09 pm", At(2026, 3, 4, 19, 5, 9)},
      // Two-digit years of short dates: 1950 to 2049.
      {"25/12/26 18:00:00", At(2026, 12, 25, 18, 0, 0)},
      {"12/25/26 6:00:00 PM", At(2026, 12, 25, 18, 0, 0)},
      {"04.03.99 07:05", At(1999, 3, 4, 7, 5, 0)},
      {"4/3/49", At(2049, 3, 4, 0, 0, 0)},
      {"4/3/50", At(1950, 3, 4, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDateTime(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(FormatDateTime(*parsed), FormatDateTime(c.expected)) << c.text;
  }
  // Each text breaks one rule or more: a day or month that does not exist in either order, an hour
  // of 25, a PM after an ISO time or an hour of 13, a broken designator, or a year of one or three
  // digits.
  for (const char* bad : {"", "garbage", "2026-13-01", "2026-02-30", "31/31/2026", "2026-03-04T25:00", "1/2/3",
                          "2026-03-04T07:05:09 PM", "13:00:00 PM 1/1/2026", "4/3/2026 13:05 p. m.",
                          "4/3/2026 7:05 p. x.", "4/3/123"}) {
    EXPECT_FALSE(ParseDateTime(bad)) << bad;
    EXPECT_EQ(ParseDateTimeOrEarliest(bad), EarliestDateTime()) << bad;
  }
}
