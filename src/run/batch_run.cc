#include "run/batch_run.h"

#include <array>
#include <cstdio>
#include <map>
#include <vector>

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

namespace tolvane {
namespace {

constexpr std::string_view kFlagLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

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

std::string hex_flags(FlagWord flags) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", flags);
  return text;
}

std::string date_text(const CalendarDate& d) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(d.day) + " " + kMonths[(d.month + 11) % 12] + " " +
         std::to_string(d.year);
}

struct Tally {
  std::uint64_t users = 0;
  std::uint64_t reminders = 0;
  std::uint64_t expiry_notices = 0;
  std::uint64_t lowered = 0;
  std::uint64_t left_alone = 0;
  std::uint64_t failures = 0;

  // The nights of a preview add up; each reads the same users.
  Tally& operator+=(const Tally& night) {
    users = night.users;
    reminders += night.reminders;
    expiry_notices += night.expiry_notices;
    lowered += night.lowered;
    left_alone += night.left_alone;
    failures += night.failures;
    return *this;
  }
};

// One night's walk over the user file, and what it does to each record that
// has something due. The read-ahead only finds candidates; every action is
// decided again on the record as the file holds it just then.
class Night {
 public:
  struct Setup {
    const RunPlatform& p;
    Reporter& report;
    RandomAccessFile& users;
    const std::string& user_path;
    const HostConfig& host;
    const RuleTable& rules;
    NetmailWriter* writer;  // null in a preview
    // A preview's changes, carried from night to night; never written.
    std::map<std::uint64_t, std::array<std::uint8_t, kUserRecordSize>>* preview;
  };

  Night(const Setup& s, const DecisionDay& day) : s_(s), day_(day) {}

  // A file that cannot be read to its end, or ends in a partial record, is
  // reported and the walk stops there. Returns what the night did.
  Tally walk() {
    std::vector<std::uint8_t> chunk(kRecordsPerRead * kUserRecordSize);
    std::uint64_t offset = 0;
    std::uint64_t number = 0;
    std::string error;
    for (;;) {
      long long got = s_.users.read_at(offset, chunk, &error);
      if (got < 0) {
        failure(error + "; records from " + std::to_string(number + 1) +
                " on were not looked at");
        break;
      }
      std::size_t whole = static_cast<std::size_t>(got) / kUserRecordSize;
      for (std::size_t i = 0; i < whole; ++i) {
        ++number;
        ConstBytes seen(chunk.data() + i * kUserRecordSize, kUserRecordSize);
        if (s_.preview != nullptr) {
          auto changed = s_.preview->find(number);
          if (changed != s_.preview->end()) seen = changed->second;
        }
        if (seen[kExpiryOffset] == 0) continue;
        Decision decision = decide_record(seen, day_, s_.rules);
        if (decision.due == Due::kNothing) continue;
        if (s_.preview != nullptr)
          preview(number, seen, decision);
        else
          act(number);
      }
      offset += whole * kUserRecordSize;
      std::size_t rest = static_cast<std::size_t>(got) % kUserRecordSize;
      if (rest != 0) {
        failure(s_.user_path + ": the last " + std::to_string(rest) +
                " bytes are not a whole record; left as they are");
        break;
      }
      if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    tally_.users = number;
    return tally_;
  }

 private:
  static std::uint64_t offset_of(std::uint64_t number) { return (number - 1) * kUserRecordSize; }

  void failure(const std::string& what) {
    s_.report.needs_sysop(what);
    ++tally_.failures;
  }
  void left_for_next_run(const std::string& what) {
    s_.report.routine(what);
    ++tally_.left_alone;
  }

  std::string who(std::uint64_t number, const UserRecord& user) const {
    return s_.user_path + ": record " + std::to_string(number) + " (" + log_text(user.name()) +
           ")";
  }

  // Leaves a record alone that the decision cannot act on; true if it did.
  bool refused(std::uint64_t number, const UserRecord& user, const Decision& d) {
    if (d.due == Due::kNotADate) {
      failure(who(number, user) + ": the expiry date \"" + log_text(user.expiry_text()) +
              "\" is not a date such as 15 Jan 27; left alone");
      ++tally_.left_alone;
      return true;
    }
    if (d.due == Due::kNoRule) {
      failure(who(number, user) + ": no rule names level " + std::to_string(d.level) + "; no " +
              (d.expiry_due ? "expiry notice" : "reminder") +
              " sent and nothing changed; add a rule for the level");
      ++tally_.left_alone;
      return true;
    }
    return false;
  }

  // The road of one record in a real run: the host's lock, a fresh read, the
  // decision on it, the console line, the notice, and only after an expiry
  // notice is written the change.
  void act(std::uint64_t number) {
    const std::uint64_t offset = offset_of(number);
    std::string error;
    const bool held = s_.users.range_locked(offset, kUserRecordSize);
    UserRecord fresh;
    if (!read_record(number, &fresh)) return;
    Decision d = decide_record(fresh.bytes(), day_, s_.rules);
    if (d.due == Due::kNothing || refused(number, fresh, d)) return;
    // A host that holds the record writes it back when the caller leaves,
    // undoing a change: an expiry waits for the next run. A reminder changes
    // nothing and has only this one night, so it goes out all the same.
    if (held && d.due != Due::kReminder) {
      left_for_next_run(s_.user_path + ": record " + std::to_string(number) +
                        " is held by another program (a caller online?); left for the next run");
      return;
    }
    std::string shown = console_text(fresh.name(), s_.p.utf8_console);
    std::string written;

    if (d.due == Due::kReminder) {
      s_.p.out << "Sending notify message to " << shown << ".\n";
      if (!send_reminder(*s_.writer, fresh, s_.host, s_.rules, &written, &error)) {
        failure(who(number, fresh) + ": reminder not sent: " + error);
        return;
      }
      ++tally_.reminders;
      s_.report.event("reminder to " + log_text(fresh.name()) + " written as " + written);
      return;
    }

    // A record that cannot be written (a read-only file, a full
    // copy-on-write disk) would leave the user told but not lowered: try
    // the write first, with the bytes just read.
    if (!s_.users.write_at(offset, fresh.bytes(), &error)) {
      failure(who(number, fresh) + ": cannot be written back (" + error +
              "); no expiry notice sent, left for the next run");
      return;
    }
    s_.p.out << "Changing level of " << shown << ", and sending mail.\n";
    if (!send_expiry_notice(*s_.writer, fresh, s_.host, s_.rules, &written, &error)) {
      failure(who(number, fresh) + ": expiry notice not sent: " + error +
              "; the user is not lowered, the next run tries again");
      return;
    }
    ++tally_.expiry_notices;
    s_.report.event("expiry notice to " + log_text(fresh.name()) + " written as " + written);
    write_change(number, fresh, d);
  }

  // The change goes onto what the file holds now, never onto an older
  // copy: the host may have written the record while the notice was being
  // written. Between the last read and the write there is one system call.
  void write_change(std::uint64_t number, const UserRecord& decided_on, const Decision& d) {
    const std::uint64_t offset = offset_of(number);
    std::string error;
    if (s_.users.range_locked(offset, kUserRecordSize)) {
      left_for_next_run(who(number, decided_on) +
                        ": held by another program since its notice went out; not lowered, "
                        "left for the next run");
      return;
    }
    UserRecord now;
    if (!read_record(number, &now)) return;
    if (!same_decision_fields(now, decided_on)) {
      left_for_next_run(who(number, decided_on) +
                        ": changed by another program meanwhile; left for the next run");
      return;
    }
    apply_expiry(now.bytes(), d);
    if (!s_.users.write_at(offset, now.bytes(), &error)) {
      failure(error + "; record " + std::to_string(number) + " not changed");
      return;
    }
    ++tally_.lowered;
    s_.report.event("record " + std::to_string(number) + " (" + log_text(now.name()) +
                    ") changed: level " + std::to_string(d.level) + " -> " +
                    std::to_string(d.new_level) + ", flags " + hex_flags(d.flags) + " -> " +
                    hex_flags(d.new_flags) + ", expiry \"" +
                    log_text(decided_on.expiry_text()) + "\" cleared");
  }

  bool read_record(std::uint64_t number, UserRecord* record) {
    std::string error;
    long long n = s_.users.read_at(offset_of(number), record->bytes(), &error);
    if (n == static_cast<long long>(kUserRecordSize)) return true;
    if (n >= 0) error = s_.user_path + ": record " + std::to_string(number) + " is gone";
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
  void preview(std::uint64_t number, ConstBytes seen, const Decision& d) {
    UserRecord user(seen);
    std::ostream& out = s_.p.out;
    out << "  record " << number << ": " << console_text(user.name(), s_.p.utf8_console)
        << ", \"" << console_text(user.expiry_text(), s_.p.utf8_console) << "\": ";
    switch (d.due) {
      case Due::kNothing:
        break;
      case Due::kReminder:
        out << "reminder\n";
        ++tally_.reminders;
        break;
      case Due::kExpiry: {
        out << "expiry notice; level " << level_text(d.level) << " -> "
            << level_text(d.new_level);
        FlagWord on = d.new_flags & ~d.flags, off = d.flags & ~d.new_flags;
        if (on != 0) out << "; flags on " << flag_letters(on);
        if (off != 0) out << "; flags off " << flag_letters(off);
        out << "\n";
        ++tally_.expiry_notices;
        ++tally_.lowered;
        std::array<std::uint8_t, kUserRecordSize> changed;
        std::copy(seen.begin(), seen.end(), changed.begin());
        apply_expiry(changed, d);
        (*s_.preview)[number] = changed;
        break;
      }
      case Due::kNotADate:
        out << "left alone: not a date\n";
        ++tally_.left_alone;
        ++tally_.failures;
        s_.report.needs_sysop_shown();
        break;
      case Due::kNoRule:
        out << "left alone: no rule for level " << static_cast<int>(d.level) << "\n";
        ++tally_.left_alone;
        ++tally_.failures;
        s_.report.needs_sysop_shown();
        break;
    }
  }

  const Setup& s_;
  DecisionDay day_;
  Tally tally_;
};

std::string summary(const Tally& t) {
  return std::to_string(t.users) + " users read, " + std::to_string(t.reminders) +
         " reminders, " + std::to_string(t.expiry_notices) + " expiry notices, " +
         std::to_string(t.lowered) + " users lowered, " + std::to_string(t.left_alone) +
         " left alone, " + std::to_string(t.failures) + " failures";
}

}  // namespace

int read_users(const RunPlatform& p, const HostProfile& profile,
               const std::string& config_path) {
  Command command;
  command.config_path = config_path;
  return read_users(p, profile, command);
}

int read_users(const RunPlatform& p, const HostProfile& profile, const Command& command) {
  RunLog log(p.files, p.clock, command.log_path, profile.program_name);
  Reporter report(p.err, profile.program_name, &log);
  Tally tally;
  // Nothing is written to the log before it is known to be none of the
  // files the run works on.
  bool log_checked = false;
  auto start_log = [&] {
    log_checked = true;
    std::string why;
    if (!log.check(&why)) {
      report.cannot_run(why + "; nothing done");
      return false;
    }
    report.start_log();
    return true;
  };
  auto finish = [&](int status) {
    if (!log_checked && !start_log()) status = kExitCannotRun;
    p.out.flush();
    if (!p.out || p.output_closed) {
      report.needs_sysop(p.output_closed
                             ? "standard output was closed: the console lines were not shown"
                             : "standard output: cannot write the console lines");
      if (status == kExitDone) status = kExitIncomplete;
    }
    if (p.error_closed) {
      report.needs_sysop("standard error was closed: the run's messages were not shown");
      if (status == kExitDone) status = kExitIncomplete;
    }
    if (status == kExitDone && report.incomplete()) status = kExitIncomplete;
    report.event("end: " + summary(tally) + ", exit status " + std::to_string(status));
    return status;
  };

  p.out << title_line() << "\n" << kMakerNotice << "\n";
  report.event(std::string("start: version ") + kVersionText + ", " + profile.host_name +
               " host profile, host configuration " + command.config_path);
  std::string config_path;
  if (!find_host_config(p.files, report, command, &config_path))
    return finish(kExitCannotRun);
  log.keep_apart_from(config_path);

  if (!p.files.is_ordinary_file(config_path)) {
    p.out << "\nCould not find the Vostrel configuration file.\n";
    report.event("the host configuration " + config_path + " was not found");
    return finish(kExitCannotRun);
  }
  std::vector<std::uint8_t> block;
  std::string error;
  if (!p.files.read_prefix(config_path, profile.config_block_size, &block, &error)) {
    report.cannot_run(error);
    return finish(kExitCannotRun);
  }
  if (block.size() < kHostConfigMinSize) {
    report.cannot_run(config_path + ": too short for a host configuration (" +
                      std::to_string(block.size()) + " bytes, at least " +
                      std::to_string(kHostConfigMinSize) + " needed)");
    return finish(kExitCannotRun);
  }
  HostConfig host(std::move(block), profile.config_block_size);
  if (!locate_host_files(p.files, report, profile, command, config_path, host))
    return finish(kExitCannotRun);
  log.keep_apart_from(host.user_file_name());

  if (!rule_exists(p.files)) {
    p.out << "\nCould not find the Tolvane.CFG file. Please create one first.\n";
    report.event(std::string("the rule file ") + kRuleFileName + " was not found");
    return finish(kExitCannotRun);
  }
  RuleTable rules;
  std::size_t rule_bytes = 0;
  std::string rule_file;
  if (!find_rule_file(p.files, &rule_file, &error) ||
      !load_rules(p.files, &rules, &error, &rule_bytes)) {
    report.cannot_run(error);
    return finish(kExitCannotRun);
  }
  log.keep_apart_from(rule_file);
  if (rule_bytes < kRuleFileSize) {
    // A cut rule file reads as rules of zero: every flag turned off.
    report.cannot_run(rule_file + ": only " + std::to_string(rule_bytes) +
                      " of " + std::to_string(kRuleFileSize) +
                      " bytes; the rule file is damaged. Check it with " +
                      profile.program_name + " /C and save it again");
    return finish(kExitCannotRun);
  }
  // One run at a time: a second run would send every notice twice. The
  // lock is on our own rule file, never on the host's files.
  std::unique_ptr<HeldLock> run_lock;
  if (!command.dry_run) {
    switch (p.files.lock_exclusive(rule_file, &run_lock, &error)) {
      case LockResult::kLocked:
        break;
      case LockResult::kBusy:
        report.cannot_run("another Tolvane run is in progress (it holds " +
                          rule_file + "); nothing done");
        return finish(kExitCannotRun);
      case LockResult::kFailed:
        report.cannot_run(error);
        return finish(kExitCannotRun);
    }
  }

  CalendarDate first_night = p.clock.today();
  RunDate today = run_date_from(first_night);

  if (!host.user_file_terminated() || !host.netmail_path_terminated()) {
    report.cannot_run(config_path + ": the " +
                      (host.user_file_terminated() ? "netmail folder" : "user file name") +
                      " has no end inside its field; the configuration is damaged");
    return finish(kExitCannotRun);
  }
  std::string user_path = host.user_file_name();
  std::string netmail_path = host.netmail_path();
  // Started as root, every folder the run reads or writes must be fit for
  // it before anything is written; the log's folder is checked with the log.
  for (const std::string& folder : {folder_of(config_path), folder_of(rule_file),
                                    folder_of(user_path), msg_pattern(netmail_path).folder}) {
    if (!p.files.check_folder(folder, &error)) {
      report.cannot_run(error + "; nothing done");
      return finish(kExitCannotRun);
    }
  }
  if (!start_log()) return finish(kExitCannotRun);
  std::unique_ptr<RandomAccessFile> users = p.files.open_read_write(user_path, &error);
  if (!users) {
    report.cannot_run(error);
    return finish(kExitCannotRun);
  }

  // The netmail folder must take notices before the first user is acted
  // on; otherwise nothing at all is done tonight.
  NetmailWriter writer(p.files, p.clock, host, today, profile.max_msg_number, netmail_path);
  if (!p.files.writable_folder(msg_pattern(netmail_path).folder, &error) ||
      !writer.scan(&error)) {
    report.cannot_run(error + "; nothing done");
    return finish(kExitCannotRun);
  }

  std::map<std::uint64_t, std::array<std::uint8_t, kUserRecordSize>> carried;
  Night::Setup setup{p,     report, *users, user_path,
                     host,  rules,  command.dry_run ? nullptr : &writer,
                     command.dry_run ? &carried : nullptr};
  int nights = command.dry_run ? command.days : 1;
  CalendarDate date = first_night;
  for (int i = 0; i < nights; ++i, date = next_day(date)) {
    RunDate night = run_date_from(date);
    DecisionDay day{night.day_number, night.two_digit_year, i == 0 ? command.catch_up : 0};
    if (command.dry_run)
      p.out << "\nPreview of the night of " << date_text(date) << " (nothing is written):\n";
    Tally done = Night(setup, day).walk();
    if (command.dry_run)
      p.out << "  " << done.reminders << " reminders, " << done.expiry_notices
            << " expiry notices, " << done.left_alone << " left alone\n";
    tally += done;
  }
  // Over several nights a user left alone is counted on each of them.
  if (command.dry_run)
    p.out << "\nPreview" << (nights > 1 ? " of " + std::to_string(nights) + " nights" : "")
          << ": " << summary(tally) << ".\n";

  if (!command.dry_run && !users->sync(&error)) report.needs_sysop(error);
  return finish(kExitDone);
}

}  // namespace tolvane
