#include "expiry/day_number.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/ascii_case.h"

namespace tolvane {
namespace {

// The host writes the tenth month "Okt"; "Oct" is accepted too, or every
// October date would read as January and expire nine months early.
struct MonthName {
  std::string_view name;
  int month;
};
constexpr MonthName kHostMonthNames[] = {
    {"Jan", 1}, {"Feb", 2}, {"Mar", 3},  {"Apr", 4},  {"May", 5},  {"Jun", 6},  {"Jul", 7},
    {"Aug", 8}, {"Sep", 9}, {"Okt", 10}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One or two digits at the front of `text`, taken off it; a third digit
// makes it no number at all.
std::optional<int> take_small_number(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && n < 3 && is_digit(text[n])) ++n;
  if (n == 0 || n > 2) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  return value;
}

bool take_blank(std::string_view& text) {
  if (text.empty() || text.front() != ' ') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

DayNumber day_number(std::int64_t year, std::int64_t offset, int month, std::int64_t day) {
  // C++ division truncates toward zero and the remainder takes the sign of
  // the dividend, which is what these corrections were written for.
  DayNumber n = offset + day;
  n -= year / 100;
  if (year % 100 == 0 && month < 3) n += 1;
  n += (year - 1) * 365;
  n += (year - 1) / 4;
  if ((year - 1) % 4 == 0 && month > 2) n += 1;
  return n;
}

RunDate run_date_from(const CalendarDate& today) {
  RunDate d;
  d.two_digit_year = today.year - 100 * (today.year / 100);
  d.month = today.month;
  d.day = today.day;
  d.day_number = day_number(d.two_digit_year, kMonthStart.at(static_cast<std::size_t>(today.month)),
                            today.month, today.day);
  return d;
}

CalendarDate next_day(CalendarDate date) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  int days = kDays[std::clamp(date.month, 1, 12) - 1] + (date.month == 2 && leap ? 1 : 0);
  if (++date.day > days) {
    date.day = 1;
    if (++date.month > 12) {
      date.month = 1;
      ++date.year;
    }
  }
  return date;
}

std::int64_t leading_number(std::string_view text, std::int64_t limit) {
  std::size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(limit, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

std::optional<int> month_number(std::string_view name) {
  for (const MonthName& m : kHostMonthNames)
    if (same_ignoring_case(name, m.name)) return m.month;
  return std::nullopt;
}

std::optional<DayNumber> expiry_day_number(std::string_view text, int today_two_digit_year) {
  std::string_view rest = text;
  std::optional<int> day = take_small_number(rest);
  if (!day || *day < 1 || *day > 31 || !take_blank(rest)) return std::nullopt;
  std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::optional<int> month = month_number(rest.substr(0, blank));
  if (!month) return std::nullopt;
  rest.remove_prefix(blank + 1);
  std::optional<int> year = take_small_number(rest);
  if (!year) return std::nullopt;
  if (rest.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  int y = *year;
  // The two-digit window: in the 1990s a year below 10 is the next century.
  if (today_two_digit_year > 90 && y < 10) y += 100;
  return day_number(y, kMonthStart[static_cast<std::size_t>(*month)], *month, *day);
}

}  // namespace tolvane
