// The ledger of one user file, TOLVANE.SNT, as a file: kept beside the user
// file (links followed) so that every run on it reads the same memory, from
// whatever folder it was started. Found by the start-up, read whole once,
// then grown a line at a time through the file system and rewritten only
// when the night is closed. The night asks it three things: has this notice
// been sent, record a notice, close the night.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/file_system.h"
#include "expiry/day_number.h"
#include "run/ledger_format.h"
#include "run/reporter.h"
#include "run/sent_ledger.h"

namespace tolvane {

class Ledger {
 public:
  // Where the ledger is, as the start-up found it.
  struct Place {
    std::string path;         // beside the file the user file's path leads to
    std::string beside_link;  // a ledger beside the link that led there, to take in
    std::string user_name;    // the user file's name, for the header
    std::string identity;     // the user file's, "device:file"; "" when none
  };

  Ledger(FileSystem& files, Reporter& report) : files_(files), report_(report) {}
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  Place& place() { return place_; }
  const std::string& path() const { return place_.path; }

  // Reads the ledger (and one beside the link, to take in) without
  // writing anything: the run's guards are looked at before the ledger is
  // touched. A preview also says what the real run would find. False,
  // having said why, when the run cannot go on.
  bool read(const std::string& user_path, bool dry_run);

  // In a real run, after read(): the ledger written whole where a run left
  // it cut off or another was taken in, and open for new lines.
  bool open(const std::string& user_path);

  // The night of the last run that came to its end; none for a new ledger.
  std::optional<CalendarDate> last_run() const { return sent_.last_run(); }

  // After a clock that was ahead: `last` becomes the last run, so that the
  // ledger's later nights do not stop the nights up to them.
  bool forget_runs_after(const CalendarDate& last, std::string* err);

  // The nights since the last run that came to its end, before tonight.
  int missed_nights(const RunDate& today) const;

  // The walk over the user file: no line is matched before it; every
  // record with a date is shown (old lines are kept while a record holds
  // their name and date); the end when it saw every record.
  void start_walk(const CalendarDate& tonight) { sent_.start_walk(tonight); }
  // After a look over the whole file that matched lines, before acting on
  // what it found: no line is matched yet.
  void start_acting() { sent_.start_acting(); }
  void saw_record(std::string_view name, std::string_view expiry) {
    if (sent_.watching()) sent_.saw_record(name, expiry);
  }
  void walk_complete() { sent_.walk_complete(); }

  // Has this notice been sent: the night it went out, if a line stands for
  // it (see SentLedger::sent_on).
  std::optional<std::string> sent_on(const NoticeKey& key,
                                     const std::function<bool(std::uint64_t)>& holds) {
    return sent_.sent_on(key, holds);
  }

  // The messages of `kind` the ledger has going out on `night`.
  std::size_t count_on(NoticeKind kind, const CalendarDate& night) const {
    return sent_.count_on(kind, night);
  }

  // Records a notice that is on the disk: its line goes onto the disk
  // before anything else is done for the record. False, with `err`, when
  // it could not be written.
  bool record(const CalendarDate& night, const NoticeKey& key, std::string_view message_name,
              std::string* err);

  // After a real night: the night entered as done unless it was left
  // undone (the next run looks at its reminders again), and the ledger
  // written anew without the lines no run acts on again.
  void close_night(const CalendarDate& night, bool night_undone);

 private:
  bool read_file(const std::string& path, std::uint64_t limit, bool* torn, bool* text_read);
  void say_what_was_found(const std::string& user_path, bool dry_run);

  FileSystem& files_;
  Reporter& report_;
  Place place_;
  SentLedger sent_;
  bool torn_ = false;         // a last line was cut off
  bool read_ = false;         // a file stood at the ledger's path
  bool linked_read_ = false;  // and one beside the link
  std::unique_ptr<AppendFile> file_;  // none in a preview
};

}  // namespace tolvane
