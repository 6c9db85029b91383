#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/ascii_case.h"
#include "console/file_system_posix.h"
#include "console/posix_error.h"
#include "console/process.h"

namespace tolvane {
namespace {

std::string described(const Account& a) {
  return a.name + " (uid " + std::to_string(a.uid) + ", gid " + std::to_string(a.gid) + ")";
}

// Whether `file` in the folder `dir` agrees with the folder's owner, an
// account that is not root; the reason in `err` where it does not. An
// account's folder must not hold a file of root or of a third account, as
// then whose run it is cannot be told.
bool file_agrees(int dir, const std::string& file, const struct stat& folder,
                 const Account& owner, std::string* err) {
  struct stat entry, target;
  const std::string name = name_of(file);
  if (name.empty() || ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return true;  // nothing there: the run says so as that account
  const bool has_target = ::fstatat(dir, name.c_str(), &target, 0) == 0;
  uid_t other = entry.st_uid;
  if (entry.st_uid != owner.uid && has_target && target.st_uid == owner.uid)
    other = owner.uid;  // the account's file, linked by root
  if (other == folder.st_uid) return true;
  std::string accounts = "--user " + owner.name;
  if (other != 0) accounts += " or --user " + account_of(other, 0).name;
  *err = file + ": belongs to " + account_of(other, 0).name +
         ", but the folder that holds it to " + owner.name +
         ": cannot tell whose run this is; name the account with --user NAME (" + accounts + ")";
  return false;
}

// A run that acts as root, however it came to, takes its orders from
// `file` only where the folder that holds it and the file (for a link: the
// file it leads to) are root's and no other account may write them:
// otherwise another account could aim root at any file. The refusal names
// the account to run as: the owner of the file, else of the folder.
bool fit_for_root(int dir, const std::string& folder_path, const std::string& file,
                  const struct stat& folder, std::string* err) {
  struct stat entry, target;
  const std::string name = name_of(file);
  const bool there =
      !name.empty() && ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  const bool has_target = there && ::fstatat(dir, name.c_str(), &target, 0) == 0;
  // A link of another account in root's folder leads where that account
  // chose, whatever the file there is; a link to nothing is nothing to read
  // (the run says so).
  const struct stat* looked_at = !has_target                                     ? nullptr
                                 : S_ISLNK(entry.st_mode) && entry.st_uid != 0 ? &entry
                                                                               : &target;
  const uid_t account = looked_at != nullptr && looked_at->st_uid != 0 ? looked_at->st_uid
                                                                      : folder.st_uid;
  std::string wrong = unfit_for_root(folder.st_uid, folder.st_gid, folder.st_mode);
  if (!wrong.empty()) {
    std::string shown = folder_path;
    if (shown == ".") {
      std::vector<char> here(4096);
      if (::getcwd(here.data(), here.size()) != nullptr) shown = here.data();
    }
    *err = refused_for_root(shown, wrong, file, account);
    return false;
  }
  if (looked_at == nullptr) return true;  // nothing there: the run says so
  wrong = unfit_for_root(looked_at->st_uid, looked_at->st_gid, looked_at->st_mode);
  if (wrong.empty()) return true;
  *err = refused_for_root(file, wrong, file, account);
  return false;
}

// Takes the account's user id, own group and supplementary groups, for good.
bool become(const Account& a, std::string* err) {
  const bool groups_set = a.known ? ::initgroups(a.name.c_str(), a.gid) == 0
                                  : ::setgroups(1, &a.gid) == 0;
  if (!groups_set || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0) {
    *err = "cannot act as " + a.name + ": " + errno_text(errno);
    return false;
  }
  // setuid from root drops every saved id too; make sure it cannot come back.
  if (::setuid(0) == 0) {
    *err = "cannot act as " + a.name + ": root rights could be regained";
    return false;
  }
  return true;
}

}  // namespace

StandardStreams open_standard_streams() {
  StandardStreams streams;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      streams.usable = false;
      return streams;
    }
    if (fd == STDOUT_FILENO) streams.output_closed = true;
    if (fd == STDERR_FILENO) streams.error_closed = true;
  }
  return streams;
}

void use_console_text() {}

void standard_output_as_bytes() {}

bool expands_own_wildcards() { return false; }

void hold_console_window(int, int, int) {}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

std::unique_ptr<FileSystem> act_for_owner(const std::string& file, const std::string& user,
                                          RunAccount* account, std::string* err) {
  *account = RunAccount{};
  const uid_t running = ::geteuid();
  if (running != 0) {
    Account named;
    if (!user.empty() && (!account_named(user, &named) || named.uid != running)) {
      *err = "--user " + user +
             ": only a run started as root acts for another account; this run is " +
             account_of(running, ::getegid()).name + "'s";
      return nullptr;
    }
    return make_posix_file_system();
  }
  account->started_as_root = true;
  const std::string folder = folder_of(file);
  // The decision and every later use go through this one descriptor: a
  // name looked up again could be another folder by then.
  int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && user.empty()) {
    // Nothing there to act for: the run stays root, finds no host
    // configuration and says so; a folder made there meanwhile must pass
    // the check against root before anything in it is opened.
    account->stays_root = true;
    account->described = described(account_of(0, 0));
    account->reason = "there is no folder " + folder + " to take an account from";
    return make_guarded_file_system(FolderOwner{0, account_of(0, 0).gid, "root"}, folder, -1,
                                    file);
  }
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *err = posix_error(folder, "cannot open the folder", errno) +
           "; a run started as root decides whose run it is from the folder that holds " +
           name_of(file);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  Account chosen;
  if (!user.empty()) {
    if (!account_named(user, &chosen)) {
      *err = "--user " + user + ": no such account";
      ::close(fd);
      return nullptr;
    }
    account->reason = "as --user asks";
  } else {
    chosen = account_of(st.st_uid, st.st_gid);
    // A path that ends in a separator names no file (the run then says
    // that it is a folder): only the folder can be spoken of.
    account->reason = chosen.uid != 0 ? "the owner of the folder that holds " + file
                      : name_of(file).empty()
                          ? "the folder " + folder +
                                " belongs to root, and no other account may write it"
                          : "the folder that holds " + file + " and " + name_of(file) +
                                " belong to root, and no other account may write them";
  }
  // --user root is no way around the rule: whoever chose root, the file the
  // run takes its orders from must be fit for it.
  const bool fits = chosen.uid == 0 ? fit_for_root(fd, folder, file, st, err)
                                    : !user.empty() || file_agrees(fd, file, st, chosen, err);
  if (!fits) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<FileSystem> files =
      make_guarded_file_system(FolderOwner{chosen.uid, chosen.gid, chosen.name}, folder, fd, file);
  if (chosen.uid != 0 && !become(chosen, err)) return nullptr;
  if (Status checked = files->check_folder(folder); !checked.ok()) {
    *err = checked.message();
    return nullptr;
  }
  account->stays_root = chosen.uid == 0;
  account->described = described(chosen);
  return files;
}

std::string root_notice(const RunAccount& account, const std::string& acting) {
  if (!account.started_as_root) return "";
  if (account.stays_root) return "started as root; stays root: " + account.reason;
  return "started as root; " + acting + " " + account.described + ", " + account.reason;
}

bool program_running(std::string_view prefix) {
  // Each process's name, as the kernel keeps it (the program's file name,
  // cut at 15 characters), is in /proc/PID/comm, readable by every account.
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const struct dirent* entry = ::readdir(proc)) {
    const char* pid = entry->d_name;
    if (*pid < '1' || *pid > '9') continue;
    char name[64] = {};
    const std::string comm = std::string("/proc/") + pid + "/comm";
    int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    if (n <= 0) continue;
    std::string_view program(name, static_cast<std::size_t>(n));
    if (program.back() == '\n') program.remove_suffix(1);
    if (program.size() >= prefix.size() &&
        same_ignoring_case(program.substr(0, prefix.size()), prefix)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

bool windows_conventions() { return false; }

// A Linux sysop gives the emulator's folders with --drive.
std::vector<std::string> emulator_config_folders() { return {}; }

}  // namespace tolvane
