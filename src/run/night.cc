#include "run/night.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "expiry/day_number.h"
#include "host/user_record.h"
#include "mail/notice_kind.h"
#include "mail/notice_text.h"

namespace tolvane {
namespace {

// The notices' own-night number of days is the reminder test's.
static_assert(kReminderDaysAhead == kReminderDays);

constexpr std::string_view kFlagLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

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

std::string hex_flags(FlagWord flags) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", flags);
  return text;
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

// Free space a notice leaves on the netmail folder's and the ledger's file
// systems beyond its message and its line: blocks, folder entries, the
// temporary file, and whatever else writes there meanwhile.
constexpr std::uint64_t kRoomToSpare = 64 * 1024;

// Whether a record holds the name and date of `key`.
bool holds_key(ConstBytes record, const NoticeKey& key) {
  return !UserRecord::expiry_empty_in(record) && UserRecord::name_in(record) == key.name &&
         UserRecord::expiry_text_in(record) == key.expiry;
}

// The kind of notice a decision calls for. Where no rule names the level,
// the kind that would have been due: the expiry notice once the date has
// passed, the reminder before.
NoticeKind notice_kind_for(const Decision& decision) {
  const bool reminder = decision.due == Due::kReminder ||
                        (decision.due == Due::kNoRule && !decision.expiry_due);
  return reminder ? NoticeKind::kReminder : NoticeKind::kExpiry;
}

// The same user's reminder of another listed day.
NoticeKey reminder_key(NoticeKey key, int days) {
  key.days = days;
  return key;
}

// Whether the sysop listed reminder days other than the usual one: then the
// preview, the log and the counts name each reminder by its day. Without
// --remind they read as they always did.
bool reminder_days_named(std::span<const int> days) {
  return !(days.size() == 1 && days[0] == kReminderDaysAhead);
}

// "reminder", or "14-day reminder" where the days are named.
std::string reminder_noun(int days, bool named) {
  return named ? std::to_string(days) + "-day reminder" : notice_kind(NoticeKind::kReminder).noun;
}

// "45-day reminder", "45-day and 14-day reminders".
std::string reminders_text(const std::vector<int>& days) {
  std::string text;
  for (std::size_t i = 0; i < days.size(); ++i)
    text += (i == 0 ? "" : i + 1 == days.size() ? " and " : ", ") + std::to_string(days[i]) +
            "-day";
  return text + (days.size() == 1 ? " reminder" : " reminders");
}

// The notice a decision calls for, and a reminder's day, about the record
// as it stands.
NoticeKey notice_key(std::uint64_t number, const UserRecord& user, const Decision& decision) {
  NoticeKey key{notice_kind_for(decision), number, user.name(), user.expiry_text()};
  if (decision.due == Due::kReminder) key.days = decision.reminder_days;
  return key;
}

// What one night does to the records that have something due, and what it
// counts. The real run (RealNight) acts on what tonight's survey found, each
// action decided again on the record as the file holds it just then; a
// preview (PreviewNight) walks the records as its earlier nights left them
// and only says what the real run would do. Each holds what it alone needs
// (the netmail writer, the carried changes), so nothing asks which it is.
class Night {
 public:
  Night(const NightSetup& setup, const DecisionDay& day)
      : setup_(setup), day_(day), named_days_(reminder_days_named(day.remind_days)) {
    if (named_days_)
      for (int days : day.remind_days) tally_.reminders_by_day[days] = 0;
  }
  virtual ~Night() = default;
  Night(const Night&) = delete;
  Night& operator=(const Night&) = delete;

  // Stopped before the end, or a notice that was due did not go out: the
  // night cannot count as done, so the next run looks at its reminders
  // again.
  bool left_undone() const { return stopped_ || unsent_ != 0; }

 protected:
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
  static std::string record_text(std::uint64_t number, const UserRecord& user) {
    return tolvane::record_text(number, log_text(user.name()));
  }
  std::string who(std::uint64_t number, const UserRecord& user) const {
    return setup_.user_path + ": " + record_text(number, user);
  }

  // "record 7 (Kara Vell)" as the sysop's report names a record: the
  // host's bytes, which the message carries as they are.
  static std::string report_record(std::uint64_t number, std::string_view name) {
    return tolvane::record_text(number, controls_as_question_marks(std::string(name)));
  }
  void report_left(std::uint64_t number, std::string_view name, const std::string& why) {
    tally_.report.left.push_back(report_record(number, name) + ": " + why);
  }

  void no_rule_for(std::uint64_t number, const UserRecord& user, const Decision& decision) {
    tally_.report.every_night.push_back(report_record(number, user.name()) +
                                        ": no rule for level " +
                                        std::to_string(static_cast<int>(decision.level)));
    tally_.unnamed_levels[number] = {user.name(), decision.level, notice_kind_for(decision)};
    tally_.left_alone.insert(number);
    tally_.failures.insert(number);
  }

  // Whether record `number` holds the name and date of `key` just now.
  virtual bool holds(std::uint64_t number, const NoticeKey& key) {
    std::array<std::uint8_t, kUserRecordSize> read;
    Result<std::size_t> got = setup_.users.read_at(offset_of(number), read);
    return got.ok() && *got == kUserRecordSize && holds_key(read, key);
  }

  // The night the ledger has this notice sent on, if it has; the line
  // found then stands for this record alone tonight.
  std::optional<std::string> sent_on(const NoticeKey& key) {
    return setup_.ledger.sent_on(key, [&](std::uint64_t number) { return holds(number, key); });
  }

  const NightSetup& setup_;
  DecisionDay day_;
  const bool named_days_;  // reminders are named by their day
  Tally tally_;
  bool stopped_ = false;
  std::uint64_t unsent_ = 0;
  std::uint64_t waiting_for_locks_ = 0;  // expiries left: the host's locks could not be seen
  std::string locks_unknown_why_;
  std::uint64_t current_ = 0;  // the record being acted on; 0 for the file as a whole
};

// The real run's night: each record's road from the host's lock to its
// notice, its line in the ledger and its change.
class RealNight final : public Night {
 public:
  RealNight(const NightSetup& setup, const DecisionDay& day, NetmailWriter& writer)
      : Night(setup, day), writer_(writer) {}

  // Each record the survey found with something due, acted on as the file
  // holds it then; then what stopped the survey's read.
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
      tally_.report.left.push_back(controls_as_question_marks(survey.failure));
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
  // An expiry whose record may be held: it waits, and the night says once
  // why, and how to put it right.
  void wait_for_known_locks(std::uint64_t number, const UserRecord& user, const std::string& why) {
    ++waiting_for_locks_;
    locks_unknown_why_ = why;
    tally_.left_alone.insert(current_);
    report_left(number, user.name(), "cannot tell whether the host holds it");
    setup_.report.event("expiry of " + record_text(number, user) +
                        " left for the next run: cannot tell whether the host holds it");
  }

  // Follows a console line that announced what then failed; the reason is
  // on the error stream.
  void not_done(const std::string& what) { setup_.platform.out << "Not done: " << what << ".\n"; }

  // Leaves a record alone that the decision cannot act on; true if it did.
  bool refused(std::uint64_t number, const UserRecord& user, const Decision& decision) {
    if (decision.due == Due::kNotADate) {
      failure(who(number, user) + ": the expiry date \"" + log_text(user.expiry_text()) +
              "\" is not a date such as 15 Jan 27; left alone");
      tally_.left_alone.insert(number);
      tally_.report.every_night.push_back(report_record(number, user.name()) + ": \"" +
                                          controls_as_question_marks(user.expiry_text()) +
                                          "\" is not a date");
      return true;
    }
    if (decision.due == Due::kNoRule) {
      // Said once for all such users when the walk is done.
      no_rule_for(number, user, decision);
      return true;
    }
    return false;
  }

  // A notice goes out only where its message and its line in the ledger
  // both fit with room to spare: a message whose line could not be written
  // would go out again every night. A file system that gives no figures is
  // taken as it comes.
  bool room_for_notice(std::uint64_t number, const UserRecord& user, const NoticeKey& key) {
    // A sysop's text may be longer than the built-in buffer.
    const bool own_texts = setup_.templates != nullptr && !setup_.templates->empty();
    const std::uint64_t body = own_texts ? kTemplateTextLimit + 1 : kBodySize;
    const std::uint64_t needed = kMessageHeaderSize + 2 * body +
                                 ledger_notice_line(setup_.tonight, key, "2147483647.MSG").size() +
                                 kRoomToSpare;
    for (const std::string& folder : setup_.room_folders) {
      const Result<DiskSpace> space = setup_.platform.files.free_space(folder);
      if (!space.ok() || space->available >= needed) continue;
      failure((space->mount.empty() ? "the file system that holds " + folder
                                    : "the file system on " + space->mount + " (holding " +
                                          folder + ")") +
              " is full: " + std::to_string(space->available / 1024) + " KiB free, " +
              std::to_string((needed + 1023) / 1024) + " KiB needed for a notice, its line in " +
              kLedgerFileName + " and 64 KiB to spare; the run stops before the " +
              notice_kind(key.kind).noun + " to " + record_text(number, user) +
              ": it and the rest are left for the next run. Make room there");
      report_left(number, user.name(),
                  "no room for its notice in " + folder + "; the run stopped here, this "
                  "record and those after it wait for the next run");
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
    if (!setup_.ledger.record(setup_.tonight, key, message, &error)) {
      const std::string notice = notice_kind(key.kind).noun;
      failure(error + "; " + written + " went out to " + log_text(key.name) +
              ", but without its line the next run sends " + log_text(key.name) + " that " +
              notice + " again (delete " + written +
              " first if the host has not sent it yet); the run stops here: record " +
              std::to_string(key.record) + " and the rest are left for the next run");
      report_left(key.record, key.name,
                  notice + " " + message + " sent, but its line in " + kLedgerFileName +
                      " could not be written; the run stopped here");
      stopped_ = true;
      return false;
    }
    return true;
  }

  // The road of one record in a real run: the host's lock, a fresh read, the
  // decision on it, the ledger, the console line, the notice and its line in
  // the ledger, and only after that the change.
  void act(std::uint64_t number) {
    const std::uint64_t offset = offset_of(number);
    std::string error;
    const Result<bool> held = setup_.users.range_held(offset, kUserRecordSize);
    UserRecord fresh;
    if (!read_record(number, &fresh)) return;
    Decision decision = decide_record(fresh.bytes(), day_, setup_.rules);
    if (decision.due == Due::kNothing || refused(number, fresh, decision)) return;
    const NoticeKey key = notice_key(number, fresh, decision);
    const NoticeKindRow& kind = notice_kind(key.kind);
    const std::string to_record = " to " + record_text(number, fresh);
    const std::optional<std::string> sent_on = this->sent_on(key);
    std::string shown = console_text(fresh.name(), setup_.platform.utf8_console);
    std::string written;

    if (decision.due == Due::kReminder) {
      const std::string noun = reminder_noun(decision.reminder_days, named_days_);
      if (sent_on) {
        ++tally_.already_sent;
        setup_.report.event(noun + to_record +
                        " not sent again: " + kLedgerFileName +
                        " has it sent on " + *sent_on);
        return;
      }
      if (!room_for_notice(number, fresh, key)) return;
      // A reminder sent after its own night says the days really left.
      const int days_left = static_cast<int>(decision.days_left);
      const bool late = days_left != decision.reminder_days;
      NoticeFacts facts(decision.new_level_name, days_left);
      facts.reminder_day = decision.reminder_days;
      facts.templates = setup_.templates;
      setup_.platform.out << kind.console_line(shown, facts) << "\n";
      if (!send_notice(writer_, key.kind, fresh, setup_.host, facts, &written, &error)) {
        failure(who(number, fresh) + ": " + noun + " not sent: " + error);
        report_left(number, fresh.name(), noun + " not sent: " + error);
        not_done("no notify message was sent to " + shown);
        ++unsent_;
        return;
      }
      ++tally_.sent(key.kind);
      if (named_days_) ++tally_.reminders_by_day[decision.reminder_days];
      report_sent(number, fresh,
                  noun + (late ? " (late: " + days_text(days_left) + " left)" : std::string()),
                  written);
      setup_.report.event(noun + to_record +
                          " written as " + written +
                          (late ? "; a catch-up, sent late: " + days_text(days_left) + " left"
                                : ""));
      if (enter_in_ledger(key, written)) enter_skipped(number, fresh, key, decision, noun);
      return;
    }

    // A host that holds the record writes it back when the caller leaves,
    // undoing a change: an expiry waits for the next run. A reminder changes
    // nothing, so it goes out all the same.
    if (held.ok() && *held) {
      left_for_next_run(who(number, fresh) +
                        " is held by another program (a caller online?); left for the next run");
      report_left(number, fresh.name(), "held by another program (a caller online?)");
      return;
    }
    // Not knowing is not "free": a record the host holds would get its
    // change undone, or lowered under the host's feet.
    if (!held.ok()) {
      wait_for_known_locks(number, fresh, held.message());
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
                          << "; the " << kind.noun << " went out on " << *sent_on << ".\n";
      setup_.report.event(kind.noun + to_record +
                      " not sent again: " + kLedgerFileName +
                      " has it sent on " + *sent_on);
      write_change(number, fresh, decision);
      return;
    }
    if (!room_for_notice(number, fresh, key)) return;
    NoticeFacts facts(decision.new_level_name, kReminderDaysAhead, stays);
    facts.templates = setup_.templates;
    setup_.platform.out << kind.console_line(shown, facts) << "\n";
    if (!send_notice(writer_, key.kind, fresh, setup_.host, facts, &written, &error)) {
      failure(who(number, fresh) + ": " + kind.noun + " not sent: " + error +
              (stays ? "; the record is unchanged, the next run tries again"
                     : "; the user is not lowered, the next run tries again"));
      report_left(number, fresh.name(), std::string(kind.noun) + " not sent: " + error);
      ++unsent_;
      not_done("no mail was sent to " + shown +
               (stays ? " and the record is unchanged" : " and the level is unchanged"));
      return;
    }
    ++tally_.sent(key.kind);
    report_sent(number, fresh, kind.noun, written);
    setup_.report.event(kind.noun + to_record +
                        " written as " + written +
                        (stays ? "; it says the level stays" : ""));
    if (enter_in_ledger(key, written)) write_change(number, fresh, decision);
  }

  // The earlier reminder days that fell due with the one that went out are
  // entered as skipped, so that the ledger shows why they never went out.
  // A line that cannot be written does no harm: the later reminder stands
  // for them, as the ledger has it sent.
  void enter_skipped(std::uint64_t number, const UserRecord& user, const NoticeKey& sent,
                     const Decision& decision, const std::string& sent_noun) {
    for (int days : decision.skipped_reminders) {
      const NoticeKey key = reminder_key(sent, days);
      if (this->sent_on(key)) continue;  // sent or skipped by an earlier run
      const std::string noun = reminder_noun(days, true);
      std::string error;
      if (!setup_.ledger.record(setup_.tonight, key, kSkippedMessage, &error)) {
        failure(error + "; the " + noun + " to " + record_text(number, user) +
                " is not entered as skipped; the " + sent_noun + " that went out stands for it");
        return;
      }
      ++tally_.skipped_reminders;
      setup_.report.event(noun + " to " + record_text(number, user) + " skipped: the " +
                          sent_noun + " went out instead");
    }
  }

  // The change goes onto what the file holds now, never onto an older
  // copy: the host may have written the record while the notice was being
  // written. Between the last read and the write there is one system call.
  void write_change(std::uint64_t number, const UserRecord& decided_on, const Decision& decision) {
    const std::uint64_t offset = offset_of(number);
    const std::string unchanged =
        (decision.level_stays() ? "the record of " : "the level of ") +
        console_text(decided_on.name(), setup_.platform.utf8_console) +
        " is unchanged (the mail was sent)";
    const Result<bool> held = setup_.users.range_held(offset, kUserRecordSize);
    if (!held.ok() || *held) {
      if (!held.ok()) {
        ++waiting_for_locks_;
        locks_unknown_why_ = held.message();
      }
      left_for_next_run(who(number, decided_on) +
                        (held.ok()
                             ? ": held by another program since its notice went out"
                             : ": cannot tell any more whether another program holds it") +
                        "; not lowered, left for the next run");
      report_left(number, decided_on.name(),
                  held.ok()
                      ? "held by another program since its notice went out; not changed"
                      : "cannot tell any more whether another program holds it; not changed");
      not_done(unchanged);
      return;
    }
    UserRecord now;
    if (!read_record(number, &now)) {
      report_left(number, decided_on.name(), "could not be read again; not changed");
      not_done(unchanged);
      return;
    }
    if (!same_decision_fields(now, decided_on)) {
      left_for_next_run(who(number, decided_on) +
                        ": changed by another program meanwhile; left for the next run");
      report_left(number, decided_on.name(), "changed by another program meanwhile; not changed");
      not_done(unchanged);
      return;
    }
    apply_expiry(now.bytes(), decision);
    if (Status written = setup_.users.write_at(offset, now.bytes()); !written.ok()) {
      failure(written.message() + "; record " + std::to_string(number) +
              " not changed: its notice is in " + kLedgerFileName +
              ", so the next run lowers it without a second notice");
      report_left(number, decided_on.name(),
                  "the change could not be written (" + written.message() +
                      "); the next run makes it without a second notice");
      not_done(unchanged);
      return;
    }
    // Enough to undo the change by hand: both levels, both flag words and
    // the date that was cleared.
    const std::string date = "expiry \"" + log_text(decided_on.expiry_text()) + "\" cleared";
    const std::string whose = record_text(number, now);
    if (!decision.lowers()) {
      setup_.report.event(whose + " not lowered: level " + std::to_string(decision.level) +
                          " and flags (" + hex_flags(decision.flags) + ") unchanged, " + date);
      return;
    }
    ++tally_.lowered;
    std::string flags = flag_changes(decision.flags, decision.new_flags, ", ");
    tally_.report.lowered.push_back(
        report_record(number, now.name()) + ": level " + level_text(decision.level) +
        (decision.level_stays() ? std::string(" unchanged")
                                : " -> " + level_text(decision.new_level)) +
        ", flags " + hex_flags(decision.flags) +
        (flags.empty() ? std::string(" unchanged")
                       : " -> " + hex_flags(decision.new_flags) + " (" + flags + ")"));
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
    Result<std::size_t> got = setup_.users.read_at(offset_of(number), record->bytes());
    if (got.ok() && *got == kUserRecordSize) return true;
    const std::string error = got.ok() ? setup_.user_path + ": record " + std::to_string(number) +
                                             " is gone"
                                       : got.message();
    failure(error + "; record " + std::to_string(number) + " left alone");
    return false;
  }

  static bool same_decision_fields(const UserRecord& a, const UserRecord& b) {
    // The date is compared up to its NUL, within the whole 100-byte field.
    return a.level() == b.level() && a.flags() == b.flags() &&
           UserRecord::whole_expiry_field_in(a.bytes()) ==
               UserRecord::whole_expiry_field_in(b.bytes());
  }

  // A notice in the sysop's report: what, to whom, about which date, and
  // its message file.
  void report_sent(std::uint64_t number, const UserRecord& user, const std::string& what,
                   const std::string& written) {
    tally_.report.sent.push_back(what + " to " + report_record(number, user.name()) + ", \"" +
                                 controls_as_question_marks(user.expiry_text()) + "\": " +
                                 name_of(written));
  }

  NetmailWriter& writer_;
};

// A preview's night: what the real run would do, said on the console and
// carried forward in memory; nothing is written.
class PreviewNight final : public Night {
 public:
  using Carried = std::map<std::uint64_t, std::array<std::uint8_t, kUserRecordSize>>;
  // `night` is the night walked, the preview's first when `tonight`;
  // `first_day` the first night's day number, from which the days left are
  // counted. What the night finds goes to `sink`.
  PreviewNight(const NightSetup& setup, const DecisionDay& day, const CalendarDate& night,
               bool tonight, DayNumber first_day, Carried& carried, PreviewSink& sink)
      : Night(setup, day),
        night_(night),
        tonight_(tonight),
        first_day_(first_day),
        carried_(carried),
        sink_(sink) {}

  // A preview walks each night over the records as its earlier nights left
  // them. A file that cannot be read to its end, or ends in a partial record, is
  // reported and the walk stops there. Returns what the night did.
  Tally walk() {
    // Not zeroed: every byte the walk looks at was read into it first.
    const std::size_t chunk_size = kRecordsPerRead * kUserRecordSize;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
    const Bytes chunk(buffer.get(), chunk_size);
    std::uint64_t offset = 0;
    std::uint64_t number = 0;
    setup_.ledger.start_walk(setup_.tonight);
    for (;;) {
      const Result<std::size_t> read = setup_.users.read_at(offset, chunk);
      if (!read.ok()) {
        current_ = 0;
        failure(read.message() + "; records from " + std::to_string(number + 1) +
                " on were not looked at");
        stopped_ = true;
        break;
      }
      const std::size_t got = *read;
      std::size_t whole = got / kUserRecordSize;
      for (std::size_t i = 0; i < whole; ++i) {
        ++number;
        ConstBytes seen(chunk.data() + i * kUserRecordSize, kUserRecordSize);
        if (auto changed = carried_.find(number); changed != carried_.end()) seen = changed->second;
        if (UserRecord::expiry_empty_in(seen)) continue;
        setup_.ledger.saw_record(UserRecord::name_in(seen),
                                 UserRecord::expiry_text_in(seen));
        Decision decision = decide_record(seen, day_, setup_.rules);
        if (decision.due == Due::kNothing) continue;
        current_ = number;
        show(number, seen, decision);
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

 private:
  // As the nights before left it.
  bool holds(std::uint64_t number, const NoticeKey& key) override {
    auto changed = carried_.find(number);
    return changed == carried_.end() ? Night::holds(number, key) : holds_key(changed->second, key);
  }

  // What the real run would do with the record: counted, carried forward
  // and handed to the sink.
  void show(std::uint64_t number, ConstBytes seen, const Decision& decision) {
    UserRecord user(seen);
    const NoticeKey key = notice_key(number, user, decision);
    PreviewEvent e;
    e.night = night_;
    e.tonight = tonight_;
    e.first_day = first_day_;
    e.record = number;
    e.name = user.name();
    e.expiry = user.expiry_text();
    e.decision = decision;
    e.kind = key.kind;
    e.noun = notice_kind(key.kind).noun;
    switch (decision.due) {
      case Due::kNothing:
        return;
      case Due::kReminder:
        e.noun = reminder_noun(decision.reminder_days, named_days_);
        e.sent_on = sent_on(key);
        if (e.sent_on) {
          ++tally_.already_sent;
          break;
        }
        for (int days : decision.skipped_reminders)
          if (!sent_on(reminder_key(key, days))) e.skipped.push_back(days);
        ++tally_.sent(key.kind);
        if (named_days_) ++tally_.reminders_by_day[decision.reminder_days];
        tally_.skipped_reminders += e.skipped.size();
        break;
      case Due::kExpiry: {
        e.sent_on = sent_on(key);
        if (e.sent_on)
          ++tally_.already_sent;
        else
          ++tally_.sent(key.kind);
        if (decision.lowers()) ++tally_.lowered;
        std::array<std::uint8_t, kUserRecordSize> changed;
        std::copy(seen.begin(), seen.end(), changed.begin());
        apply_expiry(changed, decision);
        carried_[number] = changed;
        break;
      }
      case Due::kNotADate:
        tally_.left_alone.insert(number);
        tally_.failures.insert(number);
        setup_.report.needs_sysop_shown();
        break;
      case Due::kNoRule:
        no_rule_for(number, user, decision);
        setup_.report.needs_sysop_shown();
        break;
    }
    sink_.event(e);
  }

  CalendarDate night_;
  bool tonight_;
  DayNumber first_day_;
  Carried& carried_;
  PreviewSink& sink_;
};

// The preview's lines on the console: one per event, as the sysop reads
// them.
class PreviewLines final : public PreviewSink {
 public:
  PreviewLines(std::ostream& out, bool utf8_console) : out_(out), utf8_(utf8_console) {}

  void event(const PreviewEvent& e) override {
    const Decision& decision = e.decision;
    out_ << "  record " << e.record << ": " << console_text(e.name, utf8_) << ", \""
         << console_text(e.expiry, utf8_) << "\": ";
    switch (decision.due) {
      case Due::kNothing:
        break;
      case Due::kReminder:
        if (e.sent_on) {
          out_ << e.noun << " sent on " << *e.sent_on << " already; not sent again\n";
          break;
        }
        out_ << e.noun;
        if (decision.days_left != decision.reminder_days)
          out_ << " (late: " << days_text(static_cast<int>(decision.days_left)) << " left)";
        if (!e.skipped.empty()) out_ << "; " << reminders_text(e.skipped) << " skipped";
        out_ << "\n";
        break;
      case Due::kExpiry: {
        if (e.sent_on)
          out_ << e.noun << " sent on " << *e.sent_on << " already; ";
        else
          out_ << e.noun << "; ";
        out_ << "level " << level_text(decision.level);
        if (decision.level_stays())
          out_ << " unchanged";
        else
          out_ << " -> " << level_text(decision.new_level);
        std::string flags = flag_changes(decision.flags, decision.new_flags, "; flags ");
        if (!flags.empty()) out_ << "; flags " << flags;
        out_ << "\n";
        break;
      }
      case Due::kNotADate:
        out_ << "left alone: not a date\n";
        break;
      case Due::kNoRule:
        out_ << "left alone: no rule for level " << static_cast<int>(decision.level) << "\n";
        break;
    }
  }

 private:
  std::ostream& out_;
  bool utf8_;
};

// The night `i` of a preview from `date`: the first night alone makes up
// for the nights the ledger says were missed, and --catch-up's.
DecisionDay preview_day(const NightSetup& setup, const CalendarDate& date, int i, int catch_up) {
  const RunDate night = run_date_from(date);
  return DecisionDay{night.day_number, night.two_digit_year, i == 0 ? catch_up : 0,
                     setup.remind_days};
}

// "2 of 45 days, 0 of 14 days, 1 of 3 days; 1 skipped": the reminders by
// their day, where the sysop listed days.
std::string reminders_by_day(const Tally& t) {
  std::string text;
  for (const auto& [days, sent] : t.reminders_by_day)
    text += (text.empty() ? "" : ", ") + std::to_string(sent) + " of " + days_text(days);
  if (t.skipped_reminders != 0) text += "; " + std::to_string(t.skipped_reminders) + " skipped";
  return text;
}

// "1 reminder, 0 expiry notices, ": each kind's count, in the table's order.
// A kind for the sysop is counted only where one went, so that a run
// without the report says what it always said.
std::string sent_counts(const Tally& t) {
  std::string counts;
  for (const NoticeKindRow& kind : notice_kinds()) {
    const std::uint64_t n = t.notices[static_cast<std::size_t>(kind.kind)];
    if (kind.recipient != Recipient::kUser && n == 0) continue;
    counts += count_of(n, kind.noun);
    if (kind.kind == NoticeKind::kReminder && !t.reminders_by_day.empty())
      counts += " (" + reminders_by_day(t) + ")";
    counts += ", ";
  }
  return counts;
}

}  // namespace

std::string log_text(std::string_view text) {
  return cp437_to_utf8(controls_as_question_marks(std::string(text)));
}

std::string record_text(std::uint64_t number, const std::string& name, std::string_view more) {
  return "record " + std::to_string(number) + " (" + name + std::string(more) + ")";
}

// "1 reminder", "2 reminders".
std::string count_of(std::uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The night a preview shows: "17 Dec 2026".
std::string date_text(const CalendarDate& date) {
  static constexpr const char* kPreviewMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(date.day) + " " + kPreviewMonthNames[(date.month + 11) % 12] + " " +
         std::to_string(date.year);
}

void Tally::add_night(const Tally& night) {
  users = night.users;
  for (std::size_t k = 0; k < notices.size(); ++k) notices[k] += night.notices[k];
  for (const auto& [days, sent] : night.reminders_by_day) reminders_by_day[days] += sent;
  skipped_reminders += night.skipped_reminders;
  lowered += night.lowered;
  left_alone.insert(night.left_alone.begin(), night.left_alone.end());
  failures.insert(night.failures.begin(), night.failures.end());
  already_sent += night.already_sent;
  for (const auto& [number, user] : night.unnamed_levels) unnamed_levels[number] = user;
  for (auto [to, from] : {std::pair{&report.sent, &night.report.sent},
                          std::pair{&report.lowered, &night.report.lowered},
                          std::pair{&report.left, &night.report.left},
                          std::pair{&report.every_night, &night.report.every_night}})
    to->insert(to->end(), from->begin(), from->end());
}

// The rule editor has a rule for each of the eleven
// levels only, so "add a rule" could not be done; the user's level or date
// can.
std::string unnamed_levels_text(const Tally& t, const std::string& user_path, const char* program,
                                bool utf8_console, bool for_console) {
  std::string users;
  for (const auto& [number, user] : t.unnamed_levels) {
    users += (users.empty() ? "" : ", ") +
             record_text(number,
                         for_console ? console_text(user.name, utf8_console) : log_text(user.name),
                         ", level " + std::to_string(user.level) + ", " +
                             notice_kind(user.due).noun + " due");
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
  return count_of(t.users, "user") + " read, " + sent_counts(t) + count_of(t.lowered, "user") +
         " lowered, " + std::to_string(t.left_alone.size()) + " left alone, " +
         count_of(t.failures.size(), "failure") +
         (t.already_sent == 0 ? std::string()
                              : ", " + std::to_string(t.already_sent) + " not sent again (" +
                                    kLedgerFileName +
                                    (t.already_sent == 1 ? " has it sent)" : " has them sent)"));
}


Survey survey_night(RandomAccessFile& users, const std::string& user_path, const RuleTable& rules,
                    Ledger& ledger, const DecisionDay& day, const CalendarDate& tonight) {
  Survey found;
  const std::size_t chunk_size = kRecordsPerRead * kUserRecordSize;
  // Not zeroed: every byte looked at was read into it first.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
  const Bytes chunk(buffer.get(), chunk_size);
  // The survey is the real night's one look at every record: what it sees
  // decides which old lines of the ledger some record still needs.
  ledger.start_walk(tonight);
  auto holds = [&](std::uint64_t number, const NoticeKey& key) {
    std::array<std::uint8_t, kUserRecordSize> record;
    Result<std::size_t> got = users.read_at((number - 1) * kUserRecordSize, record);
    return got.ok() && *got == kUserRecordSize && holds_key(record, key);
  };
  for (std::uint64_t offset = 0;; offset += chunk_size) {
    const Result<std::size_t> read = users.read_at(offset, chunk);
    if (!read.ok()) {
      found.failure = read.message() + "; records from " + std::to_string(found.users + 1) +
                      " on were not looked at";
      found.read_failed = true;
      break;
    }
    const std::size_t got = *read;
    const std::size_t whole = got / kUserRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
      const std::uint64_t number = ++found.users;
      const ConstBytes seen(chunk.data() + i * kUserRecordSize, kUserRecordSize);
      if (UserRecord::expiry_empty_in(seen)) continue;
      ledger.saw_record(UserRecord::name_in(seen),
                        UserRecord::expiry_text_in(seen));
      const Decision decision = decide_record(seen, day, rules);
      if (decision.due != Due::kNotADate) ++found.dated;
      if (decision.due == Due::kNothing) continue;
      found.due.push_back(number);
      if (decision.due != Due::kExpiry) continue;
      const NoticeKey key = notice_key(number, UserRecord(seen), decision);
      if (!ledger.sent_on(key, [&](std::uint64_t n) { return holds(n, key); }))
        ++found.expiry_notices;
    }
    const std::size_t rest = static_cast<std::size_t>(got) % kUserRecordSize;
    if (rest != 0) {
      found.failure = user_path + ": the last " + std::to_string(rest) +
                      " bytes are not a whole record; left as they are";
      break;
    }
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  return found;
}

bool run_night(const NightSetup& setup, NetmailWriter& writer, const DecisionDay& day,
               const Survey& survey, Tally* tally) {
  RealNight night(setup, day, writer);
  tally->add_night(night.act_on(survey));
  return night.left_undone();
}

void preview_nights(const NightSetup& setup, const CalendarDate& first_night, int nights,
                    int catch_up, Tally* tally) {
  std::ostream& out = setup.platform.out;
  PreviewNight::Carried carried;
  const DayNumber first_day = run_date_from(first_night).day_number;
  // Over several nights, a night is shown only with what it brings that
  // an earlier night did not list (a user left alone every night is
  // listed once), and nights that bring nothing new share one line.
  const bool fold = nights > 1;
  std::set<std::string> listed;
  std::optional<std::pair<CalendarDate, CalendarDate>> quiet;
  auto say_quiet = [&] {
    if (quiet) out << "\n" << nights_text(quiet->first, quiet->second) << ": nothing new\n";
    quiet.reset();
  };
  CalendarDate date = first_night;
  for (int i = 0; i < nights; ++i, date = next_day(date)) {
    const DecisionDay day = preview_day(setup, date, i, catch_up);
    const std::string heading =
        "\nPreview of the night of " + date_text(date) + " (nothing is written):\n";
    if (!fold) out << heading;
    std::ostringstream held;
    PreviewLines lines_out(fold ? held : out, setup.platform.utf8_console);
    PreviewNight walker(setup, day, date, i == 0, first_day, carried, lines_out);
    Tally done = walker.walk();
    tally->add_night(done);
    std::vector<std::string> lines;
    std::size_t repeated = 0;
    if (fold) {
      std::istringstream text(held.str());
      for (std::string line; std::getline(text, line);) {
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
      out << heading;
      for (const std::string& line : lines) out << line << "\n";
    }
    out << "  " << sent_counts(done) << done.left_alone.size()
        << " left alone"
        << (repeated == 0 ? std::string()
                          : " (" + std::to_string(repeated) + " listed on an earlier night)")
        << "\n";
    // The report goes where the night sends a notice or lowers a user.
    if (setup.report_to_sysop)
      out << "  report to the sysop: "
          << (done.all_notices() + done.lowered != 0
                  ? "one would go to " + console_text(setup.host.sysop(), setup.platform.utf8_console)
                  : std::string("none, nothing to say"))
          << "\n";
  }
  say_quiet();
  // Over several nights a user left alone is counted once.
  out << "\nPreview" << (nights > 1 ? " of " + std::to_string(nights) + " nights" : "") << ": "
      << summary(*tally) << ".\n";
}

void walk_preview(const NightSetup& setup, const CalendarDate& first_night, int nights,
                  int catch_up, PreviewSink& sink, Tally* tally) {
  PreviewNight::Carried carried;
  const DayNumber first_day = run_date_from(first_night).day_number;
  CalendarDate date = first_night;
  for (int i = 0; i < nights; ++i, date = next_day(date)) {
    PreviewNight walker(setup, preview_day(setup, date, i, catch_up), date, i == 0, first_day,
                        carried, sink);
    tally->add_night(walker.walk());
  }
}

}  // namespace tolvane
