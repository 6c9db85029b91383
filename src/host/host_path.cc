#include "host/host_path.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii_case.h"
#include "base/path_names.h"

namespace tolvane {
namespace {

// `parts` after `base`, with `separator` between names. Where "/" is the
// separator, a backslash that ends `base` is part of its last name.
std::string joined(std::string base, const std::vector<std::string_view>& parts,
                   bool trailing_separator, char separator = '/') {
  auto ends_in_separator = [&] {
    return !base.empty() && (base.back() == separator || (separator == '\\' && base.back() == '/'));
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!base.empty() && !ends_in_separator()) base += separator;
    base += parts[i];
  }
  if (trailing_separator && !base.empty() && !ends_in_separator()) base += separator;
  return base;
}

// The folder that the drive most likely is, when the current folder ends in
// the first folder names of the path (/srv/dos/c/BBS and C:\BBS\USERS give
// /srv/dos/c), with the names it ends in; nothing when it does not.
struct Suggestion {
  std::string root;
  std::string matched;  // "BBS" or "BBS\NETMAIL", as the current folder spells them
};

// On a system with drives of its own the current folder starts with a drive
// ("C:\DOSBOX") or a share ("\\SERVER\SHARE"), and the folder suggested is
// written with backslashes.
std::optional<Suggestion> suggest_root(const std::vector<std::string_view>& folders,
                                       std::string_view current_folder,
                                       bool native_drives = false) {
  std::string root_text = "/";
  char separator = '/';
  if (native_drives) {
    separator = '\\';
    if (current_folder.size() >= 2 && current_folder[1] == ':') {
      root_text = std::string(current_folder.substr(0, 2)) + "\\";
      current_folder.remove_prefix(2);
    } else if (current_folder.size() >= 2 && is_dos_separator(current_folder[0]) &&
               is_dos_separator(current_folder[1])) {
      std::vector<std::string_view> share = path_names(current_folder, kDosSeparators);
      if (share.size() < 2) return std::nullopt;
      root_text = "\\\\" + std::string(share[0]) + "\\" + std::string(share[1]) + "\\";
      current_folder.remove_prefix(
          std::min(current_folder.size(), 2 + share[0].size() + 1 + share[1].size()));
    } else {
      return std::nullopt;
    }
  } else if (current_folder.empty() || current_folder[0] != '/') {
    return std::nullopt;
  }
  std::vector<std::string_view> here = path_names(current_folder, kDosSeparators);
  for (std::size_t k = std::min(folders.size(), here.size()); k >= 1; --k) {
    std::size_t first = here.size() - k;
    bool match = true;
    for (std::size_t i = 0; i < k && match; ++i)
      match = folders[i] != "." && folders[i] != ".." &&
              same_ignoring_case(folders[i], here[first + i]);
    if (!match) continue;
    Suggestion s;
    s.root = joined(root_text, {here.begin(), here.begin() + static_cast<long>(first)}, false,
                    separator);
    if (native_drives && s.root.size() > 3 && s.root.back() == '\\') s.root.pop_back();
    for (std::size_t i = first; i < here.size(); ++i)
      s.matched += (i == first ? "" : "\\") + std::string(here[i]);
    return s;
  }
  return std::nullopt;
}

// The folder names of a host path on a drive, "." and ".." resolved, and
// its drive letter; no letter for a path on no drive.
struct OnDrive {
  char letter = 0;
  std::vector<std::string_view> folders;
};

OnDrive folders_on_drive(std::string_view host_path) {
  OnDrive on;
  if (host_path.empty()) return on;
  const bool has_backslash = host_path.find('\\') != std::string_view::npos;
  std::string_view rest = host_path;
  if (host_path.size() >= 2 && host_path[1] == ':' && ascii_upper(host_path[0]) >= 'A' &&
      ascii_upper(host_path[0]) <= 'Z') {
    on.letter = ascii_upper(host_path[0]);
    rest = host_path.substr(2);
  } else if (is_dos_separator(host_path[0]) && (has_backslash || host_path[0] != '/') &&
             !(host_path.size() >= 2 && is_dos_separator(host_path[1]))) {
    on.letter = 'C';
  } else {
    return on;
  }
  on.folders = resolve_dots(path_names(rest, kDosSeparators));
  if (!is_dos_separator(host_path.back()) && !on.folders.empty()) on.folders.pop_back();
  return on;
}

}  // namespace

std::string shell_word(const std::string& text) {
  // The characters a POSIX shell gives no meaning in a word; "=" so that
  // "--drive C=/srv/dos/c" reads as typed.
  if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./-+,:@%=") == std::string::npos)
    return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string cmd_word(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t&|<>^()%!;,\"") == std::string::npos)
    return text;
  return "\"" + text + "\"";
}

std::optional<std::string> drive_folder_for(std::string_view host_path, std::string_view folder) {
  const OnDrive on = folders_on_drive(host_path);
  if (on.letter == 0) return std::nullopt;
  std::string rest(folder);
  for (auto name = on.folders.rbegin(); name != on.folders.rend(); ++name) {
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string::npos || !same_ignoring_case(rest.substr(slash + 1), *name))
      return std::nullopt;
    rest.erase(slash);
  }
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return std::string("/");
  if (rest.back() == ':') rest += '/';  // a drive's root, never its current folder
  return rest;
}

char host_path_drive(std::string_view host_path) {
  if (host_path.size() >= 2 && host_path[1] == ':' && ascii_upper(host_path[0]) >= 'A' &&
      ascii_upper(host_path[0]) <= 'Z')
    return ascii_upper(host_path[0]);
  if (host_path.empty() || !is_dos_separator(host_path[0])) return 0;
  if (host_path.size() >= 2 && is_dos_separator(host_path[1])) return 0;  // a network path
  if (host_path[0] == '/' && host_path.find('\\') == std::string_view::npos) return 0;
  return 'C';
}

std::string drive_option_hint(std::string_view host_path, std::string_view current_folder,
                              bool native_drives) {
  const char letter = host_path_drive(host_path);
  std::string_view rest = host_path;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  std::vector<std::string_view> folders = path_names(rest, kDosSeparators);
  if (!is_dos_separator(host_path.back()) && !folders.empty()) folders.pop_back();
  std::optional<Suggestion> suggestion = suggest_root(folders, current_folder, native_drives);
  std::string hint = std::string("--drive ") + letter + "=";
  if (!suggestion)
    return hint + "FOLDER, the folder that is the host's drive " + letter + ":";
  if (native_drives)
    hint = "--drive " + cmd_word(std::string{letter, '='} + suggestion->root);
  else
    hint += shell_word(suggestion->root);
  return hint + " (the current folder looks like " + letter + ":\\" + suggestion->matched + ")";
}

bool map_host_path(std::string_view host_path, const DriveMap& drives,
                   std::string_view current_folder, std::string* path, std::string* err,
                   char* drive_used, bool native_drives) {
  const std::string text(host_path);
  if (drive_used != nullptr) *drive_used = 0;
  if (text.empty()) {
    path->clear();
    return true;
  }
  const bool has_backslash = text.find('\\') != std::string::npos;
  if (text[0] == '/' && !has_backslash) {
    *path = text;  // a path of this system: nothing to map
    if (native_drives) std::replace(path->begin(), path->end(), '/', '\\');
    return true;
  }
  const bool trailing = is_dos_separator(text.back());

  char letter = 0;
  std::string_view rest = host_path;
  if (text.size() >= 2 && text[1] == ':' && ascii_upper(text[0]) >= 'A' && ascii_upper(text[0]) <= 'Z') {
    letter = ascii_upper(text[0]);
    rest = host_path.substr(2);
    if (rest.empty() || !is_dos_separator(rest[0])) {
      *err = text + ": the path is relative to the current folder of drive " + letter +
             ": on the host; write it from the drive's root (" + letter + ":\\...)";
      return false;
    }
  } else if (is_dos_separator(text[0])) {
    if (text.size() >= 2 && is_dos_separator(text[1])) {
      if (native_drives) {
        // \\server\share is the root of the path, as a drive is; kept as
        // one name, it is never taken apart as folders.
        std::vector<std::string_view> parts = path_names(rest, kDosSeparators);
        if (parts.size() < 2) {
          *err = text + ": a network path needs a server and a share (\\\\SERVER\\SHARE\\...)";
          return false;
        }
        std::string share = "\\\\";
        share.append(parts[0]).append(1, '\\').append(parts[1]);
        parts.erase(parts.begin(), parts.begin() + 2);
        *path = joined(share, resolve_dots(parts), trailing, '\\');
        return true;
      }
      *err = text + ": a network path cannot be mapped to a folder here; give the share a " +
             "drive letter in the host configuration and map it with --drive LETTER=FOLDER";
      return false;
    }
    letter = 'C';  // rooted without a letter: the host's own drive
  }

  // A system with drives of its own writes its paths with "\\".
  const char separator = native_drives ? '\\' : '/';
  std::vector<std::string_view> parts = path_names(rest, kDosSeparators);
  if (letter == 0) {
    *path = joined("", parts, trailing, separator);
    return true;
  }
  auto drive = drives.find(letter);
  if (drive == drives.end() && native_drives) {
    // The drive's root, never its current folder: "C:\\", not "C:".
    std::vector<std::string_view> kept = resolve_dots(parts);
    *path = joined(std::string{letter, ':'}, kept, trailing, separator);
    if (kept.empty() && path->back() != separator) *path += separator;
    return true;
  }
  if (drive == drives.end()) {
    *err = text + ": drive " + letter + ": is not mapped to a folder: run with " +
           drive_option_hint(host_path, current_folder, false);
    return false;
  }
  if (drive_used != nullptr) *drive_used = letter;
  parts = resolve_dots(parts);
  std::string root = drive->second;
  if (native_drives) std::replace(root.begin(), root.end(), '/', '\\');
  while (root.size() > 1 && root.back() == separator) root.pop_back();
  if (root.empty()) root = ".";
  *path = joined(root, parts, trailing, separator);
  if (parts.empty() && trailing && path->back() != separator) *path += separator;
  return true;
}

}  // namespace tolvane
