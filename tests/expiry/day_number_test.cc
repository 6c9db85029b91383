/*
 * Checks the arithmetic that decides when a user's expiry date calls for a reminder or has passed.
 * A run date becomes a day number and a two-digit year; that year then guides how an expiry text
 * is turned into a day number of its own, and the two numbers are compared. The numbers follow
 * their own count rather than the calendar's, so fixed values pin them down. Further tests cover
 * the accepted text form, fields with and without a NUL, runs in a year 00, and stepping a
 * calendar date by one day.
 */
#include "expiry/day_number.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

DayNumber today(int year, int month, int day) {
  return run_date_from({year, month, day}).day_number;
}

// Only the year of the run date matters here, so the 1 June is arbitrary. A text that is no date
// is reported by the EXPECT; the -1 merely lets the test go on, since negative day numbers also
// occur in a year 00.
DayNumber parse_on(int year, std::string_view text) {
  std::optional<DayNumber> n = expiry_day_number(text, run_date_from({year, 6, 1}).two_digit_year);
  EXPECT_TRUE(n.has_value()) << "\"" << text << "\" is not read as a date";
  return n.value_or(-1);
}

TEST(DayNumber, KnownValuesOfToday) {
  struct Case {
    CalendarDate date;
    DayNumber expected;
  };
  // These are not true day counts. From 16 Jan to 16 Mar 1996 the number rises by 59, though the
  // calendar has 60 days, and from 20 Dec 1996 to 20 Dec 1997 by 367. Do not recompute them with a
  // calendar.
  for (Case c : {Case{{1996, 6, 15}, 34864}, Case{{1996, 12, 20}, 35052},
                 Case{{1997, 12, 20}, 35419}, Case{{1996, 1, 15}, 34713},
                 Case{{1996, 1, 16}, 34714}, Case{{1999, 12, 20}, 36148},
                 Case{{1996, 3, 16}, 34773}, Case{{2000, 1, 1}, -363},
                 Case{{2000, 12, 31}, 0}}) {
    EXPECT_EQ(c.expected, run_date_from(c.date).day_number)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  EXPECT_EQ(96, run_date_from({1996, 1, 1}).two_digit_year);
  EXPECT_EQ(0, run_date_from({2000, 1, 1}).two_digit_year);
  EXPECT_EQ(5, run_date_from({2005, 1, 1}).two_digit_year);
}

TEST(DayNumber, ReminderDatesOfTheKnownDays) {
  struct Case {
    CalendarDate run;
    const char* expiry;
  };
  // A reminder is due 45 numbers ahead: 15 Jun 1996 is 34864, and 34864 + 45 = 34909 is "30 Jul
  // 96". Different texts can share a number, so both "02 Mar 96" and "30 Feb 96" are due on 16 Jan
  // 1996.
  for (Case c : {Case{{1996, 6, 15}, "30 Jul 96"}, Case{{1996, 12, 20}, "02 Feb 97"},
                 Case{{1997, 12, 20}, "04 Feb 98"}, Case{{1996, 1, 15}, "29 Feb 96"},
                 Case{{1996, 1, 15}, "01 Mar 96"}, Case{{1996, 1, 16}, "02 Mar 96"},
                 Case{{1996, 1, 16}, "30 Feb 96"}, Case{{1999, 12, 20}, "03 Feb 00"},
                 Case{{1996, 2, 29}, "15 Apr 96"}, Case{{1996, 3, 1}, "15 Apr 96"}}) {
    RunDate run = run_date_from(c.run);
    EXPECT_TRUE(reminder_due(run.day_number, parse_on(c.run.year, c.expiry)))
        << c.expiry << " on " << c.run.year << "-" << c.run.month << "-" << c.run.day;
  }
  EXPECT_EQ(34909, parse_on(1996, "30 Jul 96"));
}

// The numbering has gaps, so an expiry may have no run day exactly 45 below it. The loops also try
// days that do not exist, such as 31 February, and these must not match either.
TEST(DayNumber, FourteenthOfFebruary97IsNeverReminded) {
  DayNumber expiry = parse_on(1997, "14 Feb 97");
  for (int year : {1996, 1997})
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day)
        EXPECT_FALSE(reminder_due(today(year, month, day), expiry));
}

// 16 Mar 1996 is 34773 and the day before is 34772; an expiry equal to today has not passed yet.
TEST(DayNumber, PassedMeansStrictlyBeforeToday) {
  DayNumber t = today(1996, 3, 16);
  EXPECT_EQ(34772, parse_on(1996, "15 Mar 96"));
  EXPECT_TRUE(expiry_passed(t, parse_on(1996, "15 Mar 96")));
  EXPECT_FALSE(expiry_passed(t, parse_on(1996, "16 Mar 96")));
}

TEST(DayNumber, MonthNamesIgnoreCaseAndKnowBothOctobers) {
  EXPECT_EQ(34983, parse_on(1996, "12 Okt 96"));
  EXPECT_EQ(34983, parse_on(1996, "12 Oct 96"));
  EXPECT_EQ(34983, parse_on(1996, "12 OCT 96"));
  EXPECT_EQ(parse_on(1996, "12 Mar 96"), parse_on(1996, "12 mAR 96"));
  EXPECT_EQ(parse_on(1996, "2 Mar 96"), parse_on(1996, "02 Mar 96"));
  EXPECT_EQ(parse_on(1996, "2 Mar 96"), parse_on(1996, "02 Mar 96   "));
  EXPECT_EQ(parse_on(2026, "05 Jun 07"), parse_on(2026, "05 Jun 7"));
}

// Texts that only look like dates would be read as other days, many of them
// long past, and lower a user at once: they are not dates at all.
TEST(DayNumber, TextsThatAreNotDates) {
  // The form is a day of one or two digits from 1 to 31, one blank, a three-letter month, one
  // blank and a year of one or two digits. Only blanks may follow, so even a tab spoils it.
  for (const char* text :
       {"5-Jun-27", " 05 Jun 27", "05/06/27", "2027-06-05", "05 Jun 2027", "05 June 27",
        "05  Jun 27", "05 Jun  27", "00 Jun 27", "32 Jun 27", "005 Jun 27", "05 Jun", "05 Jun ",
        "05Jun27", "05 xx 27", "00 xx 00", "xx yy zz", "12 Mar 96x", "12 Mar -5", "12 Mar +5",
        "12 Mar 96\t", "x", "   "}) {
    // Two run years are tried because the refusal must not depend on how the year would be read.
    EXPECT_FALSE(expiry_day_number(text, 26).has_value()) << "\"" << text << "\"";
    EXPECT_FALSE(expiry_day_number(text, 96).has_value()) << "\"" << text << "\"";
  }
}

// A record's date field is read where it lies: its text ends at the first
// NUL, or at the end of the field when it holds none, and what follows a NUL
// is never read as part of the date.
TEST(DayNumber, FieldReadsTheTextUpToItsFirstNul) {
  for (const char* text : {"05 Jun 27", "5 jun 7", "31 Dec 99   ", "05 Jun 2027", "05 Jun", "",
                           "05 Jun 27x", "12 Okt 96"}) {
    std::string field(text);
    field.push_back('\0');
    // Another valid date after the NUL would change the result if reading went on, above all for
    // the empty text.
    field += "7 Jan 30 and more";
    field.resize(99, 'x');
    // Two results without a date compare equal, so refused texts are covered as well.
    EXPECT_EQ(expiry_day_number(text, 26), expiry_field_day_number(field, 26)) << text;
  }
  std::string full = "05 Jun 27";
  full.resize(99, ' ');
  EXPECT_EQ(parse_on(2026, "05 Jun 27"), expiry_field_day_number(full, 26));
  // The last byte of a field without a NUL still belongs to the text, so one letter there turns
  // the date into no date.
  full.back() = 'x';
  EXPECT_FALSE(expiry_field_day_number(full, 26).has_value());
}

// Digits beyond the range stop at 2147483647 with the sign kept. Leading white space and a sign
// are accepted, unlike in a date, and a text without digits gives 0.
TEST(DayNumber, LeadingNumbersSaturate) {
  EXPECT_EQ(2147483647, leading_number("99999999999999999999"));
  EXPECT_EQ(-2147483647, leading_number(" -99999999999999999999x"));
  EXPECT_EQ(12, leading_number("\t+12abc"));
  EXPECT_EQ(0, leading_number("abc"));
}

TEST(DayNumber, WindowTurnsSmallYearsIntoTheNextCenturyOnlyInThe90s) {
  // In a 1996 run "05" counts as 105, which puts it after 96; in 2026 it stays 5. "95" stays 95 in
  // 1996 and so lies in the past.
  EXPECT_EQ(day_number(105, 0, 1, 5), parse_on(1996, "05 Jan 05"));
  EXPECT_EQ(day_number(5, 0, 1, 5), parse_on(2026, "05 Jan 05"));
  EXPECT_EQ(day_number(95, 0, 1, 5), parse_on(1996, "05 Jan 95"));
}

// Day numbers are signed, so a run in a year 00 compares the right way round.
TEST(DayNumber, YearZeroComparesSigned) {
  DayNumber first_of_march_2000 = today(2000, 3, 1);
  EXPECT_FALSE(expiry_passed(first_of_march_2000, parse_on(2000, "15 Jun 00")));
  // Today is negative here and the expiry positive. Compared as unsigned, today would be the
  // larger and the date would count as passed.
  EXPECT_FALSE(expiry_passed(first_of_march_2000, parse_on(2000, "01 Jan 05")));
  EXPECT_TRUE(expiry_passed(first_of_march_2000, parse_on(2000, "15 Jan 00")));

  DayNumber in_2026 = today(2026, 12, 16);
  EXPECT_TRUE(expiry_passed(in_2026, parse_on(2026, "15 Jan 00")));
  EXPECT_FALSE(expiry_passed(in_2026, parse_on(2026, "15 Jan 27")));
  // Late in a year 00, a date 45 days ahead in year 01 is reminded, not expired.
  DayNumber late_2000 = today(2000, 12, 1);
  // 31 Dec 2000 is 0, so 1 Dec is -30; this expiry must come out as 15 for the distance across
  // zero to be 45.
  DayNumber ahead = parse_on(2000, "15 Jan 01");
  EXPECT_FALSE(expiry_passed(late_2000, ahead));
  EXPECT_TRUE(reminder_due(late_2000, ahead));
}

TEST(DayNumber, DayBeforeTurnsMonthsYearsAndLeapDays) {
  struct Case {
    CalendarDate date, before;
  };
  // The century years follow the calendar: 2000 has a 29 February and 1900 has none.
  const Case cases[] = {
      {{2026, 5, 17}, {2026, 5, 16}}, {{2026, 5, 1}, {2026, 4, 30}},
      {{2027, 1, 1}, {2026, 12, 31}}, {{2024, 3, 1}, {2024, 2, 29}},
      {{2023, 3, 1}, {2023, 2, 28}},  {{2000, 3, 1}, {2000, 2, 29}},
      {{1900, 3, 1}, {1900, 2, 28}},
  };
  for (const Case& c : cases) {
    const CalendarDate got = day_before(c.date);
    EXPECT_EQ(c.before.year, got.year) << c.date.year << "-" << c.date.month;
    EXPECT_EQ(c.before.month, got.month) << c.date.year << "-" << c.date.month;
    EXPECT_EQ(c.before.day, got.day) << c.date.year << "-" << c.date.month;
    // Stepping forward again must lead back to the starting day and month, which tests next_day on
    // the same turns.
    const CalendarDate back = next_day(got);
    EXPECT_EQ(c.date.day, back.day) << c.date.year << "-" << c.date.month;
    EXPECT_EQ(c.date.month, back.month) << c.date.year << "-" << c.date.month;
  }
}

}  // namespace
}  // namespace tolvane
