#include "run/batch_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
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
#include "run/sent_ledger.h"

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
  std::uint64_t already_sent = 0;  // the ledger shows them sent on an earlier run

  // The nights of a preview add up; each reads the same users.
  Tally& operator+=(const Tally& night) {
    users = night.users;
    reminders += night.reminders;
    expiry_notices += night.expiry_notices;
    lowered += night.lowered;
    left_alone += night.left_alone;
    failures += night.failures;
    already_sent += night.already_sent;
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
    SentLedger& ledger;
    AppendFile* ledger_file;  // null in a preview
    const std::string& ledger_path;
    CalendarDate tonight;
  };

  Night(const Setup& s, const DecisionDay& day) : s_(s), day_(day) {}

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
    for (;;) {
      long long got = s_.users.read_at(offset, chunk, &error);
      if (got < 0) {
        failure(error + "; records from " + std::to_string(number + 1) +
                " on were not looked at");
        stopped_ = true;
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
        if (stopped_) break;
      }
      if (stopped_) break;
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

  static NoticeKey notice_key(std::uint64_t number, const UserRecord& user, Due due) {
    return NoticeKey{due == Due::kReminder ? NoticeKind::kReminder : NoticeKind::kExpiry, number,
                     user.name(), user.expiry_text()};
  }

  // The notice's line goes onto the disk before anything else is done for
  // the record; without it the next run could not know the notice went out,
  // so the run stops here when it cannot be written.
  bool enter_in_ledger(const NoticeKey& key, const std::string& written) {
    std::string error;
    std::size_t slash = written.rfind('/');
    std::string message = slash == std::string::npos ? written : written.substr(slash + 1);
    if (!s_.ledger_file->append_durably(ledger_notice_line(s_.tonight, key, message), &error)) {
      failure(error + "; " + message + " went out, but the run stops here: record " +
              std::to_string(key.record) + " and the rest are left for the next run");
      stopped_ = true;
      return false;
    }
    s_.ledger.add_notice(s_.tonight, key, message);
    return true;
  }

  // The road of one record in a real run: the host's lock, a fresh read, the
  // decision on it, the ledger, the console line, the notice and its line in
  // the ledger, and only after that the change.
  void act(std::uint64_t number) {
    const std::uint64_t offset = offset_of(number);
    std::string error;
    const bool held = s_.users.range_locked(offset, kUserRecordSize);
    UserRecord fresh;
    if (!read_record(number, &fresh)) return;
    Decision d = decide_record(fresh.bytes(), day_, s_.rules);
    if (d.due == Due::kNothing || refused(number, fresh, d)) return;
    const NoticeKey key = notice_key(number, fresh, d.due);
    const std::optional<std::string> sent_on = s_.ledger.sent_on(key);
    std::string shown = console_text(fresh.name(), s_.p.utf8_console);
    std::string written;

    if (d.due == Due::kReminder) {
      if (sent_on) {
        ++tally_.already_sent;
        s_.report.event("reminder to " + log_text(fresh.name()) + " not sent again: " +
                        kLedgerFileName + " has it sent on " + *sent_on);
        return;
      }
      s_.p.out << "Sending notify message to " << shown << ".\n";
      if (!send_reminder(*s_.writer, fresh, s_.host, s_.rules, &written, &error)) {
        failure(who(number, fresh) + ": reminder not sent: " + error);
        ++unsent_;
        return;
      }
      ++tally_.reminders;
      s_.report.event("reminder to " + log_text(fresh.name()) + " written as " + written);
      enter_in_ledger(key, written);
      return;
    }

    // A host that holds the record writes it back when the caller leaves,
    // undoing a change: an expiry waits for the next run. A reminder changes
    // nothing, so it goes out all the same.
    if (held) {
      left_for_next_run(s_.user_path + ": record " + std::to_string(number) +
                        " is held by another program (a caller online?); left for the next run");
      return;
    }
    if (sent_on) {
      // The change was lost after the notice went out (a power cut, a
      // failed write, a host that wrote its older copy back): the user is
      // lowered now, without being told a second time.
      ++tally_.already_sent;
      s_.p.out << "Changing level of " << shown << "; the expiry notice went out on "
               << *sent_on << ".\n";
      s_.report.event("expiry notice to " + log_text(fresh.name()) + " not sent again: " +
                      kLedgerFileName + " has it sent on " + *sent_on);
      write_change(number, fresh, d);
      return;
    }
    s_.p.out << "Changing level of " << shown << ", and sending mail.\n";
    if (!send_expiry_notice(*s_.writer, fresh, s_.host, s_.rules, &written, &error)) {
      failure(who(number, fresh) + ": expiry notice not sent: " + error +
              "; the user is not lowered, the next run tries again");
      ++unsent_;
      return;
    }
    ++tally_.expiry_notices;
    s_.report.event("expiry notice to " + log_text(fresh.name()) + " written as " + written);
    if (enter_in_ledger(key, written)) write_change(number, fresh, d);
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
      failure(error + "; record " + std::to_string(number) + " not changed: its notice is in " +
              kLedgerFileName + ", so the next run lowers it without a second notice");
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
        if (std::optional<std::string> sent = s_.ledger.sent_on(notice_key(number, user, d.due))) {
          out << "reminder sent on " << *sent << " already; not sent again\n";
          ++tally_.already_sent;
          break;
        }
        out << "reminder\n";
        ++tally_.reminders;
        break;
      case Due::kExpiry: {
        std::optional<std::string> sent = s_.ledger.sent_on(notice_key(number, user, d.due));
        if (sent) {
          out << "expiry notice sent on " << *sent << " already; ";
          ++tally_.already_sent;
        } else {
          out << "expiry notice; ";
          ++tally_.expiry_notices;
        }
        out << "level " << level_text(d.level) << " -> " << level_text(d.new_level);
        FlagWord on = d.new_flags & ~d.flags, off = d.flags & ~d.new_flags;
        if (on != 0) out << "; flags on " << flag_letters(on);
        if (off != 0) out << "; flags off " << flag_letters(off);
        out << "\n";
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
  bool stopped_ = false;
  std::uint64_t unsent_ = 0;
};

std::string summary(const Tally& t) {
  return std::to_string(t.users) + " users read, " + std::to_string(t.reminders) +
         " reminders, " + std::to_string(t.expiry_notices) + " expiry notices, " +
         std::to_string(t.lowered) + " users lowered, " + std::to_string(t.left_alone) +
         " left alone, " + std::to_string(t.failures) + " failures" +
         (t.already_sent == 0 ? std::string()
                              : ", " + std::to_string(t.already_sent) + " not sent again (" +
                                    kLedgerFileName + " has them sent)");
}

std::string folder_part(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The ledger of what was sent from this user file, read; in a real run also
// open for new lines, with what a killed run left behind tidied away.
struct Ledger {
  std::string path;
  SentLedger sent;
  std::unique_ptr<AppendFile> file;  // null in a preview
};

bool open_ledger(const RunPlatform& p, Reporter& report, const std::string& user_path,
                 const RunDate& today, bool dry_run, Ledger* ledger) {
  std::string error;
  const std::string what_to_do =
      "; it holds what earlier runs sent, so that nothing is sent twice: mend it, or move it "
      "aside to start afresh (the next run then sends only that night's reminders); nothing done";
  if (!find_ignoring_case(p.files, folder_part(user_path) + kLedgerFileName, &ledger->path,
                          &error)) {
    report.cannot_run(error);
    return false;
  }
  std::string text;
  if (std::optional<std::uint64_t> size = p.files.file_size(ledger->path)) {
    std::vector<std::uint8_t> bytes;
    if (!p.files.read_prefix(ledger->path, static_cast<std::size_t>(*size), &bytes, &error)) {
      report.cannot_run(error + what_to_do);
      return false;
    }
    text.assign(bytes.begin(), bytes.end());
  } else if (p.files.is_folder(ledger->path)) {
    report.cannot_run(ledger->path + ": cannot read: a folder has the ledger's name" +
                      what_to_do);
    return false;
  }
  bool torn = false;
  if (!ledger->sent.parse(text, &torn, &error)) {
    report.cannot_run(ledger->path + ": " + error + what_to_do);
    return false;
  }
  if (torn)
    report.routine(ledger->path +
                   ": the last line was cut off (a run stopped while writing it); ignored");
  if (dry_run) return true;

  const std::string user_name = name_part(user_path);
  const std::string cannot_write =
      "; each notice is entered there before its record changes: let the run's account "
      "write the file and its folder; nothing done";
  if (std::optional<std::string> kept = ledger->sent.pruned(today, user_name, torn)) {
    if (!p.files.replace_whole(ledger->path, ConstBytes(reinterpret_cast<const std::uint8_t*>(
                                                             kept->data()),
                                                         kept->size()),
                               &error)) {
      report.cannot_run(error + cannot_write);
      return false;
    }
    text = *kept;
  }
  ledger->file = p.files.open_append(ledger->path, &error);
  if (!ledger->file ||
      (text.empty() && !ledger->file->append_durably(ledger_header_line(user_name), &error))) {
    report.cannot_run(error + cannot_write);
    return false;
  }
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
      std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
      if (files.remove_file(path, &error))
        report.routine(path + ": removed, a temporary file left by a run that was stopped");
    }
  }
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
  auto finish = [&](int status) {
    p.out.flush();
    if (!p.out) {
      report.needs_sysop("standard output: cannot write the console lines");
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
  if (rule_bytes < kRuleFileSize) {
    // A cut rule file reads as rules of zero: every flag turned off.
    report.cannot_run(rule_file + ": only " + std::to_string(rule_bytes) +
                      " of " + std::to_string(kRuleFileSize) +
                      " bytes; the rule file is damaged. Check it with " +
                      profile.program_name + " /C and save it again");
    return finish(kExitCannotRun);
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
  std::unique_ptr<RandomAccessFile> users = p.files.open_read_write(user_path, &error);
  if (!users) {
    report.cannot_run(error);
    return finish(kExitCannotRun);
  }
  // One run at a time on a user file, wherever each was started and with
  // whatever rule file: a second run would send every notice twice.
  if (!command.dry_run) {
    switch (users->lock_run(&error)) {
      case LockResult::kLocked:
        break;
      case LockResult::kBusy:
        report.cannot_run("another Tolvane run is working on " + user_path + "; nothing done");
        return finish(kExitCannotRun);
      case LockResult::kFailed:
        report.cannot_run(error + "; nothing done");
        return finish(kExitCannotRun);
    }
  }
  Ledger ledger;
  if (!open_ledger(p, report, user_path, today, command.dry_run, &ledger))
    return finish(kExitCannotRun);

  // The netmail folder must take notices before the first user is acted
  // on; otherwise nothing at all is done tonight.
  NetmailWriter writer(p.files, p.clock, host, today, profile.max_msg_number, netmail_path);
  if (!p.files.writable_folder(msg_pattern(netmail_path).folder, &error) ||
      !writer.scan(&error)) {
    report.cannot_run(error + "; nothing done");
    return finish(kExitCannotRun);
  }
  if (!command.dry_run) {
    std::vector<std::string> folders{msg_pattern(netmail_path).folder};
    if (msg_pattern(ledger.path).folder != folders[0])
      folders.push_back(msg_pattern(ledger.path).folder);
    remove_leftovers(p.files, report, folders);
  }

  // Reminders are due for every night since the last run that came to its
  // end, not only tonight: a night the machine was off sends its reminders
  // on the next one, and the ledger keeps a second run from sending them
  // twice.
  int missed_nights = 0;
  if (std::optional<CalendarDate> last = ledger.sent.last_run()) {
    DayNumber since = today.day_number - run_date_from(*last).day_number - 1;
    missed_nights = static_cast<int>(std::clamp<DayNumber>(since, 0, 100000));
  }

  std::map<std::uint64_t, std::array<std::uint8_t, kUserRecordSize>> carried;
  Night::Setup setup{p,
                     report,
                     *users,
                     user_path,
                     host,
                     rules,
                     command.dry_run ? nullptr : &writer,
                     command.dry_run ? &carried : nullptr,
                     ledger.sent,
                     ledger.file.get(),
                     ledger.path,
                     first_night};
  bool night_undone = false;
  int nights = command.dry_run ? command.days : 1;
  CalendarDate date = first_night;
  for (int i = 0; i < nights; ++i, date = next_day(date)) {
    RunDate night = run_date_from(date);
    DecisionDay day{night.day_number, night.two_digit_year,
                    i == 0 ? command.catch_up + missed_nights : 0};
    if (command.dry_run)
      p.out << "\nPreview of the night of " << date_text(date) << " (nothing is written):\n";
    Night walker(setup, day);
    Tally done = walker.walk();
    night_undone = night_undone || walker.left_undone();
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
  if (!command.dry_run && tally.already_sent != 0)
    report.routine(std::to_string(tally.already_sent) + " notice" +
                   (tally.already_sent == 1 ? " was" : "s were") + " not sent again: " +
                   ledger.path + " has " + (tally.already_sent == 1 ? "it" : "them") +
                   " sent on an earlier run");
  // The night counts as done only when every notice due went out; otherwise
  // the next run looks at its reminder days again.
  if (!command.dry_run && !night_undone) {
    if (ledger.file->append_durably(ledger_run_line(first_night), &error))
      ledger.sent.add_run(first_night);
    else
      report.needs_sysop(error + "; the next run looks at tonight's reminders again");
  }
  return finish(kExitDone);
}

}  // namespace tolvane
