#include "run/batch_run.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "console/cp437.h"
#include "expiry/day_number.h"
#include "expiry/expiry_action.h"
#include "host/host_config.h"
#include "host/host_path.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_kind.h"
#include "mail/notice_template.h"
#include "mail/notice_text.h"
#include "rules/rule_table.h"
#include "run/check_texts.h"
#include "run/expiry_list.h"
#include "run/host_files.h"
#include "run/ledger.h"
#include "run/night.h"
#include "run/reporter.h"
#include "run/sysop_report.h"

namespace tolvane {
namespace {

// The options a run was given, each word quoted by `word`, so that the
// command shown runs as it was meant; relative paths become absolute, since
// the command starts in another folder.
std::string given_options(FileSystem& files, const Command& command,
                          std::string (*word)(const std::string&)) {
  std::string line;
  for (const GivenOption& option : command.given) {
    line += " " + option.name;
    const std::string& value = option.value;
    switch (option.kind) {
      case GivenOption::Value::kNone:
        break;
      case GivenOption::Value::kText:
        line += " " + word(value);
        break;
      case GivenOption::Value::kPath:
        line += " " + word(absolute_path(files, value));
        break;
      case GivenOption::Value::kDrive: {
        // "c:=folder" as given: the letter as the run reads it, the folder
        // absolute. The parser took it, so it reads.
        const DriveOption drive = read_drive_option(value).value();
        line += " " + word(std::string(1, drive.letter) + "=" + absolute_path(files, drive.folder));
        break;
      }
    }
  }
  return line;
}

// The job as it was started, to be run from `folder`: the program and every
// option given, with the folders and files the options name made absolute
// so that they still mean the same after the "cd". The host configuration
// is named only where its name is not the one looked for by default. Each
// word is quoted for a POSIX shell, or on Windows, where the run is started
// from cmd or the Task Scheduler, as cmd and a program's command line take
// it, with "cd /d" to change the drive as well.
std::string rerun_command(FileSystem& files, const char* program_name, const Command& command,
                          const std::string& folder, const std::string& config_name) {
  const bool windows = files.has_own_drives();
  std::string (*const word)(const std::string&) = windows ? cmd_word : shell_word;
  std::string program = command.program.empty() ? std::string(program_name) : command.program;
  // Started by a path, it is found by that path from anywhere; a bare name
  // is looked for on the PATH.
  if (last_separator(program) != std::string::npos) program = absolute_path(files, program);
  std::string line = (windows ? "cd /d \"" + folder + "\"" : "cd " + shell_word(folder)) +
                     " && " + word(program) + given_options(files, command, word);
  if (!same_ignoring_case(config_name, "CONFIG.DAT"))
    line += " " + word(config_name[0] == '-' ? std::string{'.', files.separator()} + config_name
                                             : config_name);
  return "(" + line + ")";
}

// Where the rule file was looked for, what stands there instead, and, for a
// run started in another folder (a cron line without "cd"), where to start
// it.
std::string rule_file_missing(FileSystem& files, const char* program, const Command& command,
                              const std::string& config_path, const std::string& name) {
  std::string ignored;
  if (Result<std::uint64_t> there = files.file_size(name);
      !there.ok() && !there.is(Status::Code::kNotFound))
    return there.message() + "; it cannot be read as the rule file";
  const std::string here = files.current_folder();
  std::string said = name + ": not in " +
                     (here.empty() ? std::string("the current folder") : here + ", the current folder") +
                     ", where the run reads the rule file";
  const bool windows = files.has_own_drives();
  const std::size_t slash = windows ? last_separator(config_path) : config_path.rfind('/');
  if (slash == std::string::npos) return said;
  Result<std::string> found =
      find_ignoring_case(files, config_path.substr(0, slash + 1) + kRuleFileName);
  if (!found.ok() || !files.is_ordinary_file(*found)) return said;
  const std::string& beside = *found;
  const std::string folder = absolute_path(files, slash == 0 ? "/" : config_path.substr(0, slash));
  return said + "; " + absolute_path(files, beside) + " exists beside " +
         absolute_path(files, config_path) +
         ", but the rule file is read only from the current folder; run it there: " +
         rerun_command(files, program, command, folder, name_of(config_path));
}

// A run killed between writing a notice and giving it its name leaves the
// temporary file; only names this program gives its own are removed.
void remove_leftovers(FileSystem& files, Reporter& report, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::vector<std::string> found;
    // A folder that cannot be read has nothing to clear.
    (void)files.list_ordinary_files(
        folder, [](std::string_view name) { return is_temporary_name(name); },
        [&](std::string_view name) { found.emplace_back(name); });
    for (const std::string& name : found) {
      const std::string path = join_path(files, folder, name);
      if (files.remove_file(path).ok())
        report.routine(path + ": removed, a temporary file left by a run that was stopped");
    }
  }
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
  BatchRun(const RunPlatform& p, const HostProfile& profile, const Command& command,
           const ConfigName& config)
      : p_(p),
        profile_(profile),
        command_(command),
        config_(config),
        log_(p.files, p.clock, command.log_path, profile.program_name),
        report_(p.err, profile.program_name, &log_) {}

  int run() {
    // The CSV is for other programs: it is all that goes to standard output.
    if (!command_.csv) p_.out << title_line() << "\n" << kMakerNotice << "\n";
    std::optional<Host> host = read_host_configuration();
    if (!host) return finish(kExitCannotRun);
    std::optional<Rules> rules = read_rule_file(host->config_path);
    if (!rules) return finish(kExitCannotRun);
    const CalendarDate first_night = p_.clock.today();
    const RunDate today = run_date_from(first_night);
    if (!read_templates(rules->path, first_night) || !host_fields_whole(*host))
      return finish(kExitCannotRun);
    // The first reminder day (--remind), as the first reminder says it.
    if (command_.check_texts)
      return finish(check_texts(p_, host->config, rules->table, templates_, template_paths_,
                                command_.remind_days.empty() ? kReminderDaysAhead
                                                             : command_.remind_days.front(),
                                first_night));
    const std::string user_path = host->config.user_file_name();
    const std::string netmail_path = host->config.netmail_path();
    Ledger ledger(p_.files, report_);
    if (!find_ledger(user_path, {host->config_path, user_path, rules->path}, &ledger.place()))
      return finish(kExitCannotRun);
    log_files(rules->path, user_path, netmail_path, ledger.path());
    if (!check_folders({folder_of(host->config_path), folder_of(rules->path),
                        folder_of(user_path), folder_of(ledger.path()),
                        msg_pattern(netmail_path).folder}) ||
        !start_log())
      return finish(kExitCannotRun);
    std::unique_ptr<RandomAccessFile> users = open_user_file(user_path);
    if (!users || !ledger.read(user_path, reads_only()))
      return finish(kExitCannotRun);
    // Both guards are looked at before anything is written; a preview shows
    // what stopped the real run and goes on to show what it would send.
    const bool clock_back = ledger_ahead_of(ledger, first_night);
    const int catch_up = command_.catch_up + ledger.missed_nights(today);
    const DecisionDay tonight{today.day_number, today.two_digit_year, catch_up,
                              command_.remind_days};
    Survey survey;
    if (!clock_goes_on(ledger, first_night, clock_back) ||
        !expiries_go_on(survey = survey_night(*users, user_path, rules->table, ledger, tonight,
                                              first_night),
                        user_path)) {
      if (!reads_only()) return finish(kExitCannotRun);
      guard_stopped_ = true;
    }
    if (!reads_only() &&
        (!ledger.open(user_path) ||
         (clock_back && !forget_later_runs(ledger, first_night))))
      return finish(kExitCannotRun);
    if (command_.dry_run)
      if (Status writable = p_.files.may_write(ledger.path(), "cannot open for writing");
          !writable.ok())
        unwritable_.push_back(writable.message());
    NetmailWriter writer(p_.files, p_.clock, host->config, first_night, profile_.max_msg_number,
                         netmail_path);
    // The list sends nothing: it needs no netmail folder.
    if (!command_.list && !prepare_netmail(writer, netmail_path, ledger.path()))
      return finish(kExitCannotRun);
    std::vector<std::string> room_folders{msg_pattern(netmail_path).folder};
    if (folder_of(ledger.path()) != room_folders[0])
      room_folders.push_back(folder_of(ledger.path()));

    const NightSetup setup{p_,          report_,      *users,
                           user_path,   host->config, rules->table,
                           ledger,      first_night,  room_folders,
                           command_.report_to_sysop, command_.remind_days, &templates_};
    bool night_undone = false;
    if (command_.list)
      show_list(setup, first_night, command_.days, catch_up, command_.csv, &tally_);
    else if (command_.dry_run)
      preview_nights(setup, first_night, command_.days, catch_up, &tally_);
    else
      night_undone = run_night(setup, writer, tonight, survey, &tally_);
    if (!command_.list) say_unnamed_levels(user_path);
    // After every user's notice: the report never holds one up.
    if (command_.report_to_sysop && !reads_only())
      send_sysop_report(writer, ledger, first_night, host->config, p_, report_, tally_);
    if (!reads_only()) close_night(*users, ledger, first_night, night_undone);
    if (!reads_only()) tell_dosbox_about_netmail();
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
    const std::string& config_path = config_.path;
    report_.event(std::string("start: version ") + kVersionText + ", " + profile_.host_name +
                  " host profile, host configuration " + absolute_path(p_.files, config_path));
    if (!config_.found) {
      report_.cannot_run(config_.error);
      return std::nullopt;
    }
    if (!config_.twins.empty()) report_.routine(config_.twins);
    log_.keep_apart_from(config_path);

    if (Result<std::uint64_t> there = p_.files.file_size(config_path); !there.ok()) {
      console() << "\nCould not find the Vostrel configuration file.\n";
      if (!there.is(Status::Code::kNotFound))
        report_.cannot_run(there.message() + "; it cannot be read as the host configuration");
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
    Result<std::vector<std::uint8_t>> block =
        p_.files.read_prefix(config_path, profile_.config_block_size);
    if (!block.ok()) {
      report_.cannot_run(block.message());
      return std::nullopt;
    }
    if (block->size() < kHostConfigMinSize) {
      report_.cannot_run(config_path + ": too short for a host configuration (" +
                         std::to_string(block->size()) + " bytes, at least " +
                         std::to_string(kHostConfigMinSize) + " needed)");
      return std::nullopt;
    }
    Host host{config_path, HostConfig(std::move(*block), profile_.config_block_size)};
    if (!locate_host_files(p_.files, report_, profile_, command_, config_path, host.config))
      return std::nullopt;
    log_.keep_apart_from(host.config.user_file_name());
    return host;
  }

  // The rule file of the current folder, whole.
  std::optional<Rules> read_rule_file(const std::string& config_path) {
    Rules rules;
    std::size_t rule_bytes = 0;
    std::string error, rule_twins;
    // Names that differ only in letter case, none of them exactly the
    // rule file's, are refused here.
    if (!find_rule_file(p_.files, &rules.path, &error, &rule_twins)) {
      report_.cannot_run(error);
      return std::nullopt;
    }
    if (!p_.files.is_ordinary_file(rules.path)) {
      console() << "\nCould not find the Tolvane.CFG file. Please create one first.\n";
      report_.cannot_run(rule_file_missing(p_.files, profile_.program_name, command_,
                                           config_path, rules.path));
      return std::nullopt;
    }
    if (!load_rules(p_.files, rules.path, &rules.table, &error, &rule_bytes)) {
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

  // The sysop's own notice texts beside the rule file, read and checked
  // before anything is sent: a template the messages could not carry stops
  // the run here, naming the file and the line.
  bool read_templates(const std::string& rule_path, const CalendarDate& tonight) {
    std::string error;
    std::vector<std::string> warnings;
    templates_.tonight = tonight;
    const bool read = load_templates(p_.files, folder_of(rule_path), &templates_,
                                     &template_paths_, &error, &warnings);
    for (const std::string& warning : warnings) report_.routine(warning);
    for (const std::string& path : template_paths_)
      if (!path.empty()) log_.keep_apart_from(path);
    if (!read) report_.cannot_run(error);
    return read;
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
                   Ledger::Place* ledger) {
    const std::string resolved = p_.files.resolve_link(user_path);
    Result<std::string> found =
        find_ignoring_case(p_.files, path_beside(resolved, kLedgerFileName));
    if (!found.ok()) {
      report_.cannot_run(found.message());
      return false;
    }
    ledger->path = std::move(*found);
    if (folder_of(resolved) != folder_of(user_path)) {
      Result<std::string> beside =
          find_ignoring_case(p_.files, path_beside(user_path, kLedgerFileName));
      if (!beside.ok()) {
        report_.cannot_run(beside.message());
        return false;
      }
      if (p_.files.file_size(*beside).ok() && !p_.files.same_file(*beside, ledger->path))
        ledger->beside_link = *beside;
    }
    ledger->user_name = name_of(resolved);
    if (Result<FileIdentity> id = p_.files.file_identity(user_path); id.ok()) {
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
    const std::string netmail_folder =
        folder_with_separator(p_.files, absolute_path(p_.files, netmail.folder));
    report_.event("files: rule file " + absolute_path(p_.files, rule_path) + ", user file " +
                  absolute_path(p_.files, user_path) + ", netmail folder " + netmail_folder +
                  (netmail.prefix.empty() ? "" : " (messages " + netmail.prefix + "*.MSG)") +
                  ", ledger " + absolute_path(p_.files, ledger_path) + template_list());
  }

  // ", notice texts /srv/bbs/REMIND.TXT, ...", or nothing for a board
  // without any.
  std::string template_list() {
    std::string list;
    for (const std::string& path : template_paths_)
      if (!path.empty())
        list += (list.empty() ? ", notice texts " : ", ") + absolute_path(p_.files, path);
    return list;
  }

  // Started as root, every folder the run reads or writes must be fit for
  // it before anything is written; the log's folder is checked with the log.
  bool check_folders(std::initializer_list<std::string> folders) {
    for (const std::string& folder : folders) {
      if (Status checked = p_.files.check_folder(folder); !checked.ok()) {
        report_.nothing_done(checked.message());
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
      report_.nothing_done(why);
      return false;
    }
    report_.start_log();
    return true;
  }

  // The user file, open; in a real run also locked against a second run.
  // One run at a time on a user file, wherever each was started and with
  // whatever rule file: a second run would send every notice twice.
  // A preview only reads it, and notes where the real run could not write;
  // the list only reads it.
  std::unique_ptr<RandomAccessFile> open_user_file(const std::string& user_path) {
    Result<std::unique_ptr<RandomAccessFile>> users =
        reads_only() ? p_.files.open_read_only(user_path) : p_.files.open_read_write(user_path);
    if (!users.ok()) {
      report_.cannot_run(users.message());
      return nullptr;
    }
    if (reads_only()) {
      if (command_.dry_run)
        if (Status writable = p_.files.may_write(user_path, "cannot open for reading and writing");
            !writable.ok())
          unwritable_.push_back(writable.message());
      return std::move(*users);
    }
    const Status locked = (*users)->lock_run();
    if (locked.ok()) return std::move(*users);
    if (locked.is(Status::Code::kBusy))
      report_.nothing_done("another Tolvane run is working on " + user_path);
    else if (locked.is(Status::Code::kLocked))
      report_.cannot_run(user_path + ": locked by another program, not by a Tolvane run: " +
                         locked.message() +
                         "; nothing done: stop that program, or wait until it lets go, and "
                         "run again");
    else
      report_.nothing_done(locked.message());
    return nullptr;
  }

  // The netmail folder must take notices before the first user is acted
  // on; otherwise nothing at all is done tonight. A real run also clears
  // what a stopped run left there and beside the ledger.
  bool prepare_netmail(NetmailWriter& writer, const std::string& netmail_path,
                       const std::string& ledger_path) {
    std::string error;
    const std::string folder = msg_pattern(netmail_path).folder;
    if (Status writable = p_.files.writable_folder(folder, "the netmail folder"); !writable.ok()) {
      // A folder a preview can list but not write in is shown all the
      // same, with what the real run would say.
      if (!command_.dry_run || !p_.files.is_folder(folder)) {
        report_.nothing_done(writable.message());
        return false;
      }
      unwritable_.push_back(writable.message());
    }
    if (!writer.scan(&error)) {
      report_.nothing_done(error);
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
    std::optional<CalendarDate> last = ledger.last_run();
    return last && run_date_from(*last).day_number > run_date_from(tonight).day_number;
  }

  // A clock set back (a flat battery gives 1980) would take every date as
  // passed, or as not yet come: the run goes on only when the sysop says the
  // clock is right now.
  bool clock_goes_on(const Ledger& ledger, const CalendarDate& tonight, bool clock_back) {
    if (!clock_back || command_.allow_clock_back) return true;
    report_.cannot_run(std::string("tonight is ") + date_text(tonight) +
                       ", earlier than the last run that came to its end (" +
                       iso_date(*ledger.last_run()) + " in " + ledger.path() +
                       "): check the clock. If it is right now (it was ahead before), run again "
                       "with --allow-clock-back" +
                       (reads_only() ? "; the real run stops here, sending nothing"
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
    if (!ledger.forget_runs_after(before, &error)) {
      report_.nothing_done(error);
      return false;
    }
    report_.routine(ledger.path() + ": the runs it holds after " + date_text(tonight) +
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
                       (reads_only()
                            ? "The real run stops here, sending nothing. If what this preview "
                              "shows is right, run "
                            : "Look at the preview (" + std::string(profile_.program_name) +
                                  " -n), and if it is right, run again ") +
                       "with --max-expiries " + std::to_string(tonight.expiry_notices) +
                       (reads_only() ? "" : "; nothing done"));
    return false;
  }

  // The console lines; with --csv, standard output is the CSV's alone and
  // they go to standard error.
  std::ostream& console() const { return command_.csv ? p_.err : p_.out; }

  // A preview or the list: nothing is written, nothing locked.
  bool reads_only() const { return command_.dry_run || command_.list; }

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
    if (Status synced = users.sync(); !synced.ok()) report_.needs_sysop(synced.message());
    if (tally_.already_sent != 0)
      report_.routine(std::to_string(tally_.already_sent) + " notice" +
                      (tally_.already_sent == 1 ? " was" : "s were") + " not sent again: " +
                      ledger.path() + " has " + (tally_.already_sent == 1 ? "it" : "them") +
                      " sent on an earlier run");
    ledger.close_night(first_night, night_undone);
  }

  // DOSBox reads a mounted folder once and keeps its list of names: a BBS
  // whose mailer runs inside it does not see tonight's messages until it
  // rescans the drive, and the notices would wait for DOSBox to restart.
  void tell_dosbox_about_netmail() {
    const std::uint64_t written = tally_.all_notices();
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
  const ConfigName& config_;
  RunLog log_;
  Reporter report_;
  Tally tally_;
  bool log_checked_ = false;
  // A preview: what the real run could not write, in the order it would
  // meet it.
  std::vector<std::string> unwritable_;
  bool guard_stopped_ = false;  // a preview of a night the real run would refuse
  // The sysop's own texts and the files they came from.
  NoticeTemplates templates_;
  std::array<std::string, kTemplateSlotCount> template_paths_;
};

}  // namespace

ConfigName find_config(FileSystem& files, const Command& command) {
  ConfigName config;
  Result<std::string> found = find_ignoring_case(files, command.config_path, &config.twins);
  config.found = found.ok();
  config.path = found.value_or(command.config_path);
  config.error = found.message();
  return config;
}

int read_users(const RunPlatform& platform, const HostProfile& profile, const Command& command,
               const ConfigName& config) {
  return BatchRun(platform, profile, command, config).run();
}

}  // namespace tolvane
