// Day numbers: the program's own count of days on two-digit years, with the
// calendar corrections the host compares its own dates by. They
// are not true calendar days (31 Dec 96 to 01 Jan 97 is a step of 2, 29 Feb
// 96 and 01 Mar 96 share a number), and every expiry decision depends on
// exactly these values, so no calendar library is used.
//
// Known values: 15 Jun 1996 is 34864; 1 Jan 2000 is -363.
//
// The count is signed and 64 bits wide, so that a run in a year 00 (2000,
// 2100) compares its dates the right way round instead of wrapping.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/calendar_date.h"
#include "base/leading_number.h"

namespace tolvane {

using DayNumber = std::int64_t;

inline constexpr int kReminderDays = 45;

// Days before each month (index 1 to 12) in a year of 365 days.
inline constexpr std::array<int, 13> kMonthStart = {0,   0,   31,  59,  90,  120, 151,
                                                    181, 212, 243, 273, 304, 334};

// The formula, for year `year`, month offset `offset`, month number `month`
// (used only by the corrections) and day `day`.
DayNumber day_number(std::int64_t year, std::int64_t offset, int month, std::int64_t day);

struct RunDate {
  int two_digit_year = 0;  // the year as the notices and the window see it
  int month = 0;
  int day = 0;
  DayNumber day_number = 0;
};

RunDate run_date_from(const CalendarDate& today);

// The calendar day after `date` (Gregorian), for a preview of later nights.
CalendarDate next_day(CalendarDate date);

// The calendar day before `date` (Gregorian).
CalendarDate day_before(CalendarDate date);

// The month a name stands for, letter case aside: the host's "Jan" to
// "Dec" with October as "Okt", and "Oct" as well.
std::optional<int> month_number(std::string_view name);

// Reads a date text strictly: a day of one or two digits (1 to 31), one
// blank, a month name, one blank, a year of one or two digits, then nothing
// but blanks. Anything else is not a date: "5-Jun-27", " 05 Jun 27",
// "05 Jun 2027" and "05 June 27" would otherwise be read as other days, some
// of them long past. A date gets exactly the day number of the host's count.
std::optional<DayNumber> expiry_day_number(std::string_view text, int today_two_digit_year);

// The same for a fixed-width field read where it lies, its text ending at
// its first NUL or at the field's end: no pass to find the end first.
std::optional<DayNumber> expiry_field_day_number(std::string_view field,
                                                 int today_two_digit_year);

// A reminder `days_ahead` is due on the one day that many day numbers
// before the expiry (45 unless the sysop lists other days);
// `catch_up_days` also counts the reminder days of that many days before.
inline bool reminder_due(DayNumber today, DayNumber expiry, int catch_up_days = 0,
                         int days_ahead = kReminderDays) {
  DayNumber reminder_day = expiry - days_ahead;
  return reminder_day <= today && reminder_day >= today - catch_up_days;
}
// A date equal to today has not passed.
inline bool expiry_passed(DayNumber today, DayNumber expiry) { return today > expiry; }

}  // namespace tolvane
