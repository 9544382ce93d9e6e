// DateTime: a UTC instant with millisecond resolution, and its text form in saved records.
//
// Records write one fixed, culture-independent form, ISO-8601 in UTC with milliseconds
// ("2026-12-23T07:15:09.123Z"), so a change of the device's region can never swap day and month.
// Reading is lenient: that form and other ISO-8601 forms (a space for the "T", no seconds or
// fraction, an offset such as "+02:00"), and the general date-and-time forms older saves carry
// ("12/23/2026 7:15:09 AM", "23/12/2026 07:15:09", "23.12.2026 07:15:09", "2026/12/23 7:15:09"),
// taken as UTC. For a slash form whose day and month could be either way round, a 12-hour clock
// (AM/PM) means month first and a 24-hour clock day first. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using DateTime = std::chrono::sys_time<std::chrono::milliseconds>;

// 0001-01-01T00:00:00Z: what an unreadable date-time reads as.
DateTime EarliestDateTime();
// The device's UTC clock.
DateTime UtcNow();
DateTime ToDateTime(std::chrono::system_clock::time_point aTime);

// "yyyy-MM-ddTHH:mm:ss.fffZ".
std::string FormatDateTime(DateTime aTime);
// The instant of a text in any accepted form; none when it is not one.
std::optional<DateTime> ParseDateTime(std::string_view aText);
// The instant, or EarliestDateTime() when the text does not parse.
DateTime ParseDateTimeOrEarliest(std::string_view aText);

// For log lines: "yyyy-MM-dd" and "HH:mm".
std::string ShortDate(DateTime aTime);
std::string ShortTime(DateTime aTime);
// Midnight (UTC) of the instant's day.
DateTime DateOf(DateTime aTime);
