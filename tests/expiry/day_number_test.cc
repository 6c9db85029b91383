#include "expiry/day_number.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

DayNumber today(int year, int month, int day) {
  return run_date_from({year, month, day}).day_number;
}

DayNumber parse_on(int year, std::string_view text) {
  ExpiryParser parser(run_date_from({year, 6, 1}).two_digit_year);
  return parser.parse(text);
}

TEST(DayNumber, KnownValuesOfToday) {
  struct Case {
    CalendarDate date;
    DayNumber expected;
  };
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
  for (Case c : {Case{{1996, 6, 15}, "30 Jul 96"}, Case{{1996, 12, 20}, "02 Feb 97"},
                 Case{{1997, 12, 20}, "04 Feb 98"}, Case{{1996, 1, 15}, "29 Feb 96"},
                 Case{{1996, 1, 15}, "01 Mar 96"}, Case{{1996, 1, 16}, "02 Mar 96"},
                 Case{{1996, 1, 16}, "30 Feb 96"}, Case{{1999, 12, 20}, "03 Feb 00"},
                 Case{{1996, 2, 29}, "15 Apr 96"}, Case{{1996, 3, 1}, "15 Apr 96"}}) {
    RunDate run = run_date_from(c.run);
    ExpiryParser parser(run.two_digit_year);
    EXPECT_TRUE(reminder_due(run.day_number, parser.parse(c.expiry)))
        << c.expiry << " on " << c.run.year << "-" << c.run.month << "-" << c.run.day;
  }
  EXPECT_EQ(34909, parse_on(1996, "30 Jul 96"));
}

TEST(DayNumber, FourteenthOfFebruary97IsNeverReminded) {
  DayNumber expiry = parse_on(1997, "14 Feb 97");
  for (int year : {1996, 1997})
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day)
        EXPECT_FALSE(reminder_due(today(year, month, day), expiry));
}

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
  EXPECT_NE(parse_on(1996, "12 Mar 96"), parse_on(1996, "12 March 96"));
}

TEST(DayNumber, UnknownMonthTakesItsCorrectionsFromTheRecordBefore) {
  ExpiryParser parser(96);
  parser.parse("10 Feb 96");
  EXPECT_EQ(36159, parser.parse("00 xx 00"));
  parser.parse("10 Mar 96");
  EXPECT_EQ(36158, parser.parse("00 xx 00"));
  EXPECT_EQ(3, parser.month());
}

TEST(DayNumber, OddTextsStillGetANumber) {
  struct Case {
    const char* text;
    const char* same_as;
  };
  for (Case c : {
           Case{"12  Mar 96", "12 xx 0"},    // empty month token, year read from "Mar"
           Case{" 12 Mar 96", "0 xx 0"},     // empty day token
           Case{"15 Jan 1996", "15 Jan 1996"},
           Case{"15 Jan -5", "15 Jan 95"},   // in the 1990s the window adds 100
           Case{"12 Mar", "12 Mar 0"},       // no year at all
           Case{"12Mar96", "12 xx 0"},       // no blank: all of it is the day token
           Case{"   ", "0 xx 0"},
           Case{"x", "0 xx 0"},
       }) {
    ExpiryParser a(96), b(96);
    a.parse("1 Jan 96");
    b.parse("1 Jan 96");
    EXPECT_EQ(b.parse(c.same_as), a.parse(c.text)) << "\"" << c.text << "\"";
  }
  EXPECT_EQ(parse_on(1996, "15 Jan 1996") - parse_on(1996, "15 Jan 96"), 1900 * 365 + 475 - 19);
}

TEST(DayNumber, HugeNumbersSaturate) {
  EXPECT_EQ(2147483647, leading_number("99999999999999999999"));
  EXPECT_EQ(-2147483647, leading_number(" -99999999999999999999x"));
  EXPECT_EQ(12, leading_number("\t+12abc"));
  EXPECT_EQ(0, leading_number("abc"));
  ExpiryParser parser(96);
  parser.parse("99999999999 Jan 99999999999");  // must not overflow
}

TEST(DayNumber, WindowTurnsSmallYearsIntoTheNextCenturyOnlyInThe90s) {
  EXPECT_EQ(parse_on(1996, "05 Jan 105"), parse_on(1996, "05 Jan 05"));
  EXPECT_NE(parse_on(2026, "05 Jan 105"), parse_on(2026, "05 Jan 05"));
}

// Day numbers are signed, so a run in a year 00 compares the right way round.
TEST(DayNumber, YearZeroComparesSigned) {
  DayNumber first_of_march_2000 = today(2000, 3, 1);
  ExpiryParser in_2000(0);
  EXPECT_FALSE(expiry_passed(first_of_march_2000, in_2000.parse("15 Jun 00")));
  EXPECT_FALSE(expiry_passed(first_of_march_2000, in_2000.parse("01 Jan 05")));
  EXPECT_TRUE(expiry_passed(first_of_march_2000, in_2000.parse("15 Jan 00")));

  DayNumber in_2026 = today(2026, 12, 16);
  ExpiryParser parser(26);
  EXPECT_TRUE(expiry_passed(in_2026, parser.parse("15 Jan 00")));
  EXPECT_FALSE(expiry_passed(in_2026, parser.parse("15 Jan 27")));
  // Late in a year 00, a date 45 days ahead in year 01 is reminded, not expired.
  DayNumber late_2000 = today(2000, 12, 1);
  ExpiryParser p2000(0);
  DayNumber ahead = p2000.parse("15 Jan 01");
  EXPECT_FALSE(expiry_passed(late_2000, ahead));
  EXPECT_TRUE(reminder_due(late_2000, ahead));
}

}  // namespace
}  // namespace tolvane
