// The batch run: banner, host configuration, rule file, today's date, the
// user file and its ledger, the netmail folder, then every record of the
// user file, night by night (run/night.h).
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "console/clock.h"
#include "console/file_system.h"
#include "host/profile.h"
#include "run/command_line.h"
#include "run/reporter.h"

namespace tolvane {

// What the run talks to. Everything the run does goes through these.
struct RunPlatform {
  FileSystem& files;
  Clock& clock;
  std::ostream& out;   // the console lines
  std::ostream& err;   // diagnostics
  bool utf8_console;   // names are shown through code page 437
  // Closed when the program started (now on /dev/null): what they were to
  // show went nowhere.
  bool output_closed = false;
  bool error_closed = false;
  // True when a DOSBox runs on this machine; unset, none is looked for.
  std::function<bool()> dosbox_running = nullptr;
};

// The user file is read this many records at a time; memory stays the same
// whatever the number of users.
inline constexpr std::size_t kRecordsPerRead = 1024;

// The host configuration the command line names, looked up ignoring letter
// case: once, before the run decides whose run it is, and handed to the run.
struct ConfigName {
  std::string path;   // the name to use; as given where the lookup failed
  bool found = false;
  std::string error;  // why not: several names differ from it only in letter case
  std::string twins;  // a warning: names that differ from it only in letter case
};
ConfigName find_config(FileSystem& files, const Command& command);

// The whole batch run (or its preview) as the command line asks for it:
// reading the users and acting on each. Returns the exit status.
int read_users(const RunPlatform& platform, const HostProfile& profile, const Command& command,
               const ConfigName& config);

}  // namespace tolvane
