// The nightly run as a sysop meets it: pipes and full disks on the console,
// options in any place, damaged rule files, the preview, the log and a
// missed night made up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;

std::vector<std::uint8_t> user_file(const std::vector<std::pair<std::uint8_t, std::string>>& list) {
  std::vector<std::uint8_t> bytes;
  int n = 0;
  for (const auto& [level, expiry] : list) {
    UserRecord u;
    put_text(u.bytes(), kNameOffset, 36, "User " + std::to_string(++n));
    u.set_level(level);
    put_text(u.bytes(), kExpiryOffset, 100, expiry);
    bytes.insert(bytes.end(), u.bytes().begin(), u.bytes().end());
  }
  return bytes;
}

std::vector<std::uint8_t> rules_64_to_32() {
  RuleTable rules;
  rules.default_rules();
  rules.rule(4).new_level = 32;
  auto image = rules.image();
  return {image.begin(), image.end()};
}

// Every file of the folder, by name, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> snapshot(const Sandbox& box,
                                                          const std::string& sub = "") {
  std::map<std::string, std::vector<std::uint8_t>> files;
  DIR* d = ::opendir(box.path(sub).c_str());
  if (d == nullptr) return files;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = sub.empty() ? name : sub + "/" + name;
    struct stat st;
    ::lstat(box.path(rel).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      auto inner = snapshot(box, rel);
      files.insert(inner.begin(), inner.end());
      files[rel + "/"] = {};
    } else {
      files[rel] = box.read(rel);
    }
  }
  ::closedir(d);
  return files;
}

class SysopE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    box.write("CONFIG.DAT", host_config_bytes("USERS", "net/"));
    box.write("Tolvane.CFG", rules_64_to_32());
    ::mkdir(box.path("net").c_str(), 0777);
  }
  std::size_t messages() const {
    std::size_t n = 0;
    for (const auto& [name, bytes] : snapshot(box, "net"))
      if (name.ends_with(".MSG")) ++n;
    return n;
  }
  Sandbox box;
};

// A closed pipe must not stop the run half-way: every reminder goes out.
TEST_F(SysopE2E, ClosedPipeStopsNothing) {
  box.write("USERS.BBS", user_file(std::vector<std::pair<std::uint8_t, std::string>>(
                             400, {64, "30 Jul 96"})));
  Result r = box.run("sh -c " + quoted("{ faketime '1996-06-15 12:00:00' " + quoted(kDos) +
                                      " 2>err; echo $? >status; } | head -1"));
  EXPECT_EQ("Vostrel Tolvane version 1.00\n", r.out);
  auto status = box.read("status");
  EXPECT_EQ("2\n", std::string(status.begin(), status.end()));
  auto err = box.read("err");
  EXPECT_NE(std::string::npos, std::string(err.begin(), err.end())
                                   .find("standard output: cannot write the console lines"));
  EXPECT_EQ(400u, messages());
}

TEST_F(SysopE2E, FullConsoleIsReported) {
  box.write("USERS.BBS", user_file({{64, "30 Jul 96"}, {64, "14 Jun 96"}}));
  Result r = box.run("sh -c " + quoted(quoted(kDos) + " >/dev/full"), "1996-06-15 12:00:00");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("standard output: cannot write the console lines"));
  EXPECT_EQ(2u, messages());
  EXPECT_EQ(32, box.read("USERS.BBS")[1024 + kLevelOffset]);
}

TEST_F(SysopE2E, RefusedBeforeAnythingIsTouched) {
  box.write("USERS.BBS", user_file({{64, "14 Jun 96"}}));
  auto before = snapshot(box);
  struct Case {
    std::string args;
    const char* said;
  };
  for (const Case& c : std::vector<Case>{
           {"CONFIG.DAT --frobnicate", "tolvane: unknown option --frobnicate\nUsage:"},
           {"--days=x -n", "tolvane: --days needs a number of days"},
           {"/C --dry-run", "tolvane: /C takes no options"},
       }) {
    Result r = box.run(quoted(kDos) + " " + c.args, "1996-06-15 12:00:00");
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ(0u, r.err.find(c.said)) << c.args << "\n" << r.err;
    EXPECT_EQ("", r.out) << c.args;
    EXPECT_EQ(before, snapshot(box)) << c.args;
  }
  box.write("Tolvane.CFG", std::vector<std::uint8_t>(100, 0));
  before = snapshot(box);
  Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Tolvane.CFG: only 100 of 176 bytes"));
  EXPECT_EQ(before, snapshot(box));
}

// The preview shows what the run then does, and leaves every byte alone.
TEST_F(SysopE2E, PreviewThenTheRealRun) {
  box.write("USERS.BBS", user_file({{64, "30 Jul 96"}, {64, "14 Jun 96"}, {64, "30 Jul 96"}}));
  auto before = snapshot(box);
  Result preview = box.run(quoted(kDos) + " -n", "1996-06-15 12:00:00");
  EXPECT_EQ(0, preview.status) << preview.err;
  EXPECT_EQ(before, snapshot(box));
  EXPECT_NE(std::string::npos, preview.out.find("  record 1: User 1, \"30 Jul 96\": reminder\n"
                                                "  record 2: User 2, \"14 Jun 96\": expiry "
                                                "notice; level 64 Normal -> 32 Disgrace\n"
                                                "  record 3: User 3, \"30 Jul 96\": reminder\n"))
      << preview.out;
  Result real = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(0, real.status);
  EXPECT_NE(std::string::npos, real.out.find("Sending notify message to User 1.\n"
                                             "Changing level of User 2, and sending mail.\n"
                                             "Sending notify message to User 3.\n"));
  EXPECT_EQ(3u, messages());
}

// On the sample BBS, laid out as a DOS host's drive C: the preview leaves
// every byte of the folder as it was and lists the users the real run then
// acts on, in the same order.
TEST(SampleBbsPreview, ListsWhatTheRealRunDoes) {
  Sandbox box;
  ASSERT_EQ(0, box.run(std::string(TOLVANE_SAMPLE_BIN) + " bbs").status);
  const std::string drive = " --drive C=" + quoted(box.path("bbs/drive_c"));
  const std::string in_bbs = "cd bbs/drive_c/BBS && ";
  auto before = snapshot(box);
  Result preview = box.run(in_bbs + quoted(kDos) + " -n" + drive);
  EXPECT_EQ(2, preview.status) << preview.err;  // as the real run: a level without a rule
  EXPECT_EQ(before, snapshot(box));
  Result real = box.run(in_bbs + quoted(kDos) + drive);
  EXPECT_EQ(2, real.status);
  EXPECT_NE(before, snapshot(box));

  std::vector<std::string> previewed, done;
  std::size_t at = 0;
  while ((at = preview.out.find("  record ", at)) != std::string::npos) {
    std::size_t name = preview.out.find(": ", at) + 2;
    std::size_t end = preview.out.find(", \"", name);
    std::size_t action = preview.out.find("\": ", end) + 3;
    std::string what = preview.out.substr(action, preview.out.find('\n', action) - action);
    if (what.rfind("left alone", 0) != 0)
      previewed.push_back(preview.out.substr(name, end - name) +
                          (what == "reminder" ? " reminder" : " expiry"));
    at = action;
  }
  for (std::size_t line = 0; (line = real.out.find('\n', line)) != std::string::npos;) {
    std::string text = real.out.substr(line + 1, real.out.find('\n', line + 1) - line - 1);
    ++line;
    if (text.rfind("Sending notify message to ", 0) == 0)
      done.push_back(text.substr(26, text.size() - 27) + " reminder");
    else if (text.rfind("Changing level of ", 0) == 0)
      done.push_back(text.substr(18, text.find(", and sending") - 18) + " expiry");
  }
  EXPECT_EQ(3u, done.size()) << real.out;
  EXPECT_EQ(done, previewed) << preview.out;
}

TEST_F(SysopE2E, PreviewOfSixtyNights) {
  box.write("USERS.BBS", user_file({{64, "30 Jul 96"}}));
  Result r = box.run(quoted(kDos) + " --dry-run --days 60", "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  auto reminder = r.out.find("night of 15 Jun 1996 (nothing is written):\n"
                             "  record 1: User 1, \"30 Jul 96\": reminder\n");
  auto expiry = r.out.find("night of 31 Jul 1996 (nothing is written):\n"
                           "  record 1: User 1, \"30 Jul 96\": expiry notice; level 64 Normal "
                           "-> 32 Disgrace\n");
  EXPECT_NE(std::string::npos, reminder) << r.out;
  EXPECT_NE(std::string::npos, expiry) << r.out;
  EXPECT_EQ(2u, static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '"')) / 2);
  EXPECT_EQ(0u, messages());
}

TEST_F(SysopE2E, LogOfARunWithAFailure) {
  box.write("USERS.BBS", user_file({{64, "14 Jun 96"}, {200, "14 Jun 96"}}));
  Result r = box.run(quoted(kDos) + " --log=run.log", "1996-06-15 04:30:00");
  EXPECT_EQ(2, r.status);
  auto bytes = box.read("run.log");
  std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(std::string::npos,
            log.find(" tolvane: start: version 1.00, DOS host profile, host configuration "
                     "CONFIG.DAT\n"))
      << log;
  EXPECT_EQ(0u, log.find("1996-06-15 04:30:")) << log;
  EXPECT_NE(std::string::npos, log.find(" tolvane: expiry notice to User 1 written as net/1.MSG\n"));
  EXPECT_NE(std::string::npos, log.find(" tolvane: record 1 (User 1) changed: level 64 -> 32"));
  EXPECT_NE(std::string::npos, log.find("(User 2): no rule names level 200"));
  EXPECT_NE(std::string::npos,
            log.find(" tolvane: end: 2 users read, 0 reminders, 1 expiry notices, 1 users "
                     "lowered, 1 left alone, 1 failures, exit status 2\n"));
}

// The machine was down on the reminder day; the next night's catch-up sends
// the reminder once.
TEST_F(SysopE2E, CatchUpTheNightAfterAReminderDay) {
  box.write("USERS.BBS", user_file({{64, "30 Jul 96"}}));
  Result r = box.run(quoted(kDos), "1996-06-16 04:30:00");
  EXPECT_EQ(0u, messages());
  r = box.run(quoted(kDos) + " --catch-up 2", "1996-06-16 04:30:00");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Sending notify message to User 1.\n"));
  EXPECT_EQ(1u, messages());
}

// Another process holds something of ours or the host's: a lock taken
// there by a child, released when it is told to end.
class HeldByAnother {
 public:
  HeldByAnother(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      char c = take() ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(done_[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    ok_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~HeldByAnother() {
    if (child_ > 0) {
      (void)!::write(done_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(done_[0]);
    ::close(done_[1]);
  }
  bool ok() const { return ok_; }

 private:
  pid_t child_ = -1;
  int done_[2] = {-1, -1};
  bool ok_ = false;
};

// The DOS emulators turn the host's record locks into fcntl locks: classic
// ones (DOSBox-X) and open-file-description ones (dosemu2).
TEST_F(SysopE2E, RecordsTheHostHoldsAreLeftForTheNextRun) {
  for (int command : {F_SETLK, F_OFD_SETLK}) {
    box.write("USERS.BBS", user_file({{64, "14 Jun 96"}, {64, "14 Jun 96"}, {64, "30 Jul 96"}}));
    ::unlink(box.path("net/1.MSG").c_str());
    const auto before = box.read("USERS.BBS");
    const std::string users = box.path("USERS.BBS");
    HeldByAnother host([&] {
      int fd = ::open(users.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 1024;  // all of record 2
      lock.l_len = 1024;
      return ::fcntl(fd, command, &lock) == 0;
    });
    ASSERT_TRUE(host.ok());
    Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
    EXPECT_EQ(0, r.status) << r.err;  // routine
    EXPECT_NE(std::string::npos, r.err.find("record 2 is held by another program")) << r.err;
    const auto after = box.read("USERS.BBS");
    EXPECT_EQ(32, after[kLevelOffset]);
    EXPECT_TRUE(std::equal(before.begin() + 1024, before.begin() + 2048, after.begin() + 1024));
    EXPECT_EQ(2u, messages());  // record 1's notice and record 3's reminder
    for (const char* name : {"net/1.MSG", "net/2.MSG"}) ::unlink(box.path(name).c_str());
  }
}

TEST_F(SysopE2E, SecondRunAtTheSameTimeDoesNothing) {
  box.write("USERS.BBS", user_file({{64, "14 Jun 96"}}));
  const std::string rules = box.path("Tolvane.CFG");
  HeldByAnother first([&] { return ::flock(::open(rules.c_str(), O_RDONLY), LOCK_EX) == 0; });
  ASSERT_TRUE(first.ok());
  auto before = snapshot(box);
  Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("another Tolvane run is in progress")) << r.err;
  EXPECT_EQ(before, snapshot(box));
  Result preview = box.run(quoted(kDos) + " -n", "1996-06-15 12:00:00");
  EXPECT_EQ(0, preview.status) << preview.err;  // a preview needs no lock
}

// sudo tolvane /C: the editor acts as the owner of the rule file (or of the
// folder), so the nightly job of the BBS account can still use what is
// saved; the file keeps its owner, mode and link, and a read-only one is
// left alone.
TEST(RootE2E, EditorSavesAsTheOwnerAndInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (CI runs as root)";
  const uid_t nobody = 65534;
  Sandbox box;
  ASSERT_EQ(0, ::chmod(box.dir().c_str(), 0755));
  ASSERT_EQ(0, ::chown(box.dir().c_str(), nobody, nobody));
  // Keys from standard input: the end of the input acts as ESC.
  auto edit = [&](const std::string& keys) {
    return box.run("sh -c " + quoted("printf '" + keys + "' | " + quoted(kDos) + " /C"));
  };
  // No rule file yet: it is created as the folder's owner.
  Result r = edit("+\\023");
  EXPECT_EQ(0, r.status) << r.err;
  struct stat st;
  ASSERT_EQ(0, ::stat(box.path("Tolvane.CFG").c_str(), &st));
  EXPECT_EQ(nobody, st.st_uid);
  EXPECT_NE(std::string::npos, r.root_notice.find("started as root; editing as")) << r.root_notice;

  // A linked rule file of the BBS account: saved through the link.
  ::unlink(box.path("Tolvane.CFG").c_str());
  box.write("rules.real", rules_64_to_32());
  ASSERT_EQ(0, ::chown(box.path("rules.real").c_str(), nobody, nobody));
  ASSERT_EQ(0, ::chmod(box.path("rules.real").c_str(), 0640));
  ASSERT_EQ(0, ::symlink("rules.real", box.path("Tolvane.CFG").c_str()));
  r = edit("\\t+\\023");
  EXPECT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, ::lstat(box.path("Tolvane.CFG").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, ::stat(box.path("rules.real").c_str(), &st));
  EXPECT_EQ(nobody, st.st_uid);
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_NE(rules_64_to_32(), box.read("rules.real"));  // the flag change was saved

  // A read-only rule file is refused and left as it was.
  ASSERT_EQ(0, ::chmod(box.path("rules.real").c_str(), 0444));
  const auto before = box.read("rules.real");
  r = edit("\\t+\\023");
  EXPECT_EQ(before, box.read("rules.real"));
  EXPECT_NE(std::string::npos, r.out.find("Not saved: Tolvane.CFG: cannot write"));
}

// A link the BBS account made in its folder to a root-owned configuration
// must not keep a root run as root.
TEST(RootE2E, ALinkOfTheBbsAccountCountsAsTheAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (CI runs as root)";
  if (!have_faketime()) GTEST_SKIP() << "faketime is not installed";
  const uid_t nobody = 65534;
  Sandbox box;
  ASSERT_EQ(0, ::chmod(box.dir().c_str(), 0755));
  ASSERT_EQ(0, ::chown(box.dir().c_str(), nobody, nobody));
  box.write("root.cfg", host_config_bytes("USERS", "net/"));  // root's, readable
  ASSERT_EQ(0, ::chmod(box.path("root.cfg").c_str(), 0644));
  ASSERT_EQ(0, ::symlink("root.cfg", box.path("CONFIG.DAT").c_str()));
  ASSERT_EQ(0, ::lchown(box.path("CONFIG.DAT").c_str(), nobody, nobody));
  box.write("Tolvane.CFG", rules_64_to_32());
  box.write("USERS.BBS", user_file({{64, "14 Jun 96"}}));
  ::mkdir(box.path("net").c_str(), 0755);
  for (const char* name : {"Tolvane.CFG", "USERS.BBS"})
    ASSERT_EQ(0, ::chown(box.path(name).c_str(), nobody, nobody));
  ASSERT_EQ(0, ::chown(box.path("net").c_str(), nobody, nobody));
  Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.root_notice.find("started as root; running as nobody"))
      << r.root_notice;
  struct stat st;
  ASSERT_EQ(0, ::stat(box.path("net/1.MSG").c_str(), &st));
  EXPECT_EQ(nobody, st.st_uid);
}

}  // namespace
}  // namespace tolvane::e2e
