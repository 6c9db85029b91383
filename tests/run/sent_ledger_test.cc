#include "run/sent_ledger.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Every record holds what it is asked about: no record moved.
bool unmoved(std::uint64_t) { return true; }

// A name and a date in code page 437 with quotes, backslashes and control
// bytes come back byte for byte, and only the same kind, name and date text
// count as sent.
TEST(SentLedger, NoticeLinesReadBackByteForByte) {
  const NoticeKey key{NoticeKind::kExpiry, 12, "J\x81rgen \"Q\" \\ \x1b[2J\x7f", "15 Dec 26\xff"};
  const std::string line = ledger_notice_line({2026, 12, 17}, key, "5.MSG");
  EXPECT_EQ(
      "expiry 2026-12-17 record 12 \"J\\x81rgen \\\"Q\\\" \\\\ \\x1B[2J\\x7F\" "
      "\"15 Dec 26\\xFF\" \"5.MSG\"\n",
      line);
  SentLedger ledger;
  bool torn = true;
  std::string err;
  ASSERT_TRUE(ledger.parse(ledger_header_line("USERS.BBS") + ledger_identity_line("8:77") +
                               ledger_run_line({2026, 12, 16}) + line,
                           &torn, &err))
      << err;
  EXPECT_FALSE(torn);
  EXPECT_FALSE(ledger.is_new());
  EXPECT_EQ("8:77", ledger.identity());
  ASSERT_TRUE(ledger.last_run());
  EXPECT_EQ(16, ledger.last_run()->day);
  ledger.start_walk({2026, 12, 18});
  NoticeKey other = key;
  other.kind = NoticeKind::kReminder;
  EXPECT_FALSE(ledger.sent_on(other, unmoved));
  other = key;
  other.expiry = "15 Dec 26";
  EXPECT_FALSE(ledger.sent_on(other, unmoved));
  EXPECT_EQ("2026-12-17", ledger.sent_on(key, unmoved).value_or("none"));
}

// A reminder sent some other number of days ahead is the same kind with its
// days in the ledger's word: it reads back as written, and a line for one
// reminder day never counts as the other's.
TEST(SentLedger, ReminderDaysAreOneKind) {
  NoticeKey usual{NoticeKind::kReminder, 4, "Kara", "31 Jan 27"};
  NoticeKey week = usual;
  week.days = 7;
  const std::string line = ledger_notice_line({2026, 12, 17}, week, "9.MSG");
  EXPECT_EQ("reminder-7 2026-12-17 record 4 \"Kara\" \"31 Jan 27\" \"9.MSG\"\n", line);
  std::optional<LedgerLine> read = decode_line(line.substr(0, line.size() - 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(NoticeKind::kReminder, read->key.kind);
  EXPECT_EQ(7, read->key.days);
  EXPECT_EQ(line, encode_line(*read));
  for (const char* word : {"reminder-45", "reminder-07", "reminder-", "reminder-1000", "expiry-7"})
    EXPECT_FALSE(decode_line(std::string(word) + " 2026-12-17 record 4 \"K\" \"31 Jan 27\" \"9.MSG\""))
        << word;

  SentLedger ledger;
  bool torn = false;
  std::string err;
  ASSERT_TRUE(ledger.parse(ledger_header_line("USERS.BBS") + line, &torn, &err)) << err;
  ledger.start_walk({2026, 12, 18});
  EXPECT_FALSE(ledger.sent_on(usual, unmoved));
  EXPECT_EQ("2026-12-17", ledger.sent_on(week, unmoved).value_or("none"));
}

// The sysop's report has a line per message, numbered over the night's
// runs: it reads back as written, a night counts its own reports only, and
// no report line is ever taken for a user's notice.
TEST(SentLedger, ReportLinesCountTheNightsReports) {
  const NoticeKey first{NoticeKind::kReport, 1, "Ole Brandt", "17 Dec 26"};
  NoticeKey second = first;
  second.record = 2;
  const NoticeKey next_night{NoticeKind::kReport, 1, "Ole Brandt", "18 Dec 26"};
  const std::string lines = ledger_notice_line({2026, 12, 17}, first, "7.MSG") +
                            ledger_notice_line({2026, 12, 17}, second, "9.MSG") +
                            ledger_notice_line({2026, 12, 18}, next_night, "12.MSG");
  EXPECT_EQ("report 2026-12-17 record 1 \"Ole Brandt\" \"17 Dec 26\" \"7.MSG\"\n",
            lines.substr(0, lines.find('\n') + 1));
  SentLedger ledger;
  bool torn = false;
  std::string err;
  ASSERT_TRUE(ledger.parse(ledger_header_line("USERS.BBS") + lines, &torn, &err)) << err;
  EXPECT_EQ(2u, ledger.count_on(NoticeKind::kReport, {2026, 12, 17}));
  EXPECT_EQ(1u, ledger.count_on(NoticeKind::kReport, {2026, 12, 18}));
  EXPECT_EQ(0u, ledger.count_on(NoticeKind::kReport, {2026, 12, 19}));
  EXPECT_EQ(0u, ledger.count_on(NoticeKind::kExpiry, {2026, 12, 17}));
  // Not a double of the first: the rerun's report is kept on a rewrite.
  EXPECT_FALSE(ledger.worth_rewriting("", false));
  ledger.start_walk({2026, 12, 18});
  EXPECT_FALSE(ledger.sent_on({NoticeKind::kExpiry, 1, "Ole Brandt", "17 Dec 26"}, unmoved));
}

// What the reader makes of a ledger: a new one, one to use, or one that
// Tolvane did not write, which the run refuses rather than throws away.
TEST(SentLedger, WhatTheReaderTakesAndRefuses) {
  const std::string header = ledger_header_line("USERS.BBS");
  const std::string notice =
      ledger_notice_line({1996, 6, 1}, {NoticeKind::kReminder, 1, "Kara", "16 Jul 96"}, "1.MSG");
  struct Case {
    const char* what;
    std::string text;
    const char* result;  // "new", "used", "torn" or the refusal
  };
  const std::vector<Case> cases = {
      {"empty", "", "new"},
      {"the start of the header", header.substr(0, 20), "new"},
      {"the header without its line end", header.substr(0, header.size() - 1), "new"},
      {"the header and nothing else", header, "used"},
      {"lines and a torn last line", header + "run 1996-06-14\nreminder 1996-06-14 rec", "torn"},
      {"zeros after complete lines", header + notice + std::string(40, '\0'), "torn"},
      {"lines written on Windows", "run 1996-06-14\r\n# note\r\n\r\n", "used"},
      {"all zeros", std::string(4096, '\0'), "holds no line this program writes (4096 bytes "
                                             "without a line end)"},
      {"garbage without a line end", "\x7f" "ELF\x02\x01", "holds no line this program writes "
                                                          "(6 bytes without a line end)"},
      {"another program's first line", "# TOLVANE.SNX", "holds no line this program writes "
                                                        "(13 bytes without a line end)"},
      {"zeros before a line end", std::string(10, '\0') + "\n",
       "line 1 is not a line this program writes"},
      {"a bad month", "# c\n\nrun 2026-13-01\n", "line 3 is not a line this program writes"},
      {"record 0", "reminder 2026-12-17 record 0 \"a\" \"b\" \"c\"\n",
       "line 1 is not a line this program writes"},
      {"a bad escape", "expiry 2026-12-17 record 3 \"a\" \"b\\q\" \"c\"\n",
       "line 1 is not a line this program writes"},
      {"a word too many", header + "reminder 2026-12-17 record 3 \"a\" \"b\" \"c\" x\n",
       "line 2 is not a line this program writes"},
      {"an unknown line", header + notice + "sent it\n", "line 3 is not a line this program writes"},
  };
  for (const Case& c : cases) {
    SentLedger ledger;
    bool torn = false;
    std::string err;
    const bool used = ledger.parse(c.text, &torn, &err);
    const std::string result = !used             ? err
                               : ledger.is_new() ? "new"
                               : torn            ? "torn"
                                                 : "used";
    EXPECT_EQ(c.result, result) << c.what;
  }
  EXPECT_EQ(64u << 20, ledger_size_limit(0));
  EXPECT_EQ(64u << 20, ledger_size_limit(64 * 1024 - 1024));
  EXPECT_EQ((100000u << 10) + (1u << 20), ledger_size_limit(100000));
}

// A host that packs its user file moves users to other record numbers; a
// line stands for the record it names while that record holds its name and
// date, and otherwise for the first record that asks. Twins, one name and
// one date on two records, each have a line of their own.
TEST(SentLedger, EachLineStandsForOneRecord) {
  auto key = [](std::uint64_t record, const char* name) {
    return NoticeKey{NoticeKind::kReminder, record, name, "31 Jan 27"};
  };
  SentLedger ledger;
  bool torn = false;
  std::string err;
  ASSERT_TRUE(ledger.parse(ledger_notice_line({2026, 12, 17}, key(5, "Kara"), "1.MSG") +
                               ledger_notice_line({2026, 12, 17}, key(9, "Twin"), "2.MSG") +
                               ledger_notice_line({2026, 12, 17}, key(12, "Twin"), "3.MSG"),
                           &torn, &err))
      << err;
  // Records 1 to 10 of the packed file: Kara moved from 5 to 4; the twins
  // from 9 and 12 to 8 and 11, and record 9 holds a third twin now.
  auto packed = [](std::uint64_t record) { return record == 9; };
  ledger.start_walk({2026, 12, 18});
  EXPECT_TRUE(ledger.sent_on(key(4, "Kara"), packed));
  EXPECT_TRUE(ledger.sent_on(key(8, "Twin"), packed));   // the line of record 12
  EXPECT_TRUE(ledger.sent_on(key(9, "Twin"), packed));   // its own line
  EXPECT_FALSE(ledger.sent_on(key(11, "Twin"), packed));  // the new twin: a notice of its own

  // A line whose record still holds it is that record's, also when a twin
  // before it asks first.
  ledger.start_walk({2026, 12, 19});
  EXPECT_FALSE(ledger.sent_on(key(3, "Twin"), unmoved));
  EXPECT_TRUE(ledger.sent_on(key(9, "Twin"), unmoved));
  EXPECT_TRUE(ledger.sent_on(key(12, "Twin"), unmoved));

  // A notice sent tonight stands for its own record only.
  ledger.add_notice({2026, 12, 19}, key(3, "Twin"), "4.MSG");
  EXPECT_FALSE(ledger.sent_on(key(20, "Twin"), unmoved));
}

// A line goes only when the night it records is more than 400 days past and
// no record holds its name and date, and only after a walk that saw every
// record: a first install with dates long past keeps the line while the
// host holds the record.
TEST(SentLedger, OldLinesGoByTheNightTheyRecord) {
  const NoticeKey stale{NoticeKind::kExpiry, 1, "Stale", "1 Oct 20"};
  const NoticeKey held{NoticeKind::kExpiry, 2, "Held", "1 Oct 20"};
  const NoticeKey old_date{NoticeKind::kExpiry, 3, "Recent", "1 Oct 20"};
  const std::string text = ledger_run_line({2026, 12, 1}) + ledger_run_line({2026, 12, 16}) +
                           ledger_notice_line({2025, 11, 11}, stale, "1.MSG") +
                           ledger_notice_line({2025, 11, 11}, held, "2.MSG") +
                           ledger_notice_line({2025, 11, 12}, old_date, "3.MSG");
  SentLedger ledger;
  bool torn = false;
  std::string err;
  ASSERT_TRUE(ledger.parse(text, &torn, &err)) << err;
  ledger.start_walk({2026, 12, 17});  // 401 and 400 days after
  EXPECT_TRUE(ledger.watching());
  ledger.saw_record("Held", "1 Oct 20");
  ledger.saw_record("Stale", "1 Oct 21");
  // Only doubled run lines until the walk has seen every record.
  EXPECT_TRUE(ledger.worth_rewriting("", true));
  EXPECT_EQ(ledger_header_line("USERS.BBS") + ledger_identity_line("1:2") +
                ledger_run_line({2026, 12, 16}) +
                ledger_notice_line({2025, 11, 11}, stale, "1.MSG") +
                ledger_notice_line({2025, 11, 11}, held, "2.MSG") +
                ledger_notice_line({2025, 11, 12}, old_date, "3.MSG"),
            ledger.text("USERS.BBS", "1:2", true));
  ledger.walk_complete();
  const std::string kept = ledger.text("USERS.BBS", "1:2", true);
  EXPECT_EQ(ledger_header_line("USERS.BBS") + ledger_identity_line("1:2") +
                ledger_run_line({2026, 12, 16}) +
                ledger_notice_line({2025, 11, 11}, held, "2.MSG") +
                ledger_notice_line({2025, 11, 12}, old_date, "3.MSG"),
            kept);

  SentLedger again;
  ASSERT_TRUE(again.parse(kept, &torn, &err));
  again.start_walk({2026, 12, 17});
  again.saw_record("Held", "1 Oct 20");
  again.walk_complete();
  EXPECT_FALSE(again.worth_rewriting("1:2", true));
  EXPECT_TRUE(again.worth_rewriting("1:3", true));  // the user file is another now
  EXPECT_FALSE(again.worth_rewriting("", true));     // no identity to give
}

}  // namespace
}  // namespace tolvane
