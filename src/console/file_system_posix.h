// The POSIX file system's own seams: the test options that make it behave
// like FAT or an SMB share, and the guarded file system of a run started as
// root. Only the POSIX back end and its tests use this header; everything
// else reaches the file system through console/platform.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/file_system.h"

namespace tolvane {

// The account a run started as root acts for, as folders are checked
// against it: its user id and its own (primary) group.
struct FolderOwner {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string name;  // for messages: "bbs", or the number of an unknown account
};

// An account as the system's account database has it, or only its number
// where the database does not know it.
struct Account {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;  // the account's own group
  std::string name;       // "bbs", or "uid 1234" for an unknown account
  bool known = false;     // in the account database; else only a number
};

// The account of `uid`; an unknown one takes `fallback_gid` as its group.
Account account_of(std::uint32_t uid, std::uint32_t fallback_gid = 0);

// The account called `name`; false where there is none.
bool account_named(const std::string& name, Account* account);

// Fault seams of the real file system, for tests: they make it behave like a
// FAT file system or an SMB share, where hard links do not exist.
struct PosixFileSystemOptions {
  bool without_hard_links = false;        // link() fails with EPERM
  bool without_rename_noreplace = false;  // renameat2(RENAME_NOREPLACE) fails with
                                          // EINVAL where the name is free
  // The kernel's list of locks, where a host's flock on the whole user file
  // shows; a test names a file that cannot be read.
  std::string proc_locks = "/proc/locks";
};

// The real file system, with the test seams.
std::unique_ptr<FileSystem> make_posix_file_system(PosixFileSystemOptions options = {});

// The real file system for a run started as root that acts for `owner`:
// every folder is checked against it before anything in it is opened (see
// FileSystem::check_folder). `opened_folder_fd` is a descriptor of the
// folder `opened_folder` that the caller opened already (the one that
// decided whose run it is); the file system takes it over and checks it,
// instead of looking the name up again. Where the run acts as root,
// `orders_file` (CONFIG.DAT, or the editor's rule file) is checked again on
// every descriptor it is read or written through: root's, and writable by
// no other account (see refused_for_root).
std::unique_ptr<FileSystem> make_guarded_file_system(const FolderOwner& owner,
                                                     const std::string& opened_folder,
                                                     int opened_folder_fd,
                                                     const std::string& orders_file);

// A run that acts as root takes its orders only from a file that no other
// account could have written: what is wrong with a file or folder of this
// owner, group and mode for it ("belongs to bbs", "the group bbs may write
// it (mode 0664)"); "" where it is root's and no other account may write it.
std::string unfit_for_root(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode);

// The refusal of a run that acts as root: `where` (the file or folder),
// what is wrong with it, the rule for `orders_file`, and the way on, which
// names the account to run as (`--user bbs`) where `account_uid` is not
// root's.
std::string refused_for_root(const std::string& where, const std::string& wrong,
                             const std::string& orders_file, std::uint32_t account_uid);

}  // namespace tolvane
