/*
 * Checks how preview events become the rows of the expiry list, and how those rows print. One
 * helper fills a PreviewEvent with common defaults, another feeds events in order through an
 * ExpiryList and returns its rows. Each test gives the same rows to list_table and list_csv, so
 * both outputs are held to one input. The second test builds its ListRow values by hand, so
 * quoting and character conversion are checked without any events. Whole outputs are compared, so
 * a changed column width or line end fails.
 */
#include "run/expiry_list.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Rows as the preview's events leave them, in an order the list must mend.
std::vector<ListRow> rows_of(const std::vector<PreviewEvent>& events) {
  ExpiryList list;
  for (const PreviewEvent& e : events) list.event(e);
  return list.rows();
}

PreviewEvent event(std::uint64_t record, const std::string& name, const std::string& expiry,
                   Due due, DayNumber expiry_day, CalendarDate night = {1996, 6, 15}) {
  PreviewEvent e;
  e.night = night;
  // Looks at the day of the month alone: a later night passed in must not fall on a 15th, or it
  // counts as tonight.
  e.tonight = night.day == 15;
  // Days left count from this day, not from the night of the notice: record 3 expires on day 1001
  // and shows 1, though its notice goes out on 17 Jun. An expiry_day must fit its text: 30 Jul is
  // 15 + 30 = 45 days after 15 Jun, so 1045.
  e.first_day = 1000;
  e.record = record;
  e.name = name;
  e.expiry = expiry;
  e.decision.due = due;
  // kNoRule and kNotADate get the reminder kind and noun too, but their rows say "left alone", so
  // neither shows.
  e.kind = due == Due::kExpiry ? NoticeKind::kExpiry : NoticeKind::kReminder;
  e.noun = due == Due::kExpiry ? "expiry notice" : "reminder";
  e.decision.expiry = expiry_day;
  e.decision.level = 64;
  return e;
}

TEST(ExpiryList, FirstEventOfEachRecordSortedByDate) {
  PreviewEvent sent = event(5, "Per Aske", "30 Jul 96", Due::kReminder, 1045);
  sent.sent_on = "1996-06-15";
  PreviewEvent no_rule = event(6, "Lin Sorensen", "1 Jun 96", Due::kNoRule, 986);
  no_rule.decision.level = 200;
  PreviewEvent sent_before = event(7, "Ole Brandt", "30 Jul 96", Due::kReminder, 1045);
  sent_before.sent_on = "1996-06-15";
  const std::vector<ListRow> rows = rows_of({
      event(1, "Kara Vell", "30 Jul 96", Due::kReminder, 1045),
      event(2, "Ida Berg", "5 Jun 1996", Due::kNotADate, 0),
      event(3, "Mads Holm", "16 Jun 96", Due::kExpiry, 1001, {1996, 6, 17}),
      sent,
      no_rule,
      // Later nights of records already listed: not what happens next.
      event(6, "Lin Sorensen", "1 Jun 96", Due::kNoRule, 986, {1996, 6, 16}),
      event(1, "Kara Vell", "30 Jul 96", Due::kExpiry, 1045, {1996, 7, 31}),
      // A reminder sent before gives way to the next one the nights bring.
      sent_before,
      event(7, "Ole Brandt", "30 Jul 96", Due::kReminder, 1045, {1996, 7, 16}),
  });
  // Rows go by expiry day: 986, 1001, then the three at 1045. The unreadable date comes last with
  // its days blank; taken as a real day, its 0 would sort first.
  EXPECT_EQ("Record  Name          Level      Expiry      Days  Next\n"
            "     6  Lin Sorensen  200        1 Jun 96     -14  left alone: no rule for level 200\n"
            "     3  Mads Holm     64 Normal  16 Jun 96      1  expiry notice on 17 Jun 1996\n"
            "     1  Kara Vell     64 Normal  30 Jul 96     45  reminder tonight\n"
            "     5  Per Aske      64 Normal  30 Jul 96     45  already notified on 15 Jun 1996\n"
            "     7  Ole Brandt    64 Normal  30 Jul 96     45  reminder on 16 Jul 1996\n"
            "     2  Ida Berg      64 Normal  5 Jun 1996        left alone: not a date\n",
            list_table(rows, false));
  EXPECT_EQ("record,name,level,expiry,days_left,next\r\n"
            "6,Lin Sorensen,200,1 Jun 96,-14,left alone: no rule for level 200\r\n"
            "3,Mads Holm,64 Normal,16 Jun 96,1,expiry notice on 17 Jun 1996\r\n"
            "1,Kara Vell,64 Normal,30 Jul 96,45,reminder tonight\r\n"
            "5,Per Aske,64 Normal,30 Jul 96,45,already notified on 15 Jun 1996\r\n"
            "7,Ole Brandt,64 Normal,30 Jul 96,45,reminder on 16 Jul 1996\r\n"
            "2,Ida Berg,64 Normal,5 Jun 1996,,left alone: not a date\r\n",
            list_csv(rows));
  // Without rows the headings still print, each column only as wide as its heading.
  EXPECT_EQ("Record  Name  Level  Expiry  Days  Next\n", list_table({}, false));
  EXPECT_EQ("record,name,level,expiry,days_left,next\r\n", list_csv({}));
}

// RFC 4180: a field with a comma, a quote or a line end in double quotes,
// its quotes doubled; the host's code page 437 as UTF-8. The console pads by
// characters, not by the bytes of UTF-8.
TEST(ExpiryList, CsvQuotingAndCodePage437) {
  const std::vector<ListRow> rows = {
      {1, "Vell, Kara", 64, "30 Jul 96", 45, "reminder tonight"},
      {2, "Kara \"KV\" Vell", 64, "30 Jul 96", 45, "reminder tonight"},
      {3, "J\x81rgen Wei\xE1", 48, "1 Jun 96", std::nullopt, "left alone: not a date"},
  };
  EXPECT_EQ("record,name,level,expiry,days_left,next\r\n"
            "1,\"Vell, Kara\",64 Normal,30 Jul 96,45,reminder tonight\r\n"
            "2,\"Kara \"\"KV\"\" Vell\",64 Normal,30 Jul 96,45,reminder tonight\r\n"
            "3,J\xC3\xBCrgen Wei\xC3\x9F,48 Limited,1 Jun 96,,left alone: not a date\r\n",
            list_csv(rows));
  // The widest name has 14 characters. The third has 11 characters in 13 bytes, so it takes 3
  // spaces of padding and 2 between columns; padding by bytes would give 3 in all and shift the
  // row.
  EXPECT_EQ("Record  Name            Level       Expiry     Days  Next\n"
            "     1  Vell, Kara      64 Normal   30 Jul 96    45  reminder tonight\n"
            "     2  Kara \"KV\" Vell  64 Normal   30 Jul 96    45  reminder tonight\n"
            "     3  J\xC3\xBCrgen Wei\xC3\x9F     48 Limited  1 Jun 96         left alone: not a "
            "date\n",
            list_table(rows, true));
}

}  // namespace
}  // namespace tolvane
