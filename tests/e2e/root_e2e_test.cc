// A run started as root on a BBS folder that belongs to an ordinary account:
// it acts as that account, so what it writes belongs to the account and the
// account's data cannot aim it at files only root may touch.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::uint8_t> expired_users() {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 3; ++n) {
    UserRecord u;
    for (std::size_t i = 0; i < kUserRecordSize; ++i)
      u.bytes()[i] = static_cast<std::uint8_t>(i * 5 + n);
    put_text(u.bytes(), kNameOffset, 36, "User " + std::to_string(n));
    u.set_level(64);
    put_text(u.bytes(), kExpiryOffset, 100, n == 1 ? "14 Jun 96" : "01 Apr 96");
    bytes.insert(bytes.end(), u.bytes().begin(), u.bytes().end());
  }
  return bytes;
}

std::vector<std::uint8_t> lowering_rules() {
  RuleTable rules;
  rules.default_rules();
  rules.rule(4).new_level = 32;
  auto image = rules.image();
  return {image.begin(), image.end()};
}

class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the switch to the BBS account is not tried";
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    if (!bbs_account(&account)) GTEST_SKIP() << "no unprivileged account to own the BBS folder";
    box.write("CONFIG.DAT", host_config_bytes("USERS", "net/"));
    box.write("Tolvane.CFG", lowering_rules());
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
    box.write("CONFIG.DAT", host_config_bytes(c.user_file, "net/"));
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

}  // namespace
}  // namespace tolvane::e2e
