// Power cuts on a real file system: the batch run on a loop-mounted ext4
// image, and the file system shut down without flushing its journal at
// several moments during the run and just after it. What the disk holds
// after the cut is what a sysop finds after a power failure.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/host_config.h"
#include "host/user_record.h"
#include "mail/msg_writer.h"
#include "mail/notice_text.h"
#include "rules/rule_table.h"

// Older kernel headers know the shutdown request only under its ext4 and
// XFS names; the number and the flag are the same.
#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
#ifndef FSOP_GOING_FLAGS_NOLOGFLUSH
#define FSOP_GOING_FLAGS_NOLOGFLUSH 0x2
#endif

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;
const char* const kToday = "1996-04-30 12:00:00";

// A small ext4 file system in an image file, loop-mounted at `mount_point`.
// Unmounting frees the loop device (mount -o loop sets it to clear itself).
class Ext4Image {
 public:
  explicit Ext4Image(const Sandbox& box)
      : image_(box.path("ext4.img")), mount_point_(box.path("mnt")) {}
  Ext4Image(const Ext4Image&) = delete;
  Ext4Image& operator=(const Ext4Image&) = delete;
  ~Ext4Image() { unmount(); }

  const std::string& dir() const { return mount_point_; }

  // Makes a fresh file system and mounts it; the reason when that cannot be
  // done here, or "" when it is mounted.
  std::string make_and_mount() {
    if (::geteuid() != 0) return "loop mounts need root";
    if (::access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control";
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
      return "mkfs.ext4 is not installed (apt-get install e2fsprogs)";
    unmount();
    ::mkdir(mount_point_.c_str(), 0755);
    if (std::system(("truncate -s 64M " + e2e::quoted(image_) + " && mkfs.ext4 -q -F " +
                     e2e::quoted(image_) + " >/dev/null 2>&1")
                        .c_str()) != 0)
      return "mkfs.ext4 failed on " + image_;
    if (!mount()) return "the loop mount of " + image_ + " was refused";
    return "";
  }

  bool mount() {
    mounted_ = std::system(("mount -t ext4 -o loop " + e2e::quoted(image_) + " " +
                            e2e::quoted(mount_point_) + " >/dev/null 2>&1")
                               .c_str()) == 0;
    return mounted_;
  }

  void unmount() {
    if (!mounted_) return;
    if (std::system(("umount " + e2e::quoted(mount_point_) + " >/dev/null 2>&1").c_str()) != 0)
      std::system(("umount -l " + e2e::quoted(mount_point_) + " >/dev/null 2>&1").c_str());
    mounted_ = false;
  }

  // Everything written so far reaches the image: the host as the sysop left it.
  void sync() const {
    int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::syncfs(fd));
    ::close(fd);
  }

  // The power cut: the file system stops at once, its journal not flushed;
  // what was not committed to the image is lost.
  std::string shut_down() const {
    int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::string("cannot open the mount point: ") + std::strerror(errno);
    __u32 flags = FSOP_GOING_FLAGS_NOLOGFLUSH;
    int rc = ::ioctl(fd, FS_IOC_SHUTDOWN, &flags);
    int error = errno;
    ::close(fd);
    return rc == 0 ? "" : std::string("FS_IOC_SHUTDOWN: ") + std::strerror(error);
  }

 private:
  std::string image_;
  std::string mount_point_;
  bool mounted_ = false;
};

enum class Kind { kExpired, kReminder, kNothingDue };

struct Host {
  std::vector<UserRecord> before;  // as the sysop left the file
  std::vector<UserRecord> after;   // as a completed run leaves it
  std::vector<Kind> kinds;
};

// 70 users in groups of seven: five expired, one due a reminder today, one
// with a date far ahead. 50 expiry notices and 10 reminders in all.
Host make_host(const std::string& dir) {
  const RuleTable rules = lowering_rules();
  const LevelRule& rule = rules.rule(4);

  Host host;
  for (std::size_t n = 0; n < 70; ++n)
    host.kinds.push_back(n % 7 < 5    ? Kind::kExpired
                         : n % 7 == 5 ? Kind::kReminder
                                      : Kind::kNothingDue);
  host.before = numbered_users(0, 70, [&](std::size_t n) {
    const Kind kind = host.kinds[n];
    return UserFields{
        64,
        kind == Kind::kExpired ? "01 Apr 96" : kind == Kind::kReminder ? "14 Jun 96" : "31 Dec 96",
        kFlag9 | static_cast<FlagWord>(n), patterned(static_cast<int>(n))};
  });
  host.after = host.before;
  for (std::size_t n = 0; n < 70; ++n) {
    if (host.kinds[n] != Kind::kExpired) continue;
    UserRecord& changed = host.after[n];
    changed.set_level(32);
    changed.set_flags(apply_rule_flags(rule, changed.flags()));
    changed.clear_expiry();
  }
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  };
  write("CONFIG.DAT", host_config_bytes());
  write("Tolvane.CFG", rule_file_of(rules));
  write("USERS.BBS", user_file_of(host.before));
  ::mkdir((dir + "/net").c_str(), 0775);
  return host;
}

bool is_message_name(const std::string& name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits > 0 && name.substr(digits) == ".MSG";
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  std::uint8_t buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  ::close(fd);
  return bytes;
}

// What the disk holds: the notices by recipient and subject, and the users
// whose change reached the user file. Fails the test on a message that is
// not whole and on a record that is neither as before nor as after.
struct OnDisk {
  std::map<std::string, std::multiset<std::string>> notices;  // to_name -> subjects
  std::set<std::size_t> lowered;
};

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

OnDisk look_at(const std::string& dir, const Host& host, const std::string& when) {
  OnDisk seen;
  std::vector<std::string> broken;
  if (DIR* d = ::opendir((dir + "/net").c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (!is_message_name(name)) continue;
      std::vector<std::uint8_t> m = read_file(dir + "/net/" + name);
      if (m.size() != 710) broken.push_back(name + " (" + std::to_string(m.size()) + " bytes)");
      if (m.size() < kMessageHeaderSize) continue;
      seen.notices[get_text(m, kToNameOffset, kNameFieldSize)].insert(
          get_text(m, kSubjectOffset, kSubjectFieldSize));
    }
    ::closedir(d);
  } else {
    ADD_FAILURE() << "the netmail folder is gone " << when;
  }
  EXPECT_EQ("", listed(broken)) << "notices that are not whole 710-byte files " << when;
  std::vector<std::uint8_t> users = read_file(dir + "/USERS.BBS");
  EXPECT_EQ(host.before.size() * kUserRecordSize, users.size()) << when;
  std::vector<std::string> damaged;
  for (std::size_t n = 0; n < host.before.size() && (n + 1) * kUserRecordSize <= users.size(); ++n) {
    auto record = users.begin() + static_cast<long>(n * kUserRecordSize);
    bool as_before = std::equal(record, record + kUserRecordSize, host.before[n].bytes().begin());
    bool as_after = std::equal(record, record + kUserRecordSize, host.after[n].bytes().begin());
    if (!as_before && !as_after) damaged.push_back(std::to_string(n + 1));
    if (as_after && !as_before) seen.lowered.insert(n);
  }
  EXPECT_EQ("", listed(damaged)) << "records neither as before nor as after " << when;
  return seen;
}

// The faketime wrapper keeps a named semaphore and a shared memory file
// named by its pid and removes them when it ends; killed, it leaves them, and
// a later wrapper that gets the same pid fails to start.
void remove_faketime_leftovers(pid_t wrapper) {
  for (const char* name : {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"})
    ::unlink((name + std::to_string(wrapper)).c_str());
}

// A run of the program; one that a failed check leaves behind is killed,
// so that nothing keeps the file system busy.
struct Child {
  pid_t pid = -1;
  int pidfd = -1;
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      remove_faketime_leftovers(pid);
    }
    if (pidfd >= 0) ::close(pidfd);
  }
};

// Starts the batch run in `dir` on the fixed date; its output goes to `log`.
void start_run(const std::string& dir, const std::string& log, Child& c) {
  c.pid = ::fork();
  if (c.pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // 50 of the 60 dated users expire tonight, far over the default limit.
    ::execlp("faketime", "faketime", kToday, kDos.c_str(), "--max-expiries", "100%",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));
}

int wait_for(Child& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  c.pid = -1;
  if (c.pidfd >= 0) ::close(c.pidfd);
  c.pidfd = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const std::string& path) {
  std::vector<std::uint8_t> bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

int count_messages(const std::string& folder) {
  int count = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) count += is_message_name(e->d_name);
    ::closedir(d);
  }
  return count;
}

// Blocks until `k` notices have their names in `folder` (false if the run
// ended first). Driven by the folder's own events, not by time.
bool wait_for_messages(const std::string& folder, int inotify_fd, const Child& c, int k) {
  int seen = count_messages(folder);
  while (seen < k) {
    struct pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {c.pidfd, POLLIN, 0}};
    int ready = ::poll(fds, 2, 120000);  // only a guard against a hung run
    if (ready <= 0) return false;
    if (fds[0].revents & POLLIN) {
      alignas(struct inotify_event) char buffer[8192];
      ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(buffer + at);
        if (e->len > 0 && is_message_name(e->name)) ++seen;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    } else if (fds[1].revents & POLLIN) {
      return count_messages(folder) >= k;
    }
  }
  return true;
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    std::string why = image.make_and_mount();
    if (!why.empty()) GTEST_SKIP() << "power cuts are not tried here: " << why;
    std::string shutdown = image.shut_down();
    if (!shutdown.empty()) GTEST_SKIP() << "this kernel cannot shut down ext4: " << shutdown;
  }

  Sandbox box;
  Ext4Image image{box};
};

// `messages`: cut once that many notices have their names; -1: cut just
// after the run has ended with status 0.
void cut_and_recover(Ext4Image& image, const Sandbox& box, int messages) {
  const std::string when =
      messages < 0 ? "after a cut just after the run"
                   : "after a cut once " + std::to_string(messages) + " notices existed";
  ASSERT_EQ("", image.make_and_mount());
  const std::string dir = image.dir();
  Host host = make_host(dir);
  image.sync();
  const std::string log = box.path("run.log");
  ::unlink(log.c_str());

  int inotify_fd = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_fd, 0);
  ASSERT_GE(::inotify_add_watch(inotify_fd, (dir + "/net").c_str(), IN_CREATE | IN_MOVED_TO), 0);
  Child run;
  start_run(dir, log, run);
  ASSERT_GE(run.pidfd, 0) << "pidfd_open: " << std::strerror(errno);
  if (messages < 0) {
    int status = wait_for(run);
    ASSERT_EQ(0, status) << text_of(log);
    ASSERT_EQ("", image.shut_down());
  } else {
    bool reached = wait_for_messages(dir + "/net", inotify_fd, run, messages);
    ASSERT_EQ("", image.shut_down());
    const pid_t killed = run.pid;
    ::kill(killed, SIGKILL);
    wait_for(run);
    remove_faketime_leftovers(killed);
    ASSERT_TRUE(reached) << "the run ended before " << messages << " notices existed";
  }
  ::close(inotify_fd);
  image.unmount();
  ASSERT_TRUE(image.mount()) << "the image does not mount again " << when;

  // What survived the cut: messages whole, and no user lowered without
  // his notice on the disk. The notice is on the disk before its record
  // changes because each message is written to disk before it gets its
  // N.MSG name and the folder before the record is written.
  OnDisk cut = look_at(dir, host, when);
  std::vector<std::string> unmailed;
  for (std::size_t n : cut.lowered)
    if (cut.notices[numbered_user(n)].count(kExpirySubject) != 1) unmailed.push_back(numbered_user(n));
  EXPECT_EQ("", listed(unmailed)) << "lowered, but no expiry notice on the disk " << when;
  if (messages < 0) {  // the run ended: its work must all be on the disk
    EXPECT_EQ(50u, cut.lowered.size()) << when;
  }

  // A rerun, on the same day, finishes the job, and sends nobody a notice
  // a second time but for the one whose line in the ledger the cut took.
  Child rerun;
  start_run(dir, log, rerun);
  int status = wait_for(rerun);
  ASSERT_EQ(0, status) << text_of(log);
  OnDisk done = look_at(dir, host, "after the rerun " + when);
  EXPECT_EQ(50u, done.lowered.size()) << when;
  std::vector<std::string> wrong, twice;
  for (std::size_t n = 0; n < host.kinds.size(); ++n) {
    const std::multiset<std::string>& got = done.notices[numbered_user(n)];
    bool right = false;
    switch (host.kinds[n]) {
      case Kind::kExpired:
        right = done.lowered.count(n) && got.count(kExpirySubject) >= 1 &&
                got.size() == got.count(kExpirySubject);
        break;
      case Kind::kReminder:
        right = got.count(kReminderSubject) >= 1 && got.size() == got.count(kReminderSubject);
        break;
      case Kind::kNothingDue:
        right = got.empty();
        break;
    }
    if (!right) wrong.push_back(numbered_user(n) + " (" + std::to_string(got.size()) + " notices)");
    for (std::size_t extra = 1; extra < got.size(); ++extra) twice.push_back(numbered_user(n));
  }
  EXPECT_EQ("", listed(wrong)) << "users the rerun left without their due notice or change "
                               << when;
  EXPECT_LE(twice.size(), messages < 0 ? 0u : 1u)
      << "notices sent again after the cut: " << listed(twice) << " " << when;
  image.unmount();
}

TEST_F(PowerCut, DuringAndAfterTheRunNoUserLoweredWithoutAWholeNotice) {
  for (int messages : {1, 20, 45, 59, -1}) {
    SCOPED_TRACE(messages < 0 ? "cut after the run" : "cut at " + std::to_string(messages) + " notices");
    cut_and_recover(image, box, messages);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tolvane::e2e
