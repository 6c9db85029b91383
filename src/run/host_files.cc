#include "run/host_files.h"

#include <algorithm>
#include <vector>

#include "console/file_system.h"
#include "console/process.h"
#include "host/dosbox_config.h"
#include "host/host_path.h"
#include "mail/msg_writer.h"

namespace tolvane {
namespace {

// A configuration of exactly the other build's block size was most likely
// written by that build: its fields may sit where this program expects them,
// but its message numbers do not.
void check_profile(FileSystem& files, Reporter& report, const HostProfile& profile,
                   const std::string& config_path) {
  const HostProfile& other =
      profile.config_block_size == kDosHost.config_block_size ? kOs2Host : kDosHost;
  Result<std::uint64_t> size = files.file_size(config_path);
  if (!size.ok() || *size != other.config_block_size) return;
  report.routine(config_path + ": warning: " + std::to_string(*size) + " bytes is the size of the " +
                 other.host_name + " host's configuration; for that host, run " +
                 other.program_name);
}

// The folder part of a netmail path looked up ignoring case; the name
// prefix after the last "/" (when the path lacks its separator) is a
// pattern, matched ignoring case anyway. `mapped` is a copy: the caller
// may find into the string it passes.
bool find_netmail_path(FileSystem& files, std::string mapped, std::string* found,
                       std::string* err, std::string* warning) {
  std::size_t slash = last_separator(mapped);
  if (slash == std::string::npos) {
    *found = mapped;
    return true;
  }
  Result<std::string> folder = find_ignoring_case(files, mapped.substr(0, slash + 1), warning);
  if (!folder.ok()) {
    *err = folder.message();
    return false;
  }
  *found = *folder + mapped.substr(slash + 1);
  return true;
}

// "netmail" where "netmail\" was meant writes netmail1.MSG beside the
// folder: the path is taken as written, a prefix for the message names (see
// msg_pattern), and a sysop should hear of it once.
void check_netmail_separator(FileSystem& files, Reporter& report,
                             const std::string& config_path, const std::string& host_text,
                             const std::string& mapped) {
  if (mapped.empty() || is_path_separator(mapped.back())) return;
  Result<std::string> folder = find_ignoring_case(files, mapped);
  if (!folder.ok() || !files.is_folder(*folder)) return;
  const bool unix_path = host_text[0] == '/' && host_text.find('\\') == std::string::npos;
  std::size_t cut = host_text.find_last_of(unix_path ? "/" : "\\/:");
  std::string last = cut == std::string::npos ? host_text : host_text.substr(cut + 1);
  report.routine(config_path + ": warning: the netmail path " + host_text +
                 " names a folder but does not end with \"" + (unix_path ? "/" : "\\") +
                 "\": messages are written beside the folder as " + last + "1.MSG, " + last +
                 "2.MSG and so on");
}

// A host file that is not where a drive option puts it most likely means
// the option names the wrong folder: say which option placed it there. A
// netmail folder missing where the same option found the user file is just
// missing.
bool found_through_drive(FileSystem& files, Reporter& report, const Command& command,
                         const std::string& config_path, const std::string& host_text,
                         char drive, const std::string& path, bool drive_proven = false) {
  if (drive == 0 || files.is_ordinary_file(path) || files.is_folder(path)) return true;
  const std::string option = std::string("--drive ") + drive + "=" + command.drives.at(drive);
  if (drive_proven) {
    report.cannot_run(path + ": the netmail folder is missing; " + config_path + " has " +
                      host_text + ", which " + option +
                      " puts here (the user file was found through it): create the folder");
    return false;
  }
  report.cannot_run(path + ": not found; " + config_path + " has " + host_text + ", which " +
                    option + " puts here: is that folder the host's drive " + drive + ":?");
  return false;
}

// A host file as the drive options place it.
struct DriveFile {
  const char* what;       // "user file", "netmail folder"
  std::string host_text;  // as the configuration has it
  char drive;             // 0 for a path on no drive
  std::string path;       // where it was found
  bool folder;
};

// Whether `folder` is one of the drive folders or a folder along the way
// from one to the host's files: compared by identity, links followed, for
// the folder and each folder above it, so that a folder reached through a
// link (drive_c/BBS linking to /srv/bbs) is on the drive too. True also
// where that cannot be told: no warning on a guess.
bool on_a_drive(FileSystem& files, const Command& command, const std::string& folder,
                const std::vector<DriveFile>& host_files) {
  std::vector<std::string> on_drive;
  for (const auto& [letter, root] : command.drives) on_drive.push_back(root);
  for (const DriveFile& file : host_files) {
    if (file.drive == 0) continue;
    std::string root = command.drives.at(file.drive);
    while (root.size() > 1 && is_path_separator(root.back())) root.pop_back();
    std::string along = file.folder ? file.path : folder_of(file.path);
    while (along.size() > 1 && is_path_separator(along.back())) along.pop_back();
    for (int depth = 0; depth < 64 && along.size() > root.size(); ++depth) {
      on_drive.push_back(along);
      along = folder_of(along);
    }
  }
  // "X/.." is the folder above X as the system finds it, links followed.
  std::string at = folder;
  for (int depth = 0; depth < 256; ++depth) {
    for (const std::string& known : on_drive)
      if (files.same_file(at, known)) return true;
    const std::string up = at + "/..";
    if (!files.same_file(up, up)) return true;
    if (files.same_file(up, at)) return false;  // the root
    at = up;
  }
  return true;
}

// CONFIG.DAT lies beside the host's files, on the drive its paths name. A
// BBS copied elsewhere (cp -a drive_c /srv/dos/) and run with the old
// copy's --drive would read CONFIG.DAT here and change the users there:
// where the folder of CONFIG.DAT is on no drive but ends in the folder
// names of its user file's path, and that file is there, the run stops and
// names the option that fits; any other CONFIG.DAT off the drives gets a
// warning naming the files used.
bool config_on_its_drive(FileSystem& files, Reporter& report, const Command& command,
                         const std::string& config_path, const std::vector<DriveFile>& host_files) {
  if (std::none_of(host_files.begin(), host_files.end(),
                   [](const DriveFile& file) { return file.drive != 0; }) ||
      on_a_drive(files, command, folder_of(config_path), host_files))
    return true;
  const std::string config = absolute_path(files, config_path);
  const std::string here = absolute_path(files, folder_of(config_path));
  for (const DriveFile& file : host_files) {
    if (file.drive == 0) continue;
    std::optional<std::string> root = drive_folder_for(file.host_text, here);
    std::string moved, ignored;
    if (!root || !map_host_path(file.host_text, {{file.drive, *root}}, "", &moved, &ignored))
      continue;
    Result<std::string> found = find_ignoring_case(files, moved);
    if (!found.ok() || !(file.folder ? files.is_folder(*found) : files.is_ordinary_file(*found)))
      continue;
    const std::string given = std::string("--drive ") + file.drive + "=" +
                              command.drives.at(file.drive);
    report.nothing_done(config + " lies outside " + given + ", but its " + file.what + " " +
                      file.host_text + " leads there, to " + absolute_path(files, file.path) +
                      ", most likely another copy of the BBS. For the copy that holds " +
                      name_of(config_path) + ", run with --drive " + file.drive + "=" +
                      shell_word(*root));
    return false;
  }
  std::string used;
  for (const DriveFile& file : host_files) {
    std::string shown = absolute_path(files, file.path);
    if (file.folder) shown = folder_with_separator(files, std::move(shown));
    used += (used.empty() ? "the " : " and the ") + std::string(file.what) + " " + shown;
  }
  report.routine(config_path + ": warning: " + here +
                 " lies on none of the --drive folders; the run uses " + used);
  return true;
}

// A drive that a DOSBox configuration mounts, and the configuration.
struct FoundMount {
  EmulatorMount mount;
  std::string config;
};

// The mounts of the DOSBox and DOSBox-X configurations this account's
// emulator reads (its own folders) and of those in the current folder and
// the folders above it, where a sysop keeps one beside the host.
std::vector<FoundMount> dosbox_mounts(FileSystem& files, const std::string& here) {
  std::vector<std::string> folders;
  for (std::string folder = here; !folder.empty() && folders.size() < 64;) {
    folders.push_back(folder);
    std::string up = folder_of(folder);
    if (up == folder || up == ".") break;
    folder = up;
  }
  for (std::string& own : emulator_config_folders()) folders.push_back(std::move(own));
  std::vector<FoundMount> found;
  for (const std::string& folder : folders) {
    Result<std::vector<std::string>> names = files.list_names(folder);
    if (!names.ok()) continue;
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      if (!is_dosbox_config_name(name)) continue;
      const std::string config = join_path(files, folder, name);
      if (!files.is_ordinary_file(config)) continue;
      Result<std::vector<std::uint8_t>> bytes = files.read_prefix(config, std::size_t{1} << 20);
      if (!bytes.ok()) continue;
      const std::string text(bytes->begin(), bytes->end());
      for (EmulatorMount& mount : read_dosbox_mounts(text, absolute_path(files, folder)))
        found.push_back({std::move(mount), config});
    }
  }
  return found;
}

// Where the system has drive letters of its own, a host path on a drive
// that no --drive maps is the real drive of that letter. But a host that
// runs in DOSBox sees a folder as that drive: when a DOSBox configuration
// mounts the drive from a folder that holds the current one, the real drive
// is most likely not what the host means, even where it has a folder of the
// same name. The run is refused then, naming the mount and the option.
bool refuse_dosbox_drive(FileSystem& files, Reporter& report, const Command& command,
                         const std::string& config_path, const std::string& here,
                         const std::vector<std::string>& host_texts) {
  std::vector<FoundMount> mounts;
  bool looked = false;
  for (const std::string& text : host_texts) {
    const char letter = host_path_drive(text);
    if (letter == 0 || command.drives.count(letter) != 0) continue;
    if (!looked) mounts = dosbox_mounts(files, here);
    looked = true;
    const FoundMount* best = nullptr;
    for (const FoundMount& m : mounts)
      if (m.mount.letter == letter && folder_holds(m.mount.folder, here) &&
          (best == nullptr || m.mount.folder.size() > best->mount.folder.size()))
        best = &m;
    if (best == nullptr) continue;
    const std::string drive = std::string(1, letter) + ":";
    std::string option = std::string(1, letter) + "=" + best->mount.folder;
    if (option.find(' ') != std::string::npos) option = "\"" + option + "\"";
    report.cannot_run(config_path + ": " + text + " is on the host's drive " + drive +
                      ", and DOSBox mounts " + best->mount.folder +
                      ", which holds the current folder, as drive " + drive + " (line " +
                      std::to_string(best->mount.line) + " of " + best->config +
                      "): run with --drive " + option + ", or with --drive " + letter + "=" +
                      drive + "\\ if the Windows drive " + drive + " is meant");
    return true;
  }
  return false;
}

// A host file missing on the real drive of its letter: the drive is most
// likely an emulator's folder, as on a system without drives of its own.
bool found_on_own_drive(FileSystem& files, Reporter& report, const Command& command,
                        const std::string& config_path, const std::string& host_text,
                        const std::string& path, const std::string& here) {
  const char letter = host_path_drive(host_text);
  // Only where nothing at all is there: a folder, a FIFO or an unreadable
  // name is the real drive's and is reported where it is used.
  if (letter == 0 || command.drives.count(letter) != 0 ||
      !files.file_size(path).is(Status::Code::kNotFound))
    return true;
  report.cannot_run(config_path + ": " + host_text + ": " + path +
                    " is not there on the Windows drive " + letter +
                    ":; where the host runs in an emulator such as DOSBox, its drive " + letter +
                    ": is a folder: run with " + drive_option_hint(host_text, here, true));
  return false;
}

}  // namespace

bool locate_host_files(FileSystem& files, Reporter& report, const HostProfile& profile,
                       const Command& command, const std::string& config_path, HostConfig& host) {
  check_profile(files, report, profile, config_path);
  for (const auto& [letter, folder] : command.drives) {
    std::string bare = folder;
    while (bare.size() > 1 && is_path_separator(bare.back())) bare.pop_back();
    if (!files.is_folder(bare)) {
      report.cannot_run(std::string("--drive ") + letter + "=" + folder + ": no such folder");
      return false;
    }
  }
  // A damaged field is reported by the run itself.
  if (!host.user_file_terminated() || !host.netmail_path_terminated()) return true;

  const std::string here = files.current_folder();
  if (host.user_file().empty()) {
    report.cannot_run(config_path +
                      ": names no user file (its user file field is empty); is this the host's "
                      "configuration?");
    return false;
  }
  const std::string user_text = host.user_file_name();
  const std::string netmail_text = host.netmail_path();
  std::string user, netmail, error;
  char user_drive = 0, netmail_drive = 0;
  const bool native = files.has_own_drives();
  if (!map_host_path(user_text, command.drives, here, &user, &error, &user_drive, native) ||
      !map_host_path(netmail_text, command.drives, here, &netmail, &error, &netmail_drive,
                     native)) {
    report.cannot_run(config_path + ": " + error);
    return false;
  }
  if (native && refuse_dosbox_drive(files, report, command, config_path, here,
                                    {user_text, netmail_text}))
    return false;
  check_netmail_separator(files, report, config_path, netmail_text, netmail);
  std::string user_twins, netmail_twins;
  Result<std::string> user_found = find_ignoring_case(files, user, &user_twins);
  if (!user_found.ok()) {
    report.cannot_run(user_found.message());
    return false;
  }
  user = std::move(*user_found);
  if (!find_netmail_path(files, netmail, &netmail, &error, &netmail_twins)) {
    report.cannot_run(error);
    return false;
  }
  for (const std::string* twins : {&user_twins, &netmail_twins})
    if (!twins->empty()) report.routine(*twins);
  if ((native && !found_on_own_drive(files, report, command, config_path, user_text, user,
                                    here)) ||
      (native && !found_on_own_drive(files, report, command, config_path, netmail_text,
                                     msg_pattern(netmail).folder, here)) ||
      !found_through_drive(files, report, command, config_path, user_text, user_drive,
                           user) ||
      !found_through_drive(files, report, command, config_path, netmail_text, netmail_drive,
                           msg_pattern(netmail).folder, netmail_drive == user_drive) ||
      !config_on_its_drive(files, report, command, config_path,
                           {{"user file", user_text, user_drive, user, false},
                            {"netmail folder", netmail_text, netmail_drive,
                             msg_pattern(netmail).folder, true}}))
    return false;
  host.set_local_paths(user, netmail);
  return true;
}

}  // namespace tolvane
