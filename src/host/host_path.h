// Paths as the host writes them in its configuration, turned into paths on
// this system.
//
// The host is a DOS or OS/2 program. Its paths separate components with "\"
// (we take "/" as well), may start with a drive letter ("C:\BBS\USERS"), may
// be rooted without one ("\BBS\USERS" is on drive C) or be relative to the
// current folder ("NETMAIL\"). A drive stands for a folder here, given on the
// command line (--drive C=/srv/dos/c). A path that starts with "/" and holds
// no "\" is already a path of this system and is used as it stands.
//
// Nothing here looks at the disk: letter case is settled later, name by name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Upper-case drive letter to the folder that stands for the drive.
using DriveMap = std::map<char, std::string>;

// Maps `host_path` to a path of this system in `*path`. Empty components are
// dropped and a trailing separator is kept. On a drive (with a letter or
// rooted), "." and ".." are resolved in the text as DOS does, ".." stopping
// at the drive's root; in a relative path they are kept as the host wrote
// them. Fails, with `*err` naming the path and the option, for a drive that
// `drives` does not map, a path relative to a drive's own current folder
// ("C:USERS") and a network path ("\\server\share"). `current_folder` is only
// used to suggest the exact option: run in /srv/dos/c/BBS, the path
// C:\BBS\USERS suggests --drive C=/srv/dos/c. `*drive`, when given, is the
// drive letter the path was mapped through, or 0 for none.
//
// With `native_drives` (a system that has drive letters of its own) a drive
// that `drives` does not map is the system's own drive ("C:\BBS\USERS", and
// `*drive` is 0), and a network path is the system's own share
// ("\\server\share\BBS\USERS", ".." stopping at the share); such a
// system's paths come out written with "\", as it writes them.
bool map_host_path(std::string_view host_path, const DriveMap& drives,
                   std::string_view current_folder, std::string* path, std::string* err,
                   char* drive = nullptr, bool native_drives = false);

// The folder that the drive of `host_path` stands for if `folder` (a path
// of this system) is the folder the host path lies in: `folder` ends in the
// names of the host path's folder, ignoring letter case, and the drive is
// what comes before them (/srv/c/BBS and C:\BBS\USERS give /srv/c). Nothing
// for a path on no drive or a folder that does not end so.
std::optional<std::string> drive_folder_for(std::string_view host_path, std::string_view folder);

// A path as one word of a POSIX shell: in single quotes only where it holds
// a character the shell gives a meaning of its own.
std::string shell_word(const std::string& text);

// A word as cmd and a program's own command line read it: in double quotes
// where it holds a blank or a character cmd gives a meaning of its own.
std::string cmd_word(const std::string& text);

// The host's drive letter of `host_path`: its own letter, or C for a path
// rooted without one; 0 for a relative path, a network path and a path of
// this system.
char host_path_drive(std::string_view host_path);

// The --drive option that a host path on a drive most likely needs, from
// the current folder: "--drive C=/srv/dos/c (the current folder looks like
// C:\BBS)" when the current folder ends in the path's first folder names,
// else "--drive C=FOLDER, the folder that is the host's drive C:". With
// `native_drives` the current folder is a Windows one (a drive or a share)
// and the option is written as cmd takes it.
std::string drive_option_hint(std::string_view host_path, std::string_view current_folder,
                              bool native_drives);

}  // namespace tolvane
