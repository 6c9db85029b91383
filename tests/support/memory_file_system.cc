#include "support/memory_file_system.h"

#include <algorithm>

namespace tolvane::testing {

class MemoryFile final : public RandomAccessFile {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string path, bool read_only = false)
      : fs_(fs), path_(std::move(path)), read_only_(read_only) {}

  long long read_at(std::uint64_t offset, Bytes out, std::string* err) override {
    if (fs_.failed(FsOp::kReadAt, path_, "cannot read", err)) return -1;
    auto& bytes = fs_.nodes.at(path_).bytes;
    if (offset >= bytes.size()) return 0;
    std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<long>(offset), n, out.begin());
    return static_cast<long long>(n);
  }

  bool write_at(std::uint64_t offset, ConstBytes data, std::string* err) override {
    if (fs_.failed(FsOp::kWriteAt, path_, "cannot write", err)) return false;
    if (read_only_) {
      *err = path_ + ": cannot write: Bad file descriptor";
      return false;
    }
    auto& bytes = fs_.nodes.at(path_).bytes;
    if (offset + data.size() > bytes.size()) bytes.resize(offset + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(offset));
    return true;
  }

  LockState range_lock_state(std::uint64_t offset, std::uint64_t length,
                             std::string* why) override {
    auto [first, last] = fs_.locked_ranges.equal_range(path_);
    for (auto it = first; it != last; ++it) {
      auto [start, size] = it->second;
      if (start < offset + length && offset < start + size) return LockState::kHeld;
    }
    if (fs_.locks_unknown) {
      *why = *fs_.locks_unknown;
      return LockState::kUnknown;
    }
    return LockState::kFree;
  }

  LockResult lock_run(std::string* err) override {
    fs_.log.push_back("lock " + path_);
    if (fs_.failed(FsOp::kLock, path_, "cannot lock", err)) return LockResult::kFailed;
    if (auto other = fs_.foreign_run_locks.find(path_); other != fs_.foreign_run_locks.end()) {
      *err = other->second;
      return LockResult::kHeldByOther;
    }
    auto& busy = fs_.busy_locks;
    return std::find(busy.begin(), busy.end(), path_) != busy.end() ? LockResult::kBusy
                                                                     : LockResult::kLocked;
  }

  bool sync(std::string* err) override {
    return !fs_.failed(FsOp::kSync, path_, "cannot write to disk", err);
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  bool read_only_;
};

class MemoryAppendFile final : public AppendFile {
 public:
  MemoryAppendFile(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  bool append_durably(std::string_view text, std::string* err) override {
    fs_.log.push_back("append " + path_);
    if (fs_.failed(FsOp::kAppend, path_, "cannot write", err)) return false;
    auto& bytes = fs_.nodes[path_].bytes;
    bytes.insert(bytes.end(), text.begin(), text.end());
    return true;
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
};

bool MemoryFileSystem::failed(FsOp op, const std::string& path, const char* what,
                              std::string* err) {
  if (!fault) return false;
  std::optional<std::string> reason = fault(op, path);
  if (!reason) return false;
  *err = path + ": " + what + ": " + *reason;
  return true;
}

std::vector<std::string> MemoryFileSystem::names_in(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& [path, node] : nodes)
    if (folder_of(path) == folder) names.push_back(name_of(path));
  return names;
}

std::string MemoryFileSystem::why_not_a_file(const std::string& path) {
  auto it = nodes.find(path);
  if (it == nodes.end() || it->second.kind == Kind::kFile) return "";
  return it->second.kind == Kind::kFolder ? "is a folder, not a file"
                                          : "is a named pipe (FIFO), not a file";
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

std::optional<std::uint64_t> MemoryFileSystem::file_size(const std::string& path) {
  auto it = nodes.find(path);
  if (it == nodes.end() || it->second.kind != Kind::kFile) return std::nullopt;
  return it->second.bytes.size();
}

bool MemoryFileSystem::list_names(const std::string& dir, std::vector<std::string>* names) {
  log.push_back("names " + dir);
  std::string ignored;
  if (failed(FsOp::kList, dir, "cannot read folder", &ignored) || !is_folder(dir)) return false;
  *names = names_in(dir);
  return true;
}

bool MemoryFileSystem::read_prefix(const std::string& path, std::size_t max_bytes,
                                   std::vector<std::uint8_t>* out, std::string* err) {
  log.push_back("read " + path);
  if (failed(FsOp::kRead, path, "cannot read", err)) return false;
  auto it = nodes.find(path);
  if (it == nodes.end() || it->second.kind != Kind::kFile) {
    *err = path + ": cannot open: No such file or directory";
    return false;
  }
  const auto& bytes = it->second.bytes;
  out->assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min(max_bytes, bytes.size())));
  return true;
}

std::unique_ptr<RandomAccessFile> MemoryFileSystem::open_read_write(const std::string& path,
                                                                    std::string* err) {
  log.push_back("open " + path);
  if (failed(FsOp::kOpen, path, "cannot open", err)) return nullptr;
  auto it = nodes.find(path);
  if (it == nodes.end()) {
    *err = path + ": cannot open: No such file or directory";
    return nullptr;
  }
  if (it->second.kind != Kind::kFile) {
    *err = path + ": cannot open: not a regular file";
    return nullptr;
  }
  if (!may_write(path, "cannot open for reading and writing", err)) return nullptr;
  return std::make_unique<MemoryFile>(*this, path);
}

std::unique_ptr<RandomAccessFile> MemoryFileSystem::open_read_only(const std::string& path,
                                                                   std::string* err) {
  log.push_back("open-read " + path);
  if (failed(FsOp::kOpen, path, "cannot open", err)) return nullptr;
  auto it = nodes.find(path);
  if (it == nodes.end()) {
    *err = path + ": cannot open: No such file or directory";
    return nullptr;
  }
  if (it->second.kind != Kind::kFile) {
    *err = path + ": cannot open: not a regular file";
    return nullptr;
  }
  return std::make_unique<MemoryFile>(*this, path, true);
}

bool MemoryFileSystem::may_write(const std::string& path, const char* what, std::string* err) {
  const bool file_refused =
      std::find(read_only_files.begin(), read_only_files.end(), path) != read_only_files.end();
  const bool folder_refused =
      !exists(path) && std::find(read_only_folders.begin(), read_only_folders.end(),
                                 folder_of(path)) != read_only_folders.end();
  if (!file_refused && !folder_refused) return true;
  *err = path + ": " + what + ": Permission denied";
  return false;
}

bool MemoryFileSystem::same_file(const std::string& a, const std::string& b) {
  if (a == b && exists(a)) return true;
  const std::string whole = absolute_path(*this, a);
  if (whole != absolute_path(*this, b)) return false;
  if (whole == "/" || whole == absolute_path(*this, ".")) return true;
  auto it = nodes.find(whole);
  return it != nodes.end() && it->second.kind == Kind::kFolder;
}

bool MemoryFileSystem::list_ordinary_files(const std::string& dir,
                                           const std::function<bool(std::string_view)>& wanted,
                                           const std::function<void(std::string_view)>& visit,
                                           std::string* err) {
  log.push_back("list " + dir);
  if (failed(FsOp::kList, dir, "cannot read folder", err)) return false;
  if (dir != "." && (!exists(dir) || nodes.at(dir).kind != Kind::kFolder)) {
    *err = dir + ": cannot read folder: No such file or directory";
    return false;
  }
  for (const auto& [path, node] : nodes) {
    std::string name = name_of(path);
    if (folder_of(path) == dir && node.kind == Kind::kFile && name[0] != '.' && wanted(name))
      visit(name);
  }
  return true;
}

CreateResult MemoryFileSystem::create_new(const std::string& path, ConstBytes content,
                                          std::string* err) {
  log.push_back("create " + path);
  std::string folder = folder_of(path);
  if (folder != "." && (!exists(folder) || nodes.at(folder).kind != Kind::kFolder)) {
    *err = path + ": cannot create: No such file or directory";
    return CreateResult::kFailed;
  }
  if (exists(path)) return CreateResult::kNameTaken;
  if (failed(FsOp::kCreate, path, "cannot create", err)) return CreateResult::kFailed;
  add_file(path, {content.begin(), content.end()});
  if (on_create) on_create(path);
  return CreateResult::kCreated;
}

bool MemoryFileSystem::write_in_place(const std::string& path, ConstBytes content,
                                      std::string* err) {
  log.push_back("write " + path);
  if (failed(FsOp::kWriteInPlace, path, "cannot write", err)) return false;
  add_file(path, {content.begin(), content.end()});
  return true;
}

std::unique_ptr<AppendFile> MemoryFileSystem::open_append(const std::string& path,
                                                          std::string* err) {
  log.push_back("open-append " + path);
  if (failed(FsOp::kOpen, path, "cannot open for writing", err)) return nullptr;
  auto it = nodes.find(path);
  if (it != nodes.end() && it->second.kind != Kind::kFile) {
    *err = path + ": cannot open for writing: not a regular file";
    return nullptr;
  }
  if (!may_write(path, "cannot open for writing", err)) return nullptr;
  if (it == nodes.end()) add_file(path, {});
  return std::make_unique<MemoryAppendFile>(*this, path);
}

bool MemoryFileSystem::replace_whole(const std::string& path, ConstBytes content,
                                     std::string* err) {
  log.push_back("replace " + path);
  if (failed(FsOp::kReplace, path, "cannot write", err)) return false;
  add_file(path, {content.begin(), content.end()});
  return true;
}

bool MemoryFileSystem::remove_file(const std::string& path, std::string* err) {
  log.push_back("remove " + path);
  if (failed(FsOp::kRemove, path, "cannot remove", err)) return false;
  nodes.erase(path);
  return true;
}

bool MemoryFileSystem::writable_folder(const std::string& dir, const std::string& what,
                                      std::string* err) {
  if (dir != "." && (!exists(dir) || nodes.at(dir).kind != Kind::kFolder)) {
    *err = dir + ": cannot use " + what + ": No such file or directory";
    return false;
  }
  if (std::find(read_only_folders.begin(), read_only_folders.end(), dir) !=
      read_only_folders.end()) {
    *err = dir + ": cannot write into " + what + ": Permission denied";
    return false;
  }
  return true;
}

bool MemoryFileSystem::append(const std::string& path, std::string_view text, std::string* err) {
  if (failed(FsOp::kAppend, path, "cannot write", err)) return false;
  auto& bytes = nodes[path].bytes;
  bytes.insert(bytes.end(), text.begin(), text.end());
  return true;
}

bool MemoryFileSystem::check_folder(const std::string& dir, std::string* err) {
  checked_folders.push_back(dir);
  auto refused = refused_folders.find(dir);
  if (refused == refused_folders.end()) return true;
  *err = dir + ": " + refused->second;
  return false;
}

std::optional<FileIdentity> MemoryFileSystem::file_identity(const std::string& path) {
  if (!exists(path)) return std::nullopt;
  auto given = identities.find(path);
  if (given != identities.end()) return given->second;
  return std::nullopt;
}

}  // namespace tolvane::testing
