// A host as a DOS emulator leaves it: drive C is a folder here, the
// configuration names C:\BBS\... paths, the files are named in upper case.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "base/byte_field.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;

std::vector<std::uint8_t> kara_vell() {
  return user_file_of({user_record("Kara Vell", 64, "14 Jun 96", kFlag9, patterned())});
}

class DosHostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    // The same host twice: set up by hand on Linux, and as DOS leaves it.
    unix_box.write("CONFIG.DAT", host_config_bytes());
    unix_box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
    unix_box.write("USERS.BBS", kara_vell());
    ::mkdir(unix_box.path("net").c_str(), 0777);
    ::mkdir(dos_box.path("drive_c").c_str(), 0777);
    ::mkdir(dos_box.path("drive_c/BBS").c_str(), 0777);
    ::mkdir(dos_box.path("drive_c/BBS/NETMAIL").c_str(), 0777);
    dos_box.write("drive_c/BBS/CONFIG.DAT",
                  host_config_bytes({.user_file = "C:\\BBS\\USERS",
                                     .netmail_path = "C:\\BBS\\NETMAIL\\"}));
    dos_box.write("drive_c/BBS/TOLVANE.CFG", rule_file_of(lowering_rules()));
    dos_box.write("drive_c/BBS/USERS.BBS", kara_vell());
  }
  Result run_dos(const std::string& options, const std::string& when) {
    return dos_box.run("sh -c " + quoted("cd drive_c/BBS && exec " + quoted(kDos) + options), when);
  }
  std::string drive_option() const { return " --drive " + quoted("C=" + dos_box.path("drive_c")); }

  Sandbox unix_box, dos_box;
};

TEST_F(DosHostE2E, WorkedExampleByteForByteWithTheDriveOption) {
  for (const char* when : {"1996-04-30 09:05:03", "1996-06-15 23:00:00"}) {
    Result expected = unix_box.run(quoted(kDos), when);
    Result r = run_dos(drive_option(), when);
    ASSERT_EQ(0, expected.status) << expected.err;
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(expected.out, r.out);
    // The same words; the drive gives the ledger its whole path.
    std::string err = expected.err;
    const std::string ledger = "tolvane: TOLVANE.SNT";
    if (err.rfind(ledger, 0) == 0)
      err.replace(0, ledger.size(), "tolvane: " + dos_box.path("drive_c/BBS/TOLVANE.SNT"));
    EXPECT_EQ(err, r.err);
  }
  EXPECT_EQ(unix_box.read("USERS.BBS"), dos_box.read("drive_c/BBS/USERS.BBS"));
  EXPECT_EQ(32, dos_box.read("drive_c/BBS/USERS.BBS")[kLevelOffset]);
  for (const char* name : {"1.MSG", "2.MSG"}) {
    auto expected = unix_box.read(std::string("net/") + name);
    auto written = dos_box.read(std::string("drive_c/BBS/NETMAIL/") + name);
    ASSERT_EQ(710u, expected.size());
    ASSERT_EQ(710u, written.size());
    // faketime lets the clock run from the given time, so the two runs may
    // stamp different seconds: the time of day ("09:05:03") is left out.
    std::fill_n(expected.begin() + 155, 8, 0);
    std::fill_n(written.begin() + 155, 8, 0);
    EXPECT_EQ(expected, written) << name;
  }
  // Nothing was written where the host would never look; the ledger lies
  // beside the user file.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : dos_box.snapshot()) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"drive_c/", "drive_c/BBS/", "drive_c/BBS/CONFIG.DAT",
                                      "drive_c/BBS/NETMAIL/", "drive_c/BBS/NETMAIL/1.MSG",
                                      "drive_c/BBS/NETMAIL/2.MSG", "drive_c/BBS/TOLVANE.CFG",
                                      "drive_c/BBS/TOLVANE.SNT", "drive_c/BBS/USERS.BBS"}),
            names);
}

TEST_F(DosHostE2E, WithoutTheDriveOptionItSaysWhichAndTouchesNothing) {
  const auto before = dos_box.snapshot();
  Result r = run_dos("", "1996-06-15 23:00:00");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("tolvane: CONFIG.DAT: C:\\BBS\\USERS.BBS: drive C: is not mapped to a folder: run "
            "with --drive C=" + dos_box.path("drive_c") +
                " (the current folder looks like C:\\BBS)\n",
            r.err);
  EXPECT_EQ(before, dos_box.snapshot());
}

// DOSBox lists a mounted folder once: while one runs, a run that wrote
// netmail says that the BBS must rescan before its mailer. A copy of sleep
// named dosbox stands in for it, in a process namespace of its own, so that
// no other test running meanwhile sees it.
TEST_F(DosHostE2E, WhileDosboxRunsARunThatWroteNetmailSaysToRescan) {
  ASSERT_EQ(0, dos_box.run("cp \"$(command -v sleep)\" dosbox").status);
  auto beside_dosbox = [&](const std::string& options) {
    const std::string inner = "../../dosbox 60 & until grep -qx dosbox /proc/$!/comm; do :; done; " +
                              quoted(kDos) + drive_option() + options + "; s=$?; kill $!; exit $s";
    return dos_box.run("sh -c " + quoted("cd drive_c/BBS && exec unshare --user --pid --fork "
                                         "--mount-proc sh -c " + quoted(inner)),
                       "1996-06-15 23:00:00");
  };
  if (dos_box.run("unshare --user --pid --fork --mount-proc true").status != 0)
    GTEST_SKIP() << "unshare cannot give the stand-in a process namespace of its own here";
  Result preview = beside_dosbox(" -n");
  EXPECT_EQ(0, preview.status) << preview.err;
  EXPECT_EQ(std::string::npos, preview.err.find("RESCAN")) << preview.err;  // nothing written
  Result r = beside_dosbox("");
  EXPECT_EQ(0, r.status) << r.err;
  const std::string note =
      "tolvane: DOSBox is running: it lists a folder once and does not see the 1 new netmail "
      "message until the BBS runs RESCAN; the BBS's nightly batch must run RESCAN before its "
      "mailer\n";
  ASSERT_GE(r.err.size(), note.size()) << r.err;
  EXPECT_EQ(note, r.err.substr(r.err.size() - note.size())) << r.err;  // one line, the last
  EXPECT_TRUE(dos_box.exists("drive_c/BBS/NETMAIL/1.MSG"));
  Result again = beside_dosbox("");  // sends nothing new: nothing to say
  EXPECT_EQ(0, again.status) << again.err;
  EXPECT_EQ(std::string::npos, again.err.find("RESCAN")) << again.err;
}

TEST_F(DosHostE2E, TheEditorSavesTolvaneCfgUnderItsOwnName) {
  // Tab, plus ("?" to "-" on flag "0"), Alt-S; the end of input acts as ESC.
  dos_box.write("keys", {'\t', '+', 0x1b, 's'});
  Result r = dos_box.run("cd drive_c/BBS && " + in_a_terminal(quoted(kDos) + " /C < ../../keys"));
  EXPECT_EQ(0, r.status) << r.err;
  auto rules = dos_box.read("drive_c/BBS/TOLVANE.CFG");
  ASSERT_EQ(176u, rules.size());
  EXPECT_EQ(0x7FFFFFFFu, get_u32le(rules, 8));  // the sample's rule 1, flag "0" now "-"
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dos_box.path("drive_c/BBS")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"CONFIG.DAT", "NETMAIL", "TOLVANE.CFG", "USERS.BBS"}), names);
}

TEST(DosSampleBbs, TheDemoRunsOnDriveC) {
  Sandbox box;
  Result made = box.run(std::string(TOLVANE_SAMPLE_BIN) + " bbs");
  ASSERT_EQ(0, made.status) << made.err;
  EXPECT_EQ(kDosHost.config_block_size, box.read("bbs/drive_c/BBS/CONFIG.DAT").size());
  EXPECT_EQ("C:\\BBS\\NETMAIL\\",
            get_text(box.read("bbs/drive_c/BBS/CONFIG.DAT"), kNetmailPathOffset, 100));
  Result r = box.run("cd bbs/drive_c/BBS && " + quoted(kDos) + " --drive=c:=" +
                     quoted(box.path("bbs/drive_c")));
  ASSERT_EQ(2, r.status) << r.err;  // the sample's user at a level no rule names
  EXPECT_EQ("tolvane: " + box.path("bbs/drive_c/BBS/TOLVANE.SNT") +
                ": started as a new ledger: nothing sent before tonight is known, so reminders "
                "due on earlier nights are not sent (--catch-up N sends those of N nights)\n"
                "tolvane: " + box.path("bbs/drive_c/BBS/USERS.BBS") +
                ": no rule names the level of record 4 (Lin Sorensen, level 200, expiry notice "
                "due); no notice is sent to the user and nothing changes. The rules (tolvane /C) "
                "name only the eleven levels 16 Twit to 176 Sysop: give the user one of these "
                "levels in the host, or clear the expiry date; until the level or the date "
                "changes, every run says this again\n",
            r.err);
  EXPECT_NE(std::string::npos, r.out.find("Changing level of Mads Holm, and sending mail.\n"));
  EXPECT_TRUE(box.exists("bbs/drive_c/BBS/NETMAIL/3.MSG"));  // a reminder, two expiries
  EXPECT_FALSE(box.exists("bbs/drive_c/BBS/NETMAIL/4.MSG"));

  // The OS/2 host's sample, run by the DOS build, says which program to use.
  Sandbox os2;
  ASSERT_EQ(0, os2.run(std::string(TOLVANE_SAMPLE_BIN) + " --os2 bbs").status);
  EXPECT_EQ(kOs2Host.config_block_size, os2.read("bbs/drive_c/BBS/CONFIG.DAT").size());
  r = os2.run("cd bbs/drive_c/BBS && " + quoted(kDos) + " --drive C=" + quoted(os2.path("bbs/drive_c")));
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0u, r.err.find("tolvane: CONFIG.DAT: warning: 7618 bytes is the size of the OS/2 "
                           "host's configuration; for that host, run tolvane-os2\n"))
      << r.err;
}

}  // namespace
}  // namespace tolvane::e2e
