// The command line: options anywhere, then nothing, a host configuration
// path, or "/C" for the rule editor.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class Mode { kBatch, kEditor, kHelp, kVersion, kUsageError };

// --max-expiries N or P%: the most expiry notices one night may send, as a
// number of users or as a share of the users with a date.
struct ExpiryLimit {
  std::uint64_t value = 0;
  bool percent = false;
};

// True when `notices` expiry notices among `dated` users with a date are
// more than `limit` allows. Without the option: more than a quarter of the
// dated users and more than 20 users.
bool too_many_expiries(std::uint64_t notices, std::uint64_t dated,
                       const std::optional<ExpiryLimit>& limit);

// The nights --list covers when --days does not say.
inline constexpr int kListDays = 60;

// An option as it was given, for a command line that runs the job again
// from another folder: repeated in the order and with the values the sysop
// gave, so that no option needs a second list to be repeated by.
struct GivenOption {
  // What its value is, for the repeat: a folder or file must be made
  // absolute to mean the same after a "cd".
  enum class Value { kNone, kText, kPath, kDrive };
  std::string name;   // "-n", "--remind": its short name where it has one
  std::string value;  // as given; "" for an option without one
  Value kind = Value::kNone;
};

// --drive C=FOLDER: "C=/srv/dos/c" or "c=/srv/dos/c", also "C:=..." as a
// sysop may write it. None where the text is no drive letter and folder.
struct DriveOption {
  char letter;  // upper case
  std::string folder;
};
std::optional<DriveOption> read_drive_option(std::string_view text);

struct Command {
  Mode mode = Mode::kBatch;
  std::string config_path = "CONFIG.DAT";
  bool config_given = false;
  // --drive C=/srv/dos/c: the Linux folder that a host path on drive C
  // stands for. Upper-case letter to folder.
  std::map<char, std::string> drives;
  bool dry_run = false;  // -n, --dry-run
  int days = 1;          // --days N: nights the preview covers
  int catch_up = 0;      // --catch-up N: reminders of the last N days too
  std::string log_path;  // --log FILE
  std::string user;      // --user NAME: started as root, the account to act for
  // --allow-clock-back: tonight may be earlier than the ledger's last run.
  bool allow_clock_back = false;
  std::optional<ExpiryLimit> max_expiries;  // --max-expiries N|P%
  // --report-to-sysop: a netmail to the sysop on every night with something
  // to say.
  bool report_to_sysop = false;
  // --remind DAYS[,DAYS...]: the days before the date a reminder goes out,
  // each 1 to 365 and once, largest first; without it the one reminder 45
  // days ahead.
  std::vector<int> remind_days{45};
  // --check-texts: show the sysop's notice templates as a user would get
  // them, and change nothing.
  bool check_texts = false;
  // --list: who runs out when over `days` nights (kListDays unless --days
  // says), read only; --csv: the list as CSV.
  bool list = false;
  bool csv = false;
  std::vector<GivenOption> given;  // every option, in the order given
  std::string error;     // kUsageError: what was wrong
  std::string program;   // the program as it was started (argv[0]), for advice to run it again
};

// An argument that starts with "-" is an option wherever it stands; "--"
// ends the options. An option that takes a value accepts "--name VALUE" and
// "--name=VALUE". Only the first other argument counts; the rest are
// ignored. Because an absolute Linux path may itself begin with "/c", an
// argument that starts with "/C" or "/c" opens the editor only when it holds
// no further "/". With `windows`, "/?" asks for the usage, as it does of
// every Windows program.
Command parse_command_line(const std::vector<std::string_view>& args, bool windows = false);

// The options' part of the usage, a few lines for each option, in the
// words of `windows` or of POSIX.
void print_options(std::ostream& out, bool windows);

}  // namespace tolvane
