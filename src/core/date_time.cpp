/*
 * Converts between instants and text. ParseDateTime trims the text, tries ParseIso and then
 * ParseGeneral; both walk a Scanner over the view, hand the clock part to ParseTime and let Make
 * check the ranges and build the instant. A parser accepts a text only when nothing but spaces is
 * left at its end, so trailing characters make it fail rather than being dropped. Writing goes
 * through FormatDateTime, whose fixed columns ShortDate and ShortTime cut their pieces from.
 */
#include "core/date_time.h"
#include "engine/clock.h"

#include <cctype>
#include <cstdio>

namespace {

using namespace std::chrono;

// A cursor over text it does not own. pos moves only past characters that were there, so it never
// exceeds text.size(); the substr calls in SkipSpaces rely on this, as substr throws beyond the
// end.
struct Scanner {
  std::string_view text;
  size_t pos = 0;
  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  // Also the no-break spaces (U+00A0, U+202F) that some cultures put in times ("7:15 p.\u00a0m.").
  void SkipSpaces() {
    for (;;) {
      if (!AtEnd() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
      } else if (text.substr(pos).starts_with("\xC2\xA0")) {
        pos += 2;
      } else if (text.substr(pos).starts_with("\xE2\x80\xAF")) {
        pos += 3;
      } else {
        return;
      }
    }
  }
  // Up to aMaxDigits digits (at least one); none otherwise.
  std::optional<int> Number(int aMaxDigits, int* aDigitCount = nullptr) {
    int value = 0, digits = 0;
    // Digits past the limit stay for the next read: Number(2) on "123:" gives 12 and leaves "3:",
    // so a following Accept(':') fails. The largest limit used, 9, keeps value within int.
    while (!AtEnd() && digits < aMaxDigits && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (aDigitCount) *aDigitCount = digits;
    if (digits == 0) return std::nullopt;
    return value;
  }
  bool Accept(char aChar) {
    if (Peek() != aChar) return false;
    ++pos;
    return true;
  }
};

std::optional<DateTime> Make(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond, int aMillis) {
  year_month_day date{year{aYear}, month{static_cast<unsigned>(aMonth)}, day{static_cast<unsigned>(aDay)}};
  // ok() checks the day against its month and year, so 31 April and 29 February 2025 are refused.
  // aMillis needs no check, as ParseTime scales it to 0..999.
  if (aYear < 1 || aYear > 9999 || !date.ok()) return std::nullopt;
  if (aHour < 0 || aHour > 23 || aMinute < 0 || aMinute > 59 || aSecond < 0 || aSecond > 59) return std::nullopt;
  return DateTime{sys_days{date}} + hours{aHour} + minutes{aMinute} + seconds{aSecond} + milliseconds{aMillis};
}

// "hh:mm[:ss[.fff]]" with an optional AM/PM; false when the text is not a time.
// aPlainDesignator: the designator was "AM"/"PM" as written by month-first cultures; the dotted
// forms ("p. m.", "a.m.") come from day-first ones.
bool ParseTime(Scanner& s, int& aHour, int& aMinute, int& aSecond, int& aMillis, bool& aTwelveHour,
               bool* aPlainDesignator = nullptr) {
  auto h = s.Number(2);
  if (!h || !s.Accept(':')) return false;
  auto m = s.Number(2);
  if (!m) return false;
  aHour = *h;
  aMinute = *m;
  aSecond = 0;
  aMillis = 0;
  if (s.Accept(':')) {
    auto sec = s.Number(2);
    if (!sec) return false;
    aSecond = *sec;
    if (s.Accept('.') || s.Accept(',')) {
      int digits = 0;
      auto fraction = s.Number(9, &digits);
      if (!fraction) return false;
      int millis = *fraction;
      // Scales the fraction to exactly three digits: "5" becomes 500, and "1234567" is cut to 123,
      // not rounded.
      for (; digits > 3; --digits) millis /= 10;
      for (; digits < 3; ++digits) millis *= 10;
      aMillis = millis;
    }
  }
  aTwelveHour = false;
  s.SkipSpaces();
  // "AM", "PM", and the forms with points and spaces of other cultures: "a.m.", "p. m.".
  Scanner designator = s;
  char a = static_cast<char>(std::toupper(static_cast<unsigned char>(designator.Peek())));
  if (a == 'A' || a == 'P') {
    ++designator.pos;
    bool dotted = designator.Accept('.');
    designator.SkipSpaces();
    if (std::toupper(static_cast<unsigned char>(designator.Peek())) == 'M') {
      ++designator.pos;
      dotted = designator.Accept('.') || dotted;
      if (aPlainDesignator) *aPlainDesignator = !dotted;
      if (aHour < 1 || aHour > 12) return false;
      aTwelveHour = true;
      // The remainder turns 12 into 0 first: 12 AM gives 0, 12 PM gives 12, 7 PM gives 19.
      aHour = aHour % 12 + (a == 'P' ? 12 : 0);
      // Only now does s move past the designator; a lone "A" or "P" without an M stays unread and
      // makes the caller's end check fail.
      s.pos = designator.pos;
    }
  }
  return true;
}

std::optional<DateTime> ParseIso(std::string_view aText) {
  Scanner s{aText};
  int digits = 0;
  auto y = s.Number(4, &digits);
  if (!y || digits != 4 || !s.Accept('-')) return std::nullopt;
  auto mo = s.Number(2);
  if (!mo || !s.Accept('-')) return std::nullopt;
  auto d = s.Number(2);
  if (!d) return std::nullopt;
  int hour = 0, minute = 0, second = 0, millis = 0;
  bool twelve = false;
  minutes offset{0};
  if (s.Accept('T') || s.Accept('t') || s.Accept(' ')) {
    // A 12-hour clock is left to ParseGeneral, which reads "2026-12-23 7:15 PM" through its
    // year-first branch.
    if (!ParseTime(s, hour, minute, second, millis, twelve) || twelve) return std::nullopt;
    if (s.Accept('Z') || s.Accept('z')) {
    } else if (s.Peek() == '+' || s.Peek() == '-') {
      int sign = s.Peek() == '-' ? -1 : 1;
      ++s.pos;
      auto oh = s.Number(2);
      if (!oh) return std::nullopt;
      // The colon and the minutes are optional, so "+02:00", "+0200" and "+02" all give 120
      // minutes.
      s.Accept(':');
      auto om = s.Number(2);
      offset = minutes{sign * (*oh * 60 + om.value_or(0))};
    }
  }
  s.SkipSpaces();
  if (!s.AtEnd()) return std::nullopt;
  auto local = Make(*y, *mo, *d, hour, minute, second, millis);
  if (!local) return std::nullopt;
  // The offset is how far local time is ahead of UTC, so it is subtracted: 07:15 at +02:00 becomes
  // 05:15Z.
  return *local - offset;
}

// The general forms: three numbers split by '/', '.' or '-', then an optional time.
std::optional<DateTime> ParseGeneral(std::string_view aText) {
  Scanner s{aText};
  int digitsA = 0, digitsB = 0, digitsC = 0;
  auto a = s.Number(4, &digitsA);
  char separator = s.Peek();
  if (!a || (separator != '/' && separator != '.' && separator != '-')) return std::nullopt;
  ++s.pos;
  auto b = s.Number(2, &digitsB);
  if (!b || !s.Accept(separator)) return std::nullopt;
  auto c = s.Number(4, &digitsC);
  if (!c) return std::nullopt;
  s.Accept('.');  // "23.12.2026." in some cultures
  int hour = 0, minute = 0, second = 0, millis = 0;
  bool twelve = false, plainDesignator = false;
  s.SkipSpaces();
  if (!s.AtEnd() && !ParseTime(s, hour, minute, second, millis, twelve, &plainDesignator)) return std::nullopt;
  s.SkipSpaces();
  if (!s.AtEnd()) return std::nullopt;

  if (digitsA == 4) return Make(*a, *b, *c, hour, minute, second, millis);  // year first
  if (digitsC == 2) {
    // Short dates of older saves ("23/12/26"): the year in the window 1950-2049, as the runtime
    // that wrote them read two digits.
    *c += *c < 50 ? 2000 : 1900;
    digitsC = 4;
  }
  if (digitsC != 4) return std::nullopt;
  bool monthFirst;
  // A number above 12 can only be the day and settles the order; otherwise the separator and the
  // clock decide: "1/2/2026 7:15 AM" is 2 January, "1/2/2026 07:15" is 1 February.
  if (*a > 12)
    monthFirst = false;
  else if (*b > 12)
    monthFirst = true;
  else
    monthFirst = separator == '/' && twelve && plainDesignator;
  return monthFirst ? Make(*c, *a, *b, hour, minute, second, millis) : Make(*c, *b, *a, hour, minute, second, millis);
}

std::string_view Trim(std::string_view aText) {
  while (!aText.empty() && std::isspace(static_cast<unsigned char>(aText.front()))) aText.remove_prefix(1);
  while (!aText.empty() && std::isspace(static_cast<unsigned char>(aText.back()))) aText.remove_suffix(1);
  return aText;
}

}  // namespace

DateTime EarliestDateTime() { return DateTime{sys_days{year{1} / January / 1}}; }

DateTime UtcNow() { return ToDateTime(engine::Now()); }

DateTime ToDateTime(system_clock::time_point aTime) { return floor<milliseconds>(aTime); }

std::string FormatDateTime(DateTime aTime) {
  // floor, unlike a truncating cast, rounds down before 1970 too, so the time of day is never
  // negative: one millisecond before the epoch prints as 1969-12-31T23:59:59.999Z.
  auto day = floor<days>(aTime);
  year_month_day date{day};
  hh_mm_ss<milliseconds> time{aTime - day};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buffer;
}

std::optional<DateTime> ParseDateTime(std::string_view aText) {
  aText = Trim(aText);
  if (aText.empty()) return std::nullopt;
  if (auto iso = ParseIso(aText)) return iso;
  return ParseGeneral(aText);
}

// The fallback is itself a valid instant, so a caller that must tell bad text from 0001-01-01
// needs ParseDateTime.
DateTime ParseDateTimeOrEarliest(std::string_view aText) { return ParseDateTime(aText).value_or(EarliestDateTime()); }

// Columns 0 to 9 hold the date and 11 to 15 the hour and minute, so a change to FormatDateTime's
// layout must be matched here and in ShortTime.
std::string ShortDate(DateTime aTime) { return FormatDateTime(aTime).substr(0, 10); }

std::string ShortTime(DateTime aTime) { return FormatDateTime(aTime).substr(11, 5); }

DateTime DateOf(DateTime aTime) { return DateTime{floor<days>(aTime)}; }
