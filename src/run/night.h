// One night's walk over the user file, and what it does to each record that
// has something due: the real run's notices and changes, or a preview's
// lines on the console. The start-up steps before it are the batch run's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/file_system.h"
#include "expiry/expiry_action.h"
#include "host/host_config.h"
#include "mail/msg_writer.h"
#include "mail/notice_kind.h"
#include "rules/rule_table.h"
#include "run/batch_run.h"
#include "run/ledger.h"
#include "run/reporter.h"

namespace tolvane {

// What the nights did, for the summary and the exit status.
struct Tally {
  std::uint64_t users = 0;
  // Notices sent, by kind (each kind's counter is its place in the table).
  std::array<std::uint64_t, kNoticeKindCount> notices{};
  std::uint64_t& sent(NoticeKind kind) { return notices[static_cast<std::size_t>(kind)]; }
  // Every notice sent, whatever its kind: the messages written tonight.
  std::uint64_t all_notices() const {
    std::uint64_t all = 0;
    for (std::uint64_t n : notices) all += n;
    return all;
  }
  // With reminder days other than the usual one (--remind): the reminders
  // sent by their day, every listed day there from the start, and those
  // entered as skipped because a later one of the same date went out.
  // Empty without --remind: the counts read as they always did.
  std::map<int, std::uint64_t, std::greater<int>> reminders_by_day;
  std::uint64_t skipped_reminders = 0;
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
    NoticeKind due = NoticeKind::kReminder;  // the notice that was due
  };
  std::map<std::uint64_t, Unnamed> unnamed_levels;

  // What the sysop's report lists, one line each as the message shows it
  // (code page 437, no line end): the notices written, the users lowered,
  // those left for the next run and why, and those left alone every night
  // until their record is mended.
  struct ReportLines {
    std::vector<std::string> sent, lowered, left, every_night;
  };
  ReportLines report;

  // The nights of a preview add up, but each reads the same users: their
  // number is the night's, not a sum.
  void add_night(const Tally& night);
};

// A host text for the log: UTF-8, control bytes as "?".
std::string log_text(std::string_view text);

// "record 7 (Kara Vell)", as the log and the messages name a record: `name`
// already as shown there; `more` follows it inside the brackets.
std::string record_text(std::uint64_t number, const std::string& name,
                        std::string_view more = {});

// "1 reminder", "2 reminders".
std::string count_of(std::uint64_t n, const std::string& noun);
// A night as the console shows it: "17 Dec 2026".
std::string date_text(const CalendarDate& date);

// "N users read, N reminders, ...": the run's last line and the preview's.
std::string summary(const Tally& t);

// One line for every user whose level no rule names: who, and what the
// sysop can do about it.
std::string unnamed_levels_text(const Tally& t, const std::string& user_path, const char* program,
                                bool utf8_console, bool for_console);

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

// Reads the whole user file once, 1,024 records at a time, before anything
// is sent: what is due on `day`, and how many expiry notices would go out
// (those the ledger holds do not count). A read that fails ends the look
// there; the night says so after acting on what was found before it.
Survey survey_night(RandomAccessFile& users, const std::string& user_path, const RuleTable& rules,
                    Ledger& ledger, const DecisionDay& day, const CalendarDate& tonight);

// What every night works with.
struct NightSetup {
  const RunPlatform& platform;
  Reporter& report;
  RandomAccessFile& users;
  const std::string& user_path;
  const HostConfig& host;
  const RuleTable& rules;
  Ledger& ledger;
  CalendarDate tonight;
  // The netmail folder and the ledger's: each notice needs room in both.
  const std::vector<std::string>& room_folders;
  // --report-to-sysop: a preview says whether a report would go.
  bool report_to_sysop = false;
  // --remind: the days before the date a reminder goes out, largest first.
  std::span<const int> remind_days = kUsualReminderDays;
  // The sysop's own texts, read before anything is sent; none for the
  // built-in ones.
  const NoticeTemplates* templates = nullptr;
};

// Tonight in a real run, on what the survey found: notices written, entered
// in the ledger, and records changed. Adds to `tally`; true when the night was left undone (a
// notice due did not go out, or the walk stopped), so that it does not
// count as done.
bool run_night(const NightSetup& setup, NetmailWriter& writer, const DecisionDay& day,
               const Survey& survey, Tally* tally);

// A preview of `nights` nights from `first_night`, on the console: what the
// real run would do each night, its changes carried from night to night in
// memory and never written. `catch_up` is the first night's extra days.
void preview_nights(const NightSetup& setup, const CalendarDate& first_night, int nights,
                    int catch_up, Tally* tally);

// What a preview finds the real run would do with one record on one night,
// before anything puts it in words: the console's preview lines and the
// list of who runs out when are both made from these.
struct PreviewEvent {
  CalendarDate night;
  bool tonight = false;        // the first night of the preview
  DayNumber first_day = 0;     // the first night's day number: days left count from it
  std::uint64_t record = 0;
  std::string name;            // as the record holds them (code page 437)
  std::string expiry;
  Decision decision;           // kReminder, kExpiry, kNotADate or kNoRule
  NoticeKind kind = NoticeKind::kReminder;  // the notice the decision calls for
  // What the preview calls it: "reminder", "14-day reminder" where the
  // sysop listed reminder days, "expiry notice".
  std::string noun;
  // A reminder's other days that fell in the nights without a run and are
  // entered as skipped, none of them in the ledger yet.
  std::vector<int> skipped;
  // The night the ledger has the notice sent on, where it has: the real run
  // does not send it again.
  std::optional<std::string> sent_on;
};

// Where a preview's walk hands each event.
class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  virtual void event(const PreviewEvent& e) = 0;
};

// The same nights as preview_nights, every event handed to `sink` and
// nothing said on the console.
void walk_preview(const NightSetup& setup, const CalendarDate& first_night, int nights,
                  int catch_up, PreviewSink& sink, Tally* tally);

}  // namespace tolvane
