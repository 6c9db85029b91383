// Nothing of the host's is written by mistake: not through a standard
// descriptor that was closed, not through a --log that names one of the
// run's own files, not through a drive path that climbs out of its drive.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/user_record.h"

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;

// An expiry date as the host writes it ("14 Jun 96"), `days` from today.
std::string expiry_in(int days) {
  std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d %b %y", &local);
  return text;
}

// User 1 expired, user 2 far from any notice, user 3 expired on a level no
// rule names: the real run lowers record 1, writes one notice and names
// record 3 on standard error, on whatever day it runs.
std::vector<std::uint8_t> three_users() {
  const int days[] = {-3, 200, -3};
  return user_file_of(numbered_users(1, 3, [&](std::size_t n) {
    return UserFields{static_cast<std::uint8_t>(n == 3 ? 200 : 64), expiry_in(days[n - 1])};
  }));
}

class HostilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    box.write("CONFIG.DAT", host_config_bytes());
    box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
    box.write("USERS.BBS", three_users());
    ::mkdir(box.path("net").c_str(), 0755);
  }
  std::vector<std::uint8_t> file(const char* name) const { return box.read(name); }

  Sandbox box;
};

// tolvane -n >&- once wrote its console text over the first user records:
// the rule file's lock took descriptor 1. Whatever is closed, the host's
// files and the rule file hold only what the run means to write, and the
// status says the console went nowhere.
TEST_F(HostilePaths, ClosedStandardDescriptorsNeverBecomeAFile) {
  struct Case {
    const char* what;
    std::string command;
    int status;
    bool writes;  // the real run: record 1 lowered, its notice written
  };
  const std::string dos = quoted(kDos);
  const Case cases[] = {
      {"preview, output closed", dos + " -n >&-", 2, false},
      {"preview, error closed", dos + " -n 2>&-", 2, false},
      {"real run, output and error closed", dos + " >&- 2>&-", 2, true},
      {"real run, error closed", dos + " 2>&-", 2, true},
      {"real run, all three closed", dos + " <&- >&- 2>&-", 2, true},
      // The editor draws nowhere on /dev/null: it refuses to start.
      {"editor, output closed", "printf '\\033' | " + dos + " /C >&-", 1, false},
      {"help, output closed", dos + " --help >&-", 2, false},
  };
  const auto rules = file("Tolvane.CFG");
  const auto config = file("CONFIG.DAT");
  for (const Case& c : cases) {
    box.write("USERS.BBS", three_users());
    ::unlink(box.path("net/1.MSG").c_str());
    ::unlink(box.path("TOLVANE.SNT").c_str());  // each case a first run
    // The inner shell closes the descriptors; the sandbox's own redirections
    // stay outside it. No faketime here: it takes a closed descriptor for
    // itself before the program starts, so the users' dates are today's.
    Result r = box.run("sh -c " + quoted(c.command));
    EXPECT_EQ(c.status, r.status) << c.what << "\n" << r.out << r.err;
    const auto users = file("USERS.BBS");
    ASSERT_EQ(3 * kUserRecordSize, users.size()) << c.what;
    EXPECT_EQ("User 1", UserRecord(ConstBytes(users.data(), kUserRecordSize)).name()) << c.what;
    EXPECT_EQ(c.writes ? 32 : 64, users[kLevelOffset]) << c.what;
    EXPECT_TRUE(std::equal(users.begin() + kUserRecordSize, users.end(),
                           three_users().begin() + kUserRecordSize))
        << c.what << ": records 2 and 3 changed";
    EXPECT_EQ(rules, file("Tolvane.CFG")) << c.what;
    EXPECT_EQ(config, file("CONFIG.DAT")) << c.what;
    EXPECT_EQ(c.writes, box.exists("net/1.MSG")) << c.what;
  }
}

// --log naming one of the run's own files, however it is spelled, is
// refused before anything is written anywhere.
TEST_F(HostilePaths, TheLogIsNeverOneOfTheRunsOwnFiles) {
  ASSERT_EQ(0, ::symlink("USERS.BBS", box.path("users.log").c_str()));
  ASSERT_EQ(0, ::link(box.path("CONFIG.DAT").c_str(), box.path("config.log").c_str()));
  struct Case {
    const char* log;
    const char* same_as;
  };
  const Case cases[] = {
      {"USERS.BBS", "USERS.BBS"},
      {"./USERS.BBS", "USERS.BBS"},
      {"users.log", "USERS.BBS"},  // a link to the user file
      {"CONFIG.DAT", "CONFIG.DAT"},
      {"config.log", "CONFIG.DAT"},  // a second name of the configuration
      {"Tolvane.CFG", "Tolvane.CFG"},
      {"TOLVANE.SNT", "TOLVANE.SNT"},  // the ledger, before the first run makes it
      {"net/../TOLVANE.SNT", "TOLVANE.SNT"},  // spelled otherwise, before it is made
  };
  const auto users = file("USERS.BBS");
  const auto config = file("CONFIG.DAT");
  const auto rules = file("Tolvane.CFG");
  for (const Case& c : cases) {
    Result r = box.run(quoted(kDos) + " --log " + c.log);
    EXPECT_EQ(1, r.status) << c.log << "\n" << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find(std::string("--log ") + c.log + ": the same file as " + c.same_as))
        << c.log << "\n" << r.err;
    EXPECT_EQ(users, file("USERS.BBS")) << c.log;
    EXPECT_EQ(config, file("CONFIG.DAT")) << c.log;
    EXPECT_EQ(rules, file("Tolvane.CFG")) << c.log;
    EXPECT_FALSE(box.exists("net/1.MSG")) << c.log;
  }
  // A log of its own is written as before.
  Result r = box.run(quoted(kDos) + " --log run.log");
  EXPECT_EQ(2, r.status) << r.err;  // record 3 has no rule
  const auto log = file("run.log");
  EXPECT_NE(std::string::npos, std::string(log.begin(), log.end()).find("start: version"));
  // The ledger that run made, under a second name.
  ASSERT_EQ(0, ::link(box.path("TOLVANE.SNT").c_str(), box.path("sent.log").c_str()));
  const auto ledger = file("TOLVANE.SNT");
  r = box.run(quoted(kDos) + " --log sent.log");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("--log sent.log: the same file as TOLVANE.SNT")) << r.err;
  EXPECT_EQ(ledger, file("TOLVANE.SNT"));
}

// DOS stops ".." at the drive's root: a host path with a drive letter never
// reaches a file outside the folder that stands for the drive.
TEST_F(HostilePaths, DotDotStopsAtTheDrivesRoot) {
  ::mkdir(box.path("drive_c").c_str(), 0755);
  ::mkdir(box.path("drive_c/BBS").c_str(), 0755);
  ::mkdir(box.path("drive_c/BBS/NET").c_str(), 0755);
  ::mkdir(box.path("victim").c_str(), 0755);  // beside the drive's folder
  ::mkdir(box.path("victim/NET").c_str(), 0755);
  box.write("victim/USERS.BBS", three_users());
  box.write("drive_c/BBS/Tolvane.CFG", rule_file_of(lowering_rules()));
  const auto victim = file("victim/USERS.BBS");
  struct Case {
    const char* user_file;
    const char* netmail;
    const char* lands_on;  // where the run looks instead, inside the drive
  };
  const Case cases[] = {
      {"C:\\..\\victim\\USERS", "C:\\BBS\\NET\\", "drive_c/victim/USERS.BBS"},
      {"\\..\\..\\victim\\USERS", "C:\\BBS\\NET\\", "drive_c/victim/USERS.BBS"},
      {"C:\\BBS\\..\\..\\victim\\USERS", "C:\\BBS\\NET\\", "drive_c/victim/USERS.BBS"},
      {"C:\\BBS\\.\\..\\..\\victim\\USERS", "C:\\..\\victim\\NET\\",
       "drive_c/victim/USERS.BBS"},
  };
  for (const Case& c : cases) {
    box.write("drive_c/BBS/CONFIG.DAT",
              host_config_bytes({.user_file = c.user_file, .netmail_path = c.netmail}));
    Result r = box.run("sh -c " + quoted("cd drive_c/BBS && exec " + quoted(kDos) +
                                         " --drive " + quoted("C=" + box.path("drive_c"))));
    EXPECT_EQ(1, r.status) << c.user_file << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(box.path(c.lands_on) + ": not found"))
        << c.user_file << "\n" << r.err;
    EXPECT_EQ(victim, file("victim/USERS.BBS")) << c.user_file;
    EXPECT_FALSE(box.exists("victim/NET/1.MSG")) << c.user_file;
  }
  // Inside the drive, ".." still goes up a folder.
  box.write("drive_c/BBS/USERS.BBS", three_users());
  box.write("drive_c/BBS/CONFIG.DAT",
            host_config_bytes({.user_file = "C:\\BBS\\NET\\..\\USERS",
                               .netmail_path = "C:\\BBS\\NET\\.\\"}));
  Result r = box.run("sh -c " + quoted("cd drive_c/BBS && exec " + quoted(kDos) + " --drive " +
                                       quoted("C=" + box.path("drive_c"))));
  EXPECT_EQ(2, r.status) << r.err;  // record 3 has no rule
  EXPECT_TRUE(box.exists("drive_c/BBS/NET/1.MSG"));
}

}  // namespace
}  // namespace tolvane::e2e
