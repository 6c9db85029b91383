#include "run/tolvane_main.h"

#include <iostream>
#include <memory>

#include "console/cp437.h"
#include "console/platform.h"
#include "run/batch_run.h"
#include "run/command_line.h"
#include "run/editor_main.h"
#include "run/reporter.h"

namespace tolvane {
namespace {

// The usage, for the system's sysop: on Windows with Windows folders, a
// DOSBox example and the account a run acts as there.
void print_usage(const HostProfile& profile, std::ostream& out) {
  const bool windows = windows_conventions();
  out << "Usage: " << profile.program_name << " [OPTION]... [HOST-CONFIGURATION]\n"
       << "       " << profile.program_name << " /C\n"
       << "\n"
       << "Without /C, runs the nightly expiry job: reads the host configuration\n"
       << "(CONFIG.DAT in the current folder unless a path is given) and Tolvane.CFG\n"
       << "in the current folder, sends reminders and expiry notices as netmail and\n"
       << "lowers expired users by the level rules.\n"
       << "With /C, opens the full-screen editor for the level rules in Tolvane.CFG.\n"
       << "\n";
  print_options(out, windows);
  out << "\n";
  if (windows)
    out << "A DOS host in DOSBox, whose configuration says mount c C:\\DOSBOX\\DRIVE_C,\n"
        << "with its files in C:\\BBS:\n"
        << "  cd /d C:\\DOSBOX\\DRIVE_C\\BBS && " << profile.program_name
        << " --drive C=C:\\DOSBOX\\DRIVE_C\n";
  else
    out << "A DOS host under dosemu2, with its files in C:\\BBS:\n"
        << "  cd ~/.dosemu/drive_c/BBS && " << profile.program_name
        << " --drive C=$HOME/.dosemu/drive_c\n";
  out << "Names are found in any letter case (CONFIG.DAT, TOLVANE.CFG, USERS.BBS).\n"
       << "\n"
       << "The notices go out in Tolvane's own words unless REMIND.TXT (reminders),\n"
       << "EXPIRED.TXT (the expiry notice) or KEPT.TXT (the expiry notice to a user\n"
       << "whose level stays) lie beside Tolvane.CFG: a first line \"Subject: ...\",\n"
       << "then the text, with @NAME@ @EXPIRY@ @DAYS@ @LEVEL@ @SYSOP@ @SYSTEM@ @DATE@\n"
       << "and @@ for an @. Save them as UTF-8; the messages are in code page 437.\n"
       << "\n"
       << "What was sent is kept in TOLVANE.SNT beside the user file: a run sends the\n"
       << "reminders of nights missed since the last run, and nothing twice. It may be\n"
       << "deleted; the next run then sends only that night's reminders.\n"
       << "\n"
       << "Exit status: 0 done, 1 the run could not be done, 2 the run finished\n"
       << "but something was left undone (see the messages).\n";
  if (windows)
    out << "\n"
        << "The manual, tolvane.txt beside the program, tells more: the nightly run in\n"
        << "the Task Scheduler, locks, DOSBox and RESCAN.\n";
}

int run_program(const HostProfile& profile, int argc, char** argv,
                const StandardStreams& streams) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Command command = parse_command_line(args, windows_conventions());
  if (argc > 0) command.program = argv[0];
  Reporter report(std::cerr, profile.program_name);
  switch (command.mode) {
    case Mode::kHelp:
      print_usage(profile, std::cout);
      return kExitDone;
    case Mode::kUsageError:
      // One line that names what was wrong; the usage would bury it.
      report.cannot_run(command.error + "; try --help");
      return kExitCannotRun;
    case Mode::kVersion:
      std::cout << title_line() << " (" << profile.program_name
           << ", " << profile.host_name
           << " host profile)\n";
      return kExitDone;
    case Mode::kEditor:
      return editor_main(profile, command.user);
    case Mode::kBatch:
      break;
  }
  ignore_broken_pipe();
  // Everything the run opens is named by the BBS account's data, so a run
  // started as root acts as that account, decided before any host file is
  // opened.
  // Where the lookup fails, the run says what is wrong.
  const ConfigName config = find_config(*make_file_system(), command);
  RunAccount account;
  std::string error;
  std::unique_ptr<FileSystem> files = act_for_owner(config.path, command.user, &account, &error);
  if (!files) {
    report.nothing_done(error);
    return kExitCannotRun;
  }
  if (account.started_as_root)
    report.routine(root_notice(account, "running as"));
  // The CSV is read by other programs, byte for byte as written.
  if (command.csv) standard_output_as_bytes();
  std::unique_ptr<Clock> clock = make_clock();
  RunPlatform platform{*files, *clock, std::cout, std::cerr, locale_is_utf8()};
  platform.output_closed = streams.output_closed;
  platform.error_closed = streams.error_closed;
  platform.dosbox_running = [] { return program_running("dosbox"); };
  return read_users(platform, profile, command, config);
}

}  // namespace

int tolvane_main(const HostProfile& profile, int argc, char** argv) {
  // Before anything else is opened: a file that took a closed descriptor's
  // number would get the console's text.
  const StandardStreams streams = open_standard_streams();
  if (!streams.usable) return kExitCannotRun;
  int status = run_program(profile, argc, argv, streams);
  // What the console was to show went nowhere: the sysop must know.
  if ((streams.output_closed || streams.error_closed) && status == kExitDone)
    status = kExitIncomplete;
  // Started by a double click, the window would close with the message.
  hold_console_window(argc, status);
  return status;
}

}  // namespace tolvane
