// The host's own files as this system finds them. The host is a DOS or OS/2
// program: its configuration names its files with DOS paths, and all its
// names ignore letter case.
#pragma once

#include <string>

#include "console/file_system.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "run/command_line.h"
#include "run/reporter.h"

namespace tolvane {

// Maps the configuration's user file and netmail folder to this system
// (drive letters by --drive, each name ignoring letter case) and hands them
// to `host`. Warns once about a configuration of the other host build's
// size and about a netmail path that names a folder but lacks its
// separator, and about names with twins that differ only in letter case.
// Returns false, having said why, when the configuration names no user
// file, a path cannot be mapped, a --drive folder does not exist, or a file
// is not found where a drive option puts it; nothing has been read from or
// written to the host's files then.
bool locate_host_files(FileSystem& files, Reporter& report, const HostProfile& profile,
                       const Command& command, const std::string& config_path, HostConfig& host);

}  // namespace tolvane
