#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "console/file_system_posix.h"
#include "console/platform.h"
#include "console/posix_error.h"

namespace tolvane {
namespace {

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

// A folder as the run names it, one spelling for "net" and "net/".
std::string folder_key(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? "." : dir;
}

// Where a name is opened: as its path says, or, in a run started as root,
// beneath the descriptor of its checked folder.
struct Place {
  int dir = AT_FDCWD;
  std::string name;    // relative to `dir`
  std::string folder;  // the folder's path as the run names it
  int missing = 0;     // ENOENT or ENOTDIR: there is no such folder

  // openat() beneath the place, or the folder's absence.
  int open(const std::string& relative, int flags, mode_t mode = 0) const {
    if (missing != 0) {
      errno = missing;
      return -1;
    }
    return ::openat(dir, relative.c_str(), flags, mode);
  }

  // Another name in the same folder, relative to `dir`.
  std::string beside(const std::string& other) const {
    return dir == AT_FDCWD ? folder + "/" + other : other;
  }
  // The folder itself, relative to `dir`.
  std::string itself() const { return dir == AT_FDCWD ? folder : "."; }
};

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string group_name(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group gr;
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
    return gr.gr_name;
  return "gid " + std::to_string(gid);
}

// A new, empty, exclusively created temporary file beside `place`, named by
// temporary_name().
int make_temp_beside(const Place& place, std::string* temp_name, mode_t mode = 0664) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    *temp_name = place.beside(temporary_name((static_cast<unsigned>(::getpid()) << 8) + counter++));
    // Queued netmail is never world-writable, whatever the umask.
    int fd = place.open(*temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

class PosixRandomAccessFile final : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, std::string path, std::string proc_locks)
      : fd_(fd), path_(std::move(path)), proc_locks_(std::move(proc_locks)) {}

  Result<std::size_t> read_at(std::uint64_t offset, Bytes out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return posix_status(path_, "cannot read", errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  Status write_at(std::uint64_t offset, ConstBytes data) override {
    for (;;) {
      ssize_t n = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return posix_status(path_, "cannot write", errno);
      if (static_cast<std::size_t>(n) != data.size())
        return Status(Status::Code::kNoRoom, path_ + ": cannot write: only " + std::to_string(n) +
                                                 " of " + std::to_string(data.size()) +
                                                 " bytes written");
      return Status();
    }
  }

  Result<bool> range_held(std::uint64_t offset, std::uint64_t length) override {
    // F_OFD_GETLK sees both classic and open-file-description locks. Asking
    // about a write lock finds any lock another process holds on the range.
    struct flock probe = lock_of(F_WRLCK, offset, length);
    int rc = ::fcntl(fd_.get(), F_OFD_GETLK, &probe);
    if (rc != 0 && errno == EINVAL) {
      probe = lock_of(F_WRLCK, offset, length);
      rc = ::fcntl(fd_.get(), F_GETLK, &probe);
    }
    if (rc != 0)
      return posix_status(path_, "the system does not say which locks others hold on it", errno);
    if (probe.l_type != F_UNLCK) return true;
    return whole_file_flocked();
  }

  Status lock_run() override {
    // An open-file-description lock: a classic fcntl lock would be dropped
    // by the close of any other descriptor of this file in this process.
    bool classic = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      struct flock lock = lock_of(F_WRLCK, kRunLockOffset, 1);
      int rc = classic ? ::fcntl(fd_.get(), F_SETLK, &lock)
                       : ::fcntl(fd_.get(), F_OFD_SETLK, &lock);
      if (rc != 0 && errno == EINVAL && !classic) {
        // A file system without open-file-description locks: the classic
        // lock holds as long as no other descriptor of the file is closed,
        // and the run opens the user file once.
        classic = true;
        lock = lock_of(F_WRLCK, kRunLockOffset, 1);
        rc = ::fcntl(fd_.get(), F_SETLK, &lock);
      }
      if (rc == 0) return Status();
      if (errno != EAGAIN && errno != EACCES) return posix_status(path_, "cannot lock", errno);
      // Whose lock stands there: a run's is exactly its one byte; anything
      // else is another program's, and the sysop must know which to stop.
      struct flock held = lock_of(F_WRLCK, kRunLockOffset, 1);
      if (::fcntl(fd_.get(), classic ? F_GETLK : F_OFD_GETLK, &held) != 0) return busy();
      if (held.l_type == F_UNLCK) continue;  // let go meanwhile: try again
      if (held.l_type == F_WRLCK && held.l_start == static_cast<off_t>(kRunLockOffset) &&
          held.l_len == 1)
        return busy();
      return Status(Status::Code::kLocked, describe_lock(held));
    }
    return busy();
  }

  Status sync() override {
    if (::fsync(fd_.get()) != 0) return posix_status(path_, "cannot write to disk", errno);
    return Status();
  }

 private:
  Status busy() const { return Status(Status::Code::kBusy, path_ + ": taken by another run"); }

  static struct flock lock_of(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;
    return lock;
  }

  // flock() locks are not seen by fcntl; the kernel lists them with the
  // device and inode of the file. Taking a flock to find out could itself
  // make the host's own non-blocking flock fail, so only the list is read.
  // A list that cannot be read tells nothing: not "no lock".
  Result<bool> whole_file_flocked() {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return posix_status(path_, "cannot look at the file", errno);
    std::FILE* locks = std::fopen(proc_locks_.c_str(), "re");
    if (locks == nullptr) return unreadable_lock_list(errno);
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
      LockLine lock;
      // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line
      // has "->" before its kind and does not match.
      if (!read_lock_line(line, &lock)) continue;
      found = lock.kind == "FLOCK" && lock.access == "WRITE" && lock.on(st);
    }
    const int read_error = std::ferror(locks) ? errno : 0;
    std::fclose(locks);
    if (found) return true;
    if (read_error != 0) return unreadable_lock_list(read_error);
    return false;
  }

  // Why a host's flock cannot be seen, and what to do about it.
  Status unreadable_lock_list(int error_number) const {
    return Status(errno_code(error_number), lock_list_unread(error_number));
  }
  std::string lock_list_unread(int error_number) const {
    std::string why = posix_error(proc_locks_, "cannot read", error_number) +
                      " (the list of locks; without it a lock another program holds on the "
                      "whole file with flock cannot be seen)";
    // systemd sets INVOCATION_ID for every service it starts; there the
    // likely cause is a unit that hides /proc's files.
    if (const char* id = std::getenv("INVOCATION_ID"); id != nullptr && *id != '\0')
      return why +
             "; started by systemd: the service's ProcSubset=pid most likely hides it: remove "
             "ProcSubset=pid from the unit (systemctl edit --full UNIT), then run again";
    return why + "; let the run read it (a /proc mounted with subset=pid hides it), then run "
                 "again";
  }

  // What the system says of another program's lock on the run lock byte.
  std::string describe_lock(const struct flock& held) const {
    const std::uint64_t start = static_cast<std::uint64_t>(held.l_start);
    std::string range;
    if (held.l_len == 0)
      range = start == 0 ? "on the whole file"
                         : "from byte " + std::to_string(start) + " to the end";
    else
      range = "on bytes " + std::to_string(start) + " to " +
              std::to_string(start + static_cast<std::uint64_t>(held.l_len) - 1);
    const std::string lock =
        std::string(held.l_type == F_RDLCK ? "a read lock " : "a write lock ") + range;
    // A classic lock names its process; an open-file-description lock is
    // found among the open files of the processes this run may look at.
    long pid = held.l_pid > 0 ? static_cast<long>(held.l_pid) : holder_of(held);
    if (pid <= 0)
      return lock + ", held by a process the system does not name to this run (another "
                    "account's, or one on another machine sharing the file)";
    std::string holder = "process " + std::to_string(pid);
    if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
      char name[64] = "";
      if (std::fgets(name, sizeof name, comm) != nullptr) {
        std::string text = name;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) holder += " (" + text + ")";
      }
      std::fclose(comm);
    }
    return lock + ", held by " + holder;
  }

  // The process that holds the open-file-description lock `held`: the kernel
  // lists each open file's locks in /proc/PID/fdinfo. 0 when none is found.
  long holder_of(const struct flock& held) const {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return 0;
    const std::uint64_t start = static_cast<std::uint64_t>(held.l_start);
    const std::string end =
        held.l_len == 0 ? "EOF"
                        : std::to_string(start + static_cast<std::uint64_t>(held.l_len) - 1);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    long found = 0;
    while (found == 0) {
      struct dirent* process = ::readdir(proc);
      if (process == nullptr) break;
      const std::string pid = process->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string fdinfo = "/proc/" + pid + "/fdinfo";
      DIR* fds = ::opendir(fdinfo.c_str());
      if (fds == nullptr) continue;
      while (found == 0) {
        struct dirent* fd = ::readdir(fds);
        if (fd == nullptr) break;
        if (fd->d_name[0] == '.') continue;
        std::FILE* info = std::fopen((fdinfo + "/" + fd->d_name).c_str(), "re");
        if (info == nullptr) continue;
        char line[256];
        while (std::fgets(line, sizeof line, info) != nullptr) {
          LockLine lock;
          if (std::strncmp(line, "lock:", 5) != 0 || !read_lock_line(line + 5, &lock)) continue;
          if (lock.on(st) && lock.start == start && lock.end == end &&
              lock.access == (held.l_type == F_RDLCK ? "READ" : "WRITE")) {
            found = std::stol(pid);
            break;
          }
        }
        std::fclose(info);
      }
      ::closedir(fds);
    }
    ::closedir(proc);
    return found;
  }

  // One line of the kernel's list of locks.
  struct LockLine {
    std::string kind, access, end;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0, start = 0;
    bool on(const struct stat& st) const {
      return inode == static_cast<unsigned long long>(st.st_ino) &&
             major_number == ::major(st.st_dev) && minor_number == ::minor(st.st_dev);
    }
  };

  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
  static bool read_lock_line(const char* line, LockLine* lock) {
    char kind[16], mode[16], access[16], end[24];
    long pid = 0;
    if (std::sscanf(line, " %*d: %15s %15s %15s %ld %x:%x:%llu %llu %23s", kind, mode, access,
                    &pid, &lock->major_number, &lock->minor_number, &lock->inode, &lock->start,
                    end) != 9)
      return false;
    lock->kind = kind;
    lock->access = access;
    lock->end = end;
    return true;
  }

  Fd fd_;
  std::string path_;
  std::string proc_locks_;
};

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  Status append_durably(std::string_view text) override {
    if (!write_all(fd_.get(), ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size())) ||
        ::fdatasync(fd_.get()) != 0)
      return posix_status(path_, "cannot write", errno);
    return Status();
  }

 private:
  Fd fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(PosixFileSystemOptions options) : options_(options) {}
  PosixFileSystem(const FolderOwner& owner, const std::string& opened_folder, int fd,
                  const std::string& orders_file)
      : guard_(owner) {
    if (fd >= 0) held_[folder_key(opened_folder)] = Held{fd, false};
    if (owner.uid == 0) orders_file_ = orders_file;
  }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override {
    for (auto& [name, held] : held_) ::close(held.fd);
  }

  bool is_ordinary_file(const std::string& path) override {
    Place place = place_to_look(path);
    struct stat st;
    return ::fstatat(place.dir, place.name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
  }

  bool is_folder(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  Result<std::uint64_t> file_size(const std::string& path) override {
    Place place = place_to_look(path);
    struct stat st;
    if (::fstatat(place.dir, place.name.c_str(), &st, 0) == 0) {
      if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
      if (S_ISDIR(st.st_mode)) return not_a_file(Status::Code::kIsFolder, path, "is a folder");
      if (S_ISFIFO(st.st_mode)) return not_a_file(path, "is a named pipe (FIFO)");
      if (S_ISSOCK(st.st_mode)) return not_a_file(path, "is a socket");
      if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return not_a_file(path, "is a device");
      return Status(Status::Code::kOther, path + " is not an ordinary file");
    }
    const int error_number = errno;
    if (error_number == ENOENT) {
      std::vector<char> target(4096);
      ssize_t n = ::readlinkat(place.dir, place.name.c_str(), target.data(), target.size() - 1);
      if (n < 0) return posix_status(path, "not there", error_number);
      return Status(Status::Code::kOther,
                    path + " is a link to " +
                        std::string(target.data(), static_cast<std::size_t>(n)) +
                        ", which is not there");
    }
    if (error_number == ENOTDIR) return posix_status(path, "not there", error_number);
    std::string why = path + " cannot be looked at: " + errno_text(error_number);
    if (error_number == EACCES) why += " (a folder on the way to it is closed to this user)";
    return Status(errno_code(error_number), why);
  }

  Result<std::vector<std::string>> list_names(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return posix_status(dir, "cannot read folder", errno);
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* entry = ::readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
      errno = 0;
    }
    const int read_error = errno;
    ::closedir(d);
    if (read_error != 0) return posix_status(dir, "cannot read folder", read_error);
    return names;
  }

  std::string current_folder() override {
    std::vector<char> buffer(4096);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
      if (errno != ERANGE) return "";
      buffer.resize(buffer.size() * 2);
    }
  }

  Result<std::vector<std::uint8_t>> read_prefix(const std::string& path,
                                                std::size_t max_bytes) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    // O_NONBLOCK: a FIFO put in place of the file must not hang the run.
    Fd fd(place.open(place.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return posix_status(path, "cannot open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return not_regular(st, path, "cannot read");
    if (Status fit = orders_fit(path, st); !fit.ok()) return fit;
    std::vector<std::uint8_t> out(max_bytes, 0);
    std::size_t done = 0;
    while (done < max_bytes) {
      ssize_t n = ::read(fd.get(), out.data() + done, max_bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return posix_status(path, "cannot read", errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
  }

  Result<std::unique_ptr<RandomAccessFile>> open_read_write(const std::string& path) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    int raw = place.open(place.name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
      // A file that may only be read is refused by this open: say why.
      const bool rights = errno == EACCES || errno == EPERM || errno == EROFS;
      return posix_status(path, rights ? "cannot open for reading and writing" : "cannot open",
                          errno);
    }
    auto file = std::make_unique<PosixRandomAccessFile>(raw, path, options_.proc_locks);
    struct stat st {};
    if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode)) return not_regular(st, path, "cannot open");
    return std::unique_ptr<RandomAccessFile>(std::move(file));
  }

  Result<std::unique_ptr<RandomAccessFile>> open_read_only(const std::string& path) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    // O_NONBLOCK: a FIFO in the file's place must not hang a preview.
    int raw = place.open(place.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
      const bool rights = errno == EACCES || errno == EPERM;
      return posix_status(path, rights ? "cannot open for reading" : "cannot open", errno);
    }
    auto file = std::make_unique<PosixRandomAccessFile>(raw, path, options_.proc_locks);
    struct stat st {};
    if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode)) return not_regular(st, path, "cannot open");
    return std::unique_ptr<RandomAccessFile>(std::move(file));
  }

  Status may_write(const std::string& path, const char* what) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    int rc = -1;
    if (place.missing != 0) {
      errno = place.missing;
    } else {
      // The rights of the account the run acts as, and a file system
      // mounted read-only (EROFS), as an open for writing would meet them.
      rc = ::faccessat(place.dir, place.name.c_str(), W_OK, AT_EACCESS);
      if (rc != 0 && errno == ENOENT)
        rc = ::faccessat(place.dir, place.itself().c_str(), W_OK | X_OK, AT_EACCESS);
    }
    if (rc == 0) return Status();
    return posix_status(path, what, errno);
  }

  Status list_ordinary_files(const std::string& dir,
                             const std::function<bool(std::string_view)>& wanted,
                             const std::function<void(std::string_view)>& visit) override {
    int raw;
    if (guard_) {
      Place place;
      Status checked;
      place.dir = checked_folder(dir, &checked, &place.missing);
      if (place.dir < 0 && place.missing == 0) return checked;
      raw = place.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      raw = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    DIR* d = raw < 0 ? nullptr : ::fdopendir(raw);
    if (d == nullptr) {
      Status failed = posix_status(dir, "cannot read folder", errno);
      if (raw >= 0) ::close(raw);
      return failed;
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
    if (read_error != 0) return posix_status(dir, "cannot read folder", read_error);
    return Status();
  }

  Status create_new(const std::string& path, ConstBytes content) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    // The content goes into a temporary file first, onto the disk, and only
    // then gets its name, so the name never shows a file that is not
    // complete, even if we are killed or the power fails.
    std::string temp;
    Fd fd(make_temp_beside(place, &temp));
    if (fd.get() < 0) return posix_status(path, "cannot create", errno);
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0 || fd.close_now() != 0) {
      Status failed = posix_status(path, "cannot write", errno);
      ::unlinkat(place.dir, temp.c_str(), 0);
      return failed;
    }
    Status result = give_name(place, temp, path);
    if (result.ok()) {
      sync_folder(place);
    } else {
      ::unlinkat(place.dir, temp.c_str(), 0);
    }
    return result;
  }

  Status write_in_place(const std::string& path, ConstBytes content) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    // Never O_CREAT on an existing name: the sysop's file keeps its owner,
    // mode and links. O_NOFOLLOW is not used: a linked rule file is normal.
    Fd fd(place.open(place.name, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    const bool created = fd.get() < 0 && errno == ENOENT;
    if (created) fd.reset(place.open(place.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return posix_status(path, "cannot write", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return not_regular(st, path, "cannot write");
    if (!created)
      if (Status fit = orders_fit(path, st); !fit.ok()) return fit;
    // Root may write any file; a sysop who made the rules read-only meant it.
    if ((st.st_mode & 0222) == 0)
      return Status(Status::Code::kNoPermission, path + ": cannot write: the file is read-only");
    ssize_t n;
    do {
      n = ::pwrite(fd.get(), content.data(), content.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<std::size_t>(n) != content.size()) errno = ENOSPC;
    if (n < 0 || static_cast<std::size_t>(n) != content.size() ||
        ::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 ||
        ::fsync(fd.get()) != 0 || fd.close_now() != 0)
      return posix_status(path, "cannot write", errno);
    return Status();
  }

  Result<std::unique_ptr<AppendFile>> open_append(const std::string& path) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    int raw = place.open(place.name, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    bool created = false;
    if (raw < 0 && errno == ENOENT) {
      raw = place.open(place.name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
      created = raw >= 0;
    }
    if (raw < 0) {
      // The name is taken by what cannot be opened: a link to nothing.
      const int error_number = errno;
      if (error_number == EEXIST) {
        // "<path> is a link to ...": said as "<path>: ...: it is a link to ...".
        Result<std::uint64_t> there = file_size(path);
        if (!there.ok() && !there.is(Status::Code::kNotFound))
          return Status(there.status().code(), path + ": cannot open for writing: it" +
                                                   there.message().substr(path.size()));
      }
      return posix_status(path, "cannot open for writing", error_number);
    }
    auto file = std::make_unique<PosixAppendFile>(raw, path);
    struct stat st {};
    if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode))
      return not_regular(st, path, "cannot open for writing");
    if (created) sync_folder(place);
    return std::unique_ptr<AppendFile>(std::move(file));
  }

  Status replace_whole(const std::string& path, ConstBytes content) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    // It holds users' names: not for every account to read.
    std::string temp;
    Fd fd(make_temp_beside(place, &temp, 0640));
    if (fd.get() < 0) return posix_status(path, "cannot write", errno);
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0 || fd.close_now() != 0 ||
        ::renameat(place.dir, temp.c_str(), place.dir, place.name.c_str()) != 0) {
      Status failed = posix_status(path, "cannot write", errno);
      ::unlinkat(place.dir, temp.c_str(), 0);
      return failed;
    }
    sync_folder(place);
    return Status();
  }

  Status remove_file(const std::string& path) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    if (place.missing == 0 && ::unlinkat(place.dir, place.name.c_str(), 0) == 0) return Status();
    return posix_status(path, "cannot remove", place.missing != 0 ? place.missing : errno);
  }

  Status writable_folder(const std::string& dir, const std::string& what) override {
    int at = AT_FDCWD;
    std::string name = dir;
    int missing = 0;
    if (guard_) {
      Status checked;
      at = checked_folder(dir, &checked, &missing);
      if (at < 0 && missing == 0) return checked;
      name = ".";
    }
    struct stat st;
    if (missing != 0 || ::fstatat(at, name.c_str(), &st, 0) != 0)
      return posix_status(dir, ("cannot use " + what).c_str(), missing != 0 ? missing : errno);
    if (!S_ISDIR(st.st_mode))
      return Status(Status::Code::kOther, dir + ": cannot use " + what + ": not a folder");
    if (::faccessat(at, name.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return posix_status(dir, ("cannot write into " + what).c_str(), errno);
    return Status();
  }

  Status append(const std::string& path, std::string_view text) override {
    Place place;
    if (Status placed = place_to_use(path, &place); !placed.ok()) return placed;
    Fd fd(place.open(place.name, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC));
    bool created = false;
    if (fd.get() < 0 && errno == ENOENT) {
      fd.reset(place.open(place.name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                          0640));
      created = fd.get() >= 0;
    }
    if (fd.get() < 0) return posix_status(path, "cannot open", errno);
    if (!write_all(fd.get(), ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size())) ||
        fd.close_now() != 0)
      return posix_status(path, "cannot write", errno);
    // Only a new file changes the folder; a line appended to an existing
    // log needs no folder sync, and a run may append thousands.
    if (created) sync_folder(place);
    return Status();
  }

  Result<DiskSpace> free_space(const std::string& dir) override {
    struct statvfs figures;
    int rc;
    do {
      rc = ::statvfs(dir.c_str(), &figures);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return posix_status(dir, "cannot tell the room left", errno);
    if (figures.f_blocks == 0)
      return Status(Status::Code::kOther, dir + ": cannot tell the room left: no figures");
    // The blocks an ordinary account may still take; root's reserve is not
    // the run's to use, and a quota is not seen here.
    const std::uint64_t block = figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize;
    DiskSpace space;
    space.available = static_cast<std::uint64_t>(figures.f_bavail) * block;
    space.mount = mount_point(dir);
    return space;
  }

  bool same_file(const std::string& a, const std::string& b) override {
    Place first = place_to_look(a), second = place_to_look(b);
    struct stat sa, sb;
    return ::fstatat(first.dir, first.name.c_str(), &sa, 0) == 0 &&
           ::fstatat(second.dir, second.name.c_str(), &sb, 0) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  Result<FileIdentity> file_identity(const std::string& path) override {
    Place place = place_to_look(path);
    struct stat st;
    if (::fstatat(place.dir, place.name.c_str(), &st, 0) != 0)
      return posix_status(path, "cannot look at", errno);
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_nlink)};
  }

  std::string resolve_link(const std::string& path) override {
    std::string at = path;
    // As the kernel does: a chain longer than this is a loop.
    for (int hop = 0; hop < 40; ++hop) {
      Place place = place_to_look(at);
      std::vector<char> target(4096);
      ssize_t n = ::readlinkat(place.dir, place.name.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
      std::string next(target.data(), static_cast<std::size_t>(n));
      if (next[0] != '/') {
        const std::string folder = folder_of(at);
        next = at.find('/') == std::string::npos ? next
               : folder == "/"                    ? "/" + next
                                                  : folder + "/" + next;
      }
      at = std::move(next);
    }
    return at;
  }

  Status check_folder(const std::string& dir) override {
    int missing = 0;
    Status checked;
    if (guard_ && checked_folder(dir, &checked, &missing) < 0 && missing == 0) return checked;
    return Status();
  }

 private:
  struct Held {
    int fd;        // O_PATH: enough to open names beneath it, and to fstat
    bool checked;  // looked at against the account
  };

  // A run that acts as root checked its orders file before it decided so,
  // by name; the descriptor it then reads or writes is checked again, as a
  // link's target can change in between.
  Status orders_fit(const std::string& path, const struct stat& st) const {
    if (orders_file_.empty() || folder_key(folder_of(path)) != folder_key(folder_of(orders_file_)) ||
        !same_ignoring_case(name_of(path), name_of(orders_file_)))
      return Status();
    const std::string wrong = unfit_for_root(st.st_uid, st.st_gid, st.st_mode);
    if (wrong.empty()) return Status();
    return Status(Status::Code::kNoPermission,
                  refused_for_root(path, wrong, orders_file_, st.st_uid));
  }

  // "<path> is a folder, not a file" and the like.
  static Status not_a_file(Status::Code code, const std::string& path, const char* what) {
    return Status(code, path + " " + what + ", not a file");
  }
  static Status not_a_file(const std::string& path, const char* what) {
    return not_a_file(Status::Code::kOther, path, what);
  }

  // An open descriptor that is no regular file: "<path>: <what>: not a
  // regular file".
  static Status not_regular(const struct stat& st, const std::string& path, const char* what) {
    return Status(S_ISDIR(st.st_mode) ? Status::Code::kIsFolder : Status::Code::kOther,
                  path + ": " + what + ": not a regular file");
  }

  // The place of `path` for an operation that opens it. Started as root,
  // only beneath a folder that passed the check.
  Status place_to_use(const std::string& path, Place* place) {
    place->folder = folder_of(path);
    if (!guard_) {
      place->dir = AT_FDCWD;
      place->name = path;
      return Status();
    }
    Status checked;
    place->dir = checked_folder(place->folder, &checked, &place->missing);
    place->name = name_of(path);
    if (place->dir < 0 && place->missing == 0) return checked;
    return Status();
  }

  // The place of `path` for a look that opens nothing: beneath its folder's
  // descriptor where the folder is held and checked already.
  Place place_to_look(const std::string& path) const {
    Place place{AT_FDCWD, path, folder_of(path)};
    auto held = held_.find(folder_key(place.folder));
    if (guard_ && held != held_.end() && held->second.checked) {
      place.dir = held->second.fd;
      place.name = name_of(path);
    }
    return place;
  }

  // The descriptor of `dir`, opened once and checked on that descriptor;
  // -1 with `*failed` set when it cannot be opened or fails the check. A folder
  // that is not there holds nothing to protect: -1 with `*missing` set to
  // the reason, and the operation fails as it would without the check.
  int checked_folder(const std::string& dir, Status* failed, int* missing = nullptr) {
    const std::string key = folder_key(dir);
    auto held = held_.find(key);
    if (held == held_.end()) {
      int fd = ::open(key.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 && missing != nullptr && (errno == ENOENT || errno == ENOTDIR)) {
        *missing = errno;
        return -1;
      }
      if (fd < 0) {
        *failed = Status(errno_code(errno),
                         posix_error(key, "cannot open the folder", errno) +
                             "; a run started as root uses only folders it has checked (--user "
                             "NAME says whose run it is)");
        return -1;
      }
      held = held_.emplace(key, Held{fd, false}).first;
    }
    if (!held->second.checked) {
      if (Status fits = folder_fits(held->second.fd, key); !fits.ok()) {
        *failed = std::move(fits);
        return -1;
      }
      held->second.checked = true;
    }
    return held->second.fd;
  }

  // The rule of check_folder, on the folder's descriptor.
  Status folder_fits(int fd, const std::string& dir) {
    const FolderOwner& owner = *guard_;
    struct stat st;
    if (::fstat(fd, &st) != 0) return posix_status(dir, "cannot look at the folder", errno);
    const std::string whose = owner.uid == 0 ? "root" : owner.name + " or root";
    std::string wrong;
    if (st.st_uid != owner.uid && st.st_uid != 0)
      wrong = "the folder belongs to " + account_of(st.st_uid).name + ", not to " + whose;
    else if (st.st_mode & S_IWOTH)
      wrong = "every account may write in the folder (mode " + octal_mode(st.st_mode) + ")";
    else if ((st.st_mode & S_IWGRP) && st.st_gid != owner.gid)
      wrong = "the group " + group_name(st.st_gid) + " may write in the folder (mode " +
              octal_mode(st.st_mode) + "), and it is not the own group of " +
              (owner.uid == 0 ? std::string("root") : owner.name);
    if (wrong.empty()) return Status();
    // "." says nothing in a message read the next morning.
    const std::string shown = dir == "." ? current_folder() : dir;
    return Status(Status::Code::kNoPermission,
                  shown + ": refused for a run started as root, which acts for " +
                      (owner.uid == 0 ? std::string("root") : owner.name) + ": " + wrong +
                      "; another account could put a file or a link there. Put the folder "
                      "right, or say whose run this is with --user NAME");
  }

  // Gives the complete temporary file `temp` the name of `place`, never
  // taking the name from anything that has it.
  Status give_name(const Place& place, const std::string& temp, const std::string& path) {
    // link() refuses an existing name of any kind, atomically.
    int rc = options_.without_hard_links
                 ? (errno = EPERM, -1)
                 : ::linkat(place.dir, temp.c_str(), place.dir, place.name.c_str(), 0);
    if (rc == 0) {
      ::unlinkat(place.dir, temp.c_str(), 0);
      return Status();
    }
    if (errno == EEXIST) return name_taken(path);
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
      return posix_status(path, "cannot create", errno);
    // FAT and many SMB shares have no hard links. A rename that refuses to
    // replace is just as atomic where the file system offers it.
    rc = rename_noreplace(place, temp);
    if (rc == 0) return Status();
    if (errno == EEXIST) return name_taken(path);
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return posix_status(path, "cannot create", errno);
    // Neither (FAT through FUSE): look, then rename at once. Only a name
    // made in the instant between these two calls could be replaced.
    struct stat st;
    if (::fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return name_taken(path);
    if (errno != ENOENT ||
        ::renameat(place.dir, temp.c_str(), place.dir, place.name.c_str()) != 0)
      return posix_status(path, "cannot create", errno);
    return Status();
  }

  static Status name_taken(const std::string& path) {
    return posix_status(path, "cannot create", EEXIST);
  }

  int rename_noreplace(const Place& place, const std::string& from) {
    if (options_.without_rename_noreplace) {
      // As FUSE does: the name is looked at first, then the flag refused.
      struct stat st;
      errno = ::fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST
                                                                                       : EINVAL;
      return -1;
    }
    return ::renameat2(place.dir, from.c_str(), place.dir, place.name.c_str(), RENAME_NOREPLACE);
  }

  // Where the file system that holds `dir` is mounted: the highest folder
  // above it on the same device. "" when it cannot be told.
  static std::string mount_point(const std::string& dir) {
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string path = real;
    std::free(real);
    struct stat here;
    if (::stat(path.c_str(), &here) != 0) return "";
    while (path != "/") {
      const std::size_t slash = path.rfind('/');
      const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
      struct stat above;
      if (::stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
      path = parent;
    }
    return path;
  }

  // The new name goes onto the disk too. The result is not looked at: the
  // file is whole under its name either way, and a file system that cannot
  // sync a folder (EINVAL) keeps its names by its own means.
  static void sync_folder(const Place& place) {
    Fd dir(::openat(place.dir, place.itself().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
  }

  PosixFileSystemOptions options_;
  // Started as root: the account folders are checked against.
  std::optional<FolderOwner> guard_;
  std::map<std::string, Held> held_;  // started as root: the folders opened, by name
  std::string orders_file_;  // acting as root: the file the run takes its orders from
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system(PosixFileSystemOptions options) {
  return std::make_unique<PosixFileSystem>(options);
}

std::unique_ptr<FileSystem> make_file_system() { return make_posix_file_system(); }

// A backslash is an ordinary character of a POSIX name.
bool is_path_separator(char c) { return c == '/'; }

std::unique_ptr<FileSystem> make_guarded_file_system(const FolderOwner& owner,
                                                     const std::string& opened_folder,
                                                     int opened_folder_fd,
                                                     const std::string& orders_file) {
  return std::make_unique<PosixFileSystem>(owner, opened_folder, opened_folder_fd, orders_file);
}

Account account_of(std::uint32_t uid, std::uint32_t fallback_gid) {
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return {pw.pw_uid, pw.pw_gid, pw.pw_name, true};
  return {uid, fallback_gid, "uid " + std::to_string(uid), false};
}

bool account_named(const std::string& name, Account* account) {
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  *account = {pw.pw_uid, pw.pw_gid, pw.pw_name, true};
  return true;
}

std::string unfit_for_root(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode) {
  if (uid != 0) return "belongs to " + account_of(uid).name;
  if (mode & S_IWOTH) return "every account may write it (mode " + octal_mode(mode) + ")";
  // Root's own group is root's; any other group is other accounts.
  if ((mode & S_IWGRP) && gid != 0)
    return "the group " + group_name(gid) + " may write it (mode " + octal_mode(mode) + ")";
  return "";
}

std::string refused_for_root(const std::string& where, const std::string& wrong,
                             const std::string& orders_file, std::uint32_t account_uid) {
  const std::string name = name_of(orders_file).empty() ? orders_file : name_of(orders_file);
  return where + ": " + wrong + "; a run that acts as root takes its orders from " + name +
         " only where the file and its folder are root's and no other account may write them "
         "(another account could aim root at any file); " +
         (account_uid != 0
              ? "run as " + account_of(account_uid).name + " with --user " + account_of(account_uid).name
              : std::string("make them writable by root alone, or name the BBS account with "
                            "--user NAME"));
}

}  // namespace tolvane
