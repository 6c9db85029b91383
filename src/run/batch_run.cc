#include "run/batch_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "console/cp437.h"
#include "expiry/day_number.h"
#include "expiry/expiry_action.h"
#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_text.h"
#include "rules/rule_table.h"
#include "run/host_files.h"
#include "run/reporter.h"
#include "run/sent_ledger.h"

namespace tolvane {
namespace {

// The notices' own-night number of days is the reminder test's.
static_assert(kReminderDaysAhead == kReminderDays);

constexpr std::string_view kFlagLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Free space a notice leaves on the netmail folder's and the ledger's file
// systems beyond its message and its line: blocks, folder entries, the
// temporary file, and whatever else writes there meanwhile.
constexpr std::uint64_t kRoomToSpare = 64 * 1024;

// A host text for the log: UTF-8, control bytes as "?".
std::string log_text(std::string_view text) {
  return cp437_to_utf8(controls_as_question_marks(std::string(text)));
}

std::string level_text(int level) {
  std::string_view name = level_name(level);
  return std::to_string(level) + (name.empty() ? "" : " " + std::string(name));
}

// The letters of the flags in `mask`, "0" first.
std::string flag_letters(FlagWord mask) {
  std::string letters;
  for (int k = 0; k < kFlagCount; ++k)
    if (read_bit(mask, 31 - k)) letters += kFlagLetters[static_cast<std::size_t>(k)];
  return letters;
}

// What a rule does to the flags, in letters: "on A, off 9".
std::string flag_changes(FlagWord before, FlagWord after, const char* between) {
  std::string said;
  if (FlagWord on = after & ~before; on != 0) said += "on " + flag_letters(on);
  if (FlagWord off = before & ~after; off != 0)
    said += (said.empty() ? "off " : std::string(between) + "off ") + flag_letters(off);
  return said;
}

// "1 reminder", "2 reminders".
std::string count_of(std::uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A folder as a sysop would type it after "cd".
std::string shell_word(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./-+,:@%=") == std::string::npos)
    return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string hex_flags(FlagWord flags) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", flags);
  return text;
}

// The night a preview shows: "17 Dec 2026".
std::string date_text(const CalendarDate& date) {
  static constexpr const char* kPreviewMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(date.day) + " " + kPreviewMonthNames[(date.month + 11) % 12] + " " +
         std::to_string(date.year);
}

// Nights of a preview from `first` to `last`: "18 Dec - 31 Dec 2026", or
// one night as date_text gives it.
std::string nights_text(const CalendarDate& first, const CalendarDate& last) {
  if (first.year == last.year && first.month == last.month && first.day == last.day)
    return date_text(first);
  std::string from = date_text(first);
  if (first.year == last.year) from.resize(from.rfind(' '));
  return from + " - " + date_text(last);
}

// What is written to a stream meanwhile, kept aside: a preview of several
// nights shows a night only once it knows whether the night brings anything
// new. The stream's state (a console that failed) is given back with it.
class HeldOutput {
 public:
  explicit HeldOutput(std::ostream& out) : out_(out), state_(out.rdstate()) {
    old_ = out_.rdbuf(held_.rdbuf());
  }
  ~HeldOutput() { release(); }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // The lines written meanwhile; the stream writes where it did before.
  std::vector<std::string> release() {
    if (old_ != nullptr) {
      out_.rdbuf(old_);
      out_.clear(state_);
      old_ = nullptr;
    }
    std::vector<std::string> lines;
    std::istringstream text(held_.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    held_.str("");
    return lines;
  }

 private:
  std::ostream& out_;
  std::ios_base::iostate state_;
  std::streambuf* old_ = nullptr;
  std::ostringstream held_;
};

// The calendar day before `date` (Gregorian).
CalendarDate day_before(CalendarDate date) {
  if (date.day > 1) {
    --date.day;
    return date;
  }
  if (--date.month == 0) {
    date.month = 12;
    --date.year;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  date.day = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
  return date;
}

struct Tally {
  std::uint64_t users = 0;
  std::uint64_t reminders = 0;
  std::uint64_t expiry_notices = 0;
  std::uint64_t lowered = 0;
  // Record numbers, not events: each night of a preview leaves the same
  // users alone again. Record 0 stands for the user file as a whole.
  std::set<std::uint64_t> left_alone;
  std::set<std::uint64_t> failures;
  std::uint64_t already_sent = 0;  // the ledger shows them sent on an earlier run
  // Users with a notice due whose level no rule names, by record number: said
  // once for all of them at the end, as the sysop's list of what to mend.
  struct Unnamed {
    std::string name;  // as the record holds it
    int level = 0;
    bool expiry_due = false;
  };
  std::map<std::uint64_t, Unnamed> unnamed_levels;

  // The nights of a preview add up, but each reads the same users: their
  // number is the night's, not a sum.
  void add_night(const Tally& night) {
    users = night.users;
    reminders += night.reminders;
    expiry_notices += night.expiry_notices;
    lowered += night.lowered;
    left_alone.insert(night.left_alone.begin(), night.left_alone.end());
    failures.insert(night.failures.begin(), night.failures.end());
    already_sent += night.already_sent;
    for (const auto& [number, user] : night.unnamed_levels) unnamed_levels[number] = user;
  }
};

// Whether a record holds the name and date of `key`.
bool holds_key(ConstBytes record, const NoticeKey& key) {
  return record[kExpiryOffset] != 0 && text_view(record, kNameOffset, kNameChars) == key.name &&
         text_view(record, kExpiryOffset, kExpiryChars) == key.expiry;
}

// Tonight's look over the whole user file before anything is sent: the
// records with something due, which the real run then acts on, and the
// counts the expiry guard needs.
struct Survey {
  std::uint64_t users = 0;           // whole records read
  std::uint64_t dated = 0;           // users with a date
  std::uint64_t expiry_notices = 0;  // of them, those an expiry notice would go to
  std::vector<std::uint64_t> due;    // records with something due, in file order
  std::string failure;               // a read that failed, or a partial last record
  bool read_failed = false;
};

// One night's walk over the user file, and what it does to each record that
// has something due. The read-ahead only finds candidates; every action is
// decided again on the record as the file holds it just then.
class Night {
 public:
  struct Setup {
    const RunPlatform& platform;
    Reporter& report;
    RandomAccessFile& users;
    const std::string& user_path;
    const HostConfig& host;
    const RuleTable& rules;
    NetmailWriter* writer;  // null in a preview
    // A preview's changes, carried from night to night; never written.
    std::map<std::uint64_t, std::array<std::uint8_t, kUserRecordSize>>* preview;
    SentLedger& ledger;
    AppendFile* ledger_file;  // null in a preview
    const std::string& ledger_path;
    CalendarDate tonight;
    // The netmail folder and the ledger's: each notice needs room in both.
    const std::vector<std::string>& room_folders;
  };

  Night(const Setup& setup, const DecisionDay& day) : setup_(setup), day_(day) {}

  // Stopped before the end, or a notice that was due did not go out: the
  // night cannot count as done, so the next run looks at its reminders
  // again.
  bool left_undone() const { return stopped_ || unsent_ != 0; }

  // A file that cannot be read to its end, or ends in a partial record, is
  // reported and the walk stops there. Returns what the night did.
  Tally walk() {
    // Not zeroed: every byte the walk looks at was read into it first.
    const std::size_t chunk_size = kRecordsPerRead * kUserRecordSize;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
    const Bytes chunk(buffer.get(), chunk_size);
    std::uint64_t offset = 0;
    std::uint64_t number = 0;
    std::string error;
    setup_.ledger.start_walk(setup_.tonight);
    for (;;) {
      long long got = setup_.users.read_at(offset, chunk, &error);
      if (got < 0) {
        current_ = 0;
        failure(error + "; records from " + std::to_string(number + 1) +
                " on were not looked at");
        stopped_ = true;
        break;
      }
      std::size_t whole = static_cast<std::size_t>(got) / kUserRecordSize;
      for (std::size_t i = 0; i < whole; ++i) {
        ++number;
        ConstBytes seen(chunk.data() + i * kUserRecordSize, kUserRecordSize);
        if (setup_.preview != nullptr) {
          auto changed = setup_.preview->find(number);
          if (changed != setup_.preview->end()) seen = changed->second;
        }
        if (seen[kExpiryOffset] == 0) continue;
        if (setup_.ledger.watching())
          setup_.ledger.saw_record(text_view(seen, kNameOffset, kNameChars),
                                   text_view(seen, kExpiryOffset, kExpiryChars));
        Decision decision = decide_record(seen, day_, setup_.rules);
        if (decision.due == Due::kNothing) continue;
        current_ = number;
        if (setup_.preview != nullptr)
          preview(number, seen, decision);
        else
          act(number);
        if (stopped_) break;
      }
      if (stopped_) break;
      offset += whole * kUserRecordSize;
      std::size_t rest = static_cast<std::size_t>(got) % kUserRecordSize;
      if (rest != 0) {
        current_ = 0;
        failure(setup_.user_path + ": the last " + std::to_string(rest) +
                " bytes are not a whole record; left as they are");
        break;
      }
      if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    tally_.users = number;
    say_waiting_for_locks();
    return tally_;
  }

  // A real night: each record the survey found with something due, acted
  // on as the file holds it then; then what stopped the survey's read.
  Tally act_on(const Survey& survey) {
    setup_.ledger.start_acting();
    for (std::uint64_t number : survey.due) {
      current_ = number;
      act(number);
      if (stopped_) break;
    }
    if (!stopped_ && !survey.failure.empty()) {
      current_ = 0;
      failure(survey.failure);
      stopped_ = survey.read_failed;
    }
    // The survey saw every record: the ledger may forget what no record
    // holds any more.
    if (!stopped_) setup_.ledger.walk_complete();
    tally_.users = survey.users;
    say_waiting_for_locks();
    return tally_;
  }

 private:
  // Once a night, after the walk: the expiries that wait for a run that
  // can see the host's locks.
  void say_waiting_for_locks() {
    if (waiting_for_locks_ == 0) return;
    current_ = 0;
    failure(setup_.user_path + ": " + std::to_string(waiting_for_locks_) +
            (waiting_for_locks_ == 1 ? " expiry" : " expiries") +
            " left for a run that can tell whether the host holds the record: " +
            locks_unknown_why_);
  }

  static std::uint64_t offset_of(std::uint64_t number) { return (number - 1) * kUserRecordSize; }

  void failure(const std::string& what) {
    setup_.report.needs_sysop(what);
    tally_.failures.insert(current_);
  }
  void left_for_next_run(const std::string& what) {
    setup_.report.routine(what);
    tally_.left_alone.insert(current_);
  }
  // An expiry whose record may be held: it waits, and the night says once
  // why, and how to put it right.
  void wait_for_known_locks(std::uint64_t number, const UserRecord& user, const std::string& why) {
    ++waiting_for_locks_;
    locks_unknown_why_ = why;
    tally_.left_alone.insert(current_);
    setup_.report.event("expiry of record " + std::to_string(number) + " (" +
                        log_text(user.name()) +
                        ") left for the next run: cannot tell whether the host holds it");
  }

  // Follows a console line that announced what then failed; the reason is
  // on the error stream.
  void not_done(const std::string& what) { setup_.platform.out << "Not done: " << what << ".\n"; }

  std::string who(std::uint64_t number, const UserRecord& user) const {
    return setup_.user_path + ": record " + std::to_string(number) + " (" + log_text(user.name()) +
           ")";
  }

  // Leaves a record alone that the decision cannot act on; true if it did.
  bool refused(std::uint64_t number, const UserRecord& user, const Decision& decision) {
    if (decision.due == Due::kNotADate) {
      failure(who(number, user) + ": the expiry date \"" + log_text(user.expiry_text()) +
              "\" is not a date such as 15 Jan 27; left alone");
      tally_.left_alone.insert(number);
      return true;
    }
    if (decision.due == Due::kNoRule) {
      // Said once for all such users when the walk is done.
      no_rule_for(number, user, decision);
      return true;
    }
    return false;
  }

  void no_rule_for(std::uint64_t number, const UserRecord& user, const Decision& decision) {
    tally_.unnamed_levels[number] = {user.name(), decision.level, decision.expiry_due};
    tally_.left_alone.insert(number);
    tally_.failures.insert(number);
  }

  static NoticeKey notice_key(std::uint64_t number, const UserRecord& user, Due due) {
    return NoticeKey{due == Due::kReminder ? NoticeKind::kReminder : NoticeKind::kExpiry, number,
                     user.name(), user.expiry_text()};
  }

  // Whether record `number` holds the name and date of `key` just now (in a
  // preview, as the nights before left it).
  bool holds(std::uint64_t number, const NoticeKey& key) {
    std::array<std::uint8_t, kUserRecordSize> read;
    ConstBytes record;
    if (setup_.preview != nullptr) {
      auto changed = setup_.preview->find(number);
      if (changed != setup_.preview->end()) record = changed->second;
    }
    if (record.empty()) {
      std::string error;
      if (setup_.users.read_at(offset_of(number), read, &error) !=
          static_cast<long long>(kUserRecordSize))
        return false;
      record = read;
    }
    return holds_key(record, key);
  }

  // The night the ledger has this notice sent on, if it has; the line
  // found then stands for this record alone tonight.
  std::optional<std::string> sent_on(const NoticeKey& key) {
    return setup_.ledger.sent_on(key, [&](std::uint64_t number) { return holds(number, key); });
  }

  // A notice goes out only where its message and its line in the ledger
  // both fit with room to spare: a message whose line could not be written
  // would go out again every night. A file system that gives no figures is
  // taken as it comes.
  bool room_for_notice(std::uint64_t number, const UserRecord& user, const NoticeKey& key) {
    const std::uint64_t needed = kMessageHeaderSize + 2 * kBodySize +
                                 ledger_notice_line(setup_.tonight, key, "2147483647.MSG").size() +
                                 kRoomToSpare;
    for (const std::string& folder : setup_.room_folders) {
      const std::optional<DiskSpace> space = setup_.platform.files.free_space(folder);
      if (!space || space->available >= needed) continue;
      failure((space->mount.empty() ? "the file system that holds " + folder
                                    : "the file system on " + space->mount + " (holding " +
                                          folder + ")") +
              " is full: " + std::to_string(space->available / 1024) + " KiB free, " +
              std::to_string((needed + 1023) / 1024) + " KiB needed for a notice, its line in " +
              kLedgerFileName + " and 64 KiB to spare; the run stops before the " +
              (key.kind == NoticeKind::kReminder ? "reminder" : "expiry notice") + " to record " +
              std::to_string(number) + " (" + log_text(user.name()) +
              "): it and the rest are left for the next run. Make room there");
      stopped_ = true;
      return false;
    }
    return true;
  }

  // The notice's line goes onto the disk before anything else is done for
  // the record; without it the next run could not know the notice went out,
  // so the run stops here when it cannot be written.
  bool enter_in_ledger(const NoticeKey& key, const std::string& written) {
    std::string error;
    const std::string message = name_of(written);
    if (!setup_.ledger_file->append_durably(ledger_notice_line(setup_.tonight, key, message), &error)) {
      const char* notice = key.kind == NoticeKind::kReminder ? "reminder" : "expiry notice";
      failure(error + "; " + written + " went out to " + log_text(key.name) +
              ", but without its line the next run sends " + log_text(key.name) + " that " +
              notice + " again (delete " + written +
              " first if the host has not sent it yet); the run stops here: record " +
              std::to_string(key.record) + " and the rest are left for the next run");
      stopped_ = true;
      return false;
    }
    setup_.ledger.add_notice(setup_.tonight, key, message);
    return true;
  }

  // The road of one record in a real run: the host's lock, a fresh read, the
  // decision on it, the ledger, the console line, the notice and its line in
  // the ledger, and only after that the change.
  void act(std::uint64_t number) {
    const std::uint64_t offset = offset_of(number);
    std::string error, unknown_why;
    const LockState lock = setup_.users.range_lock_state(offset, kUserRecordSize, &unknown_why);
    UserRecord fresh;
    if (!read_record(number, &fresh)) return;
    Decision decision = decide_record(fresh.bytes(), day_, setup_.rules);
    if (decision.due == Due::kNothing || refused(number, fresh, decision)) return;
    const NoticeKey key = notice_key(number, fresh, decision.due);
    const std::optional<std::string> sent_on = this->sent_on(key);
    std::string shown = console_text(fresh.name(), setup_.platform.utf8_console);
    std::string written;

    if (decision.due == Due::kReminder) {
      if (sent_on) {
        ++tally_.already_sent;
        setup_.report.event("reminder to record " + std::to_string(number) + " (" +
                        log_text(fresh.name()) + ") not sent again: " + kLedgerFileName +
                        " has it sent on " + *sent_on);
        return;
      }
      if (!room_for_notice(number, fresh, key)) return;
      // A reminder sent after its own night says the days really left.
      const int days_left = static_cast<int>(decision.days_left);
      const bool late = days_left != kReminderDaysAhead;
      setup_.platform.out << "Sending notify message to " << shown
                          << (late ? " (late: " + days_text(days_left) + " left)" : "") << ".\n";
      if (!send_notice(*setup_.writer, NoticeKind::kReminder, fresh, setup_.host,
                       NoticeFacts(decision.new_level_name, days_left), &written, &error)) {
        failure(who(number, fresh) + ": reminder not sent: " + error);
        not_done("no notify message was sent to " + shown);
        ++unsent_;
        return;
      }
      ++tally_.reminders;
      setup_.report.event("reminder to record " + std::to_string(number) + " (" +
                          log_text(fresh.name()) + ") written as " + written +
                          (late ? "; a catch-up, sent late: " + days_text(days_left) + " left"
                                : ""));
      enter_in_ledger(key, written);
      return;
    }

    // A host that holds the record writes it back when the caller leaves,
    // undoing a change: an expiry waits for the next run. A reminder changes
    // nothing, so it goes out all the same.
    if (lock == LockState::kHeld) {
      left_for_next_run(who(number, fresh) +
                        " is held by another program (a caller online?); left for the next run");
      return;
    }
    // Not knowing is not "free": a record the host holds would get its
    // change undone, or lowered under the host's feet.
    if (lock == LockState::kUnknown) {
      wait_for_known_locks(number, fresh, unknown_why);
      return;
    }
    // A rule that leaves the level as it is (the default table's) changes
    // nothing the user would notice: the console and the notice say so
    // instead of announcing a change.
    const bool stays = decision.level_stays();
    if (sent_on) {
      // The change was lost after the notice went out (a power cut, a
      // failed write, a host that wrote its older copy back): the user is
      // lowered now, without being told a second time.
      ++tally_.already_sent;
      setup_.platform.out << (stays ? "Registration of " + shown +
                                          " has expired; level unchanged"
                                    : "Changing level of " + shown)
                          << "; the expiry notice went out on " << *sent_on << ".\n";
      setup_.report.event("expiry notice to record " + std::to_string(number) + " (" +
                      log_text(fresh.name()) + ") not sent again: " + kLedgerFileName +
                      " has it sent on " + *sent_on);
      write_change(number, fresh, decision);
      return;
    }
    if (!room_for_notice(number, fresh, key)) return;
    setup_.platform.out << (stays ? "Registration of " + shown +
                                        " has expired; level unchanged, sending mail.\n"
                                  : "Changing level of " + shown + ", and sending mail.\n");
    if (!send_notice(*setup_.writer, NoticeKind::kExpiry, fresh, setup_.host,
                     NoticeFacts(decision.new_level_name, kReminderDaysAhead, stays), &written,
                     &error)) {
      failure(who(number, fresh) + ": expiry notice not sent: " + error +
              (stays ? "; the record is unchanged, the next run tries again"
                     : "; the user is not lowered, the next run tries again"));
      ++unsent_;
      not_done("no mail was sent to " + shown +
               (stays ? " and the record is unchanged" : " and the level is unchanged"));
      return;
    }
    ++tally_.expiry_notices;
    setup_.report.event("expiry notice to record " + std::to_string(number) + " (" +
                        log_text(fresh.name()) + ") written as " + written +
                        (stays ? "; it says the level stays" : ""));
    if (enter_in_ledger(key, written)) write_change(number, fresh, decision);
  }

  // The change goes onto what the file holds now, never onto an older
  // copy: the host may have written the record while the notice was being
  // written. Between the last read and the write there is one system call.
  void write_change(std::uint64_t number, const UserRecord& decided_on, const Decision& decision) {
    const std::uint64_t offset = offset_of(number);
    std::string error;
    const std::string unchanged =
        (decision.level_stays() ? "the record of " : "the level of ") +
        console_text(decided_on.name(), setup_.platform.utf8_console) +
        " is unchanged (the mail was sent)";
    std::string unknown_why;
    const LockState lock = setup_.users.range_lock_state(offset, kUserRecordSize, &unknown_why);
    if (lock != LockState::kFree) {
      if (lock == LockState::kUnknown) {
        ++waiting_for_locks_;
        locks_unknown_why_ = unknown_why;
      }
      left_for_next_run(who(number, decided_on) +
                        (lock == LockState::kHeld
                             ? ": held by another program since its notice went out"
                             : ": cannot tell any more whether another program holds it") +
                        "; not lowered, left for the next run");
      not_done(unchanged);
      return;
    }
    UserRecord now;
    if (!read_record(number, &now)) {
      not_done(unchanged);
      return;
    }
    if (!same_decision_fields(now, decided_on)) {
      left_for_next_run(who(number, decided_on) +
                        ": changed by another program meanwhile; left for the next run");
      not_done(unchanged);
      return;
    }
    apply_expiry(now.bytes(), decision);
    if (!setup_.users.write_at(offset, now.bytes(), &error)) {
      failure(error + "; record " + std::to_string(number) + " not changed: its notice is in " +
              kLedgerFileName + ", so the next run lowers it without a second notice");
      not_done(unchanged);
      return;
    }
    // Enough to undo the change by hand: both levels, both flag words and
    // the date that was cleared.
    const std::string date = "expiry \"" + log_text(decided_on.expiry_text()) + "\" cleared";
    const std::string whose =
        "record " + std::to_string(number) + " (" + log_text(now.name()) + ")";
    if (!decision.lowers()) {
      setup_.report.event(whose + " not lowered: level " + std::to_string(decision.level) +
                          " and flags (" + hex_flags(decision.flags) + ") unchanged, " + date);
      return;
    }
    ++tally_.lowered;
    std::string flags = flag_changes(decision.flags, decision.new_flags, ", ");
    setup_.report.event(whose + " changed: level " + std::to_string(decision.level) +
                        (decision.level_stays()
                             ? std::string(" unchanged")
                             : " -> " + std::to_string(decision.new_level)) +
                        ", flags " +
                        (flags.empty() ? "unchanged (" + hex_flags(decision.flags)
                                       : flags + " (" + hex_flags(decision.flags) + " -> " +
                                             hex_flags(decision.new_flags)) +
                        "), " + date);
  }

  bool read_record(std::uint64_t number, UserRecord* record) {
    std::string error;
    long long n = setup_.users.read_at(offset_of(number), record->bytes(), &error);
    if (n == static_cast<long long>(kUserRecordSize)) return true;
    if (n >= 0) error = setup_.user_path + ": record " + std::to_string(number) + " is gone";
    failure(error + "; record " + std::to_string(number) + " left alone");
    return false;
  }

  static bool same_decision_fields(const UserRecord& a, const UserRecord& b) {
    // The date is compared up to its NUL, within the whole 100-byte field.
    return a.level() == b.level() && a.flags() == b.flags() &&
           text_view(a.bytes(), kExpiryOffset, kExpiryChars + 1) ==
               text_view(b.bytes(), kExpiryOffset, kExpiryChars + 1);
  }

  // A preview: what the real run would do, said and carried forward in
  // memory, nothing written.
  void preview(std::uint64_t number, ConstBytes seen, const Decision& decision) {
    UserRecord user(seen);
    std::ostream& out = setup_.platform.out;
    out << "  record " << number << ": " << console_text(user.name(), setup_.platform.utf8_console)
        << ", \"" << console_text(user.expiry_text(), setup_.platform.utf8_console) << "\": ";
    switch (decision.due) {
      case Due::kNothing:
        break;
      case Due::kReminder:
        if (std::optional<std::string> sent = sent_on(notice_key(number, user, decision.due))) {
          out << "reminder sent on " << *sent << " already; not sent again\n";
          ++tally_.already_sent;
          break;
        }
        out << "reminder";
        if (decision.days_left != kReminderDaysAhead)
          out << " (late: " << days_text(static_cast<int>(decision.days_left)) << " left)";
        out << "\n";
        ++tally_.reminders;
        break;
      case Due::kExpiry: {
        std::optional<std::string> sent = sent_on(notice_key(number, user, decision.due));
        if (sent) {
          out << "expiry notice sent on " << *sent << " already; ";
          ++tally_.already_sent;
        } else {
          out << "expiry notice; ";
          ++tally_.expiry_notices;
        }
        out << "level " << level_text(decision.level);
        if (decision.level_stays())
          out << " unchanged";
        else
          out << " -> " << level_text(decision.new_level);
        std::string flags = flag_changes(decision.flags, decision.new_flags, "; flags ");
        if (!flags.empty()) out << "; flags " << flags;
        out << "\n";
        if (decision.lowers()) ++tally_.lowered;
        std::array<std::uint8_t, kUserRecordSize> changed;
        std::copy(seen.begin(), seen.end(), changed.begin());
        apply_expiry(changed, decision);
        (*setup_.preview)[number] = changed;
        break;
      }
      case Due::kNotADate:
        out << "left alone: not a date\n";
        tally_.left_alone.insert(number);
        tally_.failures.insert(number);
        setup_.report.needs_sysop_shown();
        break;
      case Due::kNoRule:
        out << "left alone: no rule for level " << static_cast<int>(decision.level) << "\n";
        no_rule_for(number, user, decision);
        setup_.report.needs_sysop_shown();
        break;
    }
  }

  const Setup& setup_;
  DecisionDay day_;
  Tally tally_;
  bool stopped_ = false;
  std::uint64_t unsent_ = 0;
  std::uint64_t waiting_for_locks_ = 0;  // expiries left: the host's locks could not be seen
  std::string locks_unknown_why_;
  std::uint64_t current_ = 0;  // the record being acted on; 0 for the file as a whole
};

// One line for every user whose level no rule names: who, and what the
// sysop can do about it. The rule editor has a rule for each of the eleven
// levels only, so "add a rule" could not be done; the user's level or date
// can.
std::string unnamed_levels_text(const Tally& t, const std::string& user_path, const char* program,
                                bool utf8_console, bool for_console) {
  std::string users;
  for (const auto& [number, user] : t.unnamed_levels) {
    users += (users.empty() ? "" : ", ") + std::string("record ") + std::to_string(number) + " (" +
             (for_console ? console_text(user.name, utf8_console) : log_text(user.name)) +
             ", level " + std::to_string(user.level) + ", " +
             (user.expiry_due ? "expiry notice" : "reminder") + " due)";
  }
  const bool one = t.unnamed_levels.size() == 1;
  return user_path + ": no rule names the level of " +
         (one ? "" : std::to_string(t.unnamed_levels.size()) + " users: ") + users +
         (one ? "; no notice is sent to the user" : "; no notice is sent to them") +
         " and nothing changes. The rules (" + program +
         " /C) name only the eleven levels 16 Twit to 176 Sysop: give " +
         (one ? "the user" : "each of them") +
         " one of these levels in the host, or clear the expiry date; until the level or the "
         "date changes, every run says this again";
}

std::string summary(const Tally& t) {
  return count_of(t.users, "user") + " read, " + count_of(t.reminders, "reminder") + ", " +
         count_of(t.expiry_notices, "expiry notice") + ", " + count_of(t.lowered, "user") +
         " lowered, " + std::to_string(t.left_alone.size()) + " left alone, " +
         count_of(t.failures.size(), "failure") +
         (t.already_sent == 0 ? std::string()
                              : ", " + std::to_string(t.already_sent) + " not sent again (" +
                                    kLedgerFileName +
                                    (t.already_sent == 1 ? " has it sent)" : " has them sent)"));
}

// The job as it was started, to be run from `folder`: the program and every
// option given, each word quoted for a POSIX shell, with the folders and
// files the options name made absolute so that they still mean the same
// after the "cd". The host configuration is named only where its name is
// not the one looked for by default.
std::string rerun_command(FileSystem& files, const char* program_name, const Command& command,
                          const std::string& folder, const std::string& config_name) {
  std::string program = command.program.empty() ? std::string(program_name) : command.program;
  // Started by a path, it is found by that path from anywhere; a bare name
  // is looked for on the PATH.
  if (program.find('/') != std::string::npos) program = absolute_path(files, program);
  std::string line = "cd " + shell_word(folder) + " && " + shell_word(program);
  for (const auto& [letter, drive] : command.drives)
    line += " --drive " + shell_word(std::string(1, letter) + "=" + absolute_path(files, drive));
  if (command.dry_run) line += " -n";
  if (command.dry_run && command.days != 1) line += " --days " + std::to_string(command.days);
  if (command.catch_up != 0) line += " --catch-up " + std::to_string(command.catch_up);
  if (!command.log_path.empty()) line += " --log " + shell_word(absolute_path(files, command.log_path));
  if (!command.user.empty()) line += " --user " + shell_word(command.user);
  if (!same_ignoring_case(config_name, "CONFIG.DAT"))
    line += " " + shell_word(config_name[0] == '-' ? "./" + config_name : config_name);
  return "(" + line + ")";
}

// A word on a cmd command line: in double quotes where it holds a blank or
// a character that cmd gives a meaning of its own.
std::string cmd_word(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t&|<>^()%!;,\"") == std::string::npos) return text;
  return "\"" + text + "\"";
}

// rerun_command for Windows, where the run is started from cmd or the Task
// Scheduler: "cd /d" to change the drive as well, and each word quoted as
// cmd and a program's command line take it.
std::string rerun_command_cmd(FileSystem& files, const char* program_name, const Command& command,
                              const std::string& folder, const std::string& config_name) {
  std::string program = command.program.empty() ? std::string(program_name) : command.program;
  if (last_separator(program) != std::string::npos) program = absolute_path(files, program);
  std::string line = "cd /d \"" + folder + "\" && " + cmd_word(program);
  for (const auto& [letter, drive] : command.drives)
    line += " --drive " + cmd_word(std::string(1, letter) + "=" + absolute_path(files, drive));
  if (command.dry_run) line += " -n";
  if (command.dry_run && command.days != 1) line += " --days " + std::to_string(command.days);
  if (command.catch_up != 0) line += " --catch-up " + std::to_string(command.catch_up);
  if (!command.log_path.empty()) line += " --log " + cmd_word(absolute_path(files, command.log_path));
  if (!command.user.empty()) line += " --user " + cmd_word(command.user);
  if (!same_ignoring_case(config_name, "CONFIG.DAT"))
    line += " " + cmd_word(config_name[0] == '-' ? ".\\" + config_name : config_name);
  return "(" + line + ")";
}

// Where the rule file was looked for, what stands there instead, and, for a
// run started in another folder (a cron line without "cd"), where to start
// it.
std::string rule_file_missing(FileSystem& files, const char* program, const Command& command,
                              const std::string& config_path) {
  std::string name, ignored;
  if (!find_rule_file(files, &name, &ignored)) name = kRuleFileName;
  const std::string why = files.why_not_a_file(name);
  if (!why.empty()) return name + " " + why + "; it cannot be read as the rule file";
  const std::string here = files.current_folder();
  std::string said = name + ": not in " +
                     (here.empty() ? std::string("the current folder") : here + ", the current folder") +
                     ", where the run reads the rule file";
  const bool windows = files.has_own_drives();
  const std::size_t slash = windows ? last_separator(config_path) : config_path.rfind('/');
  std::string beside;
  if (slash == std::string::npos ||
      !find_ignoring_case(files, config_path.substr(0, slash + 1) + kRuleFileName, &beside,
                          &ignored) ||
      !files.is_ordinary_file(beside))
    return said;
  const std::string folder = absolute_path(files, slash == 0 ? "/" : config_path.substr(0, slash));
  return said + "; " + absolute_path(files, beside) + " exists beside " +
         absolute_path(files, config_path) +
         ", but the rule file is read only from the current folder; run it there: " +
         (windows ? rerun_command_cmd(files, program, command, folder, name_of(config_path))
                  : rerun_command(files, program, command, folder, name_of(config_path)));
}

std::string folder_part(const std::string& path) {
  std::size_t slash = last_separator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The ledger of what was sent from this user file, read; in a real run also
// open for new lines, with what a killed run left behind tidied away.
struct Ledger {
  std::string path;         // beside the file the user file's path leads to
  std::string beside_link;  // a ledger beside the link that led there, to take in
  std::string user_name;    // the user file's name, for the header
  std::string identity;     // the user file's, "device:file"; "" when none
  SentLedger sent;
  bool torn = false;         // a last line was cut off
  bool read = false;         // a file stood at `path`
  bool linked_read = false;  // and one beside the link
  std::unique_ptr<AppendFile> file;  // null in a preview
};

constexpr const char* kLedgerWhatToDo =
    "; it holds what earlier runs sent, so that nothing is sent twice: mend it, or move it "
    "aside to start afresh (the next run then sends only that night's reminders); nothing done";

// Reads one ledger file into `sent`, never more than any ledger Tolvane
// writes for a user file of this size. `*text_read` is false when there is
// no file.
bool read_ledger_file(const RunPlatform& p, Reporter& report, const std::string& path,
                      std::uint64_t limit, SentLedger* sent, bool* torn, bool* text_read) {
  std::string error;
  std::string text;
  *text_read = false;
  if (std::optional<std::uint64_t> size = p.files.file_size(path)) {
    std::vector<std::uint8_t> bytes;
    // One byte more than the size: a file that grew meanwhile shows it.
    if (*size <= limit &&
        !p.files.read_prefix(path, static_cast<std::size_t>(*size) + 1, &bytes, &error)) {
      report.cannot_run(error + kLedgerWhatToDo);
      return false;
    }
    const std::uint64_t seen = *size > limit ? *size : bytes.size();
    if (seen > limit) {
      report.cannot_run(path + ": " + std::to_string(seen) +
                        " bytes, more than any ledger Tolvane writes for this user file (at most " +
                        std::to_string(limit) +
                        "), so not the ledger of what earlier runs sent: see what it is and move "
                        "it aside (the next run then starts a new ledger and sends only that "
                        "night's reminders); nothing done");
      return false;
    }
    text.assign(bytes.begin(), bytes.end());
    *text_read = true;
  } else if (p.files.is_folder(path)) {
    report.cannot_run(path + ": cannot read: a folder has the ledger's name" + kLedgerWhatToDo);
    return false;
  } else if (const std::string why = p.files.why_not_a_file(path); !why.empty()) {
    // A link to nothing, a FIFO or a device: never opened, not even to read.
    report.cannot_run(path + " " + why + ", so the ledger cannot be read" + kLedgerWhatToDo);
    return false;
  }
  bool cut = false;
  if (!sent->parse(text, &cut, &error)) {
    report.cannot_run(path + ": " + error + kLedgerWhatToDo);
    return false;
  }
  if (cut)
    report.routine(path + ": the last line was cut off (a run stopped while writing it); ignored");
  *torn = *torn || cut;
  return true;
}

// What the run found of its ledger, said once the ledger is in its place; a
// preview says what the real run would find.
void say_what_was_found(Reporter& report, const std::string& user_path, bool dry_run,
                        const Ledger& ledger) {
  if (ledger.linked_read)
    report.routine(ledger.beside_link + ": " + (dry_run ? "read; the real run moves it" : "moved") +
                   (ledger.read ? " into " : " to ") + ledger.path +
                   ", beside the file the link " + user_path +
                   " leads to, so that every path to the user file finds one ledger");
  if (ledger.sent.is_new())
    report.routine(ledger.path +
                   (!dry_run      ? ": started as"
                    : ledger.read ? ": holds no line yet; the real run starts it as"
                                  : ": not there yet; the real run starts") +
                   " a new ledger: nothing sent before tonight is known, so reminders due on "
                   "earlier nights are not sent (--catch-up N sends those of N nights)");
}

// Reads the ledger (and one beside the link that led to the user file)
// without writing anything: the run's guards are looked at before the
// ledger is touched.
bool read_ledger(const RunPlatform& p, Reporter& report, const std::string& user_path,
                 bool dry_run, Ledger* ledger) {
  const std::uint64_t limit =
      ledger_size_limit(p.files.file_size(user_path).value_or(0) / kUserRecordSize);
  if (!read_ledger_file(p, report, ledger->path, limit, &ledger->sent, &ledger->torn,
                        &ledger->read) ||
      (!ledger->beside_link.empty() &&
       !read_ledger_file(p, report, ledger->beside_link, limit, &ledger->sent, &ledger->torn,
                         &ledger->linked_read)))
    return false;
  const std::string& recorded = ledger->sent.identity();
  if (!recorded.empty() && !ledger->identity.empty() && recorded != ledger->identity)
    report.routine(ledger->path + ": kept for the user file with the identity " + recorded +
                   ", and " + user_path + " has " + ledger->identity +
                   " (restored or copied, or on a file system whose file numbers change); its "
                   "lines are used as they are");
  if (dry_run) say_what_was_found(report, user_path, dry_run, *ledger);
  return true;
}

// In a real run, the ledger read by read_ledger, made whole where a run
// left it cut off, and open for new lines.
bool open_ledger(const RunPlatform& p, Reporter& report, const std::string& user_path,
                 Ledger* ledger) {
  std::string error;
  const std::string cannot_write =
      "; each notice is entered there before its record changes: let the run's account "
      "write the file and its folder; nothing done";
  bool read = ledger->read;
  // A line cut off, a header cut off or another ledger to take in: the
  // ledger is written whole once, before any line is added.
  bool written_whole = false;
  if (ledger->torn || ledger->linked_read || (read && ledger->sent.is_new())) {
    const std::string text = ledger->sent.text(ledger->user_name, ledger->identity, false);
    if (!p.files.replace_whole(
            ledger->path,
            ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            &error)) {
      report.cannot_run(error + cannot_write);
      return false;
    }
    if (ledger->linked_read && !p.files.remove_file(ledger->beside_link, &error))
      report.routine(error + "; its lines are in " + ledger->path + " now: remove it by hand");
    read = written_whole = true;
  }
  ledger->file = p.files.open_append(ledger->path, &error);
  if (!ledger->file ||
      (!read && !ledger->file->append_durably(
                    ledger_header_line(ledger->user_name) +
                        (ledger->identity.empty() ? std::string()
                                                  : ledger_identity_line(ledger->identity)),
                    &error))) {
    report.cannot_run(error + cannot_write);
    return false;
  }
  // What was written above records this identity: the run's end has no
  // reason to write the ledger whole again for it.
  if (!ledger->identity.empty() && (!read || written_whole))
    ledger->sent.set_identity(ledger->identity);
  say_what_was_found(report, user_path, false, *ledger);
  return true;
}

// A run killed between writing a notice and giving it its name leaves the
// temporary file; only names this program gives its own are removed.
void remove_leftovers(FileSystem& files, Reporter& report, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::vector<std::string> found;
    std::string error;
    files.list_ordinary_files(
        folder, [](std::string_view name) { return is_temporary_name(name); },
        [&](std::string_view name) { found.emplace_back(name); }, &error);
    for (const std::string& name : found) {
      std::string path =
          is_path_separator(folder.back()) ? folder + name : folder + files.separator() + name;
      if (files.remove_file(path, &error))
        report.routine(path + ": removed, a temporary file left by a run that was stopped");
    }
  }
}

// The nights a run covers: tonight, or in a preview the next --days nights.
// Reminders are due for every night since the last run that came to its
// end, not only tonight: a night the machine was off sends its reminders on
// the next one, and the ledger keeps a second run from sending them twice.
int missed_nights(const SentLedger& sent, const RunDate& today) {
  std::optional<CalendarDate> last = sent.last_run();
  if (!last) return 0;
  DayNumber since = today.day_number - run_date_from(*last).day_number - 1;
  return static_cast<int>(std::clamp<DayNumber>(since, 0, 100000));
}

// The host configuration as read, with the host's files found on this
// system.
struct Host {
  std::string config_path;
  HostConfig config;
};

// The level rules as read from the rule file.
struct Rules {
  std::string path;
  RuleTable table;
};

// One batch run from the banner to the last line of the log. The start is a
// row of steps, each of which says itself what is wrong and returns nothing
// (or false) when the run cannot go on; every step before the user file is
// opened only reads.
class BatchRun {
 public:
  BatchRun(const RunPlatform& p, const HostProfile& profile, const Command& command)
      : p_(p),
        profile_(profile),
        command_(command),
        log_(p.files, p.clock, command.log_path, profile.program_name),
        report_(p.err, profile.program_name, &log_) {}

  int run() {
    p_.out << title_line() << "\n" << kMakerNotice << "\n";
    std::optional<Host> host = read_host_configuration();
    if (!host) return finish(kExitCannotRun);
    std::optional<Rules> rules = read_rule_file(host->config_path);
    if (!rules) return finish(kExitCannotRun);
    const CalendarDate first_night = p_.clock.today();
    const RunDate today = run_date_from(first_night);
    if (!host_fields_whole(*host)) return finish(kExitCannotRun);
    const std::string user_path = host->config.user_file_name();
    const std::string netmail_path = host->config.netmail_path();
    Ledger ledger;
    if (!find_ledger(user_path, {host->config_path, user_path, rules->path}, &ledger))
      return finish(kExitCannotRun);
    log_files(rules->path, user_path, netmail_path, ledger.path);
    if (!check_folders({folder_of(host->config_path), folder_of(rules->path),
                        folder_of(user_path), folder_of(ledger.path),
                        msg_pattern(netmail_path).folder}) ||
        !start_log())
      return finish(kExitCannotRun);
    std::unique_ptr<RandomAccessFile> users = open_user_file(user_path);
    if (!users || !read_ledger(p_, report_, user_path, command_.dry_run, &ledger))
      return finish(kExitCannotRun);
    // Both guards are looked at before anything is written; a preview shows
    // what stopped the real run and goes on to show what it would send.
    const bool clock_back = ledger_ahead_of(ledger, first_night);
    const int missed = missed_nights(ledger.sent, today);
    Survey survey;
    if (!clock_goes_on(ledger, first_night, clock_back) ||
        !expiries_go_on(survey_night(*users, user_path, rules->table, ledger.sent, today,
                                     first_night, command_.catch_up + missed, &survey),
                        user_path)) {
      if (!command_.dry_run) return finish(kExitCannotRun);
      guard_stopped_ = true;
    }
    if (!command_.dry_run &&
        (!open_ledger(p_, report_, user_path, &ledger) ||
         (clock_back && !forget_later_runs(ledger, first_night))))
      return finish(kExitCannotRun);
    if (std::string error; command_.dry_run &&
                           !p_.files.may_write(ledger.path, "cannot open for writing", &error))
      unwritable_.push_back(error);
    NetmailWriter writer(p_.files, p_.clock, host->config, first_night, profile_.max_msg_number,
                         netmail_path);
    if (!prepare_netmail(writer, netmail_path, ledger.path)) return finish(kExitCannotRun);
    std::vector<std::string> room_folders{msg_pattern(netmail_path).folder};
    if (folder_of(ledger.path) != room_folders[0]) room_folders.push_back(folder_of(ledger.path));

    Night::Setup setup{p_,
                       report_,
                       *users,
                       user_path,
                       host->config,
                       rules->table,
                       command_.dry_run ? nullptr : &writer,
                       nullptr,
                       ledger.sent,
                       ledger.file.get(),
                       ledger.path,
                       first_night,
                       room_folders};
    const bool night_undone = walk_nights(setup, first_night, missed, survey);
    say_unnamed_levels(user_path);
    if (!command_.dry_run) close_night(*users, ledger, first_night, night_undone);
    if (!command_.dry_run) tell_dosbox_about_netmail();
    if (!unwritable_.empty()) {
      // What the preview could read, the real run must also write; it
      // would stop at the first of these before touching anything.
      std::string reasons;
      for (const std::string& reason : unwritable_)
        reasons += (reasons.empty() ? "" : "; ") + reason;
      p_.out << "The real run would fail to write, and end with exit status " << kExitCannotRun
             << " having done nothing: " << reasons << ".\n";
      return finish(kExitCannotRun);
    }
    return finish(guard_stopped_ ? kExitCannotRun : kExitDone);
  }

 private:
  // The configuration the command line names, read and checked, and the
  // host's user file and netmail folder found on this system.
  std::optional<Host> read_host_configuration() {
    std::string config_path, config_twins, error;
    const bool config_named =
        find_host_config(p_.files, command_, &config_path, &error, &config_twins);
    report_.event(std::string("start: version ") + kVersionText + ", " + profile_.host_name +
                  " host profile, host configuration " +
                  absolute_path(p_.files, config_named ? config_path : command_.config_path));
    if (!config_named) {
      report_.cannot_run(error);
      return std::nullopt;
    }
    if (!config_twins.empty()) report_.routine(config_twins);
    log_.keep_apart_from(config_path);

    if (!p_.files.is_ordinary_file(config_path)) {
      p_.out << "\nCould not find the Vostrel configuration file.\n";
      const std::string why = p_.files.why_not_a_file(config_path);
      if (!why.empty())
        report_.cannot_run(config_path + " " + why +
                           "; it cannot be read as the host configuration");
      else if (command_.config_given)
        report_.cannot_run(absolute_path(p_.files, config_path) +
                           ": not there; the command line names it as the host configuration "
                           "(the first argument that is not an option)");
      else
        report_.cannot_run(absolute_path(p_.files, config_path) +
                           ": not there; without a path the host configuration is CONFIG.DAT "
                           "in the current folder");
      return std::nullopt;
    }
    std::vector<std::uint8_t> block;
    if (!p_.files.read_prefix(config_path, profile_.config_block_size, &block, &error)) {
      report_.cannot_run(error);
      return std::nullopt;
    }
    if (block.size() < kHostConfigMinSize) {
      report_.cannot_run(config_path + ": too short for a host configuration (" +
                         std::to_string(block.size()) + " bytes, at least " +
                         std::to_string(kHostConfigMinSize) + " needed)");
      return std::nullopt;
    }
    Host host{config_path, HostConfig(std::move(block), profile_.config_block_size)};
    if (!locate_host_files(p_.files, report_, profile_, command_, config_path, host.config))
      return std::nullopt;
    log_.keep_apart_from(host.config.user_file_name());
    return host;
  }

  // The rule file of the current folder, whole.
  std::optional<Rules> read_rule_file(const std::string& config_path) {
    if (!rule_exists(p_.files)) {
      p_.out << "\nCould not find the Tolvane.CFG file. Please create one first.\n";
      report_.cannot_run(
          rule_file_missing(p_.files, profile_.program_name, command_, config_path));
      return std::nullopt;
    }
    Rules rules;
    std::size_t rule_bytes = 0;
    std::string error, rule_twins;
    if (!find_rule_file(p_.files, &rules.path, &error, &rule_twins) ||
        !load_rules(p_.files, &rules.table, &error, &rule_bytes)) {
      report_.cannot_run(error);
      return std::nullopt;
    }
    if (!rule_twins.empty()) report_.routine(rule_twins);
    log_.keep_apart_from(rules.path);
    if (rule_bytes < kRuleFileSize) {
      // A cut rule file reads as rules of zero: every flag turned off.
      report_.cannot_run(rules.path + ": only " + std::to_string(rule_bytes) + " of " +
                         std::to_string(kRuleFileSize) +
                         " bytes; the rule file is damaged. Check it with " +
                         profile_.program_name +
                         " /C, which shows the missing rules as the defaults, and save it again");
      return std::nullopt;
    }
    return rules;
  }

  // False, having said so, when the user file name or the netmail folder
  // runs to the end of its field.
  bool host_fields_whole(const Host& host) {
    if (host.config.user_file_terminated() && host.config.netmail_path_terminated()) return true;
    report_.cannot_run(host.config_path + ": the " +
                       (host.config.user_file_terminated() ? "netmail folder" : "user file name") +
                       " has no end inside its field; the configuration is damaged");
    return false;
  }

  // Where the ledger is, or is to be made: beside the file the user file's
  // path leads to, links followed, so that a second CONFIG.DAT that reaches
  // the user file through a link reads the same ledger. A ledger found
  // beside the link (where runs before kept it) is taken in. Also the user
  // file's identity for the ledger's header.
  bool find_ledger(const std::string& user_path, const std::vector<std::string>& host_files,
                   Ledger* ledger) {
    std::string error;
    const std::string resolved = p_.files.resolve_link(user_path);
    if (!find_ignoring_case(p_.files, folder_part(resolved) + kLedgerFileName, &ledger->path,
                            &error)) {
      report_.cannot_run(error);
      return false;
    }
    if (folder_part(resolved) != folder_part(user_path)) {
      std::string beside;
      if (!find_ignoring_case(p_.files, folder_part(user_path) + kLedgerFileName, &beside,
                              &error)) {
        report_.cannot_run(error);
        return false;
      }
      if (p_.files.file_size(beside) && !p_.files.same_file(beside, ledger->path))
        ledger->beside_link = beside;
    }
    ledger->user_name = name_of(resolved);
    if (std::optional<FileIdentity> id = p_.files.file_identity(user_path)) {
      ledger->identity = std::to_string(id->device) + ":" + std::to_string(id->file);
      if (id->links > 1)
        report_.routine(user_path + ": the user file has " + std::to_string(id->links) +
                        " names (hard links); a run that reaches it by a name in another folder "
                        "keeps a ledger of its own there and sends the notices again: name it by "
                        "one path in every CONFIG.DAT");
    }
    // A host that names one of its own files TOLVANE.SNT keeps it: the run
    // never writes its lines there.
    for (const std::string* path : {&ledger->path, &ledger->beside_link}) {
      if (path->empty()) continue;
      log_.keep_apart_from(*path);
      for (const std::string& own : host_files) {
        if (p_.files.same_file(*path, own)) {
          report_.cannot_run(*path + ": the ledger's name is taken by " + own +
                             ", one of the files the run reads; nothing done");
          return false;
        }
      }
    }
    return true;
  }

  // The start of the log names every file the run works on, so that a run
  // on the wrong copy of a BBS shows in it.
  void log_files(const std::string& rule_path, const std::string& user_path,
                 const std::string& netmail_path, const std::string& ledger_path) {
    const MsgPattern netmail = msg_pattern(netmail_path);
    std::string netmail_folder = absolute_path(p_.files, netmail.folder);
    if (!is_path_separator(netmail_folder.back())) netmail_folder += p_.files.separator();
    report_.event("files: rule file " + absolute_path(p_.files, rule_path) + ", user file " +
                  absolute_path(p_.files, user_path) + ", netmail folder " + netmail_folder +
                  (netmail.prefix.empty() ? "" : " (messages " + netmail.prefix + "*.MSG)") +
                  ", ledger " + absolute_path(p_.files, ledger_path));
  }

  // Started as root, every folder the run reads or writes must be fit for
  // it before anything is written; the log's folder is checked with the log.
  bool check_folders(std::initializer_list<std::string> folders) {
    std::string error;
    for (const std::string& folder : folders) {
      if (!p_.files.check_folder(folder, &error)) {
        report_.cannot_run(error + "; nothing done");
        return false;
      }
    }
    return true;
  }

  // Nothing is written to the log before it is known to be none of the
  // files the run works on.
  bool start_log() {
    log_checked_ = true;
    std::string why;
    if (!log_.check(&why)) {
      report_.cannot_run(why + "; nothing done");
      return false;
    }
    report_.start_log();
    return true;
  }

  // The user file, open; in a real run also locked against a second run.
  // One run at a time on a user file, wherever each was started and with
  // whatever rule file: a second run would send every notice twice.
  // A preview only reads it, and notes where the real run could not write.
  std::unique_ptr<RandomAccessFile> open_user_file(const std::string& user_path) {
    std::string error;
    std::unique_ptr<RandomAccessFile> users = command_.dry_run
                                                  ? p_.files.open_read_only(user_path, &error)
                                                  : p_.files.open_read_write(user_path, &error);
    if (!users) {
      report_.cannot_run(error);
      return nullptr;
    }
    if (command_.dry_run) {
      if (!p_.files.may_write(user_path, "cannot open for reading and writing", &error))
        unwritable_.push_back(error);
      return users;
    }
    switch (users->lock_run(&error)) {
      case LockResult::kLocked:
        return users;
      case LockResult::kBusy:
        report_.cannot_run("another Tolvane run is working on " + user_path + "; nothing done");
        return nullptr;
      case LockResult::kHeldByOther:
        report_.cannot_run(user_path + ": locked by another program, not by a Tolvane run: " +
                           error +
                           "; nothing done: stop that program, or wait until it lets go, and "
                           "run again");
        return nullptr;
      case LockResult::kFailed:
        break;
    }
    report_.cannot_run(error + "; nothing done");
    return nullptr;
  }

  // The netmail folder must take notices before the first user is acted
  // on; otherwise nothing at all is done tonight. A real run also clears
  // what a stopped run left there and beside the ledger.
  bool prepare_netmail(NetmailWriter& writer, const std::string& netmail_path,
                       const std::string& ledger_path) {
    std::string error;
    const std::string folder = msg_pattern(netmail_path).folder;
    if (!p_.files.writable_folder(folder, &error)) {
      // A folder a preview can list but not write in is shown all the
      // same, with what the real run would say.
      if (!command_.dry_run || !p_.files.is_folder(folder)) {
        report_.cannot_run(error + "; nothing done");
        return false;
      }
      unwritable_.push_back(error);
    }
    if (!writer.scan(&error)) {
      report_.cannot_run(error + "; nothing done");
      return false;
    }
    if (command_.dry_run) return true;
    std::vector<std::string> folders{msg_pattern(netmail_path).folder};
    if (folder_of(ledger_path) != folders[0]) folders.push_back(folder_of(ledger_path));
    remove_leftovers(p_.files, report_, folders);
    return true;
  }

  // True when the ledger holds a run that came to its end on a later night
  // than tonight: the clock, now or then, was wrong.
  static bool ledger_ahead_of(const Ledger& ledger, const CalendarDate& tonight) {
    std::optional<CalendarDate> last = ledger.sent.last_run();
    return last && run_date_from(*last).day_number > run_date_from(tonight).day_number;
  }

  // A clock set back (a flat battery gives 1980) would take every date as
  // passed, or as not yet come: the run goes on only when the sysop says the
  // clock is right now.
  bool clock_goes_on(const Ledger& ledger, const CalendarDate& tonight, bool clock_back) {
    if (!clock_back || command_.allow_clock_back) return true;
    report_.cannot_run(std::string("tonight is ") + date_text(tonight) +
                       ", earlier than the last run that came to its end (" +
                       iso_date(*ledger.sent.last_run()) + " in " + ledger.path +
                       "): check the clock. If it is right now (it was ahead before), run again "
                       "with --allow-clock-back" +
                       (command_.dry_run ? "; the real run stops here, sending nothing"
                                         : "; nothing done"));
    return false;
  }

  // After a clock that was ahead, tonight is the last run: the ledger's
  // later nights are forgotten, so that they do not stop the nights up to
  // them. The day before tonight stands as the last whole night until
  // tonight's run comes to its end, so a run that stops looks at tonight
  // again.
  bool forget_later_runs(Ledger& ledger, const CalendarDate& tonight) {
    const CalendarDate before = day_before(tonight);
    std::string error;
    if (!ledger.file->append_durably(ledger_run_line(before), &error)) {
      report_.cannot_run(error + "; nothing done");
      return false;
    }
    ledger.sent.add_run(before);
    report_.routine(ledger.path + ": the runs it holds after " + date_text(tonight) +
                    " are forgotten (--allow-clock-back); tonight's run is the last one");
    return true;
  }

  // More expiry notices tonight than the limit allows mean a wrong clock or
  // wrong dates far more often than a real night: nothing goes out until the
  // sysop has looked.
  bool expiries_go_on(const Survey& tonight, const std::string& user_path) {
    if (!too_many_expiries(tonight.expiry_notices, tonight.dated, command_.max_expiries))
      return true;
    const std::optional<ExpiryLimit>& limit = command_.max_expiries;
    const std::string allowed =
        !limit ? "more than a quarter of them and more than 20"
               : limit->percent ? "more than " + std::to_string(limit->value) + "% of them"
                                : "more than " + std::to_string(limit->value);
    report_.cannot_run(user_path + ": " + std::to_string(tonight.expiry_notices) + " of the " +
                       count_of(tonight.dated, "user") +
                       " with a date would get an expiry notice tonight, " + allowed +
                       " (--max-expiries): is the clock or are the dates wrong? " +
                       (command_.dry_run
                            ? "The real run stops here, sending nothing. If what this preview "
                              "shows is right, run "
                            : "Look at the preview (" + std::string(profile_.program_name) +
                                  " -n), and if it is right, run again ") +
                       "with --max-expiries " + std::to_string(tonight.expiry_notices) +
                       (command_.dry_run ? "" : "; nothing done"));
    return false;
  }

  // Reads the whole user file once, 1,024 records at a time, before anything
  // is sent: what is due tonight, and how many expiry notices would go out
  // (those the ledger holds do not count). A read that fails ends the look
  // there; the night says so after acting on what was found before it.
  static const Survey& survey_night(RandomAccessFile& users, const std::string& user_path,
                                    const RuleTable& rules, SentLedger& sent,
                                    const RunDate& today, const CalendarDate& tonight,
                                    int catch_up_days, Survey* found) {
    const DecisionDay day{today.day_number, today.two_digit_year, catch_up_days};
    const std::size_t chunk_size = kRecordsPerRead * kUserRecordSize;
    // Not zeroed: every byte looked at was read into it first.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
    const Bytes chunk(buffer.get(), chunk_size);
    std::string error;
    // The survey is the real night's one look at every record: what it sees
    // decides which old lines of the ledger some record still needs.
    sent.start_walk(tonight);
    auto holds = [&](std::uint64_t number, const NoticeKey& key) {
      std::array<std::uint8_t, kUserRecordSize> record;
      return users.read_at((number - 1) * kUserRecordSize, record, &error) ==
                 static_cast<long long>(kUserRecordSize) &&
             holds_key(record, key);
    };
    for (std::uint64_t offset = 0;; offset += chunk_size) {
      const long long got = users.read_at(offset, chunk, &error);
      if (got < 0) {
        found->failure = error + "; records from " + std::to_string(found->users + 1) +
                         " on were not looked at";
        found->read_failed = true;
        break;
      }
      const std::size_t whole = static_cast<std::size_t>(got) / kUserRecordSize;
      for (std::size_t i = 0; i < whole; ++i) {
        const std::uint64_t number = ++found->users;
        const ConstBytes seen(chunk.data() + i * kUserRecordSize, kUserRecordSize);
        if (seen[kExpiryOffset] == 0) continue;
        if (sent.watching())
          sent.saw_record(text_view(seen, kNameOffset, kNameChars),
                          text_view(seen, kExpiryOffset, kExpiryChars));
        const Decision decision = decide_record(seen, day, rules);
        if (decision.due != Due::kNotADate) ++found->dated;
        if (decision.due == Due::kNothing) continue;
        found->due.push_back(number);
        if (decision.due != Due::kExpiry) continue;
        UserRecord user(seen);
        const NoticeKey key{NoticeKind::kExpiry, number, user.name(), user.expiry_text()};
        if (!sent.sent_on(key, [&](std::uint64_t n) { return holds(n, key); }))
          ++found->expiry_notices;
      }
      const std::size_t rest = static_cast<std::size_t>(got) % kUserRecordSize;
      if (rest != 0) {
        found->failure = user_path + ": the last " + std::to_string(rest) +
                         " bytes are not a whole record; left as they are";
        break;
      }
      if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    return *found;
  }

  // Walks the user file once a night: tonight, or each night of a preview,
  // whose changes are carried from night to night in memory. True when a
  // night was left undone.
  bool walk_nights(Night::Setup setup, const CalendarDate& first_night, int missed,
                   const Survey& survey) {
    std::map<std::uint64_t, std::array<std::uint8_t, kUserRecordSize>> carried;
    if (command_.dry_run) setup.preview = &carried;
    bool night_undone = false;
    const int nights = command_.dry_run ? command_.days : 1;
    // Over several nights, a night is shown only with what it brings that
    // an earlier night did not list (a user left alone every night is
    // listed once), and nights that bring nothing new share one line.
    const bool fold = nights > 1;
    std::set<std::string> listed;
    std::optional<std::pair<CalendarDate, CalendarDate>> quiet;
    auto say_quiet = [&] {
      if (quiet) p_.out << "\n" << nights_text(quiet->first, quiet->second) << ": nothing new\n";
      quiet.reset();
    };
    CalendarDate date = first_night;
    for (int i = 0; i < nights; ++i, date = next_day(date)) {
      RunDate night = run_date_from(date);
      DecisionDay day{night.day_number, night.two_digit_year,
                      i == 0 ? command_.catch_up + missed : 0};
      const std::string heading =
          "\nPreview of the night of " + date_text(date) + " (nothing is written):\n";
      if (command_.dry_run && !fold) p_.out << heading;
      Night walker(setup, day);
      std::optional<HeldOutput> held;
      if (fold) held.emplace(p_.out);
      // A real night acts on what the survey found; a preview walks each
      // night over the records as its earlier nights left them.
      Tally done = command_.dry_run ? walker.walk() : walker.act_on(survey);
      night_undone = night_undone || walker.left_undone();
      tally_.add_night(done);
      std::vector<std::string> lines;
      std::size_t repeated = 0;
      if (held) {
        for (std::string& line : held->release()) {
          if (listed.insert(line).second)
            lines.push_back(std::move(line));
          else
            ++repeated;
        }
        if (i > 0 && lines.empty()) {
          quiet = quiet ? std::pair{quiet->first, date} : std::pair{date, date};
          continue;
        }
        say_quiet();
        p_.out << heading;
        for (const std::string& line : lines) p_.out << line << "\n";
      }
      if (command_.dry_run)
        p_.out << "  " << count_of(done.reminders, "reminder") << ", "
               << count_of(done.expiry_notices, "expiry notice") << ", "
               << done.left_alone.size() << " left alone"
               << (repeated == 0 ? std::string()
                                 : " (" + std::to_string(repeated) + " listed on an earlier night)")
               << "\n";
    }
    say_quiet();
    // Over several nights a user left alone is counted once.
    if (command_.dry_run)
      p_.out << "\nPreview" << (nights > 1 ? " of " + std::to_string(nights) + " nights" : "")
             << ": " << summary(tally_) << ".\n";
    return night_undone;
  }

  // The users whose level no rule names, in one line: on standard error
  // and in the log for a run (status 2: the sysop must act), under the
  // summary of a preview.
  void say_unnamed_levels(const std::string& user_path) {
    if (tally_.unnamed_levels.empty()) return;
    if (command_.dry_run)
      p_.out << unnamed_levels_text(tally_, user_path, profile_.program_name, p_.utf8_console,
                                    true)
             << ".\n";
    else
      report_.needs_sysop(
          unnamed_levels_text(tally_, user_path, profile_.program_name, false, false));
  }

  // After a real night: the user file on the disk, and the night entered in
  // the ledger as done only when every notice due went out; otherwise the
  // next run looks at its reminder days again.
  void close_night(RandomAccessFile& users, Ledger& ledger, const CalendarDate& first_night,
                   bool night_undone) {
    std::string error;
    if (!users.sync(&error)) report_.needs_sysop(error);
    if (tally_.already_sent != 0)
      report_.routine(std::to_string(tally_.already_sent) + " notice" +
                      (tally_.already_sent == 1 ? " was" : "s were") + " not sent again: " +
                      ledger.path + " has " + (tally_.already_sent == 1 ? "it" : "them") +
                      " sent on an earlier run");
    if (night_undone) {
      // No run line: the next run looks at tonight's reminders again.
    } else if (ledger.file->append_durably(ledger_run_line(first_night), &error)) {
      ledger.sent.add_run(first_night);
    } else {
      report_.needs_sysop(error + "; the next run looks at tonight's reminders again");
    }
    // Only a walk that saw every record knows which old lines no record
    // holds any more.
    if (!ledger.sent.walked_all() || !ledger.sent.worth_rewriting(ledger.identity, true)) return;
    ledger.file.reset();
    const std::string text = ledger.sent.text(ledger.user_name, ledger.identity, true);
    if (!p_.files.replace_whole(
            ledger.path, ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            &error))
      report_.needs_sysop(error + "; the ledger keeps its old lines until a later run drops them");
  }

  // DOSBox reads a mounted folder once and keeps its list of names: a BBS
  // whose mailer runs inside it does not see tonight's messages until it
  // rescans the drive, and the notices would wait for DOSBox to restart.
  void tell_dosbox_about_netmail() {
    const std::uint64_t written = tally_.reminders + tally_.expiry_notices;
    if (written == 0 || !p_.dosbox_running || !p_.dosbox_running()) return;
    report_.routine("DOSBox is running: it lists a folder once and does not see the " +
                    count_of(written, "new netmail message") +
                    " until the BBS runs RESCAN; the BBS's nightly batch must run RESCAN "
                    "before its mailer");
  }

  // The exit status, from what the run says and what became of the console
  // streams, and the log's last line.
  int finish(int status) {
    if (!log_checked_ && !start_log()) status = kExitCannotRun;
    p_.out.flush();
    if (!p_.out || p_.output_closed) {
      report_.needs_sysop(p_.output_closed
                              ? "standard output was closed: the console lines were not shown"
                              : "standard output: cannot write the console lines");
      if (status == kExitDone) status = kExitIncomplete;
    }
    if (p_.error_closed) {
      report_.needs_sysop("standard error was closed: the run's messages were not shown");
      if (status == kExitDone) status = kExitIncomplete;
    }
    if (status == kExitDone && report_.incomplete()) status = kExitIncomplete;
    report_.event("end: " + summary(tally_) + ", exit status " + std::to_string(status));
    return status;
  }

  const RunPlatform& p_;
  const HostProfile& profile_;
  const Command& command_;
  RunLog log_;
  Reporter report_;
  Tally tally_;
  bool log_checked_ = false;
  // A preview: what the real run could not write, in the order it would
  // meet it.
  std::vector<std::string> unwritable_;
  bool guard_stopped_ = false;  // a preview of a night the real run would refuse
};

}  // namespace

int run_batch(const RunPlatform& platform, const HostProfile& profile, const Command& command) {
  return BatchRun(platform, profile, command).run();
}

}  // namespace tolvane
