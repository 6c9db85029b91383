// An in-memory file system for tests, with faults that can be switched on
// per operation and path.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/file_system.h"

namespace tolvane::testing {

enum class FsOp { kRead, kOpen, kReadAt, kWriteAt, kSync, kList, kCreate, kWriteInPlace, kLock, kAppend,
                  kReplace, kRemove };

class MemoryFileSystem final : public FileSystem {
 public:
  enum class Kind { kFile, kFolder, kFifo };
  struct Node {
    Kind kind = Kind::kFile;
    std::vector<std::uint8_t> bytes;
  };

  void add_file(const std::string& path, std::vector<std::uint8_t> bytes) {
    nodes[path] = Node{Kind::kFile, std::move(bytes)};
  }
  void add_folder(const std::string& path) { nodes[path] = Node{Kind::kFolder, {}}; }
  bool exists(const std::string& path) const { return nodes.count(path) != 0; }
  std::vector<std::uint8_t>& bytes(const std::string& path) { return nodes.at(path).bytes; }
  // Files directly inside `folder`, by name.
  std::vector<std::string> names_in(const std::string& folder) const;

  // Returns an error reason to make the operation fail, or nothing.
  using Fault = std::function<std::optional<std::string>(FsOp, const std::string&)>;
  Fault fault;
  // Called after a file was created, with its path.
  std::function<void(const std::string&)> on_create;
  // Every operation, in order, as "op path".
  std::vector<std::string> log;

  // What current_folder() says: the absolute path of ".".
  std::string cwd = "/home/sysop";

  bool is_ordinary_file(const std::string& path) override;
  bool is_folder(const std::string& path) override;
  Result<std::uint64_t> file_size(const std::string& path) override;
  Result<std::vector<std::string>> list_names(const std::string& dir) override;
  std::string current_folder() override { return cwd; }
  Result<std::vector<std::uint8_t>> read_prefix(const std::string& path,
                                                std::size_t max_bytes) override;
  Result<std::unique_ptr<RandomAccessFile>> open_read_write(const std::string& path) override;
  Result<std::unique_ptr<RandomAccessFile>> open_read_only(const std::string& path) override;
  Status may_write(const std::string& path, const char* what) override;
  Status list_ordinary_files(const std::string& dir,
                             const std::function<bool(std::string_view)>& wanted,
                             const std::function<void(std::string_view)>& visit) override;
  Status create_new(const std::string& path, ConstBytes content) override;
  Status write_in_place(const std::string& path, ConstBytes content) override;
  Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) override;
  Status replace_whole(const std::string& path, ConstBytes content) override;
  Status remove_file(const std::string& path) override;
  Status writable_folder(const std::string& dir, const std::string& what) override;
  Status append(const std::string& path, std::string_view text) override;
  // No links here: one path, one file. A folder may be named from the
  // current folder or with "." and ".." ("./.." is the parent of cwd).
  bool same_file(const std::string& a, const std::string& b) override;
  Status check_folder(const std::string& dir) override;
  // What `identities` says for the path; otherwise none, as on a file
  // system that gives no numbers for files.
  Result<FileIdentity> file_identity(const std::string& path) override;
  // Only what `links` says: a path to the path its link leads to.
  std::string resolve_link(const std::string& path) override {
    auto link = links.find(path);
    return link == links.end() ? path : resolve_link(link->second);
  }
  std::map<std::string, FileIdentity> identities;
  std::map<std::string, std::string> links;
  // What free_space_of says for the folder; no figures for a folder it
  // does not name.
  Result<DiskSpace> free_space(const std::string& dir) override {
    log.push_back("free " + dir);
    auto it = free_space_of.find(dir);
    if (it == free_space_of.end())
      return Status(Status::Code::kOther, dir + ": cannot tell the room left: no figures");
    return it->second;
  }

  // Byte ranges of files that "another process" holds locked: path to
  // (offset, length) pairs.
  std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>> locked_ranges;
  // Files whose run lock "another process" holds.
  std::vector<std::string> busy_locks;
  // Files whose run lock byte another program's lock covers: path to what
  // the system says of that lock.
  std::map<std::string, std::string> foreign_run_locks;
  // Set: no lock that is not in locked_ranges can be seen, for this reason
  // (as where /proc/locks cannot be read).
  std::optional<std::string> locks_unknown;
  // Folders this process may not create files in.
  std::vector<std::string> read_only_folders;
  // Files this process may read but not write.
  std::vector<std::string> read_only_files;
  // Folders that a run started as root would refuse: folder to the reason.
  std::map<std::string, std::string> refused_folders;
  // The room on the file system of each folder, as free_space reports it:
  // a nearly full disk, or one with room.
  std::map<std::string, DiskSpace> free_space_of;
  // Every folder check, in order.
  std::vector<std::string> checked_folders;

  std::map<std::string, Node> nodes;

 private:
  friend class MemoryFile;
  friend class MemoryAppendFile;
  // The injected fault for `op` on `path`, if any: "<path>: <what>: <reason>".
  std::optional<Status> failed(FsOp op, const std::string& path, const char* what);
};

class FixedClock final : public Clock {
 public:
  CalendarDate date{1996, 4, 30};
  TimeOfDay time{9, 5, 3};
  CalendarDate today() override { return date; }
  TimeOfDay time_of_day() override { return time; }
};

// A fault that fails every `operation` with `error` (such as "No space left
// on device"), on `path` only when one is given. With `only_call` n, only
// the nth such call fails (1 for the first) and the others go through: a
// disk that fills part way, or that has room again for a second try.
inline MemoryFileSystem::Fault fail_on(FsOp operation, std::string error, std::string path = {},
                                       int only_call = 0) {
  auto calls = std::make_shared<int>(0);
  return [=](FsOp op, const std::string& p) -> std::optional<std::string> {
    if (op != operation || (!path.empty() && p != path)) return std::nullopt;
    if (only_call != 0 && ++*calls != only_call) return std::nullopt;
    return error;
  };
}

// No fault, but every `operation` (on `path` only when one is given)
// counted in `*calls`: a test that must see a step never taken.
inline MemoryFileSystem::Fault count_calls(FsOp operation, int* calls, std::string path = {}) {
  return [=](FsOp op, const std::string& p) -> std::optional<std::string> {
    if (op == operation && (path.empty() || p == path)) ++*calls;
    return std::nullopt;
  };
}

}  // namespace tolvane::testing
