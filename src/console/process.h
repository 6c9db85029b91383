// The process itself: its standard descriptors, signals and the account it
// runs as.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"

namespace tolvane {

// Which of the standard descriptors were closed when the program started.
struct StandardStreams {
  bool usable = true;  // false: /dev/null could not be opened; nothing was done
  bool output_closed = false;
  bool error_closed = false;
};

// A descriptor 0, 1 or 2 that was closed is opened on /dev/null. Must come
// before anything else is opened: otherwise the first file opened takes the
// closed number, and the console's text is written into it.
StandardStreams open_standard_streams();

// For a program that does not otherwise need open_standard_streams (the
// message viewer): where the console needs it (Windows), std::cout and
// std::cerr take UTF-8 from here on and write it as the console shows it,
// and the locale test says UTF-8. Elsewhere nothing changes: a terminal
// takes the bytes as they are, by the locale.
void use_console_text();

// Standard output as bytes, for text that other programs read (the list's
// CSV): from here on it reaches them exactly as written, UTF-8 and line ends
// alike. On POSIX it always does; on Windows it is otherwise converted for
// the console.
void standard_output_as_bytes();

// Whether the program expands "*" and "?" in its file arguments itself
// (Windows, where no shell does; see wildcard_matches).
bool expands_own_wildcards();

// A program started on a console of its own (a double click in Explorer,
// no arguments) that ends with `status` other than 0: the console window
// would close with the message unread, so the program says so and waits
// for a key, at most `seconds`. Does nothing anywhere else: a run with
// arguments, from a shell, under Task Scheduler or on POSIX.
void hold_console_window(int argc, int status, int seconds = 60);

// A closed pipe on standard output (tolvane | head) must not kill a run
// half-way; the failed writes are noticed instead.
void ignore_broken_pipe();

// Whose run it is, as decided by act_for_owner.
struct RunAccount {
  bool started_as_root = false;
  bool stays_root = false;
  std::string described;  // "bbs (uid 1001, gid 1001)"
  std::string reason;     // why this account: "as --user asks", ...
};

// Decides, once, whose run it is, becomes that account and returns the file
// system the run must use. Everything a run opens is named by the BBS
// account's data, so a run started as root acts for an account:
//   - `user` (--user NAME) when given;
//   - else the owner of the folder that holds `file` (CONFIG.DAT, or the
//     editor's rule file), read from an open descriptor of the folder.
//     `file`, where it is there, must belong to the same account (for a
//     link: the link or the file it leads to).
// The switch takes the account's user id, group and supplementary groups.
// The run stays root only where the folder is root's and `file` is root's
// and writable by no other account. Started as root, the file system then
// checks every folder before it is used (FileSystem::check_folder), this
// one first. Not started as root, nothing changes, and `user` is refused
// unless it names the running account. Null with `err` when the run must
// not go on.
std::unique_ptr<FileSystem> act_for_owner(const std::string& file, const std::string& user,
                                          RunAccount* account, std::string* err);

// What a run started as root says on standard error: whose account it acts
// as ("running as", "editing as") and why, or that it stays root. Empty for
// a run not started as root.
std::string root_notice(const RunAccount& account, const std::string& acting);

// True where the program serves a Windows sysop: help as Windows programs
// give it ("/?"), with Windows folders.
bool windows_conventions();

// True when a program whose name starts with `prefix` (any letter case,
// such as "dosbox" for dosbox, DOSBox.exe and dosbox-x) is running on this
// machine, by any account; false where the process list cannot be read.
bool program_running(std::string_view prefix);

// The folders where DOS emulators keep each account's own configuration
// files, those of DOSBox and DOSBox-X on Windows; none elsewhere.
std::vector<std::string> emulator_config_folders();

}  // namespace tolvane
