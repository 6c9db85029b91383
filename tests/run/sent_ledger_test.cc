#include "run/sent_ledger.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// A name and a date in code page 437 with quotes, backslashes and control
// bytes come back byte for byte, and only the same record, name and date
// text count as sent.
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
  ASSERT_TRUE(ledger.parse(ledger_header_line("USERS.BBS") + ledger_run_line({2026, 12, 16}) +
                               line,
                           &torn, &err))
      << err;
  EXPECT_FALSE(torn);
  EXPECT_EQ("2026-12-17", ledger.sent_on(key).value_or("none"));
  ASSERT_TRUE(ledger.last_run());
  EXPECT_EQ(16, ledger.last_run()->day);
  NoticeKey other = key;
  other.kind = NoticeKind::kReminder;
  EXPECT_FALSE(ledger.sent_on(other));
  other = key;
  other.record = 13;
  EXPECT_FALSE(ledger.sent_on(other));
  other = key;
  other.expiry = "15 Dec 26";
  EXPECT_FALSE(ledger.sent_on(other));
}

TEST(SentLedger, TornLastLineIsLeftOutAndABadLineRefused) {
  SentLedger ledger;
  bool torn = false;
  std::string err;
  ASSERT_TRUE(ledger.parse("run 2026-12-15\nrun 2026-12-16\nreminder 2026-12-17 rec", &torn,
                           &err));
  EXPECT_TRUE(torn);
  EXPECT_EQ(16, ledger.last_run()->day);

  for (const char* bad : {"run 2026-13-01\n", "reminder 2026-12-17 record 0 \"a\" \"b\" \"c\"\n",
                          "expiry 2026-12-17 record 3 \"a\" \"b\\q\" \"c\"\n", "sent it\n",
                          "reminder 2026-12-17 record 3 \"a\" \"b\" \"c\" extra\n"}) {
    SentLedger broken;
    EXPECT_FALSE(broken.parse(std::string("# comment\n\n") + bad, &torn, &err)) << bad;
    EXPECT_EQ("line 3 is not a line this program writes", err) << bad;
  }
}

// Rewriting keeps the last run and the notices about dates that a run may
// still act on, and is not done when nothing would go.
TEST(SentLedger, PrunedDropsNoticesAboutDatesLongPast) {
  const NoticeKey old_one{NoticeKind::kExpiry, 1, "Old", "1 Oct 25"};
  const NoticeKey recent{NoticeKind::kReminder, 2, "New", "1 Feb 27"};
  const NoticeKey odd{NoticeKind::kReminder, 3, "Odd", "someday"};
  const std::string text = ledger_run_line({2026, 12, 1}) + ledger_run_line({2026, 12, 16}) +
                           ledger_notice_line({2025, 9, 1}, old_one, "1.MSG") +
                           ledger_notice_line({2026, 12, 18}, recent, "2.MSG") +
                           ledger_notice_line({2026, 12, 18}, odd, "3.MSG");
  SentLedger ledger;
  bool torn = false;
  std::string err;
  ASSERT_TRUE(ledger.parse(text, &torn, &err)) << err;
  const RunDate today = run_date_from({2026, 12, 17});
  std::optional<std::string> kept = ledger.pruned(today, "USERS.BBS", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(ledger_header_line("USERS.BBS") + ledger_run_line({2026, 12, 16}) +
                ledger_notice_line({2026, 12, 18}, recent, "2.MSG") +
                ledger_notice_line({2026, 12, 18}, odd, "3.MSG"),
            *kept);
  SentLedger again;
  ASSERT_TRUE(again.parse(*kept, &torn, &err));
  EXPECT_FALSE(again.pruned(today, "USERS.BBS", false));
  EXPECT_TRUE(again.pruned(today, "USERS.BBS", true));
}

}  // namespace
}  // namespace tolvane
