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
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "console/file_system_posix.h"

namespace tolvane {
namespace {

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvane-fs-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    std::string err;
    EXPECT_TRUE(files->list_ordinary_files(
        dir, [](std::string_view) { return true; },
        [&](std::string_view n) { names.emplace_back(n); }, &err));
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
  std::string dir;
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

  std::string err;
  EXPECT_EQ(nullptr, files->open_read_write(dir + "/fifo", &err));
  EXPECT_EQ(dir + "/fifo: cannot open: not a regular file", err);
  EXPECT_EQ(nullptr, files->open_read_write(dir + "/folder", &err));
}

TEST_F(PosixFiles, CreateNewNeverReplacesAnything) {
  put("1.MSG", "old");
  ASSERT_EQ(0, mkdir((dir + "/2.MSG").c_str(), 0777));
  ASSERT_EQ(0, symlink((dir + "/nowhere").c_str(), (dir + "/3.MSG").c_str()));
  std::vector<std::uint8_t> content = {'n', 'e', 'w'};
  std::string err;
  for (const char* taken : {"1.MSG", "2.MSG", "3.MSG"})
    EXPECT_EQ(CreateResult::kNameTaken, files->create_new(dir + "/" + taken, content, &err));
  EXPECT_EQ("old", read("1.MSG"));
  EXPECT_EQ(CreateResult::kCreated, files->create_new(dir + "/4.MSG", content, &err));
  EXPECT_EQ("new", read("4.MSG"));
  EXPECT_EQ(CreateResult::kFailed, files->create_new(dir + "/none/5.MSG", content, &err));
  EXPECT_EQ(dir + "/none/5.MSG: cannot create: No such file or directory", err);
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
    std::string err;
    for (const char* taken : {"1.MSG", "2.MSG", "3.MSG"})
      EXPECT_EQ(CreateResult::kNameTaken, fat->create_new(dir + "/" + taken, content, &err));
    EXPECT_EQ("old", read("1.MSG"));
    // The name must come by a rename of the whole file: a file created under
    // it would show a part of the message to the host while it is written.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_LE(0, watch);
    ASSERT_LE(0, inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO));
    EXPECT_EQ(CreateResult::kCreated, fat->create_new(dir + "/4.MSG", content, &err)) << err;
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
    EXPECT_EQ(CreateResult::kFailed, fat->create_new(dir + "/none/5.MSG", content, &err));
    EXPECT_EQ((std::vector<std::string>{"1.MSG", "4.MSG"}), listed());
  }
}

TEST_F(PosixFiles, NamesFoundIgnoringCase) {
  ASSERT_EQ(0, mkdir((dir + "/BBS").c_str(), 0777));
  put("BBS/USERS.BBS", "u");
  put("BBS/TOLVANE.CFG", "1");
  put("BBS/tolvane.cfg", "2");
  std::string found, err;
  ASSERT_TRUE(find_ignoring_case(*files, dir + "/bbs/users.bbs", &found, &err)) << err;
  EXPECT_EQ(dir + "/BBS/USERS.BBS", found);
  ASSERT_TRUE(find_ignoring_case(*files, dir + "/bbs/NETMAIL/", &found, &err)) << err;
  EXPECT_EQ(dir + "/BBS/NETMAIL/", found);
  EXPECT_FALSE(find_ignoring_case(*files, dir + "/BBS/Tolvane.CFG", &found, &err));
  EXPECT_EQ(dir + "/BBS/Tolvane.CFG: several names differ from it only in letter case "
                  "(TOLVANE.CFG, tolvane.cfg); rename all but one",
            err);
  EXPECT_TRUE(files->is_folder(dir + "/BBS"));
  EXPECT_FALSE(files->is_folder(dir + "/BBS/USERS.BBS"));
  EXPECT_EQ(1u, files->file_size(dir + "/BBS/USERS.BBS"));
  EXPECT_FALSE(files->file_size(dir + "/BBS"));
}

TEST_F(PosixFiles, ReadAndWriteInPlace) {
  put("USERS.BBS", "abcdef");
  std::string err;
  auto file = files->open_read_write(dir + "/USERS.BBS", &err);
  ASSERT_NE(nullptr, file) << err;
  std::vector<std::uint8_t> buffer(10);
  EXPECT_EQ(4, file->read_at(2, buffer, &err));
  std::vector<std::uint8_t> two = {'X', 'Y'};
  EXPECT_TRUE(file->write_at(1, two, &err));
  EXPECT_EQ("aXYdef", read("USERS.BBS"));
  EXPECT_EQ(nullptr, files->open_read_write(dir + "/MISSING.BBS", &err));
  EXPECT_EQ(dir + "/MISSING.BBS: cannot open: No such file or directory", err);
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
  std::string err;
  ASSERT_TRUE(files->write_in_place(dir + "/Tolvane.CFG", content, &err)) << err;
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
  EXPECT_FALSE(files->write_in_place(dir + "/READONLY.CFG", content, &err));
  // Root gets our own refusal; anyone else the system's.
  EXPECT_EQ(geteuid() == 0 ? dir + "/READONLY.CFG: cannot write: the file is read-only"
                           : dir + "/READONLY.CFG: cannot write: Permission denied",
            err);
  EXPECT_EQ("old", read("READONLY.CFG"));

  ASSERT_TRUE(files->write_in_place(dir + "/NEW.CFG", content, &err)) << err;
  EXPECT_EQ(std::string(176, '\7'), read("NEW.CFG"));
  EXPECT_FALSE(files->write_in_place(dir + "/none/Tolvane.CFG", content, &err));
}

// The run's own lock on the user file: a second run, even in this process,
// is told it is busy; closing some other descriptor of the file does not
// drop it; and the host sees no lock on any record.
TEST_F(PosixFiles, RunLockIsBusyForASecondRunAndLeavesRecordsFree) {
  put("USERS.BBS", std::string(2 * 1024, 'u'));
  std::string err;
  auto first = files->open_read_write(dir + "/USERS.BBS", &err);
  auto second = files->open_read_write(dir + "/USERS.BBS", &err);
  ASSERT_NE(nullptr, first) << err;
  ASSERT_NE(nullptr, second) << err;
  ASSERT_EQ(LockResult::kLocked, first->lock_run(&err)) << err;
  close(open((dir + "/USERS.BBS").c_str(), O_RDONLY));
  EXPECT_EQ(LockResult::kBusy, second->lock_run(&err));
  EXPECT_FALSE(second->range_locked(0, 2 * 1024));
  first.reset();
  EXPECT_EQ(LockResult::kLocked, second->lock_run(&err)) << err;
}

// A host that locks the whole user file with flock() holds every record.
TEST_F(PosixFiles, RangeLockedSeesTheHostsFlock) {
  put("USERS.BBS", std::string(2 * 1024, 'u'));
  std::string err;
  auto file = files->open_read_write(dir + "/USERS.BBS", &err);
  ASSERT_NE(nullptr, file) << err;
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
  std::string err;
  auto file = files->open_read_write(dir + "/USERS.BBS", &err);
  ASSERT_NE(nullptr, file) << err;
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

// A full disk, made with a file size limit: a message whose header or body
// cannot be written whole leaves nothing behind, not even its temporary file.
TEST_F(PosixFiles, ShortWritesLeaveNothingBehind) {
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  std::vector<std::uint8_t> message(710, 'm');
  std::string err;
  for (rlim_t limit : {100, 300}) {  // inside the header, inside the body
    struct rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    CreateResult result = files->create_new(dir + "/1.MSG", message, &err);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
    EXPECT_EQ(CreateResult::kFailed, result) << limit;
    EXPECT_EQ(dir + "/1.MSG: cannot write: File too large", err);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ("", temporary_files());
  }
  signal(SIGXFSZ, old_handler);
}

TEST_F(PosixFiles, ReadPrefixStopsAtTheLimit) {
  put("CONFIG.DAT", std::string(100, 'c'));
  std::vector<std::uint8_t> out;
  std::string err;
  ASSERT_TRUE(files->read_prefix(dir + "/CONFIG.DAT", 60, &out, &err));
  EXPECT_EQ(60u, out.size());
  ASSERT_TRUE(files->read_prefix(dir + "/CONFIG.DAT", 7618, &out, &err));
  EXPECT_EQ(100u, out.size());
}

}  // namespace
}  // namespace tolvane
