// Writes a small, complete sample host into a folder, with users whose dates
// are chosen relative to today, so that a run of tolvane in that folder
// today shows every kind of night's work:
//
//   Kara Vell      level 64,  expires exactly 45 day numbers ahead: reminder
//   Mads Holm      level 96,  expired 10 days ago, rule 96 -> 48:  lowered
//   Jürgen Weiß    level 48,  expired yesterday, rule 48 -> 32:    lowered
//   Lin Sorensen   level 200, expired, no rule names 200:          named to the sysop
//   Per Aske       level 80,  expires in 200 days:                 nothing
//   Nina Lund      level 112, no expiry date:                      nothing
//
// Beside the rule file lies REMIND.TXT, the board's own reminder: German,
// saved as UTF-8, so Kara Vell's reminder shows a sysop's template at work,
// its umlauts turned into code page 437 in the message.
//
// The sample is laid out as a DOS host leaves its files on the folder an
// emulator shows as drive C: FOLDER/drive_c/BBS holds CONFIG.DAT, USERS.BBS,
// TOLVANE.CFG, REMIND.TXT and NETMAIL/, and CONFIG.DAT names them C:\BBS\USERS and
// C:\BBS\NETMAIL\. Run tolvane in FOLDER/drive_c/BBS with
// --drive C=FOLDER/drive_c.
//
// With --unix, the files go straight into FOLDER under the names of a host
// set up by hand on Linux (Tolvane.CFG, netmail/), and CONFIG.DAT names them
// by absolute Unix paths, which need no option. The configuration block has
// the size of the DOS host's, or of the OS/2 host's with --os2.
//
// Usage: tolvane-sample-bbs [--unix] [--os2] [--] FOLDER
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "console/platform.h"
#include "expiry/day_number.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

using namespace tolvane;

namespace {

// The host writes the tenth month the way it always has.
constexpr const char* kHostMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};

// The board's own reminder, as the README shows it: saved as UTF-8, as a
// sysop's editor saves it today.
constexpr const char* kSampleReminder =
    "Subject: Deine Registrierung l\u00E4uft in @DAYS@ Tagen ab\n"
    "Hallo @NAME@,\n"
    "\n"
    "deine Registrierung auf @SYSTEM@ l\u00E4uft am @EXPIRY@ ab. Danach hast du\n"
    "die Stufe '@LEVEL@'. M\u00F6chtest du weiter dabei sein, melde dich einfach\n"
    "neu an oder schreib mir eine Nachricht.\n"
    "\n"
    "Viele Gr\u00FC\u00DFe\n"
    "@SYSOP@\n";

std::tm shifted(const CalendarDate& today, int days) {
  std::tm t{};
  t.tm_year = today.year - 1900;
  t.tm_mon = today.month - 1;
  t.tm_mday = today.day + days;
  t.tm_hour = 12;
  std::mktime(&t);
  return t;
}

std::string host_date(const std::tm& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d", t.tm_mday, kHostMonths[t.tm_mon],
                t.tm_year % 100);
  return text;
}

// The date whose day number is exactly today's + 45. The program's count
// skips and repeats a few numbers, so it is looked for, not assumed.
std::string reminder_date(const CalendarDate& today) {
  RunDate run = run_date_from(today);
  for (int days = 30; days <= 60; ++days) {
    std::string text = host_date(shifted(today, days));
    std::optional<DayNumber> expiry = expiry_day_number(text, run.two_digit_year);
    if (expiry && reminder_due(run.day_number, *expiry)) return text;
  }
  std::cerr << "tolvane-sample-bbs: no date is reminded today; using 45 days ahead\n";
  return host_date(shifted(today, 45));
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "tolvane-sample-bbs: " << path << ": cannot write\n";
  return static_cast<bool>(out);
}

UserRecord make_user(const std::string& name, std::uint8_t level, FlagWord flags,
                     const std::string& expiry) {
  UserRecord user;
  Bytes b = user.bytes();
  // Bytes the program does not own carry a pattern, so that a changed
  // record shows at once whether anything else was touched.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
  user.set_name(name);
  user.set_level(level);
  user.set_flags(flags);
  user.set_expiry_text(expiry);
  return user;
}

void print_usage(std::ostream& out) {
  out << "Usage: tolvane-sample-bbs [--unix] [--os2] [--] FOLDER\n"
      << "\n"
      << "Writes a small sample BBS into FOLDER (made if missing), with users dated\n"
      << "relative to today so that a run of tolvane there shows every kind of\n"
      << "night's work. It is laid out as a DOS host's drive C: FOLDER/drive_c/BBS\n"
      << "holds CONFIG.DAT (naming C:\\BBS\\USERS and C:\\BBS\\NETMAIL\\), USERS.BBS,\n"
      << "TOLVANE.CFG, REMIND.TXT (a sample reminder text) and NETMAIL/; run tolvane\n"
      << "there with --drive C=FOLDER/drive_c.\n"
      << "\n"
      << "  --unix      files straight into FOLDER, named by absolute Linux paths\n"
      << "  --os2       a configuration block of the OS/2 host's size\n"
      << "  -h, --help  show this text\n"
      << "  --          FOLDER follows, even if it begins with -\n";
}

struct Arguments {
  std::string folder;
  bool unix_paths = false;
  const HostProfile* profile = &kDosHost;
};

// Only known options are taken: a mistyped one must not become a folder.
bool parse_arguments(int argc, char** argv, Arguments* args, int* status) {
  std::vector<std::string> operands;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--unix") {
      args->unix_paths = true;
    } else if (arg == "--os2") {
      args->profile = &kOs2Host;
    } else if (arg == "-h" || arg == "--help") {
      print_usage(std::cout);
      *status = 0;
      return false;
    } else {
      std::cerr << "tolvane-sample-bbs: unknown option " << arg << "\n";
      print_usage(std::cerr);
      *status = 1;
      return false;
    }
  }
  if (operands.size() != 1) {
    print_usage(std::cerr);
    *status = 1;
    return false;
  }
  args->folder = operands.front();
  return true;
}

// Made with the folders above it that are missing, as "mkdir -p" would:
// the help promises FOLDER is made, wherever it is to be.
bool make_folder(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    const std::string above = dir.substr(0, slash);
    if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST) break;  // said below
  }
  if (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return true;
  std::cerr << "tolvane-sample-bbs: " << dir << ": " << std::strerror(errno) << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (int status = 1; !parse_arguments(argc, argv, &args, &status)) return status;
  const bool unix_paths = args.unix_paths;
  const HostProfile* profile = args.profile;
  const std::string folder = args.folder;
  if (!make_folder(folder)) return 1;
  std::string bbs = folder;
  std::string user_file_text, netmail_text, rule_file = "TOLVANE.CFG", netmail = "NETMAIL";
  if (unix_paths) {
    char* real = ::realpath(folder.c_str(), nullptr);
    std::string absolute = real != nullptr ? real : folder;
    std::free(real);
    rule_file = "Tolvane.CFG";
    netmail = "netmail";
    user_file_text = absolute + "/USERS";
    netmail_text = absolute + "/netmail/";
  } else {
    bbs = folder + "/drive_c/BBS";
    if (!make_folder(folder + "/drive_c") || !make_folder(bbs)) return 1;
    user_file_text = "C:\\BBS\\USERS";
    netmail_text = "C:\\BBS\\NETMAIL\\";
  }
  if (!make_folder(bbs + "/" + netmail)) return 1;

  HostConfig config({}, profile->config_block_size);
  config.set_user_file(user_file_text);
  config.set_netmail_path(netmail_text);
  config.set_sysop("Ole Brandt");
  config.set_system_name("Harbour Light");
  config.set_address({.zone = 2, .net = 201, .node = 330, .point = 0});

  CalendarDate today = make_clock()->today();
  const FlagWord flag_9 = FlagWord{1} << (31 - 9);
  const UserRecord users[] = {
      make_user("Kara Vell", 64, 0, reminder_date(today)),
      make_user("Mads Holm", 96, flag_9 | 0x80000000u, host_date(shifted(today, -10))),
      make_user("J\x81rgen Wei\xE1", 48, 0, host_date(shifted(today, -1))),
      make_user("Lin Sorensen", 200, 0, host_date(shifted(today, -3))),
      make_user("Per Aske", 80, 0, host_date(shifted(today, 200))),
      make_user("Nina Lund", 112, 0, ""),
  };
  std::vector<std::uint8_t> user_file;
  for (const UserRecord& u : users)
    user_file.insert(user_file.end(), u.bytes().begin(), u.bytes().end());

  RuleTable rules;
  rules.default_rules();
  rules.rule(3).new_level = 32;  // Limited -> Disgrace
  rules.rule(4).new_level = 32;  // Normal -> Disgrace
  LevelRule& privel = rules.rule(6);
  privel.new_level = 48;  // Privel -> Limited, flag A on, flag 9 off
  set_rule_flag_state(privel, 10, FlagState::kOn);
  set_rule_flag_state(privel, 9, FlagState::kOff);
  auto rule_image = rules.image();

  bool ok = write_file(bbs + "/CONFIG.DAT", {config.bytes().begin(), config.bytes().end()}) &&
            write_file(bbs + "/USERS.BBS", user_file) &&
            write_file(bbs + "/" + rule_file, {rule_image.begin(), rule_image.end()}) &&
            write_file(bbs + "/REMIND.TXT",
                       {kSampleReminder, kSampleReminder + std::strlen(kSampleReminder)});
  if (!ok) return 1;
  std::cout << "Sample BBS written to " << bbs << "/ (" << std::size(users) << " users, netmail in "
            << bbs << "/" << netmail << "/";
  if (!unix_paths) std::cout << "; drive C: is " << folder << "/drive_c";
  std::cout << ")\n";
  return 0;
}
