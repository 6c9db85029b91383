#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "console/file_system_posix.h"
#include "support/temp_folder.h"

namespace tolvane {
namespace {

class PosixFiles : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) {
    folder.write(name, {text.begin(), text.end()});
  }
  std::string read(const std::string& name) {
    const std::vector<std::uint8_t> bytes = folder.read(name);
    return {bytes.begin(), bytes.end()};
  }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    EXPECT_TRUE(files
                    ->list_ordinary_files(
                        dir, [](std::string_view) { return true; },
                        [&](std::string_view n) { names.emplace_back(n); })
                    .ok());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names of the temporary files in the folder (TV123456.TMP).
  std::string temporary_files() {
    std::string names;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d))
        if (std::string(e->d_name).find(".TMP") != std::string::npos) names += e->d_name;
      closedir(d);
    }
    return names;
  }
  testing::TempFolder folder{"tolvane-fs"};
  std::string dir = folder.dir();
  std::unique_ptr<FileSystem> files = make_posix_file_system();
};

TEST_F(PosixFiles, OnlyRegularFilesAndLinksToThemAreOrdinary) {
  put("plain", "x");
  ASSERT_EQ(0, symlink((dir + "/plain").c_str(), (dir + "/link").c_str()));
  ASSERT_EQ(0, symlink((dir + "/nowhere").c_str(), (dir + "/dangling").c_str()));
  ASSERT_EQ(0, mkdir((dir + "/folder").c_str(), 0777));
  ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0666));
  put(".hidden", "x");
  EXPECT_TRUE(files->is_ordinary_file(dir + "/plain"));
  EXPECT_TRUE(files->is_ordinary_file(dir + "/link"));
  for (const char* name : {"dangling", "folder", "fifo", "missing"})
    EXPECT_FALSE(files->is_ordinary_file(dir + "/" + name)) << name;
  EXPECT_EQ((std::vector<std::string>{"link", "plain"}), listed());

  auto fifo = files->open_read_write(dir + "/fifo");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(dir + "/fifo: cannot open: not a regular file", fifo.message());
  EXPECT_TRUE(files->open_read_write(dir + "/folder").is(Status::Code::kIsFolder));

  // One look tells what stands there, and the message says it.
  EXPECT_EQ(1u, files->file_size(dir + "/link").value_or(0));
  const struct {
    const char* name;
    Status::Code code;
    std::string said;  // after the path
  } looks[] = {
      {"missing", Status::Code::kNotFound, ": not there: No such file or directory"},
      {"folder", Status::Code::kIsFolder, " is a folder, not a file"},
      {"fifo", Status::Code::kOther, " is a named pipe (FIFO), not a file"},
      {"dangling", Status::Code::kOther, " is a link to " + dir + "/nowhere, which is not there"},
  };
  for (const auto& look : looks) {
    Result<std::uint64_t> size = files->file_size(dir + "/" + look.name);
    EXPECT_TRUE(size.is(look.code)) << look.name;
    EXPECT_EQ(dir + "/" + look.name + look.said, size.message());
  }
}

TEST_F(PosixFiles, CreateNewNeverReplacesAnything) {
  put("1.MSG", "old");
  ASSERT_EQ(0, mkdir((dir + "/2.MSG").c_str(), 0777));
  ASSERT_EQ(0, symlink((dir + "/nowhere").c_str(), (dir + "/3.MSG").c_str()));
  std::vector<std::uint8_t> content = {'n', 'e', 'w'};
  for (const char* taken : {"1.MSG", "2.MSG", "3.MSG"})
    EXPECT_TRUE(files->create_new(dir + "/" + taken, content).is(Status::Code::kExists)) << taken;
  EXPECT_EQ("old", read("1.MSG"));
  EXPECT_TRUE(files->create_new(dir + "/4.MSG", content).ok());
  EXPECT_EQ("new", read("4.MSG"));
  Status none = files->create_new(dir + "/none/5.MSG", content);
  EXPECT_TRUE(none.is(Status::Code::kNotFound));
  EXPECT_EQ(dir + "/none/5.MSG: cannot create: No such file or directory", none.message());
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "4.MSG"}), listed());  // no temporary left
}

// Without hard links (FAT, SMB), with and without a rename that refuses to
// replace: the same promise, nothing taken over, no temporary left.
TEST_F(PosixFiles, CreateNewWithoutHardLinks) {
  const PosixFileSystemOptions kinds[] = {{true, false}, {true, true}};
  for (const PosixFileSystemOptions& kind : kinds) {
    SCOPED_TRACE(kind.without_rename_noreplace ? "no link, no rename_noreplace" : "no link");
    std::system(("rm -rf '" + dir + "'/* '" + dir + "'/.[!.]*").c_str());
    auto fat = make_posix_file_system(kind);
    put("1.MSG", "old");
    ASSERT_EQ(0, mkdir((dir + "/2.MSG").c_str(), 0777));
    ASSERT_EQ(0, symlink((dir + "/nowhere").c_str(), (dir + "/3.MSG").c_str()));
    std::vector<std::uint8_t> content = {'n', 'e', 'w'};
    for (const char* taken : {"1.MSG", "2.MSG", "3.MSG"})
      EXPECT_TRUE(fat->create_new(dir + "/" + taken, content).is(Status::Code::kExists)) << taken;
    EXPECT_EQ("old", read("1.MSG"));
    // The name must come by a rename of the whole file: a file created under
    // it would show a part of the message to the host while it is written.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_LE(0, watch);
    ASSERT_LE(0, inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO));
    Status created = fat->create_new(dir + "/4.MSG", content);
    EXPECT_TRUE(created.ok()) << created.message();
    alignas(struct inotify_event) char events[4096];
    ssize_t got = ::read(watch, events, sizeof events);
    close(watch);
    std::string named;
    for (ssize_t at = 0; at < got;) {
      auto* e = reinterpret_cast<struct inotify_event*>(events + at);
      if (e->len > 0 && std::string(e->name) == "4.MSG")
        named += (e->mask & IN_MOVED_TO) ? "moved " : "created ";
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
    EXPECT_EQ("moved ", named);
    EXPECT_EQ("new", read("4.MSG"));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/4.MSG").c_str(), &st));
    EXPECT_EQ(1u, st.st_nlink);  // renamed into place, not linked
    EXPECT_FALSE(fat->create_new(dir + "/none/5.MSG", content).ok());
    EXPECT_EQ((std::vector<std::string>{"1.MSG", "4.MSG"}), listed());
  }
}

TEST_F(PosixFiles, NamesFoundIgnoringCase) {
  ASSERT_EQ(0, mkdir((dir + "/BBS").c_str(), 0777));
  put("BBS/USERS.BBS", "u");
  put("BBS/TOLVANE.CFG", "1");
  put("BBS/tolvane.cfg", "2");
  EXPECT_EQ(dir + "/BBS/USERS.BBS",
            find_ignoring_case(*files, dir + "/bbs/users.bbs").value_or(""));
  EXPECT_EQ(dir + "/BBS/NETMAIL/", find_ignoring_case(*files, dir + "/bbs/NETMAIL/").value_or(""));
  Result<std::string> two = find_ignoring_case(*files, dir + "/BBS/Tolvane.CFG");
  EXPECT_FALSE(two.ok());
  EXPECT_EQ(dir + "/BBS/Tolvane.CFG: several names differ from it only in letter case "
                  "(TOLVANE.CFG, tolvane.cfg); rename all but one",
            two.message());
  EXPECT_TRUE(files->is_folder(dir + "/BBS"));
  EXPECT_FALSE(files->is_folder(dir + "/BBS/USERS.BBS"));
  EXPECT_EQ(1u, files->file_size(dir + "/BBS/USERS.BBS").value_or(0));
  EXPECT_TRUE(files->file_size(dir + "/BBS").is(Status::Code::kIsFolder));
}

TEST_F(PosixFiles, ReadAndWriteInPlace) {
  put("USERS.BBS", "abcdef");
  auto opened = files->open_read_write(dir + "/USERS.BBS");
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto& file = *opened;
  std::vector<std::uint8_t> buffer(10);
  EXPECT_EQ(4u, file->read_at(2, buffer).value_or(0));
  std::vector<std::uint8_t> two = {'X', 'Y'};
  EXPECT_TRUE(file->write_at(1, two).ok());
  EXPECT_EQ("aXYdef", read("USERS.BBS"));
  auto missing = files->open_read_write(dir + "/MISSING.BBS");
  EXPECT_TRUE(missing.is(Status::Code::kNotFound));
  EXPECT_EQ(dir + "/MISSING.BBS: cannot open: No such file or directory", missing.message());
  EXPECT_FALSE(files->is_ordinary_file(dir + "/MISSING.BBS"));  // never created
}

// The rule file is saved over itself: owner, mode and a symbolic link stay;
// a longer file is cut; a read-only file is refused and left as it was.
TEST_F(PosixFiles, WriteInPlaceKeepsTheFileItself) {
  put("rules.real", std::string(200, 'o'));
  ASSERT_EQ(0, chmod((dir + "/rules.real").c_str(), 0640));
  ASSERT_EQ(0, symlink("rules.real", (dir + "/Tolvane.CFG").c_str()));
  struct stat before;
  ASSERT_EQ(0, stat((dir + "/rules.real").c_str(), &before));
  std::vector<std::uint8_t> content(176, 7);
  Status written = files->write_in_place(dir + "/Tolvane.CFG", content);
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(std::string(176, '\7'), read("rules.real"));
  struct stat after, link;
  ASSERT_EQ(0, stat((dir + "/rules.real").c_str(), &after));
  ASSERT_EQ(0, lstat((dir + "/Tolvane.CFG").c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(0640u, after.st_mode & 0777);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ((std::vector<std::string>{"Tolvane.CFG", "rules.real"}), listed());

  put("READONLY.CFG", "old");
  ASSERT_EQ(0, chmod((dir + "/READONLY.CFG").c_str(), 0444));
  Status refused = files->write_in_place(dir + "/READONLY.CFG", content);
  EXPECT_TRUE(refused.is(Status::Code::kNoPermission));
  // Root gets our own refusal; anyone else the system's.
  EXPECT_EQ(geteuid() == 0 ? dir + "/READONLY.CFG: cannot write: the file is read-only"
                           : dir + "/READONLY.CFG: cannot write: Permission denied",
            refused.message());
  EXPECT_EQ("old", read("READONLY.CFG"));

  written = files->write_in_place(dir + "/NEW.CFG", content);
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(std::string(176, '\7'), read("NEW.CFG"));
  EXPECT_FALSE(files->write_in_place(dir + "/none/Tolvane.CFG", content).ok());
}

// The run's own lock on the user file: a second run, even in this process,
// is told it is busy; closing some other descriptor of the file does not
// drop it; and the host sees no lock on any record.
TEST_F(PosixFiles, RunLockIsBusyForASecondRunAndLeavesRecordsFree) {
  put("USERS.BBS", std::string(2 * 1024, 'u'));
  auto first = files->open_read_write(dir + "/USERS.BBS");
  auto second = files->open_read_write(dir + "/USERS.BBS");
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(second.ok()) << second.message();
  Status locked = (*first)->lock_run();
  ASSERT_TRUE(locked.ok()) << locked.message();
  close(open((dir + "/USERS.BBS").c_str(), O_RDONLY));
  EXPECT_TRUE((*second)->lock_run().is(Status::Code::kBusy));
  EXPECT_FALSE((*second)->range_locked(0, 2 * 1024));
  first->reset();
  locked = (*second)->lock_run();
  EXPECT_TRUE(locked.ok()) << locked.message();
}

// A host that locks the whole user file with flock() holds every record.
TEST_F(PosixFiles, RangeLockedSeesTheHostsFlock) {
  put("USERS.BBS", std::string(2 * 1024, 'u'));
  auto opened = files->open_read_write(dir + "/USERS.BBS");
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto& file = *opened;
  for (int kind : {LOCK_SH, LOCK_EX}) {
    int fd = open((dir + "/USERS.BBS").c_str(), O_RDWR);
    ASSERT_EQ(0, flock(fd, kind));
    EXPECT_EQ(kind == LOCK_EX, file->range_locked(1024, 1024)) << kind;
    close(fd);
    EXPECT_FALSE(file->range_locked(1024, 1024)) << kind;
  }
}

// The host's record locks, classic and open-file-description ones, taken by
// another process, are seen on exactly their byte range.
TEST_F(PosixFiles, RangeLockedSeesTheHostsRecordLocks) {
  put("USERS.BBS", std::string(3 * 1024, 'u'));
  auto opened = files->open_read_write(dir + "/USERS.BBS");
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto& file = *opened;
  for (int command : {F_SETLK, F_OFD_SETLK}) {
    int ready[2], done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(done));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int fd = open((dir + "/USERS.BBS").c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 1024 + 405;  // a part of record 2
      lock.l_len = 5;
      char c = fcntl(fd, command, &lock) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!::read(done[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ASSERT_EQ('y', c);
    EXPECT_FALSE(file->range_locked(0, 1024)) << command;
    EXPECT_TRUE(file->range_locked(1024, 1024)) << command;
    EXPECT_FALSE(file->range_locked(2048, 1024)) << command;
    ASSERT_EQ(1, write(done[1], "x", 1));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(file->range_locked(1024, 1024)) << command;
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
}

// A process of its own holding a lock on a file until it is destroyed.
class LockingChild {
 public:
  LockingChild(const std::string& path, int command, short type, off_t start, off_t length) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      char c = fcntl(fd, command, &lock) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!::read(done_[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    ok_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~LockingChild() {
    if (pid_ > 0) {
      (void)!write(done_[1], "x", 1);
      waitpid(pid_, nullptr, 0);
    }
    close(done_[0]);
    close(done_[1]);
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int done_[2] = {-1, -1};
  bool ok_ = false;
};

// Another program's lock over the run lock byte is told apart from a run's,
// with its range and the process that holds it: a classic lock names its
// process, an open-file-description one is found among the open files.
TEST_F(PosixFiles, RunLockNamesAnotherProgramsLockAndItsProcess) {
  put("USERS.BBS", std::string(2 * 1024, 'u'));
  const off_t run_byte = off_t{1} << 32;
  struct Case {
    int command;
    short type;
    off_t start, length;
    std::string said;
  };
  const Case cases[] = {
      {F_SETLK, F_WRLCK, 0, 0, "a write lock on the whole file"},
      {F_OFD_SETLK, F_WRLCK, 0, 0, "a write lock on the whole file"},
      {F_OFD_SETLK, F_RDLCK, run_byte - 10, 20, "a read lock on bytes 4294967286 to 4294967305"},
      {F_SETLK, F_WRLCK, 1024, 0, "a write lock from byte 1024 to the end"},
  };
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);  // a forked child keeps it
  for (const Case& c : cases) {
    LockingChild holder(dir + "/USERS.BBS", c.command, c.type, c.start, c.length);
    ASSERT_TRUE(holder.ok()) << c.said;
    auto file = files->open_read_write(dir + "/USERS.BBS");
    ASSERT_TRUE(file.ok()) << file.message();
    Status locked = (*file)->lock_run();
    EXPECT_TRUE(locked.is(Status::Code::kLocked)) << c.said;
    EXPECT_EQ(c.said + ", held by process " + std::to_string(holder.pid()) + " (" + comm + ")",
              locked.message());
  }
  // A run's own lock, on exactly its byte, is a run's.
  LockingChild run(dir + "/USERS.BBS", F_OFD_SETLK, F_WRLCK, run_byte, 1);
  ASSERT_TRUE(run.ok());
  auto file = files->open_read_write(dir + "/USERS.BBS");
  ASSERT_TRUE(file.ok()) << file.message();
  EXPECT_TRUE((*file)->lock_run().is(Status::Code::kBusy));
}

// Where the list of flock locks cannot be read, whether the host holds a
// record cannot be told: never "free". The reason says what to do; under
// systemd it names the unit setting that hides the list.
TEST_F(PosixFiles, LockStateIsUnknownWhereTheListOfLocksCannotBeRead) {
  put("USERS.BBS", std::string(2 * 1024, 'u'));
  put("locks", "");
  struct Case {
    const char* list;
    const char* invocation_id;  // set by systemd for a service
    bool known;
    std::string said;
  };
  const Case cases[] = {
      {"locks", nullptr, true, ""},
      {"none", nullptr, false, "a /proc mounted with subset=pid hides it"},
      {"none", "0123abcd", false,
       "started by systemd: the service's ProcSubset=pid most likely hides it"},
  };
  const char* was = std::getenv("INVOCATION_ID");
  const std::string saved = was != nullptr ? was : "";
  for (const Case& c : cases) {
    if (c.invocation_id != nullptr)
      setenv("INVOCATION_ID", c.invocation_id, 1);
    else
      unsetenv("INVOCATION_ID");
    auto seen = make_posix_file_system({.proc_locks = dir + "/" + c.list});
    auto file = seen->open_read_write(dir + "/USERS.BBS");
    ASSERT_TRUE(file.ok()) << file.message();
    Result<bool> held = (*file)->range_held(1024, 1024);
    EXPECT_EQ(c.known, held.ok()) << c.list;
    EXPECT_EQ(!c.known, (*file)->range_locked(1024, 1024)) << c.list;
    if (c.known) {
      EXPECT_FALSE(*held);
      continue;
    }
    const std::string& why = held.message();
    EXPECT_NE(std::string::npos,
              why.find(dir + "/none: cannot read: No such file or directory (the list of locks"))
        << why;
    EXPECT_NE(std::string::npos, why.find(c.said)) << why;
  }
  if (was != nullptr)
    setenv("INVOCATION_ID", saved.c_str(), 1);
  else
    unsetenv("INVOCATION_ID");
}

// A run that acts as root reads and writes the file it takes its orders
// from only through a descriptor of a file that is root's and that no other
// account may write, links followed: a link's target can change after the
// run decided to stay root.
TEST_F(PosixFiles, ActingAsRootTheOrdersFileIsCheckedOnItsDescriptor) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: a file of another account cannot be made";
  ASSERT_EQ(0, chmod(dir.c_str(), 0755));
  put("target.dat", std::string(100, 'c'));
  ASSERT_EQ(0, symlink((dir + "/target.dat").c_str(), (dir + "/CONFIG.DAT").c_str()));
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::string wrong;  // "" where it may be read
  };
  const Case cases[] = {
      {0, 0, 0644, ""},
      {0, 0, 0664, ""},  // root's own group
      {65534, 65534, 0644, "belongs to "},
      {0, 65534, 0664, "the group "},
      {0, 0, 0646, "every account may write it (mode 0646)"},
  };
  auto guarded = make_guarded_file_system({0, 0, "root"}, dir, -1, dir + "/CONFIG.DAT");
  for (const Case& c : cases) {
    ASSERT_EQ(0, chown((dir + "/target.dat").c_str(), c.uid, c.gid));
    ASSERT_EQ(0, chmod((dir + "/target.dat").c_str(), c.mode));
    auto read = guarded->read_prefix(dir + "/CONFIG.DAT", 7618);
    const Status written = guarded->write_in_place(
        dir + "/CONFIG.DAT", read.value_or(std::vector<std::uint8_t>(7618, 0)));
    EXPECT_EQ(c.wrong.empty(), read.ok()) << c.wrong << read.message();
    EXPECT_EQ(c.wrong.empty(), written.ok()) << c.wrong << written.message();
    if (c.wrong.empty()) continue;
    for (const std::string& err : {read.message(), written.message()}) {
      EXPECT_NE(std::string::npos, err.find("CONFIG.DAT: " + c.wrong)) << err;
      EXPECT_NE(std::string::npos, err.find("--user")) << err;
    }
  }
  // Any other file is not the orders file.
  put("USERS.BBS", "u");
  ASSERT_EQ(0, chown((dir + "/USERS.BBS").c_str(), 65534, 65534));
  auto read = guarded->read_prefix(dir + "/USERS.BBS", 10);
  EXPECT_TRUE(read.ok()) << read.message();
}

// A full disk, made with a file size limit: a message whose header or body
// cannot be written whole leaves nothing behind, not even its temporary file.
TEST_F(PosixFiles, ShortWritesLeaveNothingBehind) {
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  std::vector<std::uint8_t> message(710, 'm');
  for (rlim_t limit : {100, 300}) {  // inside the header, inside the body
    struct rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    Status result = files->create_new(dir + "/1.MSG", message);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
    EXPECT_FALSE(result.ok()) << limit;
    EXPECT_EQ(dir + "/1.MSG: cannot write: File too large", result.message());
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ("", temporary_files());
  }
  signal(SIGXFSZ, old_handler);
}

TEST_F(PosixFiles, ReadPrefixStopsAtTheLimit) {
  put("CONFIG.DAT", std::string(100, 'c'));
  EXPECT_EQ(60u, files->read_prefix(dir + "/CONFIG.DAT", 60).value_or({}).size());
  EXPECT_EQ(100u, files->read_prefix(dir + "/CONFIG.DAT", 7618).value_or({}).size());
}

}  // namespace
}  // namespace tolvane
