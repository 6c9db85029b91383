// The one door to the system the program runs on: its file system, clock,
// terminal and process. Code outside src/console reaches the system only
// through these; CMake builds the one back end of the platform (the
// *_posix.cc files on Linux and other POSIX systems, the *_win32.cc files
// on Windows).
#pragma once

#include <memory>

#include "console/clock.h"
#include "console/file_system.h"
#include "console/process.h"
#include "console/terminal.h"

namespace tolvane {

// The file system as the program finds it, with no account to guard (a run
// started as root gets its own from act_for_owner).
std::unique_ptr<FileSystem> make_file_system();

// Local time, as the host software stamps its own files.
std::unique_ptr<Clock> make_clock();

}  // namespace tolvane
