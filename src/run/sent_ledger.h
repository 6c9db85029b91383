// What TOLVANE.SNT holds, in memory: which notices went out from one user
// file, when, and which lines a run need not keep. The file itself is the
// Ledger's (run/ledger.h); the text of a line is run/ledger_format.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/calendar_date.h"
#include "expiry/day_number.h"
#include "run/ledger_format.h"

namespace tolvane {

// A notice line is dropped when the night it records is further back than
// this and no record holds its name and date any more: no run acts on it
// again.
inline constexpr int kLedgerKeepDays = 400;

// The most a ledger may hold: no ledger Tolvane writes comes near it (a
// line is some 80 bytes for a plain name, and a user gets a few notices in
// the 400 days a line is kept). Anything larger is not a ledger, and is
// never read into memory.
std::uint64_t ledger_size_limit(std::uint64_t user_records);

class SentLedger {
 public:
  // Reads a whole ledger. Empty text, or only the start of the header line
  // (a run stopped while making the ledger), is a new ledger: is_new(). A
  // last line without its line end after complete lines (a power cut while
  // it was written) is left out and `*torn` set. False, with `err` saying
  // why, when a complete line is not understood or the text holds no
  // complete line and is no start of a header: Tolvane did not write it.
  bool parse(std::string_view text, bool* torn, std::string* err);

  // Nothing was known before this run.
  bool is_new() const { return new_; }

  // The user file's identity as the header recorded it; "" when none.
  const std::string& identity() const { return identity_; }
  // The identity the file now records, once a header naming it is written.
  void set_identity(std::string identity) { identity_ = std::move(identity); }

  // The night of the last run that came to its end (the last run line: a
  // clock set right after it was ahead makes an earlier night the last);
  // none for a new ledger.
  std::optional<CalendarDate> last_run() const { return last_run_; }

  // Before each night's walk over the user file: no line is matched yet.
  void start_walk(const CalendarDate& tonight);
  // After a look over the whole file that matched lines, before acting on
  // what it found: no line is matched yet, what it saw of the records stays.
  void start_acting();

  // The date the notice went out, when a line of the ledger stands for it.
  // A line stands for one record only: the record whose number it gives,
  // if that record still holds its name and date (`holds` answers for a
  // record number), or else the first record in file order that asks for
  // it (the host packed its file, and the user moved). Twins, two records
  // with one name and one date, each have their own line.
  std::optional<std::string> sent_on(const NoticeKey& key,
                                     const std::function<bool(std::uint64_t)>& holds);

  // How many lines of `kind` went out on `night`: the sysop's reports a
  // night has had so far.
  std::size_t count_on(NoticeKind kind, const CalendarDate& night) const;

  // During the walk, for every record with a date: a line about a night
  // long past is kept while some record still holds its name and date.
  // Cheap when no line is that old (watching() is false).
  bool watching() const { return !old_pairs_.empty(); }
  void saw_record(std::string_view name, std::string_view expiry);
  // The walk has seen every record of the user file.
  void walk_complete() { walked_all_ = true; }
  bool walked_all() const { return walked_all_; }

  // Notes a notice that was written (the caller has put its line on the
  // disk) or a run that ended.
  void add_notice(const CalendarDate& date, const NoticeKey& key, std::string_view message_name);
  void add_run(const CalendarDate& date);

  // The whole ledger as it is to be written: the header, the last run and
  // the notice lines, in the order they went out. With `prune`, after a walk
  // that saw every record, without the lines no run acts on again.
  std::string text(std::string_view user_file_name, std::string_view identity, bool prune) const;

  // True when text() with `prune` would differ from what was read: lines
  // to drop, run lines before the last, doubles, or another identity.
  bool worth_rewriting(std::string_view identity, bool prune) const;

 private:
  struct Notice {
    std::string line;  // as read, with its line end
    std::string date;  // when it went out, "2026-12-17"
    std::int64_t night = 0;  // the same as a day count
    NoticeKey key;
    bool matched = false;  // a record of tonight's walk stands for it
  };
  static std::string group_text(const NoticeKey& key);
  static std::string pair_text(std::string_view name, std::string_view expiry);
  bool dropped(const Notice& notice) const;
  void add(Notice notice, bool matched);

  bool new_ = false;
  bool had_lines_ = false;  // a text with complete lines was read
  std::string identity_;
  std::optional<CalendarDate> last_run_;
  std::vector<Notice> notices_;  // in the order they went out
  // Ledger word, name and date to the lines about them, in file order.
  std::multimap<std::string, std::size_t> groups_;
  std::set<std::string> exact_;  // kind, record, name and date of every line
  std::size_t extra_lines_ = 0;  // run lines before the last, and doubles
  // Name and date of the lines about nights long past, and of those among
  // them that a record still holds.
  std::set<std::string> old_pairs_, still_held_;
  std::int64_t oldest_kept_ = 0;  // nights before this are long past
  bool walked_all_ = false;
};

}  // namespace tolvane
