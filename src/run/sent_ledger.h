// TOLVANE.SNT: what the program has sent from one user file, kept in that
// file's folder so that every run on it reads the same memory, from
// whatever folder it was started. One line per event, for a person to
// read:
//
//   run 2026-12-17
//   reminder 2026-12-17 record 12 "Kara Vell" "31 Jan 27" "5.MSG"
//   expiry 2026-12-18 record 3 "Jo M\x81ller" "15 Dec 26" "6.MSG"
//
// A run line is written when a night's run has come to its end; a notice
// line once the notice is on the disk and before the record changes. The
// name and the date text are the record's bytes up to their NUL: a byte
// outside printable ASCII, a quote and a backslash are written as \xHH, \"
// and \\, so code page 437 and control bytes compare byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "expiry/day_number.h"
#include "mail/notice_text.h"

namespace tolvane {

inline constexpr const char* kLedgerFileName = "TOLVANE.SNT";

// Notice lines about dates further back than this are dropped when the
// ledger is rewritten: no run acts on such a date again unless the host
// undid the change for over a year.
inline constexpr DayNumber kLedgerKeepDays = 400;

// What a notice line is about: the record as it was when the notice went
// out. A new date (a renewal) is a new notice.
struct NoticeKey {
  NoticeKind kind = NoticeKind::kReminder;
  std::uint64_t record = 0;
  std::string name;    // raw bytes, up to the NUL
  std::string expiry;  // raw bytes, up to the NUL
};

// "2026-12-17"
std::string iso_date(const CalendarDate& date);

// Each line ends with "\n".
std::string ledger_header_line(std::string_view user_file_name);
std::string ledger_run_line(const CalendarDate& date);
std::string ledger_notice_line(const CalendarDate& date, const NoticeKey& key,
                               std::string_view message_name);

class SentLedger {
 public:
  // Reads a whole ledger. A last line without its line end (a power cut
  // while it was written) is left out and `*torn` set. False, with `err`
  // naming the line, when a complete line is not understood.
  bool parse(std::string_view text, bool* torn, std::string* err);

  // The night of the last run that came to its end (the last run line: a
  // clock set right after it was ahead makes an earlier night the last);
  // none for a new ledger.
  std::optional<CalendarDate> last_run() const { return last_run_; }

  // The date a notice went out, when the ledger holds it.
  std::optional<std::string> sent_on(const NoticeKey& key) const;

  // Notes a notice that was written (the caller has put its line on the
  // disk) or a run that ended.
  void add_notice(const CalendarDate& date, const NoticeKey& key, std::string_view message_name);
  void add_run(const CalendarDate& date);

  // The ledger as it should be rewritten tonight: the header, the last run
  // and every notice line whose date is not long past. Nothing when no line
  // would go and `force` is false; `today` is the night's date.
  std::optional<std::string> pruned(const RunDate& today, std::string_view user_file_name,
                                    bool force) const;

 private:
  static std::string key_text(const NoticeKey& key);

  struct Notice {
    std::string line;      // as read, with its line end
    std::string date;      // when it went out
    std::string expiry;    // the record's date text
  };
  std::optional<CalendarDate> last_run_;
  std::vector<Notice> notices_;               // in the order they went out
  std::map<std::string, std::size_t> index_;  // key text to the first of them
  std::size_t extra_lines_ = 0;  // run lines before the last, and doubles
};

}  // namespace tolvane
