// How TOLVANE.SNT writes its lines, and reads them back: one line per
// event, for a person to read:
//
//   # TOLVANE.SNT: the notices Tolvane sent from USERS.BBS. It may be ...
//   # identity of the user file: 2049:1234567
//   run 2026-12-17
//   reminder 2026-12-17 record 12 "Kara Vell" "31 Jan 27" "5.MSG"
//   expiry 2026-12-18 record 3 "Jo M\x81ller" "15 Dec 26" "6.MSG"
//   report 2026-12-18 record 1 "Ole Brandt" "18 Dec 26" "7.MSG"
//   reminder-3 2026-12-19 record 7 "Per Aske" "21 Dec 26" "8.MSG"
//   reminder-14 2026-12-19 record 7 "Per Aske" "21 Dec 26" "skipped"
//
// The sysop's report (--report-to-sysop) has a notice line per message:
// its "record" counts the night's report messages (1, 2, ... over the runs
// of that night), the name is the sysop's and the date is the night's, so
// that a rerun sees the night had its report.
//
// A reminder day other than 45 adds its days to the word. A reminder
// passed over because a later one of the same date went out in the same
// run (no burst of reminders after nights without a run) has "skipped"
// for its message: a run reads it as done, as an older Tolvane reads a
// plain "reminder" line so, and never sends it.
// A run line is written when a night's run has come to its end; a notice
// line once the notice is on the disk and before the record changes. The
// name and the date text are the record's bytes up to their NUL: a byte
// outside printable ASCII, a quote and a backslash are written as \xHH, \"
// and \\, so code page 437 and control bytes compare byte for byte. Lines
// that start with "#" are for people; readers skip them.
//
// Everything about the text of a line is here, in encode_line and
// decode_line: another format replaces these two and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "mail/notice_text.h"

namespace tolvane {

inline constexpr const char* kLedgerFileName = "TOLVANE.SNT";
// The message of a reminder entered as skipped, never a message file's name.
inline constexpr const char* kSkippedMessage = "skipped";

// What a notice line is about: the record as it was when the notice went
// out. A new date (a renewal) is a new notice.
struct NoticeKey {
  NoticeKind kind = NoticeKind::kReminder;
  std::uint64_t record = 0;
  std::string name;    // raw bytes, up to the NUL
  std::string expiry;  // raw bytes, up to the NUL
  // How many days ahead it was sent, for a kind sent ahead (the reminder):
  // a second reminder day is another notice of the same kind.
  int days = kReminderDaysAhead;
};

// One line of the ledger that is not for people: a night that came to its
// end, or a notice that went out.
struct LedgerLine {
  enum class Type { kRun, kNotice };
  Type type = Type::kRun;
  CalendarDate date;
  // The date as the line gives it: what "sent on" shows is what was read.
  std::string date_text;
  NoticeKey key;             // a notice line only
  std::string message_name;  // a notice line only
};

// The line with its line end.
std::string encode_line(const LedgerLine& line);
// A line without its line end (a CR before it already taken away); none
// when it is not a run or notice line as encode_line writes them.
std::optional<LedgerLine> decode_line(std::string_view line);

// "2026-12-17"
std::string iso_date(const CalendarDate& date);
// And back; none for a text that is not such a date.
std::optional<CalendarDate> parse_iso_date(std::string_view text);

// Each line ends with "\n". The identity is the user file's, as
// FileSystem::file_identity gives it ("device:file"), or "" for none.
std::string ledger_header_line(std::string_view user_file_name);
std::string ledger_identity_line(std::string_view identity);
std::string ledger_run_line(const CalendarDate& date);
std::string ledger_notice_line(const CalendarDate& date, const NoticeKey& key,
                               std::string_view message_name);

// The people's lines a reader looks at: a run stopped while it made the
// ledger leaves the start of the header line and nothing else, and the
// identity line names the user file the ledger was kept for.
bool is_header_start(std::string_view text);
std::optional<std::string> identity_of(std::string_view line);

}  // namespace tolvane
