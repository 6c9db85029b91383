// The nightly run as a sysop meets it: pipes and full disks on the console,
// options in any place, damaged rule files, the preview, the log and a
// missed night made up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/user_record.h"
#include "rules/rule_table.h"
#include "run/sent_ledger.h"

namespace tolvane::e2e {
namespace {

// Each test lays out a BBS folder in a Sandbox, runs the program there as a child process and
// judges it from outside, by exit status, console, error stream and the bytes left in the folder.
// Most runs are given 15 Jun 1996 as today, so "30 Jul 96" is 45 days off and brings a reminder,
// while "14 Jun 96" is a day past and brings an expiry notice. In these runs status 0 means done,
// 2 means carried through with something that failed, and 1 means refused, or for a preview that
// the real run would be. Tests about locks let a forked child hold the user file while the program
// runs.
const std::string kDos = TOLVANE_DOS_BIN;

// The rules of these runs keep every flag.
std::vector<std::uint8_t> rules_64_to_32() {
  // Under these rules an expiry takes level 64 Normal to 32 Disgrace and leaves 112 Favored where
  // it is; levels such as 200 and 7 have no rule. The expected texts and bytes below rest on these
  // outcomes, so a change to the rules breaks many tests at once.
  return rule_file_of(lowering_rules(RuleFlags::kKept));
}

// googletest builds a new fixture object for each test, so the ledger, log and messages of one
// test cannot reach the next. The fixture leaves USERS.BBS out: each test writes the users it
// needs before it starts a run.
class SysopE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip macro returns from SetUp, and googletest then leaves the test body out. The check
    // stands first because the dates in these tests mean something only under a faked clock.
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    box.write("CONFIG.DAT", host_config_bytes());
    box.write("Tolvane.CFG", rules_64_to_32());
    ::mkdir(box.path("net").c_str(), 0777);
  }
  // Counts by the ending in capitals, so other files in the netmail folder do not count. It reads
  // the folder afresh on each call and can be used before and after a run.
  std::size_t messages() const {
    std::size_t n = 0;
    for (const auto& [name, bytes] : box.snapshot("net"))
      if (name.ends_with(".MSG")) ++n;
    return n;
  }
  Sandbox box;
};

// A closed pipe must not stop the run half-way: every reminder goes out.
TEST_F(SysopE2E, ClosedPipeStopsNothing) {
  // All 400 users are 45 days from their date, so each is due a reminder. That many console lines
  // keep the run writing after the reader of the pipe has gone.
  box.write("USERS.BBS", numbered_user_file(std::vector<UserFields>(
                             400, {64, "30 Jul 96"})));
  // A pipeline ends with the status of its last command, here head, so the program's own status is
  // saved in a file and its error stream in another. The faked clock is set on the program alone,
  // inside the braces, which is why box.run gets no date.
  Result r = box.run("sh -c " + quoted("{ faketime '1996-06-15 12:00:00' " + quoted(kDos) +
                                      " 2>err; echo $? >status; } | head -1"));
  // Only the line that head passed on arrives here.
  EXPECT_EQ("Vostrel Tolvane version 1.00\n", r.out);
  auto status = box.read("status");
  // Status 2, not 0: the mail went out, but the console lines were lost, and a cron job must be
  // able to notice that.
  EXPECT_EQ("2\n", std::string(status.begin(), status.end()));
  auto err = box.read("err");
  EXPECT_NE(std::string::npos, std::string(err.begin(), err.end())
                                   .find("standard output: cannot write the console lines"));
  EXPECT_EQ(400u, messages());
}

TEST_F(SysopE2E, FullConsoleIsReported) {
  // One user due a reminder and one expired, so both kinds of work are tried while each write to
  // /dev/full fails with "no space left".
  box.write("USERS.BBS", numbered_user_file({{64, "30 Jul 96"}, {64, "14 Jun 96"}}));
  Result r = box.run("sh -c " + quoted(quoted(kDos) + " >/dev/full"), "1996-06-15 12:00:00");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("standard output: cannot write the console lines"));
  EXPECT_EQ(2u, messages());
  // Records are 1024 bytes long, so record 2 starts at byte 1024. Level 32 there shows that the
  // expiry was carried through to the user file and not just mailed.
  EXPECT_EQ(32, box.read("USERS.BBS")[1024 + kLevelOffset]);
}

TEST_F(SysopE2E, RefusedBeforeAnythingIsTouched) {
  // The one user is a day past the date, so a run that went ahead in spite of a bad option would
  // send a notice and lower the level, and the snapshots would differ.
  box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
  auto before = box.snapshot();
  struct Case {
    std::string args;
    const char* said;
  };
  // Each entry is wrong in one way: an unknown option after the path, a value that is no number, a
  // number past its limit (400 where 365 is the most), and an option beside /C. In the third, 45
  // and 14 are in range, so the message has to pick out the 400.
  for (const Case& c : std::vector<Case>{
           {"CONFIG.DAT --frobnicate", "tolvane: unknown option --frobnicate; try --help\n"},
           {"--days=x -n", "tolvane: --days needs a number of days from 1 to 3660; try --help\n"},
           {"--remind 45,14,400",
            "tolvane: --remind: \"400\" is not a number of days from 1 to 365; give the days "
            "before the date, as in --remind 45,14,3; try --help\n"},
           {"/C --dry-run",
            "tolvane: /C takes no options; the options are for the batch run; try --help\n"},
       }) {
    Result r = box.run(quoted(kDos) + " " + c.args, "1996-06-15 12:00:00");
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ(c.said, r.err) << c.args;  // one line, not the whole usage
    EXPECT_EQ("", r.out) << c.args;
    // Comparing the whole folder also catches a ledger, a log or a message that a refused run
    // might have begun.
    EXPECT_EQ(before, box.snapshot()) << c.args;
  }
  // A rule file of 100 bytes is shorter than the 176 it must have. The snapshot is taken again
  // afterwards, since the test itself has just changed the folder.
  box.write("Tolvane.CFG", std::vector<std::uint8_t>(100, 0));
  before = box.snapshot();
  Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Tolvane.CFG: only 100 of 176 bytes"));
  EXPECT_EQ(before, box.snapshot());
}

// What the sysop is told where a run cannot be done, or is done with a
// warning: the console keeps the system's own line, standard error says
// where the run looked and what to do.
TEST_F(SysopE2E, EveryMessageSaysWhereItLookedAndWhatToDo) {
  // One row of the table. The strings in out and err are looked for as parts of the output, so a
  // case that must rule something out, or wants a stream empty, does so in check. Expected texts
  // may hold the fixture's folder path; the loop at the end swaps it for the path of the case's
  // own sandbox.
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> set_up;
    std::string args;  // after the program; a "cd" before it where needed
    int status;
    std::string out;                // expected in standard output ("" for none)
    std::vector<std::string> err;   // each expected in standard error
    // Left empty by most cases; the loop tests it before the call, as calling an empty
    // std::function throws.
    std::function<void(Sandbox&, const Result&)> check = nullptr;
  };
  auto nothing = [](Sandbox&) {};
  // The cases are built before their sandboxes exist, so their texts are written with this path as
  // a placeholder. No case runs in this folder.
  const std::string dir = box.dir();
  const bool root = ::geteuid() == 0;
  // The command a hint gives runs as it is shown.
  auto hint_runs = [](Sandbox& b, const Result& r) {
    // Cuts the command out of the message and runs it. The text searched for is 15 characters long
    // with its "(" last, so from + 14 is the "(" itself, and the length, position of ")" minus
    // from minus 13, takes in the closing one. What is run is thus the whole "(cd ... && ...)", a
    // subshell, just as a sysop would paste it.
    const std::size_t from = r.err.find("run it there: (");
    ASSERT_NE(std::string::npos, from) << r.err;
    const std::string shown = r.err.substr(from + 14, r.err.find(")\n", from) - from - 13);
    Result again = b.run("sh -c " + quoted(shown), "1996-06-15 12:00:00");
    EXPECT_EQ(0, again.status) << shown << "\n" << again.err;
    // Both cases that use this check pass -n, so the repeated command must still be a preview: a
    // hint that dropped an option would show here.
    EXPECT_NE(std::string::npos, again.out.find("Preview")) << shown << "\n" << again.out;
  };
  // A BBS as a DOS host's drive C: holds it, in C:\BBS.
  auto dos_bbs = [](Sandbox& b, const std::string& drive) {
    ::mkdir(b.path(drive).c_str(), 0777);
    ::mkdir(b.path(drive + "/BBS").c_str(), 0777);
    ::mkdir(b.path(drive + "/BBS/NETMAIL").c_str(), 0777);
    // The paths inside are DOS paths, so they mean this folder only when --drive puts C: on
    // `drive`. Two copies made here hold the same CONFIG.DAT, and the one in "new" leads to the
    // files of "old" when C: is set to "old".
    b.write(drive + "/BBS/CONFIG.DAT", host_config_bytes({.user_file = "C:\\BBS\\USERS",
                                                          .netmail_path = "C:\\BBS\\NETMAIL\\"}));
    b.write(drive + "/BBS/Tolvane.CFG", rules_64_to_32());
    b.write(drive + "/BBS/USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
  };
  // The end of the message is the same for each way the ledger can be unusable, in a preview as in
  // a real run. To go on without the ledger would risk sending notices a second time.
  const std::string ledger_refused =
      ", so the ledger cannot be read; it holds what earlier runs sent, so that nothing is sent "
      "twice: mend it, or move it aside to start afresh";
  // Each case starts from a working BBS with one user, level 64 and a day past the date, and
  // set_up changes only what the case is about. The first two start from the wrong folder. Their
  // hints must make relative drive paths absolute, since ".." means something else after the cd,
  // and may leave out CONFIG.DAT, which is the default there.
  std::vector<Case> cases = {
      {"a cron line without cd",
       [](Sandbox& b) { ::mkdir(b.path("elsewhere").c_str(), 0777); },
       "cd elsewhere && $TOLVANE --drive C=.. -n --days 2 ../CONFIG.DAT", 1,
       "Could not find the Tolvane.CFG file. Please create one first.\n",
       {"tolvane: Tolvane.CFG: not in " + dir + "/elsewhere, the current folder, where the run "
        "reads the rule file; " + dir + "/Tolvane.CFG exists beside " + dir + "/CONFIG.DAT, but "
        "the rule file is read only from the current folder; run it there: (cd " + dir + " && ",
        " --drive C=" + dir + " -n --days 2)\n"},
       hint_runs},
      {"a cron line without cd, the BBS folder named with a space",
       [](Sandbox& b) {
         ::mkdir(b.path("elsewhere").c_str(), 0777);
         ::mkdir(b.path("my bbs").c_str(), 0777);
         ::mkdir(b.path("my bbs/net").c_str(), 0777);
         // Here the configuration is not called CONFIG.DAT, so the hint has to keep its name, now
         // without the path, and has to quote the folder because of the space. The rule file is in
         // capitals to show that it is found in that spelling too.
         b.write("my bbs/HOST.DAT", host_config_bytes());
         b.write("my bbs/TOLVANE.CFG", rules_64_to_32());
         b.write("my bbs/USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
       },
       "cd elsewhere && $TOLVANE -n --catch-up 3 --remind 3,45 --allow-clock-back "
       "--max-expiries 100% --report-to-sysop '../my bbs/HOST.DAT'",
       1, "Could not find the Tolvane.CFG file. Please create one first.\n",
       {"; run it there: (cd '" + dir + "/my bbs' && ",
        " -n --catch-up 3 --remind 3,45 --allow-clock-back --max-expiries 100% "
        "--report-to-sysop HOST.DAT)\n"},
       hint_runs},
      {"a copied BBS run with the old copy's --drive",
       [&](Sandbox& b) {
         // Both copies hold a user who is due to be lowered, so whichever copy a run worked on
         // would no longer have level 64 in its first record.
         dos_bbs(b, "old");
         dos_bbs(b, "new");
       },
       "cd new/BBS && $TOLVANE --drive C=../../old", 1, "",
       {"tolvane: " + dir + "/new/BBS/CONFIG.DAT lies outside --drive C=../../old, but its user "
        "file C:\\BBS\\USERS.BBS leads there, to " + dir + "/old/BBS/USERS.BBS, most likely another "
        "copy of the BBS. For the copy that holds CONFIG.DAT, run with --drive C=" + dir +
        "/new; nothing done\n"},
       [](Sandbox& b, const Result&) {
         for (const char* copy : {"old", "new"})
           EXPECT_EQ(64, b.read(std::string(copy) + "/BBS/USERS.BBS")[kLevelOffset]) << copy;
       }},
      {"CONFIG.DAT kept apart from the drive",
       [&](Sandbox& b) {
         // The configuration is copied out of the drive, so it lies outside C: as in the case
         // before. This time the run goes ahead and lowers the user, but a warning says which user
         // file and netmail folder it took.
         dos_bbs(b, "c");
         b.write("CONFIG.DAT", b.read("c/BBS/CONFIG.DAT"));
       },
       "$TOLVANE --drive C=c", 0, "Changing level of User 1, and sending mail.\n",
       {"tolvane: CONFIG.DAT: warning: " + dir + " lies on none of the --drive folders; the run "
        "uses the user file " + dir + "/c/BBS/USERS.BBS and the netmail folder " + dir +
        "/c/BBS/NETMAIL/\n"}},
      {"the drive reaches the BBS folder through a link",
       [&](Sandbox& b) {
         // The real folder is moved out of the drive and a link put in its place; "../bbs" is read
         // from inside c, so it leads back to the moved folder. Comparing path texts would put
         // CONFIG.DAT outside the drive, yet it is the same folder, and no warning may come.
         dos_bbs(b, "c");
         ::rename(b.path("c/BBS").c_str(), b.path("bbs").c_str());
         ::symlink("../bbs", b.path("c/BBS").c_str());
         // The check of this case wants the error stream empty, so a ledger with only its header
         // line is put there first.
         const std::string header = ledger_header_line("USERS.BBS");
         b.write("bbs/TOLVANE.SNT", {header.begin(), header.end()});  // no new ledger to announce
       },
       "cd bbs && $TOLVANE --drive C=../c", 0, "Changing level of User 1, and sending mail.\n",
       {}, [](Sandbox&, const Result& r) { EXPECT_EQ("", r.err); }},
      {"the ledger links to nothing: the preview",
       [](Sandbox& b) { ::symlink("gone", b.path("TOLVANE.SNT").c_str()); }, "$TOLVANE -n", 1,
       "", {"tolvane: TOLVANE.SNT is a link to gone, which is not there" + ledger_refused}},
      {"the ledger links to nothing: the real run",
       [](Sandbox& b) { ::symlink("gone", b.path("TOLVANE.SNT").c_str()); }, "$TOLVANE", 1, "",
       {"tolvane: TOLVANE.SNT is a link to gone, which is not there" + ledger_refused}},
      {"the ledger is a FIFO: the preview",
       [](Sandbox& b) { ::mkfifo(b.path("TOLVANE.SNT").c_str(), 0666); }, "$TOLVANE -n", 1, "",
       {"tolvane: TOLVANE.SNT is a named pipe (FIFO), not a file" + ledger_refused}},
      {"the ledger is a device: the preview",
       [](Sandbox& b) { ::symlink("/dev/null", b.path("TOLVANE.SNT").c_str()); }, "$TOLVANE -n",
       1, "", {"tolvane: TOLVANE.SNT is a device, not a file" + ledger_refused}},
      {"the ledger is a folder: the preview",
       [](Sandbox& b) { ::mkdir(b.path("TOLVANE.SNT").c_str(), 0777); }, "$TOLVANE -n", 1, "",
       {"tolvane: TOLVANE.SNT: cannot read: a folder has the ledger's name"}},
      {"a stray word taken for the configuration", nothing, "$TOLVANE --drive C=. -n 60", 1,
       "Could not find the Vostrel configuration file.\n",
       {"tolvane: " + dir + "/60: not there; the command line names it as the host "
        "configuration"}},
      {"no CONFIG.DAT here", [](Sandbox& b) { ::unlink(b.path("CONFIG.DAT").c_str()); },
       "$TOLVANE", 1, "Could not find the Vostrel configuration file.\n",
       {dir + "/CONFIG.DAT: not there; without a path the host configuration is CONFIG.DAT in "
        "the current folder"}},
      {"CONFIG.DAT is a folder",
       [](Sandbox& b) {
         ::unlink(b.path("CONFIG.DAT").c_str());
         ::mkdir(b.path("CONFIG.DAT").c_str(), 0777);
       },
       "$TOLVANE", 1, "Could not find the Vostrel configuration file.\n",
       {"tolvane: CONFIG.DAT is a folder, not a file; it cannot be read as the host "
        "configuration\n"}},
      {"CONFIG.DAT is a FIFO",
       [](Sandbox& b) {
         ::unlink(b.path("CONFIG.DAT").c_str());
         ::mkfifo(b.path("CONFIG.DAT").c_str(), 0666);
       },
       "$TOLVANE", 1, "Could not find the Vostrel configuration file.\n",
       {"tolvane: CONFIG.DAT is a named pipe (FIFO), not a file"}},
      {"CONFIG.DAT links to nothing",
       [](Sandbox& b) {
         ::unlink(b.path("CONFIG.DAT").c_str());
         ::symlink("gone/CONFIG.DAT", b.path("CONFIG.DAT").c_str());
       },
       "$TOLVANE", 1, "Could not find the Vostrel configuration file.\n",
       {"tolvane: CONFIG.DAT is a link to gone/CONFIG.DAT, which is not there"}},
      {"the rule file is a folder",
       [](Sandbox& b) {
         ::unlink(b.path("Tolvane.CFG").c_str());
         ::mkdir(b.path("Tolvane.CFG").c_str(), 0777);
       },
       "$TOLVANE", 1, "Could not find the Tolvane.CFG file. Please create one first.\n",
       {"tolvane: Tolvane.CFG is a folder, not a file; it cannot be read as the rule file\n"}},
      {"an all-zero CONFIG.DAT",
       [](Sandbox& b) { b.write("CONFIG.DAT", std::vector<std::uint8_t>(7526, 0)); }, "$TOLVANE",
       1, "", {"tolvane: CONFIG.DAT: names no user file (its user file field is empty)"}},
      {"the netmail folder is missing on drive C",
       [](Sandbox& b) {
         ::mkdir(b.path("c").c_str(), 0777);
         ::mkdir(b.path("c/BBS").c_str(), 0777);
         // The user file is there but NETMAIL is not. Since C: has already led to the user file,
         // the drive option cannot be what is wrong, and the message can say plainly to create the
         // folder.
         b.write("c/BBS/USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
         b.write("CONFIG.DAT", host_config_bytes({.user_file = "C:\\BBS\\USERS",
                                                  .netmail_path = "C:\\BBS\\NETMAIL\\"}));
       },
       "$TOLVANE --drive C=c", 1, "",
       {"c/BBS/NETMAIL: the netmail folder is missing; CONFIG.DAT has C:\\BBS\\NETMAIL\\, which "
        "--drive C=c puts here (the user file was found through it): create the folder\n"}},
      {"USERS.BBS has a twin",
       [](Sandbox& b) { b.write("users.bbs", {}); }, "$TOLVANE", 0,
       "Changing level of User 1, and sending mail.\n",
       {"tolvane: warning: USERS.BBS and users.bbs differ only in letter case; using "
        "USERS.BBS\n"}},
      {"Tolvane.CFG has a twin",
       [](Sandbox& b) { b.write("TOLVANE.CFG", {}); }, "$TOLVANE", 0,
       "Changing level of User 1, and sending mail.\n",
       {"tolvane: warning: Tolvane.CFG and TOLVANE.CFG differ only in letter case; using "
        "Tolvane.CFG\n"}},
      {"the netmail folder is full",
       [](Sandbox& b) { b.write("net/32767.MSG", {}); }, "$TOLVANE", 2,
       "Changing level of User 1, and sending mail.\nNot done: no mail was sent to User 1 and "
       "the level is unchanged.\n",
       {"User 1): expiry notice not sent"}},
      {"a preview of many nights counts users",
       [](Sandbox& b) {
         // "soon" and "later" cannot be read as dates, so those two users fail on each of the 60
         // nights. The totals count users, not nights: 2 failures, not 120. User 1 gives the one
         // reminder, on 15 Jun, and the one expiry, on 31 Jul.
         b.write("USERS.BBS", numbered_user_file({{64, "30 Jul 96"}, {64, "soon"}, {64, "later"}}));
       },
       "$TOLVANE -n --days 60", 2,
       "Preview of 60 nights: 3 users read, 1 reminder, 1 expiry notice, 1 user lowered, 2 left "
       "alone, 2 failures.\n",
       {}},
      {"the log tells enough to undo",
       [](Sandbox& b) {
         // The usual rules of these tests keep the flags, which would leave no flag change to log.
         // These rules turn one on, so the line must show old and new flags beside old and new
         // level and the date that was cleared.
         b.write("Tolvane.CFG", rule_file_of(lowering_rules()));
         b.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}, {64, "30 Jul 96"}}));
       },
       "$TOLVANE --log run.log", 0, "", {},
       [](Sandbox& b, const Result&) {
         auto bytes = b.read("run.log");
         std::string log(bytes.begin(), bytes.end());
         for (const std::string& line :
              {"host configuration " + b.dir() + "/CONFIG.DAT\n",
               std::string("expiry notice to record 1 (User 1) written as net/1.MSG\n"),
               std::string("record 1 (User 1) changed: level 64 -> 32, flags on A (00000000 -> "
                           "00200000), expiry \"14 Jun 96\" cleared\n"),
               std::string("reminder to record 2 (User 2) written as net/2.MSG\n")})
           EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
       }},
      {"reminders sent late say the days left",
       [](Sandbox& b) { b.write("USERS.BBS", numbered_user_file({{64, "28 Jul 96"}, {64, "16 Jun 96"}})); },
       "$TOLVANE --catch-up 44 --log run.log", 0,
       "Sending notify message to User 1 (late: 43 days left).\n"
       "Sending notify message to User 2 (late: 1 day left).\n",
       {},
       [](Sandbox& b, const Result&) {
         // With reminders due 45 days ahead, 28 Jul was due on 13 Jun, 2 nights ago, and 16 Jun on
         // 2 May, 44 nights ago. A catch-up of 44 nights just reaches the second. The two also try
         // the plural, "43 days", and the singular, "1 day".
         auto one = b.read("net/1.MSG"), two = b.read("net/2.MSG");
         EXPECT_EQ("43 days before registration expires", get_text(one, 72, 72));
         EXPECT_EQ("1 day before registration expires", get_text(two, 72, 72));
         // A .MSG file has a header of 190 bytes, with the subject in the 72 bytes from byte 72,
         // and the text follows it. Matching at position 0 shows that nothing stands before the
         // greeting.
         std::string text(one.begin() + 190, one.end());
         EXPECT_EQ(0u, text.find("Hello User 1.\r\n\r\nJust a quick reminder that your "
                                 "registration is about to expire in 43 days from now. After 28 "
                                 "Jul 96 your level will automatically be set to 'Disgrace', "
                                 "unless you re-register yourself on Harbour Light.\r\n"))
             << text;
         text.assign(two.begin() + 190, two.end());
         EXPECT_NE(std::string::npos, text.find("about to expire in 1 day from now. After 16 "
                                                "Jun 96 your level")) << text;
         auto log = b.read("run.log");
         EXPECT_NE(std::string::npos,
                   std::string(log.begin(), log.end())
                       .find("reminder to record 2 (User 2) written as net/2.MSG; a catch-up, "
                             "sent late: 1 day left\n"));
       }},
      {"an expiry that keeps the level",
       [](Sandbox& b) { b.write("USERS.BBS", numbered_user_file({{112, "14 Jun 96"}})); },
       "$TOLVANE --log run.log", 0,
       "Registration of User 1 has expired; level unchanged, sending mail.\n", {},
       [](Sandbox& b, const Result& r) {
         // The level stays, so neither console, notice nor log may speak of a change. Status 0 and
         // the notice show that this counts as a normal expiry and not as a failure.
         EXPECT_EQ(std::string::npos, r.out.find("Changing level"));
         auto notice = b.read("net/1.MSG");
         std::string text(notice.begin() + 190, notice.end());
         EXPECT_EQ(0u, text.find("Hello User 1.\r\n\r\nYour registration on Harbour Light has "
                                 "expired. Your level stays 'Favored'.\r\n\r\nKind regards,"
                                 "\r\nOle Brandt\r\n\r\n--- Tolvane 1.00\r\n"))
             << text;
         EXPECT_EQ(112, b.read("USERS.BBS")[kLevelOffset]);
         // The first byte of the date field is 0: the date is cleared even though the level stays.
         EXPECT_EQ(0, b.read("USERS.BBS")[kExpiryOffset]);
         auto bytes = b.read("run.log");
         std::string log(bytes.begin(), bytes.end());
         EXPECT_NE(std::string::npos,
                   log.find("record 1 (User 1) not lowered: level 112 and flags (00000000) "
                            "unchanged, expiry \"14 Jun 96\" cleared\n"))
             << log;
         // Notices and lowered users are counted apart, so an expiry that keeps the level adds to
         // the first count only.
         EXPECT_NE(std::string::npos, log.find("1 expiry notice, 0 users lowered,")) << log;
       }},
      {"the preview of an expiry that keeps the level",
       [](Sandbox& b) { b.write("USERS.BBS", numbered_user_file({{112, "14 Jun 96"}})); }, "$TOLVANE -n",
       0,
       "  record 1: User 1, \"14 Jun 96\": expiry notice; level 112 Favored unchanged\n", {},
       [](Sandbox&, const Result& r) {
         EXPECT_NE(std::string::npos, r.out.find("1 expiry notice, 0 users lowered")) << r.out;
       }},
      {"levels that no rule names",
       [](Sandbox& b) {
         // Level 200 lies above the highest level the rules name and 7 below the lowest, one with
         // an expiry due and one with a reminder. Both kinds of notice must be held back.
         b.write("USERS.BBS", numbered_user_file({{200, "14 Jun 96"}, {7, "30 Jul 96"}}));
         const std::string header = ledger_header_line("USERS.BBS");
         b.write("TOLVANE.SNT", {header.begin(), header.end()});  // no new ledger to announce
       },
       "$TOLVANE", 2, "",
       {"tolvane: USERS.BBS: no rule names the level of 2 users: record 1 (User 1, level 200, "
        "expiry notice due), record 2 (User 2, level 7, reminder due); no notice is sent to them "
        "and nothing changes. The rules (tolvane /C) name only the eleven levels 16 Twit to 176 "
        "Sysop: give each of them one of these levels in the host, or clear the expiry date; "
        "until the level or the date changes, every run says this again\n"},
       [](Sandbox& b, const Result& r) {
         // Both users have to fit in one message: a line for each would grow with the number of
         // such users and come again every night.
         EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
         EXPECT_FALSE(b.exists("net/1.MSG"));
       }},
      {"the editor into a file", nothing, "$TOLVANE /C", 1, "",
       {"tolvane: standard output is not a terminal"},
       [](Sandbox& b, const Result& r) {
         EXPECT_EQ("", r.out);  // no picture drawn blind
         // The keys a user would press never came, so the rule file must still hold the bytes it
         // started with.
         EXPECT_EQ(rules_64_to_32(), b.read("Tolvane.CFG"));
       }},
  };
  if (!root) {  // root may write what the others may only read
    // The preview only needs to read, so it can still list what is due. It then has to find out,
    // without writing, that the real run could not open the file, and it ends with the status that
    // run would have.
    cases.push_back({"the preview of a user file that may only be read",
                     [](Sandbox& b) { ::chmod(b.path("USERS.BBS").c_str(), 0444); },
                     "$TOLVANE -n", 1,
                     "  record 1: User 1, \"14 Jun 96\": expiry notice; level 64 Normal -> 32 "
                     "Disgrace\n",
                     {}, [](Sandbox&, const Result& r) {
                       EXPECT_NE(std::string::npos,
                                 r.out.find("\nThe real run would fail to write, and end with "
                                            "exit status 1 having done nothing: USERS.BBS: cannot "
                                            "open for reading and writing: Permission denied.\n"))
                           << r.out;
                     }});
    // Mode 0555 lets the folder be listed but no file be made in it. The preview has to tell this
    // from the permissions alone, as a trial file would break its promise to write nothing. The
    // check then gives the folder mode 0755 again.
    cases.push_back({"the preview of a netmail folder that may only be read",
                     [](Sandbox& b) { ::chmod(b.path("net").c_str(), 0555); }, "$TOLVANE -n", 1,
                     "The real run would fail to write, and end with exit status 1 having done "
                     "nothing: net: cannot write into the netmail folder: Permission denied.\n",
                     {}, [](Sandbox& b, const Result&) {
                       ::chmod(b.path("net").c_str(), 0755);
                     }});
  }
  if (!root)  // root is let through a closed folder
    cases.push_back({"CONFIG.DAT beyond a closed folder",
                     [](Sandbox& b) {
                       ::mkdir(b.path("closed").c_str(), 0777);
                       // The order matters: once the folder has mode 0, this account can neither
                       // put a file into it nor reach one through it.
                       b.write("closed/CONFIG.DAT", host_config_bytes());
                       ::chmod(b.path("closed").c_str(), 0);
                       ::unlink(b.path("CONFIG.DAT").c_str());
                       ::symlink("closed/CONFIG.DAT", b.path("CONFIG.DAT").c_str());
                     },
                     "$TOLVANE", 1, "Could not find the Vostrel configuration file.\n",
                     {"tolvane: CONFIG.DAT cannot be looked at: Permission denied"}});
  // A sandbox for each case, so that a folder, link or FIFO made under a well-known name in one
  // case is not in the way of the next.
  for (const Case& c : cases) {
    Sandbox b;
    b.write("CONFIG.DAT", host_config_bytes());
    b.write("Tolvane.CFG", rules_64_to_32());
    b.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
    ::mkdir(b.path("net").c_str(), 0777);
    c.set_up(b);
    std::string args = c.args;
    // Each args must contain $TOLVANE, 8 characters long, for replace throws when find gives npos.
    // The faked clock goes directly before the program because some commands begin with cd, which
    // the shell itself has to carry out.
    args.replace(args.find("$TOLVANE"), 8, "faketime '1996-06-15 12:00:00' " + quoted(kDos));
    Result r = b.run(args);
    // Each case has a sandbox of its own, not the fixture's.
    auto here = [&](std::string text) {
      // Replaces each occurrence, starting from the front every time. This comes to an end because
      // the path put in does not contain the one taken out, so the two sandboxes need separate
      // folders, neither inside the other.
      for (std::size_t at; (at = text.find(dir)) != std::string::npos;)
        text.replace(at, dir.size(), b.dir());
      return text;
    };
    EXPECT_EQ(c.status, r.status) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(here(c.out))) << c.what << "\n" << r.out;
    for (const std::string& e : c.err)
      EXPECT_NE(std::string::npos, r.err.find(here(e))) << c.what << "\n" << r.err;
    // Comes last, since a check may change the sandbox, by running the hint or setting a mode
    // back.
    if (c.check) c.check(b, r);
    ::chmod(b.path("closed").c_str(), 0755);
  }
}

// The preview shows what the run then does, and leaves every byte alone.
TEST_F(SysopE2E, PreviewThenTheRealRun) {
  // An expiry between two reminders: had the run dealt with one kind first and then the other, the
  // order would differ from that of the records and from the preview.
  box.write("USERS.BBS", numbered_user_file({{64, "30 Jul 96"}, {64, "14 Jun 96"}, {64, "30 Jul 96"}}));
  auto before = box.snapshot();
  Result preview = box.run(quoted(kDos) + " -n", "1996-06-15 12:00:00");
  EXPECT_EQ(0, preview.status) << preview.err;
  EXPECT_EQ(before, box.snapshot());
  EXPECT_NE(std::string::npos, preview.out.find("  record 1: User 1, \"30 Jul 96\": reminder\n"
                                                "  record 2: User 2, \"14 Jun 96\": expiry "
                                                "notice; level 64 Normal -> 32 Disgrace\n"
                                                "  record 3: User 3, \"30 Jul 96\": reminder\n"))
      << preview.out;
  // This runs on the very folder the preview has read. Had the preview noted its reminders in the
  // ledger, the real run would take them as sent and stay silent.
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
  // No date is given, so the maker of the sample and both runs go by the real clock, and this test
  // does without faketime. What is due is not known beforehand, so the two outputs are compared
  // with each other instead of with fixed texts.
  Sandbox box;
  ASSERT_EQ(0, box.run(std::string(TOLVANE_SAMPLE_BIN) + " bbs").status);
  const std::string drive = " --drive C=" + quoted(box.path("bbs/drive_c"));
  const std::string in_bbs = "cd bbs/drive_c/BBS && ";
  auto before = box.snapshot();
  Result preview = box.run(in_bbs + quoted(kDos) + " -n" + drive);
  EXPECT_EQ(2, preview.status) << preview.err;  // as the real run: a level without a rule
  EXPECT_EQ(before, box.snapshot());
  Result real = box.run(in_bbs + quoted(kDos) + drive);
  EXPECT_EQ(2, real.status);
  // The real run must change something, or the comparison after the preview would prove little.
  EXPECT_NE(before, box.snapshot());

  std::vector<std::string> previewed, done;
  std::size_t at = 0;
  // Takes apart lines such as: record 2: User 2, "14 Jun 96": expiry notice; level ... The name
  // runs from after the first ": " to the comma before the quote, and the action from after the
  // closing quote to the end of the line. This one becomes "User 2 expiry".
  while ((at = preview.out.find("  record ", at)) != std::string::npos) {
    std::size_t name = preview.out.find(": ", at) + 2;
    std::size_t end = preview.out.find(", \"", name);
    std::size_t action = preview.out.find("\": ", end) + 3;
    std::string what = preview.out.substr(action, preview.out.find('\n', action) - action);
    // Users left alone get no line of this kind in the real run's list, so they are kept out here.
    if (what.rfind("left alone", 0) != 0)
      previewed.push_back(preview.out.substr(name, end - name) +
                          (what == "reminder" ? " reminder" : " expiry"));
    at = action;
  }
  // Each round looks at the text after a newline, so the first line of the output, the program's
  // name, is passed over. The increment moves past that newline; without it find would return the
  // same place for ever.
  for (std::size_t line = 0; (line = real.out.find('\n', line)) != std::string::npos;) {
    std::string text = real.out.substr(line + 1, real.out.find('\n', line + 1) - line - 1);
    ++line;
    // 26 is the length of the opening words, and 27 also takes off the full stop: "Sending notify
    // message to User 1." gives "User 1 reminder". In the same way 18 is the length of "Changing
    // level of ", and the name ends at the comma.
    if (text.rfind("Sending notify message to ", 0) == 0)
      done.push_back(text.substr(26, text.size() - 27) + " reminder");
    else if (text.rfind("Changing level of ", 0) == 0)
      done.push_back(text.substr(18, text.find(", and sending") - 18) + " expiry");
  }
  // Without a fixed number, two empty lists would pass as equal.
  EXPECT_EQ(3u, done.size()) << real.out;
  EXPECT_EQ(done, previewed) << preview.out;
}

TEST_F(SysopE2E, PreviewOfSixtyNights) {
  // The 60 nights run from 15 Jun to 13 Aug: 16 in June, 31 in July and 13 in August. The user is
  // reminded on the first of them and expires on 31 Jul, the night after the date.
  box.write("USERS.BBS", numbered_user_file({{64, "30 Jul 96"}}));
  Result r = box.run(quoted(kDos) + " --dry-run --days 60", "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  auto reminder = r.out.find("night of 15 Jun 1996 (nothing is written):\n"
                             "  record 1: User 1, \"30 Jul 96\": reminder\n");
  auto expiry = r.out.find("night of 31 Jul 1996 (nothing is written):\n"
                           "  record 1: User 1, \"30 Jul 96\": expiry notice; level 64 Normal "
                           "-> 32 Disgrace\n");
  EXPECT_NE(std::string::npos, reminder) << r.out;
  EXPECT_NE(std::string::npos, expiry) << r.out;
  // Each line for a user puts the date between two quotes, so four quotes mean two lines in all 60
  // nights. The preview must therefore carry its own results forward: the expired user may not
  // turn up again on 1 Aug.
  EXPECT_EQ(2u, static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '"')) / 2);
  // The nights between say so in one line each stretch, not a section a night.
  EXPECT_NE(std::string::npos, r.out.find("\n\n16 Jun - 30 Jul 1996: nothing new\n\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n\n1 Aug - 13 Aug 1996: nothing new\n\n")) << r.out;
  std::size_t sections = 0;
  // The increment steps past the start of the match so that the next search finds the following
  // heading.
  for (std::size_t at = 0; (at = r.out.find("Preview of the night", at)) != std::string::npos; ++at)
    ++sections;
  EXPECT_EQ(2u, sections) << r.out;
  EXPECT_EQ(0u, messages());
}

TEST_F(SysopE2E, LogOfARunWithAFailure) {
  // One user who can be lowered and one whose level has no rule, so the log must show a success
  // and a failure of the same run. The option is written with "=" here, while the cases above use
  // a space.
  box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}, {200, "14 Jun 96"}}));
  Result r = box.run(quoted(kDos) + " --log=run.log", "1996-06-15 04:30:00");
  EXPECT_EQ(2, r.status);
  auto bytes = box.read("run.log");
  std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(std::string::npos,
            log.find(" tolvane: start: version 1.00, DOS host profile, host configuration " +
                     box.path("CONFIG.DAT") + "\n"))
      << log;
  // The log opens with the faked time. The seconds are left out of the comparison because the
  // clock runs on while the program starts.
  EXPECT_EQ(0u, log.find("1996-06-15 04:30:")) << log;
  EXPECT_NE(std::string::npos,
            log.find(" tolvane: expiry notice to record 1 (User 1) written as net/1.MSG\n"));
  EXPECT_NE(std::string::npos, log.find(" tolvane: record 1 (User 1) changed: level 64 -> 32"));
  EXPECT_NE(std::string::npos,
            log.find("USERS.BBS: no rule names the level of record 2 (User 2, level 200, "
                     "expiry notice due); no notice is sent to the user and nothing changes. "));
  // The second user counts twice, once as left alone and once as a failure, so these figures do
  // not add up to the 2 users read.
  EXPECT_NE(std::string::npos,
            log.find(" tolvane: end: 2 users read, 0 reminders, 1 expiry notice, 1 user "
                     "lowered, 1 left alone, 1 failure, exit status 2\n"));
}

// The machine was down on the reminder day; the next night's catch-up sends
// the reminder once, saying the days really left.
TEST_F(SysopE2E, CatchUpTheNightAfterAReminderDay) {
  // The reminder for 30 Jul was due on 15 Jun, and these runs take place on the 16th, 44 days
  // ahead.
  box.write("USERS.BBS", numbered_user_file({{64, "30 Jul 96"}}));
  // A plain run looks only at its own day and sends nothing. It also must not note the missed
  // reminder as dealt with, or the catch-up that follows would have nothing to send.
  Result r = box.run(quoted(kDos), "1996-06-16 04:30:00");
  EXPECT_EQ(0u, messages());
  r = box.run(quoted(kDos) + " --catch-up 2", "1996-06-16 04:30:00");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("Sending notify message to User 1 (late: 44 days left).\n"));
  EXPECT_EQ(1u, messages());
}

// Another process holds something of ours or the host's: a lock taken
// there by a child, released when it is told to end.
class HeldByAnother {
 public:
  // take runs in the child, so the lock belongs to another process. The test could not hold it
  // itself: a classic fcntl lock is dropped as soon as its process closes any descriptor of the
  // file, and the tests read USERS.BBS while the lock is held. The constructor waits for the
  // child's answer, so ok() is settled and the lock is in place before the program starts.
  HeldByAnother(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      // The child reports "y" or "n" and then blocks on the second pipe. Descriptors that take
      // opened are left open on purpose, as the lock would go with them.
      char c = take() ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(done_[0], &c, 1);
      // _exit leaves out the destructors and exit handlers copied from the test process, which are
      // the parent's to run.
      _exit(0);
    }
    char c = 0;
    ok_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // The child holds its own copy of the writing end, so closing ours would not wake it; it takes a
  // byte. Waiting for the child's end makes sure the lock is gone when this returns, and a loop
  // can take a new one on the same file.
  ~HeldByAnother() {
    if (child_ > 0) {
      (void)!::write(done_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(done_[0]);
    ::close(done_[1]);
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return child_; }

 private:
  // Stays -1 when a pipe could not be made, which tells the destructor that there is no child to
  // wait for.
  pid_t child_ = -1;
  int done_[2] = {-1, -1};
  bool ok_ = false;
};

// The DOS emulators turn the host's record locks into fcntl locks: classic
// ones (DOSBox-X) and open-file-description ones (dosemu2). A host that
// locks the whole file with flock() holds every record.
TEST_F(SysopE2E, RecordsTheHostHoldsAreLeftForTheNextRun) {
  // A marker for the flock() round; it is not passed to fcntl.
  constexpr int kFlock = -1;
  for (int command : {F_SETLK, F_OFD_SETLK, kFlock}) {
    // Each round needs a fresh user file and no ledger, or the notices of the round before would
    // count as sent.
    box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}, {64, "14 Jun 96"}, {64, "30 Jul 96"}}));
    ::unlink(box.path("TOLVANE.SNT").c_str());
    const auto before = box.read("USERS.BBS");
    const std::string users = box.path("USERS.BBS");
    HeldByAnother host([&] {
      int fd = ::open(users.c_str(), O_RDWR);
      if (command == kFlock) return ::flock(fd, LOCK_EX) == 0;
      // The braces set l_pid to 0 as well; F_OFD_SETLK refuses a lock with any other value there.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // Bytes 1024 to 2047, so records 1 and 3 stay free in the two fcntl rounds.
      lock.l_start = 1024;  // all of record 2
      lock.l_len = 1024;
      return ::fcntl(fd, command, &lock) == 0;
    });
    ASSERT_TRUE(host.ok());
    Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
    // A host that is using a record is an everyday matter and the next run will see to it, so the
    // status is 0 and not 2.
    EXPECT_EQ(0, r.status) << r.err;  // routine
    EXPECT_NE(std::string::npos, r.err.find("record 2 (User 2) is held by another program"))
        << r.err;
    const auto after = box.read("USERS.BBS");
    // Under flock() record 1 is held as well and keeps level 64; under the record locks it is free
    // and is lowered.
    EXPECT_EQ(command == kFlock ? 64 : 32, after[kLevelOffset]) << command;
    EXPECT_TRUE(std::equal(before.begin() + 1024, before.begin() + 2048, after.begin() + 1024));
    // Record 3's reminder goes out all the same; record 1's notice only
    // where record 1 was free.
    EXPECT_EQ(command == kFlock ? 1u : 2u, messages()) << command;
    // The numbering and the count start again from nothing in the next round.
    for (const char* name : {"net/1.MSG", "net/2.MSG"}) ::unlink(box.path(name).c_str());
  }
}

// Under systemd with ProcSubset=pid (here: /proc mounted with subset=pid
// in namespaces of its own) /proc/locks is not there, so the host's flock
// cannot be seen: the flocked record's expiry waits, the reminder goes,
// status 2, one line that names the setting.
TEST_F(SysopE2E, ExpiriesWaitWhereTheHostsFlockCannotBeSeen) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: /proc cannot be mounted with subset=pid";
  // The words after the script become $0 and $@, so whatever is put behind this string runs in
  // place of the shell once /proc is mounted. The mount namespace keeps that mount from the rest
  // of the system, and --fork is needed because only a child enters the new process namespace.
  const std::string hidden =
      "unshare --mount --pid --fork sh -c "
      "'mount -t proc -o subset=pid proc /proc && exec \"$0\" \"$@\"' ";
  // A trial of the same setup: it fails when the mount is refused and also when /proc/locks can
  // still be seen, and in either case the test would show nothing.
  if (std::system((hidden + "test ! -e /proc/locks").c_str()) != 0)
    GTEST_SKIP() << "/proc cannot be mounted with subset=pid here";
  box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}, {64, "30 Jul 96"}}));
  const std::string header = ledger_header_line("USERS.BBS");
  box.write("TOLVANE.SNT", {header.begin(), header.end()});  // no new ledger to announce
  const auto before = box.read("USERS.BBS");
  const std::string users = box.path("USERS.BBS");
  // The descriptor is left open in the child, since closing it would release the lock.
  HeldByAnother host([&] { return ::flock(::open(users.c_str(), O_RDWR), LOCK_EX) == 0; });
  ASSERT_TRUE(host.ok());
  // systemd sets INVOCATION_ID for the services it starts. With it the program has a sign that it
  // runs under systemd, and it is expected to name the setting that hides the file.
  Result r = box.run("env INVOCATION_ID=0123abcd " + hidden + quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_EQ(0, r.err.find("tolvane: USERS.BBS: 1 expiry left for a run that can tell whether the "
                          "host holds the record: /proc/locks: cannot read: No such file or "
                          "directory"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("ProcSubset=pid most likely hides it")) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  // Record 1 keeps its level and date, so a later run that can see the locks still finds the
  // expiry due.
  EXPECT_EQ(before, box.read("USERS.BBS"));
  EXPECT_EQ(1u, messages());  // the reminder
}

// An emulator's lock on the whole user file is no Tolvane run: the message
// says so and names the process that holds it.
TEST_F(SysopE2E, AnotherProgramsLockOnTheWholeFileIsNamed) {
  box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
  const std::string users = box.path("USERS.BBS");
  HeldByAnother host([&] {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // from 0 to the end: the whole file
    // A length of 0 means to the end of the file, however far it grows. F_SETLK is used because
    // the kernel keeps the process number with such a lock; an open-file-description lock has none
    // to name.
    return ::fcntl(::open(users.c_str(), O_RDWR), F_SETLK, &lock) == 0;
  });
  ASSERT_TRUE(host.ok());
  const auto before = box.snapshot();
  Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("USERS.BBS: locked by another program, not by a Tolvane run: a write lock "
                       "on the whole file, held by process " +
                       std::to_string(host.pid()) + " ("))
      << r.err;
  // A lock on the whole file also covers the place where runs lock each other out, so the program
  // must tell the two apart and not blame another run.
  EXPECT_EQ(std::string::npos, r.err.find("another Tolvane run")) << r.err;
  EXPECT_EQ(before, box.snapshot());
}

// Another run holds the lock on the user file: whatever folder this run
// was started from, with whatever rule file, it does nothing.
TEST_F(SysopE2E, SecondRunAtTheSameTimeDoesNothing) {
  box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
  const std::string users = box.path("USERS.BBS");
  HeldByAnother first([&] {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // One byte at 4 GiB, far past the end of the user file; fcntl allows locks there. It overlaps
    // no record, so a run's own lock does not look to the host like a record in use.
    lock.l_start = std::int64_t{1} << 32;
    lock.l_len = 1;
    return ::fcntl(::open(users.c_str(), O_RDWR), F_OFD_SETLK, &lock) == 0;
  });
  ASSERT_TRUE(first.ok());
  // The host's paths as the sysop of a second copy would set them: absolute.
  box.write("CONFIG.DAT",
            host_config_bytes({.user_file = box.path("USERS"), .netmail_path = box.path("net/")}));
  ASSERT_EQ(0, ::mkdir(box.path("other").c_str(), 0755));
  box.write("other/Tolvane.CFG", box.read("Tolvane.CFG"));
  auto before = box.snapshot();
  // env -C changes the folder for the program alone. The second run reads another rule file and
  // starts elsewhere, so only the user file is common to both, and the lock on it has to stop
  // them.
  for (const std::string& command :
       {quoted(kDos), "env -C other " + quoted(kDos) + " ../CONFIG.DAT"}) {
    Result r = box.run(command, "1996-06-15 12:00:00");
    EXPECT_EQ(1, r.status) << command;
    EXPECT_NE(std::string::npos, r.err.find("another Tolvane run is working on")) << r.err;
    EXPECT_EQ(before, box.snapshot()) << command;
  }
  Result preview = box.run(quoted(kDos) + " -n", "1996-06-15 12:00:00");
  EXPECT_EQ(0, preview.status) << preview.err;  // a preview needs no lock
}

// Real runs at the same time on one user file: one started in the BBS
// folder, then, while it writes, the rule file replaced by rename (as an
// editor that saves by rename does), a second run in the BBS folder and a
// third from another folder with a rule file of its own. Nobody is mailed
// twice.
TEST_F(SysopE2E, RunsAtTheSameTimeMailNobodyTwice) {
  // Enough reminders that the first run is still at work when the other two start.
  const int kUsers = 600;
  box.write("USERS.BBS", numbered_user_file(std::vector<UserFields>(
                             kUsers, {64, "30 Jul 96"})));
  box.write("CONFIG.DAT",
            host_config_bytes({.user_file = box.path("USERS"), .netmail_path = box.path("net/")}));
  ASSERT_EQ(0, ::mkdir(box.path("other").c_str(), 0755));
  box.write("other/Tolvane.CFG", box.read("Tolvane.CFG"));
  box.write("Tolvane.new", box.read("Tolvane.CFG"));
  const std::string bin = quoted(kDos);
  // The loop waits for the first message, which shows that the first run is past its checks and is
  // sending. Only then is the rule file replaced, and the other two runs start at once after it.
  // The last wait keeps the shell until all three have ended, so the folder is complete when it is
  // counted.
  Result r = box.run(
      "sh -c " + quoted(bin + " >a.out 2>&1 & "
                              "while [ -z \"$(ls net)\" ]; do :; done; "
                              "mv Tolvane.new Tolvane.CFG; " +
                        bin + " >b.out 2>&1 & env -C other " + bin +
                        " ../CONFIG.DAT >c.out 2>&1 & wait"),
      "1996-06-15 12:00:00");
  std::map<std::string, int> got;
  // Messages are counted by the name in the addressee field, 36 bytes from byte 36. All 600 names
  // must be there, and each once.
  for (const auto& [name, bytes] : box.snapshot("net"))
    if (name.ends_with(".MSG")) ++got[get_text(bytes, 36, 36)];
  EXPECT_EQ(static_cast<std::size_t>(kUsers), got.size());
  std::vector<std::string> twice;
  for (const auto& [to, count] : got)
    if (count != 1) twice.push_back(to);
  // The text after the check is put together only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(twice.empty()) << twice.size() << " users mailed more than once, first "
                             << twice.front();
}

// A season of 400 users over 80 nights, some skipped, some run
// twice, some runs killed part way, three on a disk with room for a message
// but not for its ledger line: everyone reminded once, notified once and
// lowered, at most one extra message per killed run and nobody lowered
// without a notice (the tool checks and says what it counted).
TEST_F(SysopE2E, ASeasonOfUnevenNights) {
  // The rules are checked by the tool, which sees every night; this test looks at its exit status
  // and shows its output when that is not 0.
  Result r = box.run(quoted(TOLVANE_SEASON_BIN) + " --program " + quoted(kDos) +
                     " --users 400 --nights 80 --seed 7 --full-nights 3 --dir " +
                     quoted(box.path("season")));
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// sudo tolvane /C: the editor acts as the owner of the rule file (or of the
// folder), so the nightly job of the BBS account can still use what is
// saved; the file keeps its owner, mode and link, and a read-only one is
// left alone.
TEST(RootE2E, EditorSavesAsTheOwnerAndInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (CI runs as root)";
  const uid_t nobody = 65534;
  Sandbox box;
  // The box belongs to root at first. It must be open to enter and belong to the other account, or
  // the editor would have no ordinary owner to act as.
  ASSERT_EQ(0, ::chmod(box.dir().c_str(), 0755));
  ASSERT_EQ(0, ::chown(box.dir().c_str(), nobody, nobody));
  // Keys from standard input: the end of the input acts as ESC.
  auto edit = [&](const std::string& keys) {
    // printf turns the escapes into keys: \t is Tab and \023 is Ctrl-S, which saves. The keys
    // stand between single quotes as a printf format, so they may hold neither a single quote nor
    // a plain percent sign.
    return box.run(in_a_terminal("printf '" + keys + "' | " + quoted(kDos) + " /C"));
  };
  // No rule file yet: it is created as the folder's owner.
  Result r = edit("+\\023");
  EXPECT_EQ(0, r.status) << r.err;
  struct stat st;
  ASSERT_EQ(0, ::stat(box.path("Tolvane.CFG").c_str(), &st));
  EXPECT_EQ(nobody, st.st_uid);
  // The editor's error stream shares the terminal with its picture.
  EXPECT_NE(std::string::npos, r.out.find("started as root; editing as")) << r.out;

  // A linked rule file of the BBS account: saved through the link.
  ::unlink(box.path("Tolvane.CFG").c_str());
  box.write("rules.real", rules_64_to_32());
  ASSERT_EQ(0, ::chown(box.path("rules.real").c_str(), nobody, nobody));
  // Mode 0640 is one that a newly made file would hardly get by itself, so finding it afterwards
  // shows that the file was kept.
  ASSERT_EQ(0, ::chmod(box.path("rules.real").c_str(), 0640));
  ASSERT_EQ(0, ::symlink("rules.real", box.path("Tolvane.CFG").c_str()));
  r = edit("\\t+\\023");
  EXPECT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, ::lstat(box.path("Tolvane.CFG").c_str(), &st));
  // lstat looks at the link itself. A save that wrote a new file and renamed it into place would
  // have put a plain file here.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, ::stat(box.path("rules.real").c_str(), &st));
  EXPECT_EQ(nobody, st.st_uid);
  EXPECT_EQ(0640u, st.st_mode & 0777);
  EXPECT_NE(rules_64_to_32(), box.read("rules.real"));  // the flag change was saved

  // A read-only rule file is refused and left as it was.
  ASSERT_EQ(0, ::chmod(box.path("rules.real").c_str(), 0444));
  const auto before = box.read("rules.real");
  // Root could write a file of mode 0444. That the save fails shows the editor had really given up
  // root's rights.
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
  // The file is root's and the link to it is the account's. A check that follows the link would
  // see root as the owner and let the run stay root in a folder that the account controls.
  box.write("root.cfg", host_config_bytes());  // root's, readable
  ASSERT_EQ(0, ::chmod(box.path("root.cfg").c_str(), 0644));
  ASSERT_EQ(0, ::symlink("root.cfg", box.path("CONFIG.DAT").c_str()));
  // lchown changes the link; chown would follow it and give root.cfg away, and the case would be
  // lost.
  ASSERT_EQ(0, ::lchown(box.path("CONFIG.DAT").c_str(), nobody, nobody));
  box.write("Tolvane.CFG", rules_64_to_32());
  box.write("USERS.BBS", numbered_user_file({{64, "14 Jun 96"}}));
  ::mkdir(box.path("net").c_str(), 0755);
  // The run acts as this account, which must be able to write the user file and the netmail folder
  // for the run to end with status 0.
  for (const char* name : {"Tolvane.CFG", "USERS.BBS"})
    ASSERT_EQ(0, ::chown(box.path(name).c_str(), nobody, nobody));
  ASSERT_EQ(0, ::chown(box.path("net").c_str(), nobody, nobody));
  Result r = box.run(quoted(kDos), "1996-06-15 12:00:00");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.root_notice.find("started as root; running as nobody"))
      << r.root_notice;
  struct stat st;
  ASSERT_EQ(0, ::stat(box.path("net/1.MSG").c_str(), &st));
  // The owner of the message shows what the run acted as while it wrote, beyond what its notice
  // says.
  EXPECT_EQ(nobody, st.st_uid);
}

}  // namespace
}  // namespace tolvane::e2e
