#include "run/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>

namespace tolvane {
namespace {

bool is_editor_argument(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '/' && (arg[1] == 'C' || arg[1] == 'c') &&
         arg.find('/', 1) == std::string_view::npos;
}

std::optional<int> count_value(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

bool add_drive(std::string_view text, std::map<char, std::string>* drives) {
  std::optional<DriveOption> drive = read_drive_option(text);
  if (drive) (*drives)[drive->letter] = drive->folder;
  return drive.has_value();
}

// "40" or "25%".
std::optional<ExpiryLimit> expiry_limit(std::string_view text) {
  ExpiryLimit limit;
  limit.percent = !text.empty() && text.back() == '%';
  if (limit.percent) text.remove_suffix(1);
  std::optional<int> value = count_value(text, 0, limit.percent ? 100 : 2147483647);
  if (!value) return std::nullopt;
  limit.value = static_cast<std::uint64_t>(*value);
  return limit;
}

constexpr const char* kDaysNeeded = "a number of days from 1 to 3660";

bool set_days(std::string_view text, int* days) {
  std::optional<int> count = count_value(text, 1, 3660);
  if (count) *days = *count;
  return count.has_value();
}

// "45,14,3": the reminder days, kept largest first. A value that will not
// do is named in `command.error`.
bool set_remind_days(std::string_view text, Command* command) {
  std::vector<int> days;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    std::optional<int> value = count_value(item, 1, 365);
    if (!value) {
      command->error = "--remind: \"" + std::string(item) +
                       "\" is not a number of days from 1 to 365; give the days before the date, "
                       "as in --remind 45,14,3";
      return false;
    }
    if (std::find(days.begin(), days.end(), *value) != days.end()) {
      command->error = "--remind: " + std::to_string(*value) +
                       " is given twice; each reminder day goes out once";
      return false;
    }
    days.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(days.begin(), days.end(), std::greater<int>());
  command->remind_days = std::move(days);
  return true;
}

// A file or account name: anything but nothing.
bool set_text(std::string_view text, std::string* to) {
  *to = std::string(text);
  return !text.empty();
}

// Text that may read otherwise on Windows, with its folders and accounts.
struct PlatformText {
  const char* posix = nullptr;
  const char* windows = nullptr;  // none: as on POSIX
  const char* on(bool on_windows) const { return on_windows && windows ? windows : posix; }
};

// One option. The parser and the usage text are both built from the table
// below, so what --help promises is what the parser takes. To add an
// option, add a row where the usage should show it and a field to Command
// for `set` to fill; name only the fields the option needs.
struct Option {
  const char* short_name = nullptr;    // "-n", or none
  const char* long_name = nullptr;     // "--dry-run": names the option in every message
  const char* windows_name = nullptr;  // "/?": one more name, on Windows only
  // What the usage calls the value ("N"). An option without one takes no
  // value: "--dry-run=yes" is an unknown option.
  const char* value_name = nullptr;
  // What the value is where the run repeats the option from another folder.
  GivenOption::Value value_is = GivenOption::Value::kText;
  // Puts the option into the command; false when the value will not do.
  // An option without a value is given an empty one. One whose values can
  // be wrong in more than one way names what is wrong in `command.error`.
  bool (*set)(Command& command, std::string_view value) = nullptr;
  // What a missing or refused value should have been: "--log needs " + this.
  PlatformText needs = {};
  // The usage's text, broken into lines that fit 80 columns beside the
  // names' 20.
  PlatformText help = {};
  // The editor (/C) takes only the options that allow it; the others are
  // for the batch run.
  bool with_editor = false;
  // The options (their long names) of which this one needs at least one,
  // or none of which it may be given with, and the message when it is
  // given so.
  std::array<const char*, 2> only_with = {};
  std::array<const char*, 5> never_with = {};
  const char* misuse = nullptr;
};

constexpr Option kOptions[] = {
    {.long_name = "--drive",
     .value_name = "C=FOLDER",
     .value_is = GivenOption::Value::kDrive,
     .set = [](Command& c, std::string_view v) { return add_drive(v, &c.drives); },
     .needs = {"a drive letter and a folder, as in --drive C=/srv/dos/c",
               "a drive letter and a folder, as in --drive C=C:\\DOSBOX\\DRIVE_C"},
     .help = {"the Linux folder that the host's drive C: is, for the\n"
              "DOS paths in the host configuration (C:\\BBS\\USERS);\n"
              "repeat for other letters",
              "the Windows folder that the host's drive C: is, where the\n"
              "host runs in a DOS emulator (DOSBox: the folder of its\n"
              "\"mount c FOLDER\"); repeat for other letters; a letter\n"
              "not given is the Windows drive of that letter"}},
    {.short_name = "-n",
     .long_name = "--dry-run",
     .set = [](Command& c, std::string_view) {
       c.dry_run = true;
       return true;
     },
     .help = {"show what the run would do; write nothing"}},
    {.long_name = "--days",
     .value_name = "N",
     .set = [](Command& c, std::string_view v) { return set_days(v, &c.days); },
     .needs = {kDaysNeeded},
     .help = {"with --dry-run: preview the next N nights; with --list:\n"
              "list the next N nights (60 unless given)"},
     // A preview option without the preview would run the real job:
     // notices mailed and users lowered where the sysop meant to look first.
     .only_with = {"--dry-run", "--list"},
     .misuse = "--days is for the preview: give it with --dry-run (-n)"},
    {.long_name = "--list",
     .set = [](Command& c, std::string_view) {
       c.list = true;
       return true;
     },
     .help = {"who runs out when: a table, sorted by date, of the users\n"
              "the next nights act on or leave alone, with what happens\n"
              "next; only reads, takes no lock (not with -n, --log,\n"
              "--catch-up, --report-to-sysop, --check-texts)"},
     // The list only reads, and shows the nights as the nightly runs would
     // go: nothing of a run that sends, nor the preview, belongs with it.
     .never_with = {"--dry-run", "--log", "--catch-up", "--report-to-sysop", "--check-texts"},
     .misuse = "--list only reads and shows the nights as the nightly runs would go: give it "
               "without -n, --log, --catch-up, --report-to-sysop and --check-texts"},
    {.long_name = "--csv",
     .set = [](Command& c, std::string_view) {
       c.csv = true;
       return true;
     },
     .help = {"with --list: the same as CSV (UTF-8, a header row)"},
     .only_with = {"--list"},
     .misuse = "--csv is for the list: give it with --list"},
    {.long_name = "--catch-up",
     .value_name = "N",
     .set = [](Command& c, std::string_view v) { return set_days(v, &c.catch_up); },
     .needs = {kDaysNeeded},
     .help = {"also send the reminders whose day fell in the N days\n"
              "before the nights this run covers anyway (tonight and\n"
              "those since the last run in the ledger); none is sent\n"
              "twice. After a deleted ledger, --catch-up 10 also sends\n"
              "the reminders of the 10 days before tonight"}},
    {.long_name = "--remind",
     .value_name = "DAYS[,DAYS...]",
     .set = [](Command& c, std::string_view v) { return set_remind_days(v, &c); },
     .needs = {"the days before the date, as in --remind 45,14,3"},
     .help = {"send a reminder on each of these days before the date\n"
              "(1 to 365 each), as in --remind 45,14,3; each once per\n"
              "date, and after nights without a run only the one with\n"
              "the fewest days left; without it, 45"}},
    {.long_name = "--max-expiries",
     .value_name = "N|P%",
     .set = [](Command& c, std::string_view v) {
       c.max_expiries = expiry_limit(v);
       return c.max_expiries.has_value();
     },
     .needs = {"a number of users or a share from 0% to 100%, as in --max-expiries 40 or "
               "--max-expiries 100%"},
     .help = {"stop, sending nothing, when more than N users (or P% of\n"
              "the users with a date) would get an expiry notice\n"
              "tonight; without it, more than 25% and more than 20"}},
    {.long_name = "--allow-clock-back",
     .set = [](Command& c, std::string_view) {
       c.allow_clock_back = true;
       return true;
     },
     .help = {"go on where tonight is earlier than the last run in\n"
              "TOLVANE.SNT (the clock was ahead); tonight becomes the\n"
              "last run"}},
    {.long_name = "--report-to-sysop",
     .set = [](Command& c, std::string_view) {
       c.report_to_sysop = true;
       return true;
     },
     .help = {"after the users' notices, send the sysop named in\n"
              "CONFIG.DAT one netmail on a night with something to\n"
              "say: the notices sent, the users lowered, those left\n"
              "for the next run and why, and in a short list those\n"
              "left alone every night; a later run the same night\n"
              "reports only what it did"}},
    {.long_name = "--log",
     .value_name = "FILE",
     .value_is = GivenOption::Value::kPath,
     .set = [](Command& c, std::string_view v) { return set_text(v, &c.log_path); },
     .needs = {"a file name"},
     .help = {"append a dated line per event to FILE (not with\n"
              "--dry-run, which writes nothing)"},
     // The preview writes nothing anywhere, the log included.
     .never_with = {"--dry-run"},
     .misuse = "--log is for the real run: the preview writes nothing"},
    {.long_name = "--check-texts",
     .set = [](Command& c, std::string_view) {
       c.check_texts = true;
       return true;
     },
     .help = {"show the board's own notice texts (REMIND.TXT,\n"
              "EXPIRED.TXT, KEPT.TXT beside Tolvane.CFG) as the first\n"
              "user with a date would get them; nothing is written"},
     // It only shows: nothing for a log to tell.
     .never_with = {"--log"},
     .misuse = "--log is for the real run: --check-texts writes nothing"},
    {.long_name = "--user",
     .value_name = "NAME",
     .set = [](Command& c, std::string_view v) { return set_text(v, &c.user); },
     .needs = {"the name of an account"},
     .help = {"started as root: act as the account NAME (also with /C);\n"
              "without it, as the owner of the folder holding CONFIG.DAT",
              "refused unless NAME is the account running: a run acts\n"
              "as the account that starts it (a scheduled task's\n"
              "\"run as\" account)"},
     .with_editor = true},  // sudo tolvane --user bbs /C
    // Help ends the parsing: what follows it is not looked at.
    {.short_name = "-h",
     .long_name = "--help",
     .windows_name = "/?",  // as every Windows program takes it
     .set = [](Command& c, std::string_view) {
       c.mode = Mode::kHelp;
       return true;
     },
     .help = {"show this text"},
     .with_editor = true},
    {.long_name = "--version",
     .set = [](Command& c, std::string_view) {
       c.mode = Mode::kVersion;
       return true;
     },
     .help = {"show the version"},
     .with_editor = true},
};

constexpr std::size_t kOptionCount = std::size(kOptions);

// The row of an option by any of its names, or kOptionCount.
constexpr std::size_t find_option(std::string_view name, bool windows) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const Option& o = kOptions[i];
    if ((o.short_name && name == o.short_name) || name == o.long_name ||
        (windows && o.windows_name && name == o.windows_name))
      return i;
  }
  return kOptionCount;
}

// False when one of `names` is no option's long name; `paired` is set
// where there is a name at all.
template <std::size_t N>
constexpr bool all_options(const std::array<const char*, N>& names, bool* paired) {
  for (const char* name : names) {
    if (!name) continue;
    *paired = true;
    if (find_option(name, false) == kOptionCount) return false;
  }
  return true;
}

// A row missing a piece does not compile. (`set` is not checked: a
// sanitizer build cannot compare function pointers while compiling.)
constexpr bool rows_complete() {
  for (const Option& o : kOptions) {
    if (!o.long_name || !o.help.posix) return false;
    if (o.value_name && !o.needs.posix) return false;
    bool paired = false;
    if (!all_options(o.only_with, &paired) || !all_options(o.never_with, &paired)) return false;
    if (paired != (o.misuse != nullptr)) return false;
  }
  return true;
}
static_assert(rows_complete(), "an option needs a long name and a help text; one with a value, "
              "what it needs; one only or never with another, that option and its misuse");

}  // namespace

std::optional<DriveOption> read_drive_option(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq + 1 >= text.size()) return std::nullopt;
  std::string_view letter = text.substr(0, eq);
  if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
  if (letter.size() != 1) return std::nullopt;
  char c = letter[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c < 'A' || c > 'Z') return std::nullopt;
  return DriveOption{c, std::string(text.substr(eq + 1))};
}

bool too_many_expiries(std::uint64_t notices, std::uint64_t dated,
                       const std::optional<ExpiryLimit>& limit) {
  if (!limit) return notices * 4 > dated && notices > 20;
  if (limit->percent) return notices * 100 > dated * limit->value;
  return notices > limit->value;
}

Command parse_command_line(const std::vector<std::string_view>& args, bool windows) {
  Command command;
  std::vector<std::string_view> operands;
  bool options_done = false;
  bool given[kOptionCount] = {};
  auto fail = [&](std::string message) {
    command.mode = Mode::kUsageError;
    command.error = std::move(message);
    return command;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    const bool windows_name = windows && !options_done && arg.starts_with("/") &&
                              find_option(arg, true) < kOptionCount;
    if (!windows_name && (options_done || arg.size() < 2 || arg[0] != '-')) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (arg.starts_with("--")) {
      std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
    }
    const std::size_t row = find_option(name, windows);
    if (row == kOptionCount || (!kOptions[row].value_name && value))
      return fail("unknown option " + std::string(arg));
    const Option& option = kOptions[row];
    if (option.value_name && !value && i + 1 < args.size()) value = args[++i];
    if ((option.value_name && !value) || !option.set(command, value.value_or("")))
      return fail(!command.error.empty()
                      ? command.error
                      : std::string(option.long_name) + " needs " + option.needs.on(windows));
    given[row] = true;
    command.given.push_back({option.short_name ? option.short_name : option.long_name,
                             std::string(value.value_or("")),
                             option.value_name ? option.value_is : GivenOption::Value::kNone});
    if (command.mode == Mode::kHelp) return command;
  }

  if (command.mode == Mode::kVersion) return command;
  auto is_given = [&](const char* name) { return name && given[find_option(name, windows)]; };
  for (std::size_t row = 0; row < kOptionCount; ++row) {
    const Option& option = kOptions[row];
    if (!given[row]) continue;
    const bool needs_one = option.only_with[0] != nullptr;
    const bool has_one = std::ranges::any_of(option.only_with, is_given);
    if ((needs_one && !has_one) || std::ranges::any_of(option.never_with, is_given))
      return fail(option.misuse);
  }
  if (command.list && !is_given("--days")) command.days = kListDays;
  if (!operands.empty() && is_editor_argument(operands.front())) {
    for (std::size_t row = 0; row < kOptionCount; ++row)
      if (given[row] && !kOptions[row].with_editor)
        return fail("/C takes no options; the options are for the batch run");
    command.mode = Mode::kEditor;
    return command;
  }
  if (!operands.empty()) {
    command.config_path = std::string(operands.front());
    command.config_given = true;
  }
  return command;
}

void print_options(std::ostream& out, bool windows) {
  constexpr std::size_t kColumn = 20;  // where the help texts start
  const std::string indent(kColumn, ' ');
  for (const Option& option : kOptions) {
    std::string names = option.short_name ? std::string(option.short_name) + ", " : "";
    names += option.long_name;
    if (windows && option.windows_name) names += std::string(", ") + option.windows_name;
    if (option.value_name) names += std::string(" ") + option.value_name;
    // Names too long for their column stand on a line of their own.
    if (2 + names.size() + 2 <= kColumn)
      out << "  " << names << std::string(kColumn - 2 - names.size(), ' ');
    else
      out << "  " << names << "\n" << indent;
    for (const char* c = option.help.on(windows); *c; ++c) {
      out << *c;
      if (*c == '\n') out << indent;
    }
    out << "\n";
  }
}

}  // namespace tolvane
