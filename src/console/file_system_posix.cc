#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/file_system.h"

namespace tolvane {
namespace {

// errno becomes text in this one place.
std::string posix_error(const std::string& path, const char* what, int error_number) {
  return path + ": " + what + ": " + std::strerror(error_number);
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result: a close can be the first place a
  // failed delayed write shows up.
  int close_now() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, ConstBytes data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty, exclusively created temporary file beside `path`. Its name
// starts with a dot, so neither the host's "*.MSG" search nor ours sees it.
// Queued netmail is never world-writable, whatever the umask.
int make_temp_beside(const std::string& path, std::string* temp_path) {
  static unsigned counter = 0;
  std::string folder = folder_of(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp_path = folder + "/.tolvane-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter++) + ".tmp";
    int fd = ::open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

class PosixRandomAccessFile final : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  long long read_at(std::uint64_t offset, Bytes out, std::string* err) override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *err = posix_error(path_, "cannot read", errno);
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
  }

  bool write_at(std::uint64_t offset, ConstBytes data, std::string* err) override {
    for (;;) {
      ssize_t n = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *err = posix_error(path_, "cannot write", errno);
        return false;
      }
      if (static_cast<std::size_t>(n) != data.size()) {
        *err = path_ + ": cannot write: only " + std::to_string(n) + " of " +
               std::to_string(data.size()) + " bytes written";
        return false;
      }
      return true;
    }
  }

  bool range_locked(std::uint64_t offset, std::uint64_t length) override {
    // F_OFD_GETLK sees both classic and open-file-description locks. Asking
    // about a write lock finds any lock another process holds on the range.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(offset);
    probe.l_len = static_cast<off_t>(length);
    probe.l_pid = 0;
    if (::fcntl(fd_.get(), F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
  }

  bool sync(std::string* err) override {
    if (::fsync(fd_.get()) != 0) {
      *err = posix_error(path_, "cannot write to disk", errno);
      return false;
    }
    return true;
  }

 private:
  Fd fd_;
  std::string path_;
};

class PosixLock final : public HeldLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}

 private:
  Fd fd_;  // closing the descriptor releases the lock
};

class PosixFileSystem final : public FileSystem {
 public:
  bool is_ordinary_file(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool read_prefix(const std::string& path, std::size_t max_bytes,
                   std::vector<std::uint8_t>* out, std::string* err) override {
    // O_NONBLOCK: a FIFO put in place of the file must not hang the run.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
      *err = posix_error(path, "cannot open", errno);
      return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *err = path + ": cannot read: not a regular file";
      return false;
    }
    out->assign(max_bytes, 0);
    std::size_t done = 0;
    while (done < max_bytes) {
      ssize_t n = ::read(fd.get(), out->data() + done, max_bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *err = posix_error(path, "cannot read", errno);
        return false;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out->resize(done);
    return true;
  }

  std::unique_ptr<RandomAccessFile> open_read_write(const std::string& path,
                                                    std::string* err) override {
    int raw = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
      *err = posix_error(path, "cannot open", errno);
      return nullptr;
    }
    auto file = std::make_unique<PosixRandomAccessFile>(raw, path);
    struct stat st;
    if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode)) {
      *err = path + ": cannot open: not a regular file";
      return nullptr;
    }
    return file;
  }

  bool list_ordinary_files(const std::string& dir,
                           const std::function<bool(std::string_view)>& wanted,
                           const std::function<void(std::string_view)>& visit,
                           std::string* err) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      *err = posix_error(dir, "cannot read folder", errno);
      return false;
    }
    int dfd = ::dirfd(d);
    errno = 0;
    while (struct dirent* entry = ::readdir(d)) {
      std::string_view name(entry->d_name);
      if (name.empty() || name[0] == '.' || !wanted(name)) continue;
      bool ordinary = entry->d_type == DT_REG;
      // Only a link or a file system that does not fill in the type needs a
      // look at the file itself.
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat st;
        ordinary = ::fstatat(dfd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (ordinary) visit(name);
      errno = 0;
    }
    int read_error = errno;
    ::closedir(d);
    if (read_error != 0) {
      *err = posix_error(dir, "cannot read folder", read_error);
      return false;
    }
    return true;
  }

  CreateResult create_new(const std::string& path, ConstBytes content,
                          std::string* err) override {
    // The content goes into a hidden temporary file first and is then linked
    // under its name: link() refuses an existing name of any kind, and the
    // name never shows a file that is not complete, even if we are killed.
    std::string temp;
    Fd fd(make_temp_beside(path, &temp));
    if (fd.get() < 0) {
      *err = posix_error(path, "cannot create", errno);
      return CreateResult::kFailed;
    }
    if (!write_all(fd.get(), content) || fd.close_now() != 0) {
      *err = posix_error(path, "cannot write", errno);
      ::unlink(temp.c_str());
      return CreateResult::kFailed;
    }
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
      return CreateResult::kCreated;
    }
    int link_error = errno;
    ::unlink(temp.c_str());
    if (link_error == EEXIST) return CreateResult::kNameTaken;
    if (link_error == EPERM || link_error == EOPNOTSUPP || link_error == ENOSYS)
      return create_in_place(path, content, err);
    *err = posix_error(path, "cannot create", link_error);
    return CreateResult::kFailed;
  }

  bool write_in_place(const std::string& path, ConstBytes content,
                      std::string* err) override {
    // Never O_CREAT on an existing name: the sysop's file keeps its owner,
    // mode and links. O_NOFOLLOW is not used: a linked rule file is normal.
    Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT)
      fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      *err = posix_error(path, "cannot write", errno);
      return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *err = path + ": cannot write: not a regular file";
      return false;
    }
    // Root may write any file; a sysop who made the rules read-only meant it.
    if ((st.st_mode & 0222) == 0) {
      *err = path + ": cannot write: the file is read-only";
      return false;
    }
    ssize_t n;
    do {
      n = ::pwrite(fd.get(), content.data(), content.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<std::size_t>(n) != content.size()) errno = ENOSPC;
    if (n < 0 || static_cast<std::size_t>(n) != content.size() ||
        ::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 ||
        ::fsync(fd.get()) != 0 || fd.close_now() != 0) {
      *err = posix_error(path, "cannot write", errno);
      return false;
    }
    return true;
  }

  LockResult lock_exclusive(const std::string& path, std::unique_ptr<HeldLock>* lock,
                            std::string* err) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *err = posix_error(path, "cannot open", errno);
      return LockResult::kFailed;
    }
    auto held = std::make_unique<PosixLock>(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return LockResult::kBusy;
      *err = posix_error(path, "cannot lock", errno);
      return LockResult::kFailed;
    }
    *lock = std::move(held);
    return LockResult::kLocked;
  }

  bool writable_folder(const std::string& dir, std::string* err) override {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
      *err = posix_error(dir, "cannot use the netmail folder", errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      *err = dir + ": cannot use the netmail folder: not a folder";
      return false;
    }
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      *err = posix_error(dir, "cannot write into the netmail folder", errno);
      return false;
    }
    return true;
  }

  bool append(const std::string& path, std::string_view text, std::string* err) override {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0640));
    if (fd.get() < 0) {
      *err = posix_error(path, "cannot open", errno);
      return false;
    }
    if (!write_all(fd.get(), ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size())) ||
        fd.close_now() != 0) {
      *err = posix_error(path, "cannot write", errno);
      return false;
    }
    return true;
  }

 private:
  // For file systems without hard links: an exclusive create in place,
  // removed again if it cannot be written whole.
  CreateResult create_in_place(const std::string& path, ConstBytes content, std::string* err) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664));
    if (fd.get() < 0) {
      if (errno == EEXIST) return CreateResult::kNameTaken;
      *err = posix_error(path, "cannot create", errno);
      return CreateResult::kFailed;
    }
    if (!write_all(fd.get(), content) || fd.close_now() != 0) {
      *err = posix_error(path, "cannot write", errno);
      ::unlink(path.c_str());
      return CreateResult::kFailed;
    }
    return CreateResult::kCreated;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace tolvane
