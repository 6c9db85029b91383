#include "expiry/day_number.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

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

// A month name is three letters, so it is read as one number: the bytes of
// the name with the bit 0x20 set, which turns A-Z into a-z and sends no
// other byte onto a lower-case letter, then one multiplication picks the
// only slot of a table where that name can be. One comparison per month
// name read, whatever the month: the scan reads one for every dated record.
constexpr std::uint32_t packed_lower(char a, char b, char c) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 16 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(c))) |
         0x202020u;
}

constexpr std::uint32_t month_slot(std::uint32_t key) { return (key * 0x39eb63b1u) >> 28; }

struct MonthSlot {
  std::uint32_t key = 0;  // 0: no month has this slot
  int month = 0;
};

constexpr std::array<MonthSlot, 16> kMonthSlots = [] {
  std::array<MonthSlot, 16> slots{};
  for (const MonthName& m : kHostMonthNames) {
    std::uint32_t key = packed_lower(m.name[0], m.name[1], m.name[2]);
    slots[month_slot(key)] = {key, m.month};
  }
  return slots;
}();

static_assert(
    [] {
      for (const MonthName& m : kHostMonthNames) {
        std::uint32_t key = packed_lower(m.name[0], m.name[1], m.name[2]);
        if (kMonthSlots[month_slot(key)].key != key) return false;
      }
      return true;
    }(),
    "two month names share a slot: choose another multiplier");

// The month of a name of exactly three letters, letter case aside; 0 for none.
int month_of_three(char a, char b, char c) {
  const std::uint32_t key = packed_lower(a, b, c);
  const MonthSlot& slot = kMonthSlots[month_slot(key)];
  return slot.key == key ? slot.month : 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

namespace {

// The days of `month` in `year` of the Gregorian calendar.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[std::clamp(month, 1, 12) - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

CalendarDate next_day(CalendarDate date) {
  if (++date.day > days_in_month(date.year, date.month)) {
    date.day = 1;
    if (++date.month > 12) {
      date.month = 1;
      ++date.year;
    }
  }
  return date;
}

CalendarDate day_before(CalendarDate date) {
  if (date.day > 1) {
    --date.day;
    return date;
  }
  if (--date.month == 0) {
    date.month = 12;
    --date.year;
  }
  date.day = days_in_month(date.year, date.month);
  return date;
}

std::optional<int> month_number(std::string_view name) {
  if (name.size() != 3) return std::nullopt;
  if (int month = month_of_three(name[0], name[1], name[2])) return month;
  return std::nullopt;
}

namespace {

// A date text read in one pass: a day of one or two digits (a third digit
// makes it no date), a blank, three letters of a month name, a blank, a
// year of one or two digits, then nothing but blanks up to the end of
// `text` or, when `nul_ends`, up to its first NUL. Past the end every
// character reads as a NUL, which no part of a date accepts.
// `kLongEnough`: the text has the kMinLength characters the parse may look
// at before the trailing blanks, so none of them needs a bounds check.
constexpr std::size_t kMinLength = 10;  // "31 Dec 99" and one character more

template <bool kLongEnough>
std::optional<DayNumber> parse_date(std::string_view text, bool nul_ends, int today_two_digit_year) {
  const std::size_t n = text.size();
  auto at = [&](std::size_t i) { return kLongEnough || i < n ? text[i] : '\0'; };
  std::size_t i = 0;
  if (!is_digit(at(i))) return std::nullopt;
  int day = at(i++) - '0';
  if (is_digit(at(i))) day = day * 10 + (at(i++) - '0');
  if (is_digit(at(i)) || day < 1 || day > 31) return std::nullopt;
  if (at(i) != ' ' || at(i + 4) != ' ') return std::nullopt;
  const int month = month_of_three(at(i + 1), at(i + 2), at(i + 3));
  if (month == 0) return std::nullopt;
  i += 5;
  if (!is_digit(at(i))) return std::nullopt;
  int y = at(i++) - '0';
  if (is_digit(at(i))) y = y * 10 + (at(i++) - '0');
  if (is_digit(at(i))) return std::nullopt;
  for (; i < n && !(nul_ends && text[i] == '\0'); ++i)
    if (text[i] != ' ') return std::nullopt;
  // The two-digit window: in the 1990s a year below 10 is the next century.
  if (today_two_digit_year > 90 && y < 10) y += 100;
  return day_number(y, kMonthStart[static_cast<std::size_t>(month)], month, day);
}

}  // namespace

std::optional<DayNumber> expiry_day_number(std::string_view text, int today_two_digit_year) {
  return text.size() >= kMinLength ? parse_date<true>(text, false, today_two_digit_year)
                                   : parse_date<false>(text, false, today_two_digit_year);
}

std::optional<DayNumber> expiry_field_day_number(std::string_view field, int today_two_digit_year) {
  return field.size() >= kMinLength ? parse_date<true>(field, true, today_two_digit_year)
                                    : parse_date<false>(field, true, today_two_digit_year);
}

}  // namespace tolvane
