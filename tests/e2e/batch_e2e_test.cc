// The real binaries, run on host files in a temporary folder, with the date
// fixed by faketime.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::e2e {
namespace {

// The build passes both program paths in as macros. A test appends its options to the path when it
// calls run.
const std::string kDos = TOLVANE_DOS_BIN;
const std::string kOs2 = TOLVANE_OS2_BIN;

// The configuration as the host that the build serves writes it.
std::vector<std::uint8_t> config_for(const std::string& binary) {
  // The comparison is with the whole path, so pass the bare constant: a string with options
  // appended would not equal kOs2 and would get the DOS host's block size.
  const HostProfile& host = binary == kOs2 ? kOs2Host : kDosHost;
  return host_config_bytes({.size = host.config_block_size});
}
// Kara Vell, then User 1, User 2, ...: one a (level, expiry date) pair, each
// with flag "9" and bytes of its own around the fields.
std::vector<std::uint8_t> users(const std::vector<std::pair<std::uint8_t, std::string>>& list) {
  // n is both the index into list and the seed for patterned, so a record's filler differs from
  // its neighbour's and a write into the wrong place shows up in a byte comparison.
  std::vector<UserRecord> records = numbered_users(0, list.size(), [&](std::size_t n) {
    return UserFields{list[n].first, list[n].second, kFlag9, patterned(static_cast<int>(n))};
  });
  // The list must hold at least one pair, since front() of an empty vector is undefined. Names
  // count from 0 but the program's record numbers count from 1: Kara Vell is record 1 and User 1
  // is record 2.
  records.front().set_name("Kara Vell");
  return user_file_of(records);
}

// Runs each test below once per program, on a host folder that is ready for a nightly run except
// for USERS.BBS, which a test writes itself when it needs one. GoogleTest builds a new fixture for
// each test, so no ledger or message number carries over; runs within one test share the box and
// build on each other.
class BatchE2E : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so without faketime even the tests that
    // pass no date are skipped.
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    box.write("CONFIG.DAT", config_for(binary()));
    // With these rules an expiry takes level 64 down to 32, called 'Disgrace', and swaps flag "9"
    // for flag "A". The expected bytes and texts below rest on that.
    box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
    ::mkdir(box.path("net").c_str(), 0777);
  }
  const std::string& binary() const { return GetParam(); }
  Sandbox box;
};

TEST_P(BatchE2E, MissingFiles) {
  box.write("USERS.BBS", users({{64, "14 Jun 96"}}));
  const auto before = box.read("USERS.BBS");
  ::unlink(box.path("Tolvane.CFG").c_str());
  // The configuration is present here, so the run gets as far as the rule file. The second run
  // removes the configuration as well, which shows that it is looked for first.
  Result r = box.run(binary(), "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(kBanner + "\nCould not find the Tolvane.CFG file. Please create one first.\n", r.out);
  EXPECT_EQ(before, box.read("USERS.BBS"));  // the run never reached the user file

  ::unlink(box.path("CONFIG.DAT").c_str());
  r = box.run(binary() + " CONFIG.DAT", "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status);
  // The rule file is missing too, but it is not even looked for.
  EXPECT_EQ(kBanner + "\nCould not find the Vostrel configuration file.\n", r.out);
  EXPECT_EQ(std::string::npos, r.err.find("Tolvane.CFG")) << r.err;
}

TEST_P(BatchE2E, WorkedExampleReminderThenExpiry) {
  box.write("USERS.BBS", users({{64, "14 Jun 96"}}));
  const auto before = box.read("USERS.BBS");
  // From 30 Apr to 14 Jun is 45 days (30 to reach 30 May, 15 more), the distance at which the
  // reminder falls due.
  Result r = box.run(binary(), "1996-04-30 09:05:03");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kBanner + "Sending notify message to Kara Vell.\n", r.out);
  // A reminder leaves the user file alone; the level changes with the expiry notice.
  EXPECT_EQ(before, box.read("USERS.BBS"));
  auto reminder = box.read("net/1.MSG");
  // A 190-byte header and 520 bytes for the text. The shorter expiry notice below has the same
  // size, so the length does not follow the wording.
  ASSERT_EQ(710u, reminder.size());
  EXPECT_EQ("Tolvane", get_text(reminder, 0, 36));
  EXPECT_EQ("Kara Vell", get_text(reminder, 36, 36));
  EXPECT_EQ("45 days before registration expires", get_text(reminder, 72, 72));
  // dest_node, orig_node, cost, orig_net, dest_net, dest_zone, orig_zone,
  // dest_point, orig_point, reply_to, attribute (private), next_reply.
  const std::uint16_t words[] = {266, 266, 0, 10, 10, 2, 2, 0, 0, 0, 1, 0};
  // Twelve little-endian words from offset 166 take 24 bytes and end at 190, where the text
  // begins. The attribute, for example, is word 10, at 166 + 20 = 186.
  for (std::size_t i = 0; i < std::size(words); ++i)
    EXPECT_EQ(words[i], get_u16le(reminder, 166 + 2 * i)) << "offset " << 166 + 2 * i;
  // Nine characters cover the date and leave out the time of day, because the faked clock goes on
  // running from the given time.
  EXPECT_EQ("30 Apr 96", get_text(reminder, 144, 9));
  std::string text(reminder.begin() + 190, reminder.end());
  // A find result of 0 means that the text begins with these words; what fills the rest of the 520
  // bytes is not compared.
  EXPECT_EQ(0u, text.find("Hello Kara Vell.\r\n\r\nJust a quick reminder that your registration is "
                          "about to expire in 45 days from now. After 14 Jun 96 your level will "
                          "automatically be set to 'Disgrace', unless you re-register yourself "
                          "on Harbour Light.\r\n\r\nKind regards,\r\nOle Brandt\r\n\r\n--- Tolvane "
                          "1.00\r\n"));

  // The 14th is the last valid day, so the notice is due from the 15th. The reminder is still in
  // the folder, which makes this message number 2.
  r = box.run(binary(), "1996-06-15 23:00:00");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kBanner + "Changing level of Kara Vell, and sending mail.\n", r.out);
  auto notice = box.read("net/2.MSG");
  ASSERT_EQ(710u, notice.size());
  EXPECT_EQ("Registration has expired", get_text(notice, 72, 72));
  std::string notice_text(notice.begin() + 190, notice.end());
  EXPECT_EQ(0u, notice_text.find("Hello Kara Vell.\r\n\r\nYour registration on Harbour Light has "
                                 "expired. Therefore your level has been changed to "
                                 "'Disgrace'.\r\n\r\nKind regards,\r\nOle Brandt\r\n\r\n--- "
                                 "Tolvane 1.00\r\n"));
  const auto after = box.read("USERS.BBS");
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The expiry may touch the level at 405, the four flag bytes at 406 to 409 and byte 560. Any
    // other difference, also in the patterned filler, is damage to the host's data.
    if (i == 405 || (i >= 406 && i <= 409) || i == 560) continue;
    ASSERT_EQ(before[i], after[i]) << "offset " << i;
  }
  EXPECT_EQ(32, after[405]);
  EXPECT_EQ(0x20, after[408]);  // flag "A" on, flag "9" off
  EXPECT_EQ(0x00, after[409]);
  EXPECT_EQ(0, after[560]);
}
// The sysop's report from the real program: after the user's notice, to the
// sysop at the system's own address; a second run the same night that does
// nothing new sends none.
TEST_P(BatchE2E, SysopReportOncePerNight) {
  box.write("USERS.BBS", users({{64, "14 Jun 96"}}));
  Result r = box.run(binary() + " --report-to-sysop", "1996-06-15 09:05:03");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kBanner + "Changing level of Kara Vell, and sending mail.\n" +
                "Sending the night's report to Ole Brandt.\n",
            r.out);
  const auto report = box.read("net/2.MSG");
  // The report's length depends on what the night did, so it is compared with the bare header size
  // and not with 710.
  ASSERT_GT(report.size(), 190u);
  EXPECT_EQ("Tolvane", get_text(report, 0, 36));
  EXPECT_EQ("Ole Brandt", get_text(report, 36, 36));
  EXPECT_EQ("Tolvane report for 15 Jun 96", get_text(report, 72, 72));
  const std::string text(report.begin() + 190, report.end());
  // The report names the message file that was written, which ties its line to the user's notice
  // in 1.MSG.
  EXPECT_NE(std::string::npos,
            text.find("  expiry notice to record 1 (Kara Vell), \"14 Jun 96\": 1.MSG\r\n"))
      << text;

  // Same date, an hour later: the first run has already dealt with the expiry, so there is nothing
  // to report, and number 3, the next one free, stays unused.
  r = box.run(binary() + " --report-to-sysop", "1996-06-15 10:00:00");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kBanner, r.out);
  EXPECT_FALSE(box.exists("net/3.MSG"));
}


TEST_P(BatchE2E, OnlyTheSecondOfThreeExpiresAndUnnamedLevels) {
  // On 15 Jun the first user has 200 days left, while the other two ran out two weeks ago. Level
  // 200 has no rule, so of those two just the second can be lowered.
  box.write("USERS.BBS", users({{64, "01 Jan 97"}, {64, "01 Jun 96"}, {200, "01 Jun 96"}}));
  const auto before = box.read("USERS.BBS");
  Result r = box.run(binary(), "1996-06-15 12:00:00");
  ASSERT_EQ(2, r.status) << r.err;  // the level without a rule needs the sysop
  EXPECT_EQ(kBanner + "Changing level of User 1, and sending mail.\n", r.out);
  EXPECT_NE(std::string::npos,
            r.err.find("no rule names the level of record 3 (User 2, level 200, expiry notice "
                       "due)"));
  auto after = box.read("USERS.BBS");
  // Records are 1024 bytes long, so the first and third must be unchanged on either side of the
  // second. Its level byte lies at 1024 + 405 = 1429.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 1024, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 2048, before.end(), after.begin() + 2048));
  EXPECT_EQ(32, after[1024 + 405]);
  EXPECT_FALSE(box.exists("net/2.MSG"));
  // The unnamed level is untouched and named again next time.
  r = box.run(binary(), "1996-06-16 12:00:00");
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(kBanner, r.out);
  EXPECT_NE(std::string::npos, r.err.find("(User 2, level 200, expiry notice due)"));
  after = box.read("USERS.BBS");
  EXPECT_TRUE(std::equal(before.begin() + 2048, before.end(), after.begin() + 2048));
}

TEST_P(BatchE2E, MissingNetmailFolder) {
  ::rmdir(box.path("net").c_str());
  box.write("USERS.BBS", users({{64, "14 Jun 96"}}));
  const auto before = box.read("USERS.BBS");
  // An expiry is due, yet the level must stay as it was: a user must not be lowered when the
  // notice cannot be written.
  Result r = box.run(binary(), "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("net: cannot use the netmail folder: No such file or directory; nothing "
                       "done"))
      << r.err;
  EXPECT_EQ(before, box.read("USERS.BBS"));
}

TEST_P(BatchE2E, PartialTrailingRecord) {
  auto bytes = users({{64, "14 Jun 96"}});
  // One whole record and 1000 of the 1024 bytes of a second, filled with 0x33. The run must report
  // this tail and write it back neither shortened nor padded.
  bytes.resize(1024 + 1000, 0x33);
  box.write("USERS.BBS", bytes);
  Result r = box.run(binary(), "1996-06-15 12:00:00");
  EXPECT_EQ(2, r.status);
  auto after = box.read("USERS.BBS");
  ASSERT_EQ(bytes.size(), after.size());
  EXPECT_TRUE(std::equal(bytes.begin() + 1024, bytes.end(), after.begin() + 1024));
  EXPECT_NE(std::string::npos, r.err.find("the last 1000 bytes are not a whole record"));
}

TEST_P(BatchE2E, PathArgumentsAndExtraArguments) {
  box.write("USERS.BBS", users({{64, "01 Jan 97"}}));
  ::mkdir(box.path("cfg").c_str(), 0777);
  ::rename(box.path("CONFIG.DAT").c_str(), box.path("cfg/HOST.DAT").c_str());
  // The first argument names the configuration and the rest are ignored, so "/C" in second place
  // does not open the editor. The rule and user files are still found in the current folder, not
  // in cfg.
  Result r = box.run(binary() + " cfg/HOST.DAT /C ignored", "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kBanner, r.out);

  // An absolute path that begins with "/c" is a path, not the editor: it is
  // looked for as the host configuration (an ordinary user cannot make a
  // folder at "/", so one that does not exist is named).
  std::string root = "/cfg-tolvane-" + std::to_string(::getpid());
  r = box.run(binary() + " " + root + "/x/CONFIG.DAT", "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(kBanner + "\nCould not find the Vostrel configuration file.\n", r.out);
}

TEST_P(BatchE2E, HelpAndVersion) {
  Result r = box.run(binary() + " --version");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("Vostrel Tolvane version 1.00"));
  r = box.run(binary() + " -h");
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Usage:"));
}

// Who runs out when, from files the run may only read and without a
// netmail folder: nothing is written, no ledger started, and the CSV is
// standard output's only text.
TEST_P(BatchE2E, ListReadsOnly) {
  // From 15 Jun these dates are 45, -1 and 198 days away. The third user's reminder would fall on
  // 15 Nov, past the 60 nights, so he is counted as read but not listed.
  box.write("USERS.BBS", users({{64, "30 Jul 96"}, {64, "14 Jun 96"}, {64, "30 Dec 96"}}));
  const auto before = box.read("USERS.BBS");
  ::chmod(box.path("USERS.BBS").c_str(), 0444);
  ::rmdir(box.path("net").c_str());
  Result r = box.run(binary() + " --list", "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  // Rows are ordered by expiry date, not by record number.
  EXPECT_EQ(kBanner +
                "\nWho runs out when, the 60 nights from 15 Jun 1996 (nothing is written):\n"
                "Record  Name       Level      Expiry     Days  Next\n"
                "     2  User 1     64 Normal  14 Jun 96    -1  expiry notice tonight\n"
                "     1  Kara Vell  64 Normal  30 Jul 96    45  reminder tonight\n"
                "3 users read, 2 listed.\n",
            r.out);
  // The --days window counts the nights on which something happens, not the days left: with one
  // night, the user with 45 days still appears, because his reminder goes out tonight.
  r = box.run(binary() + " --csv --list --days 1", "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("record,name,level,expiry,days_left,next\r\n"
            "2,User 1,64 Normal,14 Jun 96,-1,expiry notice tonight\r\n"
            "1,Kara Vell,64 Normal,30 Jul 96,45,reminder tonight\r\n",
            r.out);
  EXPECT_EQ(before, box.read("USERS.BBS"));
  EXPECT_FALSE(box.exists("TOLVANE.SNT"));
  EXPECT_FALSE(box.exists("net"));
  // A refused combination prints nothing on standard output, not even the banner, so a caller that
  // saves the output gets an empty file.
  r = box.run(binary() + " --list -n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(r.err.ends_with(
      ": --list only reads and shows the nights as the nightly runs would go: give it without "
      "-n, --log, --catch-up, --report-to-sysop and --check-texts; try --help\n"))
      << r.err;
}

// The index follows the order in Values, so a change there needs the same change in the lambda, or
// the test names would point to the wrong program.
INSTANTIATE_TEST_SUITE_P(BothHosts, BatchE2E, ::testing::Values(kDos, kOs2),
                         [](const auto& info) { return info.index == 0 ? "Dos" : "Os2"; });

TEST(HostProfiles, MessageNumbersBeyondTheDosRange) {
  if (!have_faketime()) GTEST_SKIP() << "faketime is not installed";
  // Each program gets a box of its own, so the first one's messages cannot shift the second one's
  // numbers.
  for (const std::string& binary : {kDos, kOs2}) {
    Sandbox box;
    box.write("CONFIG.DAT", config_for(binary));
    box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
    ::mkdir(box.path("net").c_str(), 0777);
    box.write("net/40000.MSG", {1});
    box.write("net/32767.MSG", {1});
    box.write("USERS.BBS", users({{64, "14 Jun 96"}}));
    Result r = box.run(binary, "1996-06-15 12:00:00");
    // The next number is the highest in use plus one, and gaps are not filled: the OS/2 build goes
    // from 40000 to 40001, while the DOS build finds its last number, 32767, taken and stops
    // although lower ones are free.
    if (binary == kOs2) {
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_EQ(710u, box.read("net/40001.MSG").size());
    } else {
      // 40000 is no DOS host's number; 32767 is its last.
      EXPECT_EQ(2, r.status);
      EXPECT_NE(std::string::npos, r.err.find("no message number left"));
      EXPECT_FALSE(box.exists("net/32768.MSG"));
      EXPECT_FALSE(box.exists("net/40001.MSG"));
    }
  }
}

TEST(SampleBbs, DemoNightRunsAndShowsItsMail) {
  Sandbox box;
  Result made = box.run(std::string(TOLVANE_SAMPLE_BIN) + " --unix bbs");
  ASSERT_EQ(0, made.status) << made.err;
  // No date is passed here, so the sample's expiry dates have to fit the day on which the test
  // runs.
  Result r = box.run("cd bbs && " + kDos);
  ASSERT_EQ(2, r.status) << r.err;  // one user's level has no rule: the sysop is told
  EXPECT_NE(std::string::npos, r.out.find("Sending notify message to Kara Vell.\n"));
  EXPECT_NE(std::string::npos, r.out.find("Changing level of Mads Holm, and sending mail.\n"));
  EXPECT_NE(std::string::npos, r.out.find("Changing level of J\xC3\xBCrgen Wei\xC3\x9F"));
  EXPECT_NE(std::string::npos, r.err.find("no rule names the level of record 4 (Lin Sorensen, "));
  EXPECT_EQ(std::string::npos, r.out.find("Per Aske"));
  // The reminder in the sample's own words (REMIND.TXT, saved as UTF-8),
  // the expiry notices in the built-in ones.
  Result shown = box.run("LC_ALL=C.UTF-8 " + std::string(TOLVANE_MSGVIEW_BIN) +
                         " bbs/netmail/1.MSG bbs/netmail/2.MSG");
  ASSERT_EQ(0, shown.status) << shown.err;
  EXPECT_NE(std::string::npos, shown.out.find("To:        Kara Vell  2:201/330.0"));
  EXPECT_NE(std::string::npos, shown.out.find("(private)"));
  EXPECT_NE(std::string::npos,
            shown.out.find("Subject:   Deine Registrierung l\xC3\xA4uft in 45 Tagen ab\n"))
      << shown.out;
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the "e" would become part of it.
  EXPECT_NE(std::string::npos, shown.out.find("Viele Gr\xC3\xBC\xC3\x9F" "e\nOle Brandt\n"));
  const auto reminder = box.read("bbs/netmail/1.MSG");
  // The same letter in both forms: byte 0x84 in the stored message is what the viewer prints as
  // the UTF-8 pair C3 A4.
  EXPECT_NE(std::string::npos,  // code page 437 in the message itself
            std::string(reminder.begin(), reminder.end()).find("l\x84uft am "));
  EXPECT_NE(std::string::npos, shown.out.find("To:        Mads Holm  2:201/330.0"));
  EXPECT_NE(std::string::npos, shown.out.find("--- Tolvane 1.00\n"));
}

}  // namespace
}  // namespace tolvane::e2e
