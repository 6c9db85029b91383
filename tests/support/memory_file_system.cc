#include "support/memory_file_system.h"

#include <algorithm>

namespace tolvane::testing {

class MemoryFile final : public RandomAccessFile {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string path, bool read_only = false)
      : fs_(fs), path_(std::move(path)), read_only_(read_only) {}

  Result<std::size_t> read_at(std::uint64_t offset, Bytes out) override {
    if (auto fault = fs_.failed(FsOp::kReadAt, path_, "cannot read")) return *fault;
    auto& bytes = fs_.nodes.at(path_).bytes;
    if (offset >= bytes.size()) return std::size_t{0};
    std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<long>(offset), n, out.begin());
    return n;
  }

  Status write_at(std::uint64_t offset, ConstBytes data) override {
    if (auto fault = fs_.failed(FsOp::kWriteAt, path_, "cannot write")) return *fault;
    if (read_only_)
      return Status(Status::Code::kOther, path_ + ": cannot write: Bad file descriptor");
    auto& bytes = fs_.nodes.at(path_).bytes;
    if (offset + data.size() > bytes.size()) bytes.resize(offset + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(offset));
    return Status();
  }

  Result<bool> range_held(std::uint64_t offset, std::uint64_t length) override {
    auto [first, last] = fs_.locked_ranges.equal_range(path_);
    for (auto it = first; it != last; ++it) {
      auto [start, size] = it->second;
      if (start < offset + length && offset < start + size) return true;
    }
    if (fs_.locks_unknown) return Status(Status::Code::kOther, *fs_.locks_unknown);
    return false;
  }

  Status lock_run() override {
    fs_.log.push_back("lock " + path_);
    if (auto fault = fs_.failed(FsOp::kLock, path_, "cannot lock")) return *fault;
    if (auto other = fs_.foreign_run_locks.find(path_); other != fs_.foreign_run_locks.end())
      return Status(Status::Code::kLocked, other->second);
    auto& busy = fs_.busy_locks;
    if (std::find(busy.begin(), busy.end(), path_) != busy.end())
      return Status(Status::Code::kBusy, path_ + ": taken by another run");
    return Status();
  }

  Status sync() override {
    if (auto fault = fs_.failed(FsOp::kSync, path_, "cannot write to disk")) return *fault;
    return Status();
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  bool read_only_;
};

class MemoryAppendFile final : public AppendFile {
 public:
  MemoryAppendFile(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  Status append_durably(std::string_view text) override {
    fs_.log.push_back("append " + path_);
    if (auto fault = fs_.failed(FsOp::kAppend, path_, "cannot write")) return *fault;
    auto& bytes = fs_.nodes[path_].bytes;
    bytes.insert(bytes.end(), text.begin(), text.end());
    return Status();
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
};

namespace {

// The kind of failure the system's `reason` text names.
Status::Code code_of(const std::string& reason) {
  if (reason == "No such file or directory") return Status::Code::kNotFound;
  if (reason == "Permission denied" || reason == "Read-only file system")
    return Status::Code::kNoPermission;
  if (reason == "No space left on device" || reason == "Disk quota exceeded")
    return Status::Code::kNoRoom;
  return Status::Code::kOther;
}

Status failure(const std::string& path, const char* what, const std::string& reason) {
  return Status(code_of(reason), path + ": " + what + ": " + reason);
}

}  // namespace

std::optional<Status> MemoryFileSystem::failed(FsOp op, const std::string& path,
                                               const char* what) {
  if (!fault) return std::nullopt;
  std::optional<std::string> reason = fault(op, path);
  if (!reason) return std::nullopt;
  return failure(path, what, *reason);
}

std::vector<std::string> MemoryFileSystem::names_in(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& [path, node] : nodes)
    if (folder_of(path) == folder) names.push_back(name_of(path));
  return names;
}

bool MemoryFileSystem::is_ordinary_file(const std::string& path) {
  log.push_back("find " + path);
  auto it = nodes.find(path);
  return it != nodes.end() && it->second.kind == Kind::kFile;
}

bool MemoryFileSystem::is_folder(const std::string& path) {
  auto it = nodes.find(path);
  return path == "." || path == "/" || (it != nodes.end() && it->second.kind == Kind::kFolder);
}

Result<std::uint64_t> MemoryFileSystem::file_size(const std::string& path) {
  auto it = nodes.find(path);
  if (it == nodes.end()) return failure(path, "not there", "No such file or directory");
  if (it->second.kind == Kind::kFolder)
    return Status(Status::Code::kIsFolder, path + " is a folder, not a file");
  if (it->second.kind == Kind::kFifo)
    return Status(Status::Code::kOther, path + " is a named pipe (FIFO), not a file");
  return it->second.bytes.size();
}

Result<std::vector<std::string>> MemoryFileSystem::list_names(const std::string& dir) {
  log.push_back("names " + dir);
  if (auto fault = failed(FsOp::kList, dir, "cannot read folder")) return *fault;
  if (!is_folder(dir)) return failure(dir, "cannot read folder", "No such file or directory");
  return names_in(dir);
}

Result<std::vector<std::uint8_t>> MemoryFileSystem::read_prefix(const std::string& path,
                                                                std::size_t max_bytes) {
  log.push_back("read " + path);
  if (auto fault = failed(FsOp::kRead, path, "cannot read")) return *fault;
  auto it = nodes.find(path);
  if (it == nodes.end() || it->second.kind != Kind::kFile)
    return failure(path, "cannot open", "No such file or directory");
  const auto& bytes = it->second.bytes;
  return std::vector<std::uint8_t>(
      bytes.begin(), bytes.begin() + static_cast<long>(std::min(max_bytes, bytes.size())));
}

Result<std::unique_ptr<RandomAccessFile>> MemoryFileSystem::open_read_write(
    const std::string& path) {
  log.push_back("open " + path);
  if (auto fault = failed(FsOp::kOpen, path, "cannot open")) return *fault;
  auto it = nodes.find(path);
  if (it == nodes.end()) return failure(path, "cannot open", "No such file or directory");
  if (it->second.kind != Kind::kFile)
    return Status(it->second.kind == Kind::kFolder ? Status::Code::kIsFolder : Status::Code::kOther,
                  path + ": cannot open: not a regular file");
  if (Status writable = may_write(path, "cannot open for reading and writing"); !writable.ok())
    return writable;
  return std::unique_ptr<RandomAccessFile>(std::make_unique<MemoryFile>(*this, path));
}

Result<std::unique_ptr<RandomAccessFile>> MemoryFileSystem::open_read_only(
    const std::string& path) {
  log.push_back("open-read " + path);
  if (auto fault = failed(FsOp::kOpen, path, "cannot open")) return *fault;
  auto it = nodes.find(path);
  if (it == nodes.end()) return failure(path, "cannot open", "No such file or directory");
  if (it->second.kind != Kind::kFile)
    return Status(it->second.kind == Kind::kFolder ? Status::Code::kIsFolder : Status::Code::kOther,
                  path + ": cannot open: not a regular file");
  return std::unique_ptr<RandomAccessFile>(std::make_unique<MemoryFile>(*this, path, true));
}

Status MemoryFileSystem::may_write(const std::string& path, const char* what) {
  const bool file_refused =
      std::find(read_only_files.begin(), read_only_files.end(), path) != read_only_files.end();
  const bool folder_refused =
      !exists(path) && std::find(read_only_folders.begin(), read_only_folders.end(),
                                 folder_of(path)) != read_only_folders.end();
  if (!file_refused && !folder_refused) return Status();
  return failure(path, what, "Permission denied");
}

bool MemoryFileSystem::same_file(const std::string& a, const std::string& b) {
  if (a == b && exists(a)) return true;
  const std::string whole = absolute_path(*this, a);
  if (whole != absolute_path(*this, b)) return false;
  if (whole == "/" || whole == absolute_path(*this, ".")) return true;
  auto it = nodes.find(whole);
  return it != nodes.end() && it->second.kind == Kind::kFolder;
}

Status MemoryFileSystem::list_ordinary_files(const std::string& dir,
                                             const std::function<bool(std::string_view)>& wanted,
                                             const std::function<void(std::string_view)>& visit) {
  log.push_back("list " + dir);
  if (auto fault = failed(FsOp::kList, dir, "cannot read folder")) return *fault;
  if (dir != "." && (!exists(dir) || nodes.at(dir).kind != Kind::kFolder))
    return failure(dir, "cannot read folder", "No such file or directory");
  for (const auto& [path, node] : nodes) {
    std::string name = name_of(path);
    if (folder_of(path) == dir && node.kind == Kind::kFile && name[0] != '.' && wanted(name))
      visit(name);
  }
  return Status();
}

Status MemoryFileSystem::create_new(const std::string& path, ConstBytes content) {
  log.push_back("create " + path);
  std::string folder = folder_of(path);
  if (folder != "." && (!exists(folder) || nodes.at(folder).kind != Kind::kFolder))
    return failure(path, "cannot create", "No such file or directory");
  if (exists(path)) return Status(Status::Code::kExists, path + ": cannot create: File exists");
  if (auto fault = failed(FsOp::kCreate, path, "cannot create")) return *fault;
  add_file(path, {content.begin(), content.end()});
  if (on_create) on_create(path);
  return Status();
}

Status MemoryFileSystem::write_in_place(const std::string& path, ConstBytes content) {
  log.push_back("write " + path);
  if (auto fault = failed(FsOp::kWriteInPlace, path, "cannot write")) return *fault;
  add_file(path, {content.begin(), content.end()});
  return Status();
}

Result<std::unique_ptr<AppendFile>> MemoryFileSystem::open_append(const std::string& path) {
  log.push_back("open-append " + path);
  if (auto fault = failed(FsOp::kOpen, path, "cannot open for writing")) return *fault;
  auto it = nodes.find(path);
  if (it != nodes.end() && it->second.kind != Kind::kFile)
    return Status(it->second.kind == Kind::kFolder ? Status::Code::kIsFolder : Status::Code::kOther,
                  path + ": cannot open for writing: not a regular file");
  if (Status writable = may_write(path, "cannot open for writing"); !writable.ok())
    return writable;
  if (it == nodes.end()) add_file(path, {});
  return std::unique_ptr<AppendFile>(std::make_unique<MemoryAppendFile>(*this, path));
}

Status MemoryFileSystem::replace_whole(const std::string& path, ConstBytes content) {
  log.push_back("replace " + path);
  if (auto fault = failed(FsOp::kReplace, path, "cannot write")) return *fault;
  add_file(path, {content.begin(), content.end()});
  return Status();
}

Status MemoryFileSystem::remove_file(const std::string& path) {
  log.push_back("remove " + path);
  if (auto fault = failed(FsOp::kRemove, path, "cannot remove")) return *fault;
  nodes.erase(path);
  return Status();
}

Status MemoryFileSystem::writable_folder(const std::string& dir, const std::string& what) {
  if (dir != "." && (!exists(dir) || nodes.at(dir).kind != Kind::kFolder))
    return failure(dir, ("cannot use " + what).c_str(), "No such file or directory");
  if (std::find(read_only_folders.begin(), read_only_folders.end(), dir) !=
      read_only_folders.end())
    return failure(dir, ("cannot write into " + what).c_str(), "Permission denied");
  return Status();
}

Status MemoryFileSystem::append(const std::string& path, std::string_view text) {
  if (auto fault = failed(FsOp::kAppend, path, "cannot write")) return *fault;
  auto& bytes = nodes[path].bytes;
  bytes.insert(bytes.end(), text.begin(), text.end());
  return Status();
}

Status MemoryFileSystem::check_folder(const std::string& dir) {
  checked_folders.push_back(dir);
  auto refused = refused_folders.find(dir);
  if (refused == refused_folders.end()) return Status();
  return Status(Status::Code::kNoPermission, dir + ": " + refused->second);
}

Result<FileIdentity> MemoryFileSystem::file_identity(const std::string& path) {
  if (!exists(path)) return failure(path, "cannot look at", "No such file or directory");
  auto given = identities.find(path);
  if (given != identities.end()) return given->second;
  return Status(Status::Code::kOther, path + ": cannot look at: no file numbers here");
}

}  // namespace tolvane::testing
