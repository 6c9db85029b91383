#include "expiry/day_number.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tolvane {
namespace {

// The host writes the tenth month "Okt"; "Oct" is accepted too, or every
// October date would read as January and expire nine months early.
struct MonthName {
  std::string_view name;
  int month;
};
constexpr MonthName kMonthNames[] = {
    {"Jan", 1}, {"Feb", 2}, {"Mar", 3},  {"Apr", 4},  {"May", 5},  {"Jun", 6},  {"Jul", 7},
    {"Aug", 8}, {"Sep", 9}, {"Okt", 10}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Splits off the characters before the first blank and the one character
// after them; without a blank the whole text is the token.
std::string_view take_token(std::string_view& text) {
  std::size_t blank = text.find(' ');
  std::string_view token = text.substr(0, blank);
  text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
  return token;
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

DayNumber ExpiryParser::parse(std::string_view text) {
  std::int64_t day = leading_number(take_token(text));
  std::string_view month_token = take_token(text);
  std::int64_t offset = 0;
  for (const MonthName& m : kMonthNames) {
    if (same_ignoring_case(month_token, m.name)) {
      offset = kMonthStart[static_cast<std::size_t>(m.month)];
      month_ = m.month;
    }
  }
  std::int64_t year = leading_number(text);
  // The two-digit window: in the 1990s a year below 10 is the next century.
  if (today_year_ > 90 && year < 10) year += 100;
  return day_number(year, offset, month_, day);
}

}  // namespace tolvane
