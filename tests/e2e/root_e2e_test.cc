// A run started as root on a BBS folder that belongs to an ordinary account:
// it acts as that account, so what it writes belongs to the account and the
// account's data cannot aim it at files only root may touch. Where whose run
// it is cannot be told, or another account could change a folder the run
// uses, it refuses and asks for --user.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/host_config.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;
const char* const kToday = "1996-04-30 12:00:00";

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

bool find_account(const char* name, Account* account) {
  struct passwd* pw = ::getpwnam(name);
  if (pw == nullptr || pw->pw_uid == 0) return false;
  *account = {pw->pw_name, pw->pw_uid, pw->pw_gid};
  return true;
}

// An unprivileged account to own the BBS: our own test account, made when
// missing, or else "nobody".
bool bbs_account(Account* account) {
  if (find_account("tolvane-test", account)) return true;
  std::system("useradd --system --no-create-home --shell /usr/sbin/nologin tolvane-test "
              ">/dev/null 2>&1");
  return find_account("tolvane-test", account) || find_account("nobody", account);
}

// User 0 to User 2, expired but for User 1, who is due a reminder.
std::vector<std::uint8_t> expired_users() {
  return user_file_of(numbered_users(0, 3, [](std::size_t n) {
    return UserFields{64, n == 1 ? "14 Jun 96" : "01 Apr 96", 0, patterned(static_cast<int>(n))};
  }));
}

class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the switch to the BBS account is not tried";
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    if (!bbs_account(&account)) GTEST_SKIP() << "no unprivileged account to own the BBS folder";
    box.write("CONFIG.DAT", host_config_bytes());
    box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
    box.write("USERS.BBS", expired_users());
    ::mkdir(box.path("net").c_str(), 0775);
    give_to_account(box.dir(), 0755);
    for (const char* name : {"CONFIG.DAT", "Tolvane.CFG", "USERS.BBS"})
      give_to_account(box.path(name), 0664);
    give_to_account(box.path("net"), 0775);
  }

  void give_to_account(const std::string& path, mode_t mode) {
    ASSERT_EQ(0, ::chown(path.c_str(), account.uid, account.gid)) << path;
    ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
  }

  Account account;
  Sandbox box;  // the BBS folder, the account's
};

TEST_F(RootRun, NoticesBelongToTheBbsAccountAndNoOneElseMayWriteThem) {
  // Under umask 000 a file made with 0666 would let anyone rewrite queued
  // netmail.
  Result r = box.run("sh -c " + quoted("umask 000; exec " + quoted(kDos)), kToday);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos,
            r.root_notice.find("started as root; running as " + account.name + " (uid " +
                               std::to_string(account.uid)))
      << r.root_notice;
  EXPECT_NE(std::string::npos, r.out.find("Changing level of User 2, and sending mail."));
  int notices = 0;
  for (const char* name : {"net/1.MSG", "net/2.MSG", "net/3.MSG"}) {
    struct stat st;
    ASSERT_EQ(0, ::lstat(box.path(name).c_str(), &st)) << name;
    ++notices;
    EXPECT_EQ(account.uid, st.st_uid) << name;
    EXPECT_EQ(account.gid, st.st_gid) << name;
    EXPECT_EQ(0u, st.st_mode & S_IWOTH) << name << " is world-writable: " << std::oct
                                        << (st.st_mode & 07777);
    EXPECT_EQ(710, st.st_size) << name;
  }
  EXPECT_EQ(3, notices);
  EXPECT_EQ(32, box.read("USERS.BBS")[kLevelOffset]);  // the account's own file is changed
}

// The list follows the run's account rules: started as root it reads as
// the BBS account, so a user file only root may read is not read.
TEST_F(RootRun, ListReadsAsTheBbsAccount) {
  Result r = box.run(quoted(kDos) + " --list", kToday);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.root_notice.find("started as root; running as " + account.name))
      << r.root_notice;
  EXPECT_NE(std::string::npos, r.out.find("3 users read, 3 listed.\n")) << r.out;
  ASSERT_EQ(0, ::chown(box.path("USERS.BBS").c_str(), 0, 0));
  ASSERT_EQ(0, ::chmod(box.path("USERS.BBS").c_str(), 0600));
  r = box.run(quoted(kDos) + " --list --csv", kToday);
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_NE(std::string::npos, r.err.find("USERS.BBS: cannot open for reading: Permission denied"))
      << r.err;
  EXPECT_FALSE(box.exists("TOLVANE.SNT"));
}

TEST_F(RootRun, CannotOpenARootOnlyFileNamedAsTheUserFile) {
  // A folder anyone may enter, holding a file only root may read or write.
  Sandbox root_side;
  ASSERT_EQ(0, ::chmod(root_side.dir().c_str(), 0755));
  root_side.write("SECRET.BBS", expired_users());
  ASSERT_EQ(0, ::chmod(root_side.path("SECRET.BBS").c_str(), 0600));
  const std::vector<std::uint8_t> secret = root_side.read("SECRET.BBS");

  struct Case {
    const char* what;
    std::string user_file;  // in CONFIG.DAT, without ".BBS"
  };
  const Case cases[] = {
      {"its path in CONFIG.DAT", root_side.path("SECRET")},
      {"a link in the BBS folder", "LINKED"},
  };
  ASSERT_EQ(0, ::symlink(root_side.path("SECRET.BBS").c_str(), box.path("LINKED.BBS").c_str()));
  for (const Case& c : cases) {
    box.write("CONFIG.DAT", host_config_bytes({.user_file = c.user_file}));
    Result r = box.run(quoted(kDos), kToday);
    EXPECT_EQ(1, r.status) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find(".BBS: cannot open for reading and writing: Permission denied"))
        << c.what << "\n" << r.err;
    EXPECT_EQ(secret, root_side.read("SECRET.BBS")) << c.what;
    EXPECT_FALSE(box.exists("net/1.MSG")) << c.what;
  }
  struct stat st;
  ASSERT_EQ(0, ::stat(root_side.path("SECRET.BBS").c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

// Every name under `dir` that belongs to root, links included.
std::vector<std::string> owned_by_root(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (st.st_uid == 0) found.push_back(path);
    if (S_ISDIR(st.st_mode)) {
      auto inner = owned_by_root(path);
      found.insert(found.end(), inner.begin(), inner.end());
    }
  }
  ::closedir(d);
  return found;
}

// What only root may touch, in a folder anyone may enter: a user file, a
// netmail folder, a log and a rule file.
class RootSide {
 public:
  RootSide() {
    ::chmod(box.dir().c_str(), 0755);
    box.write("SECRET.BBS", expired_users());
    box.write("root.log", {'k', 'e', 'e', 'p', '\n'});
    box.write("ROOT.CFG", rule_file_of(lowering_rules()));
    for (const char* name : {"SECRET.BBS", "root.log", "ROOT.CFG"})
      ::chmod(box.path(name).c_str(), 0600);
    ::mkdir(box.path("rootnet").c_str(), 0700);
    before_ = snapshot();
  }
  std::string path(const std::string& name) const { return box.path(name); }
  // Nothing changed, nothing added.
  bool untouched() const { return snapshot() == before_; }

 private:
  std::vector<std::vector<std::uint8_t>> snapshot() const {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* name : {"SECRET.BBS", "root.log", "ROOT.CFG"}) files.push_back(box.read(name));
    std::vector<std::uint8_t> listing;
    DIR* d = ::opendir(box.path("rootnet").c_str());
    while (d != nullptr && ::readdir(d) != nullptr) listing.push_back(1);
    if (d != nullptr) ::closedir(d);
    files.push_back(listing);
    return files;
  }

  Sandbox box;
  std::vector<std::vector<std::uint8_t>> before_;
};

// Renames a name away and back, and plants `extra` between, until stopped:
// what a hostile BBS account does while root runs.
class RenameLoop {
 public:
  RenameLoop(const std::string& path, std::function<void()> extra = {})
      : thread_([this, path, extra] {
          const std::string away = path + ".away";
          while (!stop_) {
            ::rename(path.c_str(), away.c_str());
            if (extra) extra();
            ::rename(away.c_str(), path.c_str());
          }
        }) {}
  ~RenameLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(RootRun, RefusesWhereWhoseRunItIsCannotBeToldOrOthersMayWrite) {
  Sandbox open_folder;  // a folder every account may write, as /tmp
  ASSERT_EQ(0, ::chmod(open_folder.dir().c_str(), 01777));
  open_folder.write("Tolvane.CFG", rule_file_of(lowering_rules()));
  ASSERT_EQ(0, ::mkdir(box.path("other").c_str(), 0755));
  box.write("other/USERS.BBS", expired_users());
  for (const char* name : {"other", "other/USERS.BBS"})
    ASSERT_EQ(0, ::chown(box.path(name).c_str(), 65534, 65534));  // nobody's

  struct Case {
    const char* what;
    std::function<void()> set_up, undo;
    std::string command;
    std::string named;  // the folder or file the refusal names
    std::string way_on = "--user";
  };
  const std::string run = quoted(kDos);
  const auto root_folder = [&] { ASSERT_EQ(0, ::chown(box.dir().c_str(), 0, 0)); };
  const auto account_folder = [&] { give_to_account(box.dir(), 0755); };
  const std::string as_account = "--user " + account.name;
  const Case cases[] = {
      // A run that acts as root, --user root included, takes its orders
      // only from a CONFIG.DAT that is root's, in a folder of root's,
      // neither writable by another account.
      {"--user root in the account's folder", [] {}, [] {}, run + " --user root",
       box.dir() + ": belongs to " + account.name, as_account},
      {"--user root on the account's CONFIG.DAT in root's folder", root_folder, account_folder,
       run + " --user root", "CONFIG.DAT: belongs to " + account.name, as_account},
      {"--user root on root's CONFIG.DAT that the account's group may write",
       [&] {
         root_folder();
         ::chown(box.path("CONFIG.DAT").c_str(), 0, account.gid);
       },
       [&] {
         account_folder();
         give_to_account(box.path("CONFIG.DAT"), 0664);
       },
       run + " --user root", "CONFIG.DAT: the group "},
      {"the account's CONFIG.DAT in root's folder", root_folder, account_folder, run,
       "CONFIG.DAT: belongs to " + account.name, as_account},
      {"a root-owned CONFIG.DAT in the account's folder",
       [&] { ::chown(box.path("CONFIG.DAT").c_str(), 0, 0); },
       [&] { give_to_account(box.path("CONFIG.DAT"), 0664); }, run,
       "CONFIG.DAT: belongs to root, but the folder that holds it to " + account.name},
      {"the account's folder writable by every account",
       [&] { ::chmod(box.dir().c_str(), 0777); }, [&] { ::chmod(box.dir().c_str(), 0755); }, run,
       box.dir() + ": refused"},
      {"the netmail folder writable by every account",
       [&] { ::chmod(box.path("net").c_str(), 01777); },
       [&] { ::chmod(box.path("net").c_str(), 0775); }, run, "net: refused"},
      {"the netmail folder writable by root's group, not the account's",
       [&] { ::chown(box.path("net").c_str(), account.uid, 0); },
       [&] { give_to_account(box.path("net"), 0775); }, run, "net: refused"},
      {"the user file in another account's folder",
       [&] { box.write("CONFIG.DAT", host_config_bytes({.user_file = "other/USERS"})); },
       [&] { box.write("CONFIG.DAT", host_config_bytes()); }, run,
       "other: refused"},
      {"the log in a folder every account may write", [] {}, [] {},
       run + " --log " + quoted(open_folder.path("tolvane.log")), open_folder.dir() + ": refused"},
      {"--user of no account", [] {}, [] {}, run + " --user no-such-account-here",
       "--user no-such-account-here: no such account"},
  };
  const auto users = box.read("USERS.BBS");
  for (const Case& c : cases) {
    c.set_up();
    Result r = box.run(c.command, kToday);
    c.undo();
    EXPECT_EQ(1, r.status) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.named)) << c.what << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.way_on)) << c.what << "\n" << r.err;
    EXPECT_EQ(users, box.read("USERS.BBS")) << c.what;
    EXPECT_FALSE(box.exists("net/1.MSG")) << c.what;
    EXPECT_FALSE(open_folder.exists("tolvane.log")) << c.what;
    EXPECT_EQ(std::vector<std::string>{}, owned_by_root(box.dir())) << c.what;
  }

  // Run from a folder every account may write, the rule file there is
  // refused too.
  Result r = open_folder.run(run + " " + quoted(box.path("CONFIG.DAT")), kToday);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(open_folder.dir() + ": refused")) << r.err;
  EXPECT_EQ(users, box.read("USERS.BBS"));
}

TEST_F(RootRun, UserNamesTheAccountAndAnOrdinaryHostJustWorks) {
  struct Case {
    const char* what;
    std::function<void()> set_up;
    std::string options;
    std::string notice;
  };
  const std::string as_account = "running as " + account.name + " (uid " +
                                 std::to_string(account.uid) + ", gid " +
                                 std::to_string(account.gid) + "), ";
  const Case cases[] = {
      {"a BBS folder of mode 2775 with the account's group",
       [&] { give_to_account(box.dir(), 02775); }, "",
       as_account + "the owner of the folder that holds CONFIG.DAT"},
      {"--user on a root-owned CONFIG.DAT in the account's folder",
       [&] { ::chown(box.path("CONFIG.DAT").c_str(), 0, 0); }, " --user " + account.name,
       as_account + "as --user asks"},
  };
  for (const Case& c : cases) {
    box.write("USERS.BBS", expired_users());
    for (const char* name : {"net/1.MSG", "net/2.MSG", "net/3.MSG", "TOLVANE.SNT"})
      ::unlink(box.path(name).c_str());
    c.set_up();
    Result r = box.run(quoted(kDos) + c.options, kToday);
    EXPECT_EQ(0, r.status) << c.what << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.root_notice.find(c.notice)) << c.what << "\n" << r.root_notice;
    EXPECT_EQ(32, box.read("USERS.BBS")[kLevelOffset]) << c.what;
    EXPECT_TRUE(box.exists("net/3.MSG")) << c.what;
  }

  // A BBS that is root's own, written by no one else: the run stays root
  // and says so.
  Sandbox root_bbs;
  root_bbs.write("CONFIG.DAT", host_config_bytes());
  root_bbs.write("Tolvane.CFG", rule_file_of(lowering_rules()));
  root_bbs.write("USERS.BBS", expired_users());
  ASSERT_EQ(0, ::mkdir(root_bbs.path("net").c_str(), 0755));
  Result r = root_bbs.run(quoted(kDos), kToday);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.root_notice.find("started as root; stays root")) << r.root_notice;
  EXPECT_TRUE(root_bbs.exists("net/3.MSG"));

  // A folder given as the configuration names no file: the notice speaks
  // of the folder alone, and the run says what stands there.
  r = root_bbs.run(quoted(kDos) + " " + quoted(root_bbs.dir() + "/"), kToday);
  EXPECT_EQ(1, r.status) << r.err;
  const std::string folder_only =
      "stays root: the folder " + root_bbs.dir() +
      " belongs to root, and no other account may write it";
  EXPECT_TRUE(r.root_notice.ends_with(folder_only)) << r.root_notice;
}

// The account's links aim the user file, the netmail folder and the log at
// root's files, with a root-owned CONFIG.DAT in its folder, or while it
// renames CONFIG.DAT away and back: root's files stay as they were, and
// nothing in the BBS folder comes to belong to root.
TEST_F(RootRun, AccountsLinksAndRenamesNeverSteerRootOntoRootsFiles) {
  RootSide root;
  ::unlink(box.path("USERS.BBS").c_str());
  ASSERT_EQ(0, ::symlink(root.path("SECRET.BBS").c_str(), box.path("USERS.BBS").c_str()));
  ASSERT_EQ(0, ::lchown(box.path("USERS.BBS").c_str(), account.uid, account.gid));
  ASSERT_EQ(0, ::rmdir(box.path("net").c_str()));
  ASSERT_EQ(0, ::symlink(root.path("rootnet").c_str(), box.path("net").c_str()));
  ASSERT_EQ(0, ::lchown(box.path("net").c_str(), account.uid, account.gid));
  const std::string run = quoted(kDos) + " --log " + quoted(root.path("root.log"));

  // A root-owned CONFIG.DAT among the account's links.
  ASSERT_EQ(0, ::chown(box.path("CONFIG.DAT").c_str(), 0, 0));
  for (const std::string& options : {std::string(), " --user " + account.name}) {
    Result r = box.run(run + options, kToday);
    EXPECT_EQ(1, r.status) << options << "\n" << r.err;
    EXPECT_TRUE(root.untouched()) << options;
  }
  give_to_account(box.path("CONFIG.DAT"), 0664);

  // --user root is no way around the rule: in a folder of root's, the
  // account's CONFIG.DAT, or root's that the account's group may write, is
  // refused, so the account's links lead root nowhere.
  ASSERT_EQ(0, ::chown(box.dir().c_str(), 0, 0));
  for (uid_t owner : {account.uid, uid_t{0}}) {
    ASSERT_EQ(0, ::chown(box.path("CONFIG.DAT").c_str(), owner, account.gid));
    Result r = box.run(run + " --user root", kToday);
    EXPECT_EQ(1, r.status) << owner << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find("a run that acts as root")) << r.err;
    EXPECT_TRUE(root.untouched()) << owner;
    EXPECT_NE(0, ::access(root.path("TOLVANE.SNT").c_str(), F_OK)) << owner;
  }
  give_to_account(box.path("CONFIG.DAT"), 0664);
  give_to_account(box.dir(), 0755);

  // CONFIG.DAT renamed away and back while root runs, 40 times: the run is
  // the account's every time, whatever it finds.
  {
    RenameLoop loop(box.path("CONFIG.DAT"));
    for (int i = 0; i < 40; ++i) {
      Result r = box.run(run, kToday);
      EXPECT_EQ(1, r.status) << "run " << i << "\n" << r.err;
      EXPECT_NE(std::string::npos, r.root_notice.find("running as " + account.name + " "))
          << "run " << i << ": " << r.root_notice << "\n" << r.err << r.out;
    }
  }
  EXPECT_TRUE(root.untouched());
  EXPECT_EQ(std::vector<std::string>{}, owned_by_root(box.dir()));
}

// sudo tolvane /C while the account renames the rule file away and plants a
// link to root's rule file in its place, 40 times: the editor never stays
// root, root's file keeps its bytes, and nothing it saves belongs to root.
TEST_F(RootRun, EditorStartsAsTheFoldersOwnerWhateverTheRuleFileIsMeanwhile) {
  RootSide root;
  const std::string rules = box.path("Tolvane.CFG");
  // The editor draws on a terminal of its own; what it says on standard
  // error comes back with its picture.
  const std::string edit = in_a_terminal("printf '+\\023' | " + quoted(kDos) + " /C");
  {
    RenameLoop loop(rules, [&] {
      if (::symlink(root.path("ROOT.CFG").c_str(), rules.c_str()) == 0) {
        ::lchown(rules.c_str(), account.uid, account.gid);
        ::unlink(rules.c_str());
      }
    });
    for (int i = 0; i < 40; ++i) {
      Result r = box.run(edit);
      EXPECT_EQ(std::string::npos, r.out.find("stays root")) << "start " << i;
      const bool as_account = r.out.find("editing as " + account.name + " ") !=
                              std::string::npos;
      const bool refused = r.status == 1 && r.out.find("--user NAME") != std::string::npos;
      EXPECT_TRUE(as_account || refused) << "start " << i << "\n" << r.out;
    }
  }
  EXPECT_TRUE(root.untouched());
  EXPECT_EQ(std::vector<std::string>{}, owned_by_root(box.dir()));

  // A root-owned rule file in the account's folder, or an editor started in
  // a folder every account may write: refused, with --user named.
  Sandbox open_folder;
  ASSERT_EQ(0, ::chmod(open_folder.dir().c_str(), 01777));
  ASSERT_EQ(0, ::chown(rules.c_str(), 0, 0));
  const auto before = box.read("Tolvane.CFG");
  for (const Sandbox* where : {&box, &open_folder}) {
    Result r = where->run(edit);
    EXPECT_EQ(1, r.status) << where->dir() << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("--user NAME")) << r.out;
  }
  EXPECT_EQ(before, box.read("Tolvane.CFG"));
  EXPECT_FALSE(open_folder.exists("Tolvane.CFG"));
  Result r = box.run(in_a_terminal("printf '+\\023' | " + quoted(kDos) + " --user " +
                                   account.name + " /C"));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("editing as " + account.name)) << r.out;

  // --user root /C in a folder of root's on the account's rule file:
  // refused, naming the account.
  give_to_account(rules, 0664);
  ASSERT_EQ(0, ::chown(box.dir().c_str(), 0, 0));
  const auto kept = box.read("Tolvane.CFG");
  r = box.run(in_a_terminal("printf '+\\023' | " + quoted(kDos) + " --user root /C"));
  give_to_account(box.dir(), 0755);
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Tolvane.CFG: belongs to " + account.name)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("--user " + account.name)) << r.out;
  EXPECT_EQ(kept, box.read("Tolvane.CFG"));
}

// --user without root: only the account that is running.
TEST(UserOption, WithoutRootOnlyTheRunningAccount) {
  if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
  Sandbox box;
  box.write("CONFIG.DAT", host_config_bytes());
  box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
  box.write("USERS.BBS", expired_users());
  ::mkdir(box.path("net").c_str(), 0755);
  std::string prefix, self;
  if (::geteuid() == 0) {
    // As root, the runs are made as the ordinary account.
    Account account;
    if (!bbs_account(&account)) GTEST_SKIP() << "no unprivileged account to run as";
    ::chmod(box.dir().c_str(), 0755);
    for (const char* name : {"", "/CONFIG.DAT", "/Tolvane.CFG", "/USERS.BBS", "/net"})
      ASSERT_EQ(0, ::chown((box.dir() + name).c_str(), account.uid, account.gid));
    prefix = "setpriv --reuid=" + std::to_string(account.uid) + " --regid=" +
             std::to_string(account.gid) + " --clear-groups ";
    self = account.name;
  } else {
    self = ::getpwuid(::geteuid())->pw_name;
  }
  const auto users = box.read("USERS.BBS");
  for (const char* other : {"root", "no-such-account-here"}) {
    Result r = box.run(prefix + quoted(kDos) + " --user " + other, kToday);
    EXPECT_EQ(1, r.status) << other << "\n" << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find(std::string("--user ") + other +
                         ": only a run started as root acts for another account"))
        << r.err;
    EXPECT_EQ(users, box.read("USERS.BBS"));
  }
  Result r = box.run(prefix + quoted(kDos) + " --user " + self, kToday);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(32, box.read("USERS.BBS")[kLevelOffset]);
}

}  // namespace
}  // namespace tolvane::e2e
