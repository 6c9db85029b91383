#include "run/batch_run.h"

#include <sstream>

#include <gtest/gtest.h>

#include "host/host_config.h"
#include "host/user_record.h"
#include "rules/rule_table.h"
#include "run/sent_ledger.h"
#include "run/sysop_report.h"
#include "support/fixtures.h"
#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::FixedClock;
using testing::FsOp;
using testing::kBanner;
using testing::MemoryFileSystem;
using testing::RuleFlags;

// Every user here has flags set and patterned bytes, so that a flag or a
// byte the run should have kept and did not shows.
constexpr FlagWord kFlags = 0x0F0F0F0Fu;
UserRecord user(const std::string& name, std::uint8_t level, const std::string& expiry) {
  return testing::user_record(name, level, expiry, kFlags, testing::patterned());
}

struct TestHost {
  TestHost() {
    fs.add_file("CONFIG.DAT", testing::host_config_bytes());
    fs.add_file("Tolvane.CFG", testing::rule_file_of(testing::lowering_rules(RuleFlags::kKept)));
    fs.add_folder("net");
    clock.date = {1996, 6, 15};
    // A board where Tolvane was installed before: a ledger that holds no
    // run yet, so that only the tests of a new ledger see it announced.
    const std::string header = ledger_header_line("USERS.BBS");
    fs.add_file("TOLVANE.SNT", {header.begin(), header.end()});
  }

  void set_users(const std::vector<UserRecord>& users) {
    fs.add_file("USERS.BBS", testing::user_file_of(users));
  }
  UserRecord record(std::size_t n) {
    auto& bytes = fs.bytes("USERS.BBS");
    return UserRecord(ConstBytes(bytes.data() + (n - 1) * kUserRecordSize, kUserRecordSize));
  }
  int run(const std::string& config = "CONFIG.DAT", const HostProfile& profile = kDosHost) {
    Command command;
    command.config_path = config;
    return run(command, profile);
  }
  int run(const Command& command, const HostProfile& profile = kDosHost) {
    out.str("");
    err.str("");
    RunPlatform platform{fs, clock, out, err, utf8};
    return read_users(platform, profile, command, find_config(fs, command));
  }
  void fault_free() { fs.fault = nullptr; }
  bool logged(const std::string& entry) {
    return std::find(fs.log.begin(), fs.log.end(), entry) != fs.log.end();
  }

  MemoryFileSystem fs;
  FixedClock clock;
  std::ostringstream out, err;
  bool utf8 = false;
};

class BatchRun : public ::testing::Test, public TestHost {
 protected:
  // A message's subject and its text with the line ends as the notice had
  // them (one line feed each).
  std::string subject_of(const std::string& path) { return get_text(fs.bytes(path), 72, 72); }
  std::string text_of(const std::string& path) {
    const auto& bytes = fs.bytes(path);
    std::string text;
    for (std::size_t i = 190; i < bytes.size() && bytes[i] != 0; ++i)
      if (bytes[i] != '\r') text += static_cast<char>(bytes[i]);
    return text;
  }
};

// A host configuration or rule file that is not there is said on the
// console, and the run stops before the next file is looked for.
TEST_F(BatchRun, MissingFileIsSaidOnTheConsole) {
  struct Case {
    const char* file;
    const char* said;
    const char* not_reached;
  };
  const Case cases[] = {
      {"CONFIG.DAT", "Could not find the Vostrel configuration file.", "find Tolvane.CFG"},
      {"Tolvane.CFG", "Could not find the Tolvane.CFG file. Please create one first.",
       "open USERS.BBS"},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "01 Jan 96")});
    host.fs.nodes.erase(c.file);
    EXPECT_EQ(kExitCannotRun, host.run()) << c.file;
    EXPECT_EQ(std::string(kBanner) + "\n" + c.said + "\n", host.out.str()) << c.file;
    EXPECT_FALSE(host.logged(c.not_reached)) << c.file;
  }
}

// What stops a run before anything is written: the status and the message
// on the error stream, the banner alone on the console, the user file as it
// was and no notice; where a file is damaged, the run does not go on to the
// next one.
TEST_F(BatchRun, RunsThatCannotBeDone) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> spoil;
    const char* message;
    const char* not_reached = nullptr;  // a step of the file system never taken
  };
  const std::vector<Case> cases = {
      {"short configuration",
       [](MemoryFileSystem& f) { f.bytes("CONFIG.DAT").resize(3084); },
       "tolvane: CONFIG.DAT: too short for a host configuration (3084 bytes, at least 3085 "
       "needed)\n"},
      {"no user file", [](MemoryFileSystem& f) { f.nodes.erase("USERS.BBS"); },
       "tolvane: USERS.BBS: cannot open: No such file or directory\n"},
      {"user file name without end",
       [](MemoryFileSystem& f) {
         std::fill_n(f.bytes("CONFIG.DAT").begin() + kUserFileOffset, kUserFileWidth, 'u');
       },
       "tolvane: CONFIG.DAT: the user file name has no end inside its field; the "
       "configuration is damaged\n"},
      {"unreadable rule file",
       [](MemoryFileSystem& f) {
         f.fault = fail_on(FsOp::kRead, "Input/output error", "Tolvane.CFG");
       },
       "tolvane: Tolvane.CFG: cannot read: Input/output error\n"},
      // A rule file that is cut short reads as rules of zero, which would
      // turn every flag off.
      {"short rule file", [](MemoryFileSystem& f) { f.bytes("Tolvane.CFG").resize(100); },
       "tolvane: Tolvane.CFG: only 100 of 176 bytes; the rule file is damaged. Check it with "
       "tolvane /C, which shows the missing rules as the defaults, and save it again\n",
       "open USERS.BBS"},
      // A netmail folder that cannot take notices stops the run before any
      // user is touched: lowering users whose notices are lost would lose
      // them for good.
      {"netmail folder missing", [](MemoryFileSystem& f) { f.nodes.erase("net"); },
       "tolvane: net: cannot use the netmail folder: No such file or directory; nothing done\n"},
      {"netmail folder not writable",
       [](MemoryFileSystem& f) { f.read_only_folders.push_back("net"); },
       "tolvane: net: cannot write into the netmail folder: Permission denied; nothing done\n"},
      {"netmail folder not listable",
       [](MemoryFileSystem& f) { f.fault = fail_on(FsOp::kList, "Permission denied"); },
       "tolvane: net: cannot read folder: Permission denied; nothing done\n"},
      // Two runs at once would send every notice twice.
      {"a second run while the first holds the lock",
       [](MemoryFileSystem& f) { f.busy_locks.push_back("USERS.BBS"); },
       "tolvane: another Tolvane run is working on USERS.BBS; nothing done\n"},
      // Another program's lock over the run lock byte (an emulator's lock on
      // the whole file) is no second run: the message says whose it is.
      {"another program's lock",
       [](MemoryFileSystem& f) {
         f.foreign_run_locks["USERS.BBS"] =
             "a write lock on the whole file, held by process 4242 (dosemu)";
       },
       "tolvane: USERS.BBS: locked by another program, not by a Tolvane run: a write lock on "
       "the whole file, held by process 4242 (dosemu); nothing done: stop that program, or wait "
       "until it lets go, and run again\n"},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "30 Jul 96")});
    const std::vector<std::uint8_t> before = host.fs.bytes("USERS.BBS");
    c.spoil(host.fs);
    EXPECT_EQ(kExitCannotRun, host.run()) << c.what;
    EXPECT_EQ(c.message, host.err.str()) << c.what;
    EXPECT_EQ(kBanner, host.out.str()) << c.what;
    if (host.fs.exists("USERS.BBS")) {
      EXPECT_EQ(before, host.fs.bytes("USERS.BBS")) << c.what;
    }
    EXPECT_TRUE(host.fs.names_in("net").empty()) << c.what;
    if (c.not_reached != nullptr) {
      EXPECT_FALSE(host.logged(c.not_reached)) << c.what;
    }
  }
}

// Started as root, each folder the run reads or writes is checked before
// anything is written, the log's included; a refused one ends the run with
// nothing written but the log's account of why, where the log may be
// written at all.
TEST_F(BatchRun, EveryFolderIsCheckedBeforeAnythingIsWritten) {
  Command logged_run;
  logged_run.log_path = "logs/run.log";
  for (const char* refused : {".", "net", "logs"}) {
    TestHost fresh;
    fresh.set_users({user("Kara Vell", 64, "01 Jan 96")});
    const auto before = fresh.fs.bytes("USERS.BBS");
    fresh.fs.refused_folders[refused] = "others may write here";
    EXPECT_EQ(kExitCannotRun, fresh.run(logged_run)) << refused;
    EXPECT_EQ("tolvane: " + std::string(refused) + ": others may write here; nothing done\n",
              fresh.err.str());
    EXPECT_EQ(before, fresh.fs.bytes("USERS.BBS")) << refused;
    EXPECT_TRUE(fresh.fs.names_in("net").empty()) << refused;
    const bool log_refused = std::string(refused) == "logs";
    ASSERT_EQ(!log_refused, fresh.fs.exists("logs/run.log")) << refused;
    if (!log_refused) {
      const auto& log = fresh.fs.bytes("logs/run.log");
      EXPECT_NE(std::string::npos, std::string(log.begin(), log.end()).find("others may write"));
    }
  }
  set_users({user("Kara Vell", 64, "01 Jan 96")});
  EXPECT_EQ(kExitDone, run(logged_run));
  for (const char* folder : {".", "net", "logs"})
    EXPECT_NE(fs.checked_folders.end(),
              std::find(fs.checked_folders.begin(), fs.checked_folders.end(), folder))
        << folder;
  EXPECT_TRUE(fs.exists("logs/run.log"));
}

TEST_F(BatchRun, OnlyTheExpiredRecordIsRewritten) {
  set_users({user("Per Aske", 64, "01 Jan 97"), user("Kara Vell", 64, "14 Jun 96"),
             user("Nina Lund", 64, "")});
  const std::vector<std::uint8_t> before = fs.bytes("USERS.BBS");
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n", out.str());
  const std::vector<std::uint8_t>& after = fs.bytes("USERS.BBS");
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    bool changed = i == 1024 + 405 || i == 1024 + 409 || i == 1024 + 560;
    if (!changed) {
      ASSERT_EQ(before[i], after[i]) << "offset " << i;
    }
  }
  EXPECT_EQ(32, record(2).level());
  EXPECT_EQ(0x0F0F0F0Fu, record(2).flags());  // default masks keep every flag
  EXPECT_TRUE(record(2).expiry_empty());
  EXPECT_EQ(std::vector<std::string>{"1.MSG"}, fs.names_in("net"));
}

// The worked example: a reminder on its own night and an expiry that
// lowers go out with the fixed texts, byte for byte.
TEST_F(BatchRun, ReminderRunThenExpiryRun) {
  set_users({user("Kara Vell", 64, "14 Jun 96")});
  clock.date = {1996, 4, 30};
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell.\n", out.str());
  EXPECT_EQ(710u, fs.bytes("net/1.MSG").size());
  EXPECT_EQ("45 days before registration expires", subject_of("net/1.MSG"));
  EXPECT_EQ(
      "Hello Kara Vell.\n\nJust a quick reminder that your registration is about to expire in "
      "45 days from now. After 14 Jun 96 your level will automatically be set to 'Disgrace', "
      "unless you re-register yourself on Harbour Light.\n\nKind regards,\nOle Brandt\n\n--- "
      "Tolvane 1.00\n",
      text_of("net/1.MSG"));
  EXPECT_EQ(64, record(1).level());

  clock.date = {1996, 6, 15};
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n", out.str());
  EXPECT_EQ(710u, fs.bytes("net/2.MSG").size());
  EXPECT_EQ("Registration has expired", subject_of("net/2.MSG"));
  EXPECT_EQ(
      "Hello Kara Vell.\n\nYour registration on Harbour Light has expired. Therefore your "
      "level has been changed to 'Disgrace'.\n\nKind regards,\nOle Brandt\n\n--- Tolvane "
      "1.00\n",
      text_of("net/2.MSG"));
  EXPECT_EQ(32, record(1).level());
  EXPECT_EQ("15 Jun 96  09:05:03", get_text(fs.bytes("net/2.MSG"), 144, 20));
}

// Reminders whose night had no run go out with the next run and say the
// days really left; the console line and the log call them late.
TEST_F(BatchRun, LateRemindersSayTheDaysLeft) {
  // Reminder days 16, 17 and 18 Jun; 18 Jun 96 is one day after the 17th.
  set_users({user("Kara Vell", 64, "31 Jul 96"), user("Per Aske", 64, "1 Aug 96"),
             user("Mads Holm", 64, "2 Aug 96"), user("Ida Berg", 64, "19 Jun 96")});
  EXPECT_EQ(kExitDone, run());  // 15 Jun: nothing due, the night is in the ledger
  clock.date = {1996, 6, 18};
  Command late;
  late.catch_up = 44;  // reaches the reminder day of 19 Jun 96
  late.log_path = "run.log";
  EXPECT_EQ(kExitDone, run(late));
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell (late: 43 days left).\n" +
                "Sending notify message to Per Aske (late: 44 days left).\n" +
                "Sending notify message to Mads Holm.\n" +
                "Sending notify message to Ida Berg (late: 1 day left).\n",
            out.str());
  EXPECT_EQ("43 days before registration expires", subject_of("net/1.MSG"));
  EXPECT_NE(std::string::npos,
            text_of("net/1.MSG").find("about to expire in 43 days from now. After 31 Jul 96 "))
      << text_of("net/1.MSG");
  EXPECT_EQ("45 days before registration expires", subject_of("net/3.MSG"));
  EXPECT_NE(std::string::npos,
            text_of("net/3.MSG").find("expire in 45 days from now. After 2 Aug"));
  EXPECT_EQ("1 day before registration expires", subject_of("net/4.MSG"));
  EXPECT_NE(std::string::npos, text_of("net/4.MSG").find("expire in 1 day from now. After 19 Jun"));
  const auto& log = fs.bytes("run.log");
  const std::string logged(log.begin(), log.end());
  EXPECT_NE(std::string::npos,
            logged.find(" tolvane: reminder to record 1 (Kara Vell) written as net/1.MSG; a "
                        "catch-up, sent late: 43 days left\n"))
      << logged;
  EXPECT_NE(std::string::npos,
            logged.find(" tolvane: reminder to record 3 (Mads Holm) written as net/3.MSG\n"));
}

// A rule that leaves the level as it is (the default table does so for
// every level): the user is told the registration ran out and the level
// stays, the date is cleared, and only a change of level or flags counts as
// lowered, in the run and in its preview alike.
TEST_F(BatchRun, ExpiryThatKeepsTheLevelSaysSo) {
  RuleTable rules = testing::lowering_rules(RuleFlags::kKept);
  set_rule_flag_state(rules.rule(6), 10, FlagState::kOn);  // Privel stays Privel, gets "A"
  fs.add_file("Tolvane.CFG", testing::rule_file_of(rules));
  set_users({user("Ida Berg", 112, "14 Jun 96"), user("Mads Holm", 96, "14 Jun 96"),
             user("Kara Vell", 64, "14 Jun 96")});
  Command preview;
  preview.dry_run = true;
  EXPECT_EQ(kExitDone, run(preview));
  EXPECT_NE(std::string::npos,
            out.str().find("  record 1: Ida Berg, \"14 Jun 96\": expiry notice; level 112 "
                           "Favored unchanged\n"
                           "  record 2: Mads Holm, \"14 Jun 96\": expiry notice; level 96 Privel "
                           "unchanged; flags on A\n"
                           "  record 3: Kara Vell, \"14 Jun 96\": expiry notice; level 64 Normal "
                           "-> 32 Disgrace\n"))
      << out.str();
  EXPECT_NE(std::string::npos, out.str().find("3 expiry notices, 2 users lowered")) << out.str();

  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) +
                "Registration of Ida Berg has expired; level unchanged, sending mail.\n"
                "Registration of Mads Holm has expired; level unchanged, sending mail.\n"
                "Changing level of Kara Vell, and sending mail.\n",
            out.str());
  EXPECT_EQ("Registration has expired", subject_of("net/1.MSG"));
  EXPECT_EQ("Hello Ida Berg.\n\nYour registration on Harbour Light has expired. Your level "
            "stays 'Favored'.\n\nKind regards,\nOle Brandt\n\n--- Tolvane 1.00\n",
            text_of("net/1.MSG"));
  EXPECT_NE(std::string::npos,
            text_of("net/2.MSG").find(" has expired. Your level stays 'Privel'."));
  EXPECT_NE(std::string::npos, text_of("net/3.MSG").find(" has been changed to 'Disgrace'."));
  EXPECT_EQ(112, record(1).level());
  EXPECT_EQ(0x0F0F0F0Fu, record(1).flags());
  EXPECT_TRUE(record(1).expiry_empty());  // the registration did run out
  EXPECT_EQ(96, record(2).level());
  EXPECT_EQ(0x0F0F0F0Fu | (1u << 21), record(2).flags());
}

// A level that no rule names would be told "changed to ''" every night and
// never changed: no notice, no write. The sysop is told in one line for all
// such users what can be done: the editor has no rule to add for level 200.
TEST_F(BatchRun, UnnamedLevelGetsNoNoticeAndIsNeverWritten) {
  set_users({user("Lin Sorensen", 200, "01 Jun 96"), user("Ole Vik", 200, "30 Jul 96"),
             user("Ida Berg", 200, "01 Aug 96")});
  int writes = 0;
  fs.fault = count_calls(FsOp::kWriteAt, &writes);
  const std::vector<std::uint8_t> before = fs.bytes("USERS.BBS");
  const std::string said =
      "tolvane: USERS.BBS: no rule names the level of 2 users: record 1 (Lin Sorensen, level "
      "200, expiry notice due), record 2 (Ole Vik, level 200, reminder due); no notice is sent "
      "to them and nothing changes. The rules (tolvane /C) name only the eleven levels 16 Twit "
      "to 176 Sysop: give each of them one of these levels in the host, or clear the expiry "
      "date; until the level or the date changes, every run says this again\n";
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(said, err.str());
  EXPECT_EQ(kBanner, out.str());
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(said, err.str());
  EXPECT_EQ(0, writes);
  EXPECT_EQ(before, fs.bytes("USERS.BBS"));
  EXPECT_TRUE(fs.names_in("net").empty());
}

// Texts that are not dates are never acted on: each is named, every night.
TEST_F(BatchRun, TextsThatAreNotDatesAreLeftAlone) {
  set_users({user("Per Aske", 64, "5-Jun-27"), user("Kara Vell", 64, "05 Jun 1996"),
             user("Nina Lund", 64, "14 Jun 96")});
  const std::vector<std::uint8_t> before(fs.bytes("USERS.BBS").begin(),
                                         fs.bytes("USERS.BBS").begin() + 2048);
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(
      "tolvane: USERS.BBS: record 1 (Per Aske): the expiry date \"5-Jun-27\" is not a date such "
      "as 15 Jan 27; left alone\n"
      "tolvane: USERS.BBS: record 2 (Kara Vell): the expiry date \"05 Jun 1996\" is not a date "
      "such as 15 Jan 27; left alone\n",
      err.str());
  EXPECT_EQ(before, std::vector<std::uint8_t>(fs.bytes("USERS.BBS").begin(),
                                              fs.bytes("USERS.BBS").begin() + 2048));
  EXPECT_EQ(32, record(3).level());
  EXPECT_EQ(std::vector<std::string>{"1.MSG"}, fs.names_in("net"));
}

TEST_F(BatchRun, ScanCrossesReadBlocks) {
  std::vector<UserRecord> users(kRecordsPerRead + 500, user("Per Aske", 64, ""));
  users[kRecordsPerRead - 1] = user("Last Of First", 64, "01 Jan 96");
  users[kRecordsPerRead] = user("First Of Second", 64, "01 Jan 96");
  users.back() = user("Very Last", 64, "01 Jan 96");
  set_users(users);
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(32, record(kRecordsPerRead).level());
  EXPECT_EQ(32, record(kRecordsPerRead + 1).level());
  EXPECT_EQ(32, record(users.size()).level());
  EXPECT_EQ(64, record(kRecordsPerRead + 2).level());
  EXPECT_EQ(3u, fs.names_in("net").size());
}

TEST_F(BatchRun, TrailingPartialRecordIsLeftAlone) {
  set_users({user("Kara Vell", 64, "14 Jun 96")});
  auto& bytes = fs.bytes("USERS.BBS");
  const UserRecord half = testing::user_record("Half A User", 64, "");
  const std::vector<std::uint8_t> partial(half.bytes().begin(), half.bytes().begin() + 600);
  bytes.insert(bytes.end(), partial.begin(), partial.end());
  const std::vector<std::uint8_t> tail(bytes.begin() + 1024, bytes.end());
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(1024u + 600u, fs.bytes("USERS.BBS").size());
  EXPECT_EQ(tail, std::vector<std::uint8_t>(fs.bytes("USERS.BBS").begin() + 1024,
                                            fs.bytes("USERS.BBS").end()));
  EXPECT_EQ(32, record(1).level());
  EXPECT_EQ("tolvane: USERS.BBS: the last 600 bytes are not a whole record; left as they are\n",
            err.str());
}

TEST_F(BatchRun, RecordChangedByTheHostWhileTheNoticeIsWritten) {
  set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "14 Jun 96")});
  fs.on_create = [&](const std::string& path) {
    auto& bytes = fs.bytes("USERS.BBS");
    if (path == "net/1.MSG") bytes[405] = 80;         // the host raised Kara's level
    if (path == "net/2.MSG") bytes[1024 + 100] = 0x7E;  // and touched another byte of Mads
  };
  EXPECT_EQ(kExitDone, run());  // routine: the next run decides afresh
  EXPECT_EQ(80, record(1).level());
  EXPECT_FALSE(record(1).expiry_empty());
  EXPECT_EQ(
      "tolvane: USERS.BBS: record 1 (Kara Vell): changed by another program meanwhile; left "
      "for the next run\n",
      err.str());
  EXPECT_EQ(32, record(2).level());
  EXPECT_EQ(0x7E, record(2).bytes()[100]);  // the host's change survives ours
}

// The read-ahead only finds candidates: a user the host re-registered
// while the run was busy with another user's notice gets nothing.
TEST_F(BatchRun, HostRenewsARecordAfterTheReadAhead) {
  set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "14 Jun 96")});
  fs.on_create = [&](const std::string& path) {
    if (path == "net/1.MSG") put_text(fs.bytes("USERS.BBS"), 1024 + kExpiryOffset, 100, "14 Jun 97");
  };
  const std::vector<std::uint8_t> mads_before(fs.bytes("USERS.BBS").begin() + 1024,
                                              fs.bytes("USERS.BBS").end());
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n", out.str());
  EXPECT_EQ(std::vector<std::string>{"1.MSG"}, fs.names_in("net"));
  EXPECT_EQ("14 Jun 97", record(2).expiry_text());
  EXPECT_EQ(64, record(2).level());
}

// A caller online: the host holds a lock on the record. An expiry is left
// for the next run, no notice, no write, routine; the others are done. A
// reminder, which writes nothing and is due on this night only, still goes.
TEST_F(BatchRun, RecordHeldByTheHostIsLeftForTheNextRun) {
  set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "14 Jun 96"),
             user("Lin Sorensen", 64, "30 Jul 96")});
  fs.locked_ranges.insert({"USERS.BBS", {1024 + 405, 5}});
  fs.locked_ranges.insert({"USERS.BBS", {2048, 1024}});
  const std::vector<std::uint8_t> before = fs.bytes("USERS.BBS");
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(
      "tolvane: USERS.BBS: record 2 (Mads Holm) is held by another program (a caller online?); "
      "left for the next run\n",
      err.str());
  EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n" +
                "Sending notify message to Lin Sorensen.\n",
            out.str());
  EXPECT_EQ(32, record(1).level());
  EXPECT_EQ(std::vector<std::uint8_t>(before.begin() + 1024, before.end()),
            std::vector<std::uint8_t>(fs.bytes("USERS.BBS").begin() + 1024,
                                      fs.bytes("USERS.BBS").end()));
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "2.MSG"}), fs.names_in("net"));
}

// Where the host's locks cannot be seen, a record it holds looks free: the
// expiries wait, with one line that says why; a reminder, which writes
// nothing to the record, still goes; the night is done for its reminders.
TEST_F(BatchRun, ExpiriesWaitWhereTheLocksCannotBeSeen) {
  set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "14 Jun 96"),
             user("Lin Sorensen", 64, "30 Jul 96")});
  fs.locks_unknown = "/proc/locks: cannot read: No such file or directory";
  const std::vector<std::uint8_t> before = fs.bytes("USERS.BBS");
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(
      "tolvane: USERS.BBS: 2 expiries left for a run that can tell whether the host holds the "
      "record: /proc/locks: cannot read: No such file or directory\n",
      err.str());
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Lin Sorensen.\n", out.str());
  EXPECT_EQ(before, fs.bytes("USERS.BBS"));
  EXPECT_EQ(std::vector<std::string>{"1.MSG"}, fs.names_in("net"));
  // The next run that can see the locks does the expiries, and only them.
  fs.locks_unknown.reset();
  err.str("");
  out.str("");
  EXPECT_EQ(kExitDone, run()) << err.str();
  EXPECT_EQ(32, record(1).level());
  EXPECT_EQ(32, record(2).level());
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}), fs.names_in("net"));
}

// A step that fails leaves the user as they were, and the next run finishes
// the job: without its notice the user is not lowered, and the next run
// sends the notice and lowers the user then; a notice that went out (the
// ledger has it) is not sent again when the next run lowers the user.
TEST_F(BatchRun, FailedStepLeavesTheRecordForTheNextRun) {
  struct Case {
    const char* what;
    FsOp op;
    const char* error;
    const char* message;
    std::vector<std::string> sent;  // the notices the failed run wrote
    const char* next_run;           // what the next run says on the console
  };
  const Case cases[] = {
      {"the notice cannot be written", FsOp::kCreate, "No space left on device",
       "tolvane: USERS.BBS: record 1 (Kara Vell): expiry notice not sent: net/1.MSG: cannot "
       "create: No space left on device; the user is not lowered, the next run tries again\n",
       {},
       "Changing level of Kara Vell, and sending mail.\n"},
      {"the record cannot be written", FsOp::kWriteAt, "Read-only file system",
       "tolvane: USERS.BBS: cannot write: Read-only file system; record 1 not changed: its "
       "notice is in TOLVANE.SNT, so the next run lowers it without a second notice\n",
       {"1.MSG"},
       "Changing level of Kara Vell; the expiry notice went out on 1996-06-15.\n"},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "14 Jun 96")});
    const std::vector<std::uint8_t> before = host.fs.bytes("USERS.BBS");
    host.fs.fault = fail_on(c.op, c.error);
    EXPECT_EQ(kExitIncomplete, host.run()) << c.what;
    EXPECT_EQ(c.message, host.err.str()) << c.what;
    EXPECT_EQ(before, host.fs.bytes("USERS.BBS")) << c.what;
    EXPECT_EQ(c.sent, host.fs.names_in("net")) << c.what;
    host.fault_free();
    EXPECT_EQ(kExitDone, host.run()) << c.what;
    EXPECT_EQ(std::string(kBanner) + c.next_run, host.out.str()) << c.what;
    EXPECT_EQ(32, host.record(1).level()) << c.what;
    EXPECT_EQ(std::vector<std::string>{"1.MSG"}, host.fs.names_in("net")) << c.what;
  }
}

TEST_F(BatchRun, ReadFailureIsSaid) {
  set_users({user("Kara Vell", 64, "14 Jun 96")});
  fs.fault = fail_on(FsOp::kReadAt, "Input/output error");
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(
      "tolvane: USERS.BBS: cannot read: Input/output error; records from 1 on were not "
      "looked at\n",
      err.str());
}

// The preview reads and decides as the real run does and writes nothing:
// later nights carry the earlier nights' changes in memory. A user left
// alone every night is listed once, and nights with nothing new share a
// line.
TEST_F(BatchRun, PreviewWritesNothingAndShowsLaterNights) {
  RuleTable rules;
  rules.default_rules();
  rules.rule(6).new_level = 48;
  set_rule_flag_state(rules.rule(6), 9, FlagState::kOff);
  set_rule_flag_state(rules.rule(6), 10, FlagState::kOn);
  fs.add_file("Tolvane.CFG", testing::rule_file_of(rules));
  UserRecord mads = user("Mads Holm", 96, "14 Jun 96");
  mads.set_flags(1u << 22);  // flag "9" set, "A" clear
  set_users({user("Kara Vell", 64, "30 Jul 96"), mads, user("Lin Sorensen", 200, "1 Jun 96"),
             user("Per Aske", 96, "16 Jun 96"), user("Ida Berg", 64, "5 Jun 1996")});
  auto before = fs.nodes;
  Command preview;
  preview.dry_run = true;
  preview.days = 5;
  EXPECT_EQ(kExitIncomplete, run(preview));  // as the real run would end
  EXPECT_EQ(std::string(kBanner) +
                "\nPreview of the night of 15 Jun 1996 (nothing is written):\n"
                "  record 1: Kara Vell, \"30 Jul 96\": reminder\n"
                "  record 2: Mads Holm, \"14 Jun 96\": expiry notice; level 96 Privel -> 48 "
                "Limited; flags on A; flags off 9\n"
                "  record 3: Lin Sorensen, \"1 Jun 96\": left alone: no rule for level 200\n"
                "  record 5: Ida Berg, \"5 Jun 1996\": left alone: not a date\n"
                "  1 reminder, 1 expiry notice, 2 left alone\n"
                "\n16 Jun 1996: nothing new\n"
                "\nPreview of the night of 17 Jun 1996 (nothing is written):\n"
                "  record 4: Per Aske, \"16 Jun 96\": expiry notice; level 96 Privel -> 48 "
                "Limited; flags on A\n"
                "  0 reminders, 1 expiry notice, 2 left alone (2 listed on an earlier night)\n"
                "\n18 Jun - 19 Jun 1996: nothing new\n"
                "\nPreview of 5 nights: 5 users read, 1 reminder, 2 expiry notices, 2 "
                "users lowered, 2 left alone, 2 failures.\n"
                "USERS.BBS: no rule names the level of record 3 (Lin Sorensen, level 200, "
                "expiry notice due); no notice is sent to the user and nothing changes. The "
                "rules (tolvane /C) name only the eleven levels 16 Twit to 176 Sysop: give the "
                "user one of these levels in the host, or clear the expiry date; until the "
                "level or the date changes, every run says this again.\n",
            out.str());
  for (const auto& [path, node] : before) EXPECT_EQ(node.bytes, fs.nodes.at(path).bytes) << path;
  EXPECT_EQ(before.size(), fs.nodes.size());
  EXPECT_FALSE(logged("lock Tolvane.CFG"));

  // The real run then does what the first night showed.
  EXPECT_EQ(kExitIncomplete, run());
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell.\n" +
                "Changing level of Mads Holm, and sending mail.\n",
            out.str());
  EXPECT_EQ(48, record(2).level());
  EXPECT_EQ(1u << 21, record(2).flags());
}

// The preview reads the ledger as the real run does: after tonight's run,
// tonight's preview shows nothing that would go out again.
TEST_F(BatchRun, PreviewAfterARunShowsWhatWasSentAlready) {
  set_users({user("Kara Vell", 64, "30 Jul 96"), user("Mads Holm", 64, "14 Jun 96")});
  fs.fault = fail_on(FsOp::kWriteAt, "Input/output error", "USERS.BBS");
  EXPECT_EQ(kExitIncomplete, run());  // Mads is told, but not lowered
  fs.fault = nullptr;
  Command preview;
  preview.dry_run = true;
  const auto ledger = fs.bytes("TOLVANE.SNT");
  EXPECT_EQ(kExitDone, run(preview));
  EXPECT_EQ(std::string(kBanner) +
                "\nPreview of the night of 15 Jun 1996 (nothing is written):\n"
                "  record 1: Kara Vell, \"30 Jul 96\": reminder sent on 1996-06-15 already; not "
                "sent again\n"
                "  record 2: Mads Holm, \"14 Jun 96\": expiry notice sent on 1996-06-15 already; "
                "level 64 Normal -> 32 Disgrace\n"
                "  0 reminders, 0 expiry notices, 0 left alone\n"
                "\nPreview: 2 users read, 0 reminders, 0 expiry notices, 1 user lowered, 0 left "
                "alone, 0 failures, 2 not sent again (TOLVANE.SNT has them sent).\n",
            out.str());
  EXPECT_EQ(ledger, fs.bytes("TOLVANE.SNT"));
}

// The preview only reads. What it can read but the real run could not
// write is shown all the same, and the last line says how the real run
// would end.
TEST_F(BatchRun, PreviewOfFilesThatMayOnlyBeRead) {
  set_users({user("Kara Vell", 64, "30 Jul 96"), user("Mads Holm", 64, "14 Jun 96")});
  fs.read_only_files = {"USERS.BBS", "TOLVANE.SNT"};
  fs.read_only_folders = {"net", "."};
  Command preview;
  preview.dry_run = true;
  auto before = fs.nodes;
  EXPECT_EQ(kExitCannotRun, run(preview));
  EXPECT_EQ(std::string(kBanner) +
                "\nPreview of the night of 15 Jun 1996 (nothing is written):\n"
                "  record 1: Kara Vell, \"30 Jul 96\": reminder\n"
                "  record 2: Mads Holm, \"14 Jun 96\": expiry notice; level 64 Normal -> 32 "
                "Disgrace\n"
                "  1 reminder, 1 expiry notice, 0 left alone\n"
                "\nPreview: 2 users read, 1 reminder, 1 expiry notice, 1 user lowered, 0 left "
                "alone, 0 failures.\n"
                "The real run would fail to write, and end with exit status 1 having done "
                "nothing: USERS.BBS: cannot open for reading and writing: Permission denied; "
                "TOLVANE.SNT: cannot open for writing: Permission denied; net: cannot write into "
                "the netmail folder: Permission denied.\n",
            out.str());
  EXPECT_EQ("", err.str());
  EXPECT_TRUE(logged("open-read USERS.BBS"));
  EXPECT_FALSE(logged("open USERS.BBS"));
  EXPECT_EQ(before.size(), fs.nodes.size());

  // Each alone: the preview's last line gives the real run's reason.
  struct Case {
    std::function<void(MemoryFileSystem&)> spoil;
    const char* reason;
    const char* real_run;  // after the reason, on standard error
  };
  const Case cases[] = {
      {[](MemoryFileSystem& f) { f.read_only_files = {"USERS.BBS"}; },
       "USERS.BBS: cannot open for reading and writing: Permission denied", "\n"},
      {[](MemoryFileSystem& f) {
         f.add_file("TOLVANE.SNT", {});
         f.read_only_files = {"TOLVANE.SNT"};
       },
       "TOLVANE.SNT: cannot open for writing: Permission denied",
       "; each notice is entered there before its record changes: let the run's account write "
       "the file and its folder; nothing done\n"},
      {[](MemoryFileSystem& f) { f.read_only_folders = {"net"}; },
       "net: cannot write into the netmail folder: Permission denied", "; nothing done\n"},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "30 Jul 96")});
    c.spoil(host.fs);
    EXPECT_EQ(kExitCannotRun, host.run(preview)) << c.reason;
    const std::string said = host.out.str();
    EXPECT_NE(std::string::npos, said.find("  record 1: Kara Vell, \"30 Jul 96\": reminder\n"))
        << said;
    EXPECT_NE(std::string::npos,
              said.find("\nThe real run would fail to write, and end with exit status 1 having "
                        "done nothing: " + std::string(c.reason) + ".\n"))
        << said;
    EXPECT_EQ(kExitCannotRun, host.run()) << c.reason;
    EXPECT_EQ("tolvane: " + std::string(c.reason) + c.real_run, host.err.str());
    EXPECT_TRUE(host.fs.names_in("net").empty());
  }
}

// What the real run refuses to read, the preview refuses too, naming what
// stands in the ledger's place; a FIFO is never opened.
TEST_F(BatchRun, PreviewRefusesWhatTheRealRunRefuses) {
  set_users({user("Kara Vell", 64, "30 Jul 96")});
  fs.nodes["TOLVANE.SNT"] = MemoryFileSystem::Node{MemoryFileSystem::Kind::kFifo, {}};
  Command preview;
  preview.dry_run = true;
  for (const Command& command : {preview, Command()}) {
    EXPECT_EQ(kExitCannotRun, run(command));
    EXPECT_EQ("tolvane: TOLVANE.SNT is a named pipe (FIFO), not a file, so the ledger cannot be "
              "read; it holds what earlier runs sent, so that nothing is sent twice: mend it, or "
              "move it aside to start afresh (the next run then sends only that night's "
              "reminders); nothing done\n",
              err.str());
    EXPECT_EQ(std::string(kBanner), out.str());
  }
  EXPECT_FALSE(logged("read TOLVANE.SNT"));
  EXPECT_FALSE(logged("open-append TOLVANE.SNT"));
  EXPECT_TRUE(fs.names_in("net").empty());
}

// --catch-up reaches further back than the last run, and still sends no
// reminder a second time.
TEST_F(BatchRun, CatchUpSendsTheMissedReminders) {
  set_users({user("Kara Vell", 64, "30 Jul 96"), user("Mads Holm", 64, "31 Jul 96"),
             user("Per Aske", 64, "1 Aug 96")});
  clock.date = {1996, 6, 16};
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Mads Holm.\n", out.str());
  Command catch_up;
  catch_up.catch_up = 2;
  clock.date = {1996, 6, 17};
  EXPECT_EQ(kExitDone, run(catch_up));
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell (late: 43 days left).\n" +
                "Sending notify message to Per Aske.\n",
            out.str());
  EXPECT_EQ("tolvane: 1 notice was not sent again: TOLVANE.SNT has it sent on an earlier run\n",
            err.str());
}

// Reminder days the sysop lists: each reminder says its days, in the
// subject and the text; after nights without a run the one with the fewest
// days left goes out and the earlier ones are entered in the ledger as
// skipped. The preview, the log and the counts name each by its day.
TEST_F(BatchRun, ReminderDaysInTheMessagesLedgerPreviewAndLog) {
  set_users({user("Kara Vell", 64, "30 Jul 96"), user("Per Aske", 64, "31 Jul 96")});
  Command command;
  command.remind_days = {45, 14, 3};
  clock.date = {1996, 7, 16};
  EXPECT_EQ(kExitDone, run(command));
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell (14 days left).\n",
            out.str());
  EXPECT_EQ("14 days before registration expires", subject_of("net/1.MSG"));
  EXPECT_EQ(
      "Hello Kara Vell.\n\nJust a quick reminder that your registration is about to expire in "
      "14 days from now. After 30 Jul 96 your level will automatically be set to 'Disgrace', "
      "unless you re-register yourself on Harbour Light.\n\nKind regards,\nOle Brandt\n\n--- "
      "Tolvane 1.00\n",
      text_of("net/1.MSG"));

  // Per's 14-day (17 Jul) and 3-day (28 Jul) reminders both fell due.
  clock.date = {1996, 7, 29};
  Command preview = command;
  preview.dry_run = true;
  preview.days = 2;
  EXPECT_EQ(kExitDone, run(preview));
  const std::string counts =
      "2 reminders (0 of 45 days, 0 of 14 days, 2 of 3 days; 1 skipped), 0 expiry notices, ";
  EXPECT_EQ(std::string(kBanner) +
                "\nPreview of the night of 29 Jul 1996 (nothing is written):\n"
                "  record 1: Kara Vell, \"30 Jul 96\": 3-day reminder (late: 1 day left)\n"
                "  record 2: Per Aske, \"31 Jul 96\": 3-day reminder (late: 2 days left); 14-day "
                "reminder skipped\n"
                "  " + counts + "0 left alone\n"
                "\n30 Jul 1996: nothing new\n"
                "\nPreview of 2 nights: 2 users read, " + counts +
                "0 users lowered, 0 left alone, 0 failures.\n",
            out.str());
  command.log_path = "run.log";
  EXPECT_EQ(kExitDone, run(command));
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell (late: 1 day left).\n" +
                "Sending notify message to Per Aske (late: 2 days left).\n",
            out.str());
  EXPECT_EQ("2 days before registration expires", subject_of("net/3.MSG"));
  const auto& log = fs.bytes("run.log");
  const std::string logged(log.begin(), log.end());
  for (const char* line :
       {" tolvane: 3-day reminder to record 2 (Per Aske) written as net/3.MSG; a catch-up, sent "
        "late: 2 days left\n",
        " tolvane: 14-day reminder to record 2 (Per Aske) skipped: the 3-day reminder went out "
        "instead\n",
        " tolvane: end: 2 users read, 2 reminders (0 of 45 days, 0 of 14 days, 2 of 3 days; 1 "
        "skipped), 0 expiry notices, 0 users lowered, 0 left alone, 0 failures, exit status 0\n"})
    EXPECT_NE(std::string::npos, logged.find(line)) << line << logged;
  // A day other than 45 adds its days to the word; the skipped reminder
  // has no message.
  const auto& ledger = fs.bytes("TOLVANE.SNT");
  EXPECT_EQ(ledger_header_line("USERS.BBS") +
                "reminder-14 1996-07-16 record 1 \"Kara Vell\" \"30 Jul 96\" \"1.MSG\"\n" +
                ledger_run_line({1996, 7, 16}) +
                "reminder-3 1996-07-29 record 1 \"Kara Vell\" \"30 Jul 96\" \"2.MSG\"\n"
                "reminder-3 1996-07-29 record 2 \"Per Aske\" \"31 Jul 96\" \"3.MSG\"\n"
                "reminder-14 1996-07-29 record 2 \"Per Aske\" \"31 Jul 96\" \"skipped\"\n" +
                ledger_run_line({1996, 7, 29}),
            std::string(ledger.begin(), ledger.end()));
}

// Schedules a nightly job really has: every reminder goes out once, on its
// day or on the first run after it, as long as its date is still ahead; a
// night run twice sends nothing new; a first run sends tonight's only.
// With --remind, each listed day's reminder goes out once per date, and
// after nights without a run only the one with the fewest days left.
TEST(Schedule, EveryReminderOnceWhateverTheNightsRun) {
  struct Case {
    const char* what;
    std::vector<int> nights;            // month * 100 + day of each run
    // Run by run, who was reminded ("A") or sent the expiry notice ("A!").
    // With reminder days, a reminder also gives the days it says are left
    // ("A14").
    std::vector<std::string> expected;
    std::vector<int> remind = {};  // --remind; none: without the option
    // Before run `renew_before` (counting from 0) A renews to `renewed`.
    int renew_before = -1;
    const char* renewed = "";
  };
  const std::vector<int> three_days = {45, 14, 3};
  const std::vector<Case> cases = {
      {"every night", {615, 616, 617}, {"A", "B", "C"}},
      {"a night run twice", {615, 615, 616}, {"A", "", "B"}},
      {"three nights off", {615, 619}, {"A", "BCDE"}},
      {"first run ever", {618}, {"D"}},
      {"off until dates passed", {614, 802}, {"", "A!B!C!DE"}},
      // A's reminder days are 15 Jun, 16 Jul and 27 Jul; everyone else's
      // come a day after the one before.
      {"reminder days, missed nights caught up late",
       {615, 716, 727, 729, 804},
       {"A45", "A14B15C16D17E18", "A3B4C5D6E7", "B2C3", "A!B!C!D!E!"},
       three_days},
      {"reminder days, no burst after nights off",
       {615, 729},
       {"A45", "A1B2C3D4E5"},
       three_days},
      {"reminder days, a night run twice",
       {716, 716, 717, 717},
       {"A14", "", "B14", ""},
       three_days},
      {"reminder days listed in any order", {716, 717}, {"A14", "B14"}, {3, 45, 14}},
      // Renewed to 13 Aug: a new date gets every reminder again, the old
      // date's 14-day reminder never goes out.
      {"reminder days, a renewal between two reminders",
       {615, 716, 730},
       {"A45", "A28B15C16D17E18", "A14B1C2D3E4"},
       three_days, 1, "13 Aug 96"},
  };
  for (const Case& c : cases) {
    TestHost host;
    // Reminder days 15 to 19 Jun.
    host.set_users({user("A", 64, "30 Jul 96"), user("B", 64, "31 Jul 96"),
                    user("C", 64, "1 Aug 96"), user("D", 64, "2 Aug 96"),
                    user("E", 64, "3 Aug 96")});
    Command command;
    if (!c.remind.empty()) command.remind_days = c.remind;
    for (std::size_t i = 0; i < c.nights.size(); ++i) {
      if (static_cast<int>(i) == c.renew_before) {
        UserRecord renewed = host.record(1);
        renewed.set_expiry_text(c.renewed);
        std::copy(renewed.bytes().begin(), renewed.bytes().end(),
                  host.fs.bytes("USERS.BBS").begin());
      }
      host.clock.date = {1996, c.nights[i] / 100, c.nights[i] % 100};
      EXPECT_EQ(kExitDone, host.run(command)) << c.what << host.err.str();
      std::string sent;
      std::istringstream lines(host.out.str().substr(kBanner.size()));
      for (std::string line; std::getline(lines, line);) {
        const std::size_t said = line.find(" (");
        if (line.rfind("Changing level of ", 0) == 0) {
          sent += line.substr(18, line.find(',') - 18) + "!";
        } else if (line.rfind("Sending notify message to ", 0) == 0) {
          sent += line.substr(26, std::min(said, line.size() - 1) - 26);
          if (c.remind.empty()) continue;
          const std::string days =
              said == std::string::npos ? "45" : line.substr(line.find_first_of("0123456789", said));
          sent += days.substr(0, days.find(' '));
        } else {
          ADD_FAILURE() << c.what << ": " << line;
        }
      }
      EXPECT_EQ(c.expected[i], sent) << c.what << ", run " << i + 1;
    }
  }
}

// The ledger at the start of a run: what cannot be used, or was not written
// by Tolvane, stops the run before anything is sent, and says what to do; a
// line cut off by a power cut is only mentioned, and a new ledger is
// announced.
TEST(Schedule, LedgerThatCannotBeUsed) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> spoil;
    int status;
    std::string message;
  };
  auto fail = [](FsOp failing, const char* reason) {
    return [=](MemoryFileSystem& f) {
      f.nodes.erase("TOLVANE.SNT");
      f.fault = fail_on(failing, reason, "TOLVANE.SNT");
    };
  };
  auto holding = [](const std::string& text) {
    return [=](MemoryFileSystem& f) { f.add_file("TOLVANE.SNT", {text.begin(), text.end()}); };
  };
  const std::string what_to_do =
      "; it holds what earlier runs sent, so that nothing is sent twice: mend it, or move it "
      "aside to start afresh (the next run then sends only that night's reminders); nothing "
      "done\n";
  const std::string announced =
      "tolvane: TOLVANE.SNT: started as a new ledger: nothing sent before tonight is known, so "
      "reminders due on earlier nights are not sent (--catch-up N sends those of N nights)\n";
  const std::vector<Case> cases = {
      {"unreadable", [&](MemoryFileSystem& f) {
         holding("run\n")(f);
         f.fault = fail_on(FsOp::kRead, "Permission denied", "TOLVANE.SNT");
       },
       kExitCannotRun, "tolvane: TOLVANE.SNT: cannot read: Permission denied" + what_to_do},
      {"not understood", holding("run 1996-06-14\nsent Kara\n"), kExitCannotRun,
       "tolvane: TOLVANE.SNT: line 2 is not a line this program writes" + what_to_do},
      {"all zeros (a lost FAT cluster)", holding(std::string(512, '\0')), kExitCannotRun,
       "tolvane: TOLVANE.SNT: holds no line this program writes (512 bytes without a line end)" +
           what_to_do},
      {"larger than any ledger", [](MemoryFileSystem& f) {
         f.add_file("TOLVANE.SNT", std::vector<std::uint8_t>((64u << 20) + 1, '\n'));
       },
       kExitCannotRun,
       "tolvane: TOLVANE.SNT: 67108865 bytes, more than any ledger Tolvane writes for this user "
       "file (at most 67108864), so not the ledger of what earlier runs sent: see what it is "
       "and move it aside (the next run then starts a new ledger and sends only that night's "
       "reminders); nothing done\n"},
      {"cannot be created", fail(FsOp::kOpen, "Permission denied"), kExitCannotRun,
       "tolvane: TOLVANE.SNT: cannot open for writing: Permission denied; each notice is "
       "entered there before its record changes: let the run's account write the file and its "
       "folder; nothing done\n"},
      {"cannot be written", fail(FsOp::kAppend, "No space left on device"), kExitCannotRun,
       "tolvane: TOLVANE.SNT: cannot write: No space left on device; each notice is entered "
       "there before its record changes: let the run's account write the file and its folder; "
       "nothing done\n"},
      {"torn last line", holding("run 1996-06-14\nreminder 1996-06-14 rec"), kExitDone,
       "tolvane: TOLVANE.SNT: the last line was cut off (a run stopped while writing it); "
       "ignored\n"},
      {"deleted", [](MemoryFileSystem& f) { f.nodes.erase("TOLVANE.SNT"); }, kExitDone,
       announced},
      {"empty", holding(""), kExitDone, announced},
      {"only the start of its header", holding("# TOLVANE.SNT: the not"), kExitDone, announced},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "14 Jun 96"), user("Per Aske", 64, "30 Jul 96")});
    c.spoil(host.fs);
    const std::vector<std::uint8_t> before = host.fs.bytes("USERS.BBS");
    const auto ledger_before = host.fs.nodes.find("TOLVANE.SNT") == host.fs.nodes.end()
                                   ? std::vector<std::uint8_t>()
                                   : host.fs.bytes("TOLVANE.SNT");
    EXPECT_EQ(c.status, host.run()) << c.what;
    EXPECT_EQ(c.message, host.err.str()) << c.what;
    EXPECT_EQ(c.status == kExitDone ? 2u : 0u, host.fs.names_in("net").size()) << c.what;
    if (c.status != kExitDone) {
      EXPECT_EQ(before, host.fs.bytes("USERS.BBS")) << c.what;
      if (!ledger_before.empty()) {
        EXPECT_EQ(ledger_before, host.fs.bytes("TOLVANE.SNT")) << c.what;
      }
      continue;
    }
    // The ledger is whole again: the next night reads it without a word.
    host.fault_free();
    host.clock.date = {1996, 6, 16};
    EXPECT_EQ(kExitDone, host.run()) << c.what;
    EXPECT_EQ("", host.err.str()) << c.what;
    const auto& ledger = host.fs.bytes("TOLVANE.SNT");
    EXPECT_EQ(0, std::string(ledger.begin(), ledger.end()).rfind(ledger_header_line("USERS.BBS"), 0))
        << c.what;
  }
}

// A host that deletes a user and packs its file between two runs of one
// night moves everyone behind that record; twins (one name, one date) are
// two users. Nobody is reminded twice, and each twin once.
TEST(Schedule, PackedUserFileAndTwins) {
  TestHost host;
  host.set_users({user("Ann Lee", 64, "30 Jul 96"), user("Kara Vell", 64, "30 Jul 96"),
                  user("Kara Vell", 64, "30 Jul 96"), user("Per Aske", 64, "30 Jul 96")});
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(4u, host.fs.names_in("net").size());
  // Ann is deleted and the file packed: the others move up one record.
  auto& bytes = host.fs.bytes("USERS.BBS");
  bytes.erase(bytes.begin(), bytes.begin() + kUserRecordSize);
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(kBanner, host.out.str());
  EXPECT_EQ("tolvane: 3 notices were not sent again: TOLVANE.SNT has them sent on an earlier "
            "run\n",
            host.err.str());
  // A third Kara Vell with the same date is a user of her own.
  const UserRecord third = user("Kara Vell", 64, "30 Jul 96");
  bytes.insert(bytes.end(), third.bytes().begin(), third.bytes().end());
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell.\n", host.out.str());
  EXPECT_EQ(5u, host.fs.names_in("net").size());
}

// A first install with dates long past: the expiry notice goes out, the
// record cannot be written that night and the host holds it the next. Its
// line stays while the record holds the date, so the third night lowers
// the user without a second notice; the line goes once the night it
// records is more than 400 days past and no record holds the date.
TEST(Schedule, OldDatesKeepTheirLineUntilTheRecordLetsGo) {
  TestHost host;
  host.set_users({user("Kara Vell", 64, "1 Jan 95")});
  host.fs.fault = fail_on(FsOp::kWriteAt, "Input/output error", "USERS.BBS");
  EXPECT_EQ(kExitIncomplete, host.run());
  host.fault_free();
  host.fs.locked_ranges.insert({"USERS.BBS", {0, kUserRecordSize}});
  host.clock.date = {1996, 6, 16};
  EXPECT_EQ(kExitDone, host.run());
  host.fs.locked_ranges.clear();
  host.clock.date = {1996, 6, 17};
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(std::string(kBanner) +
                "Changing level of Kara Vell; the expiry notice went out on 1996-06-15.\n",
            host.out.str());
  EXPECT_EQ(1u, host.fs.names_in("net").size());
  EXPECT_EQ(32, host.record(1).level());
  auto ledger = [&] {
    const auto& bytes = host.fs.bytes("TOLVANE.SNT");
    return std::string(bytes.begin(), bytes.end());
  };
  host.clock.date = {1997, 7, 20};  // 400 days after the notice
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_NE(std::string::npos, ledger().find("expiry 1996-06-15 record 1")) << ledger();
  host.clock.date = {1997, 7, 21};
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(ledger_header_line("USERS.BBS") + ledger_run_line({1997, 7, 21}), ledger());
}

// A new ledger is written with the user file's identity from its first
// line on, so its first run only adds lines: nothing to rewrite at its end.
// A preview then counts the one notice it holds.
TEST(Schedule, ANewLedgerOnlyGrows) {
  TestHost host;
  host.set_users({user("Kara Vell", 64, "30 Jul 96")});
  host.fs.identities["USERS.BBS"] = FileIdentity{2049, 1234567, 1};
  ASSERT_TRUE(host.fs.remove_file("TOLVANE.SNT").ok());
  EXPECT_EQ(kExitDone, host.run());
  const auto& bytes = host.fs.bytes("TOLVANE.SNT");
  EXPECT_EQ(ledger_header_line("USERS.BBS") + ledger_identity_line("2049:1234567") +
                "reminder 1996-06-15 record 1 \"Kara Vell\" \"30 Jul 96\" \"1.MSG\"\n" +
                ledger_run_line({1996, 6, 15}),
            std::string(bytes.begin(), bytes.end()));
  Command preview;
  preview.dry_run = true;
  EXPECT_EQ(kExitDone, host.run(preview));
  EXPECT_NE(std::string::npos,
            host.out.str().find(", 1 not sent again (TOLVANE.SNT has it sent).\n"))
      << host.out.str();
}

// A host file that has the ledger's name is never written to as the ledger.
TEST(Schedule, LedgerNameTakenByAHostFile) {
  TestHost host;
  host.set_users({user("Kara Vell", 64, "14 Jun 96")});
  host.fs.add_file("TOLVANE.SNT", host.fs.bytes("CONFIG.DAT"));
  const std::vector<std::uint8_t> config = host.fs.bytes("TOLVANE.SNT");
  EXPECT_EQ(kExitCannotRun, host.run("TOLVANE.SNT"));
  EXPECT_EQ("tolvane: TOLVANE.SNT: the ledger's name is taken by TOLVANE.SNT, one of the files "
            "the run reads; nothing done\n",
            host.err.str());
  EXPECT_EQ(config, host.fs.bytes("TOLVANE.SNT"));
  EXPECT_TRUE(host.fs.names_in("net").empty());
}

// A notice whose line cannot be entered in the ledger stops the run before
// its record changes; the run's temporary files from an earlier, killed run
// are removed, and nothing else.
TEST(Schedule, LedgerWriteFailsAfterANotice) {
  TestHost host;
  host.set_users({user("Kara Vell", 64, "14 Jun 96"), user("Per Aske", 64, "14 Jun 96")});
  host.fs.add_file("net/TV0012ab.tmp", {1});
  host.fs.add_file("net/TV0012AB.MSG", {1});
  host.fs.add_file("TV00000G.TMP", {1});
  // The first line (Kara's notice) finds the disk full.
  host.fs.fault = fail_on(FsOp::kAppend, "No space left on device", "TOLVANE.SNT", 1);
  const std::vector<std::uint8_t> before = host.fs.bytes("USERS.BBS");
  EXPECT_EQ(kExitIncomplete, host.run());
  EXPECT_EQ(
      "tolvane: net/TV0012ab.tmp: removed, a temporary file left by a run that was stopped\n"
      "tolvane: TOLVANE.SNT: cannot write: No space left on device; net/1.MSG went out to Kara "
      "Vell, but without its line the next run sends Kara Vell that expiry notice again (delete "
      "net/1.MSG first if the host has not sent it yet); the run stops here: record 1 and the "
      "rest are left for the next run\n",
      host.err.str());
  EXPECT_EQ(before, host.fs.bytes("USERS.BBS"));
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "TV0012AB.MSG"}), host.fs.names_in("net"));
  EXPECT_TRUE(host.fs.exists("TV00000G.TMP"));
  // No run line: the next run looks at the nights since the last whole one.
  const auto& ledger = host.fs.bytes("TOLVANE.SNT");
  EXPECT_EQ(std::string::npos, std::string(ledger.begin(), ledger.end()).find("\nrun "));
}

// A notice goes out only where its message, its ledger line and a margin
// fit on both file systems: the run stops before the message, and the next
// run with room sends it once. A file system without figures is taken as
// it comes.
TEST(FullDisk, StopsBeforeTheMessage) {
  struct Case {
    const char* what;
    const char* folder;
    std::optional<DiskSpace> space;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"netmail file system full", "net", DiskSpace{40 * 1024, "/srv"}, kExitIncomplete,
       "tolvane: the file system on /srv (holding net) is full: 40 KiB free, 66 KiB needed for "
       "a notice, its line in TOLVANE.SNT and 64 KiB to spare; the run stops before the expiry "
       "notice to record 1 (Kara Vell): it and the rest are left for the next run. Make room "
       "there\n"},
      {"ledger's file system full, mount unknown", ".", DiskSpace{0, ""}, kExitIncomplete,
       "tolvane: the file system that holds . is full: 0 KiB free, 66 KiB needed for a notice, "
       "its line in TOLVANE.SNT and 64 KiB to spare; the run stops before the expiry notice to "
       "record 1 (Kara Vell): it and the rest are left for the next run. Make room there\n"},
      {"room enough", "net", DiskSpace{67 * 1024, "/srv"}, kExitDone, ""},
      {"no figures", "net", std::nullopt, kExitDone, ""},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "30 Jul 96")});
    host.clock.date = {1996, 6, 14};
    EXPECT_EQ(kExitDone, host.run()) << c.what;  // a whole night before: nothing due
    host.clock.date = {1996, 6, 15};
    if (c.space) host.fs.free_space_of[c.folder] = *c.space;
    const auto before = host.fs.bytes("USERS.BBS");
    EXPECT_EQ(c.status, host.run()) << c.what;
    EXPECT_EQ(c.message, host.err.str()) << c.what;
    EXPECT_TRUE(host.logged(std::string("free ") + c.folder)) << c.what;
    if (c.status == kExitDone) {
      EXPECT_EQ(2u, host.fs.names_in("net").size()) << c.what;
      continue;
    }
    EXPECT_EQ(kBanner, host.out.str()) << c.what;
    EXPECT_TRUE(host.fs.names_in("net").empty()) << c.what;
    EXPECT_EQ(before, host.fs.bytes("USERS.BBS")) << c.what;
    // With room the next night, each notice goes out once.
    host.fs.free_space_of.clear();
    host.clock.date = {1996, 6, 16};
    EXPECT_EQ(kExitDone, host.run()) << c.what;
    EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n" +
                  "Sending notify message to Mads Holm (late: 44 days left).\n",
              host.out.str())
        << c.what;
  }
}

// A clock set back (1980, a flat battery) or a year ahead once made every
// dated user's expiry notice go out in one night. Each guard stops the run
// before anything is written and names the option that goes on.
TEST(Guards, WrongClockSendsNothing) {
  struct Case {
    const char* what;
    CalendarDate wrong;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"clock at 1980", {1980, 1, 1},
       "tolvane: tonight is 1 Jan 1980, earlier than the last run that came to its end "
       "(1996-06-15 in TOLVANE.SNT): check the clock. If it is right now (it was ahead before), "
       "run again with --allow-clock-back; nothing done\n"},
      {"clock a year ahead", {1997, 6, 16},
       "tolvane: USERS.BBS: 30 of the 30 users with a date would get an expiry notice tonight, "
       "more than a quarter of them and more than 20 (--max-expiries): is the clock or are the "
       "dates wrong? Look at the preview (tolvane -n), and if it is right, run again with "
       "--max-expiries 30; nothing done\n"},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users(testing::numbered_users(0, 30, [](std::size_t i) {
      return testing::UserFields{64, std::to_string(1 + i % 28) + (i < 15 ? " Aug 96" : " Jan 97"),
                                 kFlags, testing::patterned()};
    }));
    EXPECT_EQ(kExitDone, host.run()) << c.what;  // a right night first
    const auto before = host.fs.nodes;
    host.clock.date = c.wrong;
    EXPECT_EQ(kExitCannotRun, host.run()) << c.what;
    EXPECT_EQ(c.message, host.err.str()) << c.what;
    EXPECT_EQ(kBanner, host.out.str()) << c.what;
    ASSERT_EQ(before.size(), host.fs.nodes.size()) << c.what;
    for (const auto& [path, node] : before)
      EXPECT_EQ(node.bytes, host.fs.nodes.at(path).bytes) << c.what << ": " << path;
  }
}

// --allow-clock-back goes on and makes tonight the last run, so a clock
// that was a year ahead does not stop the nights up to that date; also
// when tonight's run does not come to its end.
TEST(Guards, AllowClockBackMakesTonightTheLastRun) {
  TestHost host;
  host.set_users({user("Kara Vell", 64, "14 Jun 96"), user("Mads Holm", 64, "30 Jul 96")});
  const std::string ahead = "run 1997-06-15\n";
  host.fs.add_file("TOLVANE.SNT", {ahead.begin(), ahead.end()});
  Command preview;
  preview.dry_run = true;
  EXPECT_EQ(kExitCannotRun, host.run(preview));
  EXPECT_EQ("tolvane: tonight is 15 Jun 1996, earlier than the last run that came to its end "
            "(1997-06-15 in TOLVANE.SNT): check the clock. If it is right now (it was ahead "
            "before), run again with --allow-clock-back; the real run stops here, sending "
            "nothing\n",
            host.err.str());
  EXPECT_NE(std::string::npos, host.out.str().find("record 1: Kara Vell, \"14 Jun 96\": expiry"));

  Command allowed;
  allowed.allow_clock_back = true;
  host.fs.fault = fail_on(FsOp::kCreate, "Input/output error", "net/2.MSG");
  EXPECT_EQ(kExitIncomplete, host.run(allowed));  // Mads's reminder did not go out
  EXPECT_EQ(32, host.record(1).level());
  EXPECT_NE(std::string::npos,
            host.err.str().find("tolvane: TOLVANE.SNT: the runs it holds after 15 Jun 1996 are "
                                "forgotten (--allow-clock-back); tonight's run is the last one\n"));
  host.fs.fault = nullptr;
  host.clock.date = {1996, 6, 16};
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(std::string(kBanner) + "Sending notify message to Mads Holm (late: 44 days left).\n",
            host.out.str());
  host.clock.date = {1996, 6, 17};
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(kBanner, host.out.str());
}

// The expiry guard counts only the notices that would go out: those the
// ledger holds do not count. The preview shows the warning and the night;
// the option lets the night go on.
TEST(Guards, TooManyExpiries) {
  TestHost host;
  const std::vector<UserRecord> users = testing::numbered_users(0, 21, [](std::size_t) {
    return testing::UserFields{64, "14 Jun 96", kFlags, testing::patterned()};
  });
  host.set_users(users);
  Command preview;
  preview.dry_run = true;
  EXPECT_EQ(kExitCannotRun, host.run(preview));
  EXPECT_EQ("tolvane: USERS.BBS: 21 of the 21 users with a date would get an expiry notice "
            "tonight, more than a quarter of them and more than 20 (--max-expiries): is the clock "
            "or are the dates wrong? The real run stops here, sending nothing. If what this "
            "preview shows is right, run with --max-expiries 21\n",
            host.err.str());
  EXPECT_NE(std::string::npos, host.out.str().find("21 expiry notices, 0 left alone\n"));
  EXPECT_EQ(kExitCannotRun, host.run());
  EXPECT_TRUE(host.fs.names_in("net").empty());

  // One notice sent on an earlier night leaves 20 to go: under the limit.
  const std::string sent = ledger_notice_line(
      {1996, 6, 14}, NoticeKey{NoticeKind::kExpiry, 3, "User 2", "14 Jun 96"}, "1.MSG");
  host.fs.add_file("TOLVANE.SNT", {sent.begin(), sent.end()});
  EXPECT_EQ(kExitDone, host.run());
  EXPECT_EQ(20u, host.fs.names_in("net").size());

  TestHost allowed;
  allowed.set_users(users);
  Command option;
  option.max_expiries = ExpiryLimit{21, false};
  EXPECT_EQ(kExitDone, allowed.run(option));
  EXPECT_EQ(21u, allowed.fs.names_in("net").size());
}

// The log says what happened, dated, enough to undo a wrong night by hand.
TEST_F(BatchRun, LogLinesOfOneRun) {
  set_users({user("Kara Vell", 64, "30 Jul 96"), user("Mads\x1b[2J Holm", 64, "14 Jun 96"),
             user("J\x81rgen", 200, "14 Jun 96"), user("Ida Berg", 112, "14 Jun 96")});
  fs.add_file("tolvane.log", {'o', 'l', 'd', '\n'});
  Command logged_run;
  logged_run.log_path = "tolvane.log";
  EXPECT_EQ(kExitIncomplete, run(logged_run));
  const auto& bytes = fs.bytes("tolvane.log");
  EXPECT_EQ(
      "old\n"
      "1996-06-15 09:05:03 tolvane: start: version 1.00, DOS host profile, host configuration "
      "/home/sysop/CONFIG.DAT\n"
      "1996-06-15 09:05:03 tolvane: files: rule file /home/sysop/Tolvane.CFG, user file "
      "/home/sysop/USERS.BBS, netmail folder /home/sysop/net/, ledger /home/sysop/TOLVANE.SNT\n"
      "1996-06-15 09:05:03 tolvane: reminder to record 1 (Kara Vell) written as net/1.MSG\n"
      "1996-06-15 09:05:03 tolvane: expiry notice to record 2 (Mads?[2J Holm) written as "
      "net/2.MSG\n"
      "1996-06-15 09:05:03 tolvane: record 2 (Mads?[2J Holm) changed: level 64 -> 32, flags "
      "unchanged (0F0F0F0F), expiry \"14 Jun 96\" cleared\n"
      "1996-06-15 09:05:03 tolvane: expiry notice to record 4 (Ida Berg) written as net/3.MSG; "
      "it says the level stays\n"
      "1996-06-15 09:05:03 tolvane: record 4 (Ida Berg) not lowered: level 112 and flags "
      "(0F0F0F0F) unchanged, expiry \"14 Jun 96\" cleared\n"
      "1996-06-15 09:05:03 tolvane: USERS.BBS: no rule names the level of record 3 "
      "(J\xC3\xBCrgen, level 200, expiry notice due); no notice is sent to the user and nothing "
      "changes. The rules (tolvane /C) name only the eleven levels 16 Twit to 176 Sysop: give "
      "the user one of these levels in the host, or clear the expiry date; until the level or "
      "the date changes, every run says this again\n"
      "1996-06-15 09:05:03 tolvane: end: 4 users read, 1 reminder, 2 expiry notices, 1 user "
      "lowered, 1 left alone, 1 failure, exit status 2\n",
      std::string(bytes.begin(), bytes.end()));
  // A log that cannot be written is said once and makes the run incomplete.
  fs.fault = fail_on(FsOp::kAppend, "No space left on device", "tolvane.log");
  set_users({user("Kara Vell", 64, "")});
  EXPECT_EQ(kExitIncomplete, run(logged_run));
  EXPECT_EQ(
      "tolvane: tolvane.log: cannot write: No space left on device; the log misses the rest of "
      "this run\n",
      err.str());
}

// The bytes of a text file.
std::vector<std::uint8_t> file_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A German reminder as a sysop writes it, in code page 437 with CR LF and a
// final Ctrl-Z, and the same saved as UTF-8 with LF: both become the same
// message, every placeholder filled and the text whole past the built-in
// 511 characters.
TEST_F(BatchRun, OwnTextsGoOutByteForByte) {
  const std::string rule(500, '-');
  const std::string cp437 =
      "Subject: Noch @DAYS@ Tage f\x81r @NAME@\r\n"
      "Hallo @NAME@,\r\n\r\n"
      "deine Registrierung auf @SYSTEM@ l\x84uft am @EXPIRY@ ab; danach bist du '@LEVEL@'.\r\n" +
      rule + "\r\nGr\x81\xE1""e, @SYSOP@ (@DATE@, @@sysop)\r\n\x1A";
  std::string utf8;
  for (char c : cp437) {
    if (c == '\x81') utf8 += "\xC3\xBC";
    else if (c == '\x84') utf8 += "\xC3\xA4";
    else if (c == '\xE1') utf8 += "\xC3\x9F";
    else if (c != '\r' && c != '\x1A') utf8 += c;
  }
  const std::string expected_text =
      "Hallo Kara Vell,\r\n\r\n"
      "deine Registrierung auf Harbour Light l\x84uft am 14 Jun 96 ab; danach bist du "
      "'Disgrace'.\r\n" +
      rule + "\r\nGr\x81\xE1""e, Ole Brandt (30 Apr 96, @sysop)\r\n";
  std::vector<std::vector<std::uint8_t>> written;
  for (const std::string& file : {cp437, utf8}) {
    TestHost host;
    host.clock.date = {1996, 4, 30};
    host.set_users({user("Kara Vell", 64, "14 Jun 96")});
    host.fs.add_file("REMIND.TXT", file_bytes(file));
    EXPECT_EQ(kExitDone, host.run()) << host.err.str();
    EXPECT_EQ(std::string(kBanner) + "Sending notify message to Kara Vell.\n", host.out.str());
    const auto& message = host.fs.bytes("net/1.MSG");
    ASSERT_EQ(190 + expected_text.size() + 1, message.size());
    EXPECT_EQ("Tolvane", get_text(message, 0, 36));
    EXPECT_EQ("Kara Vell", get_text(message, 36, 36));
    EXPECT_EQ("Noch 45 Tage f\x81r Kara Vell", get_text(message, 72, 72));
    EXPECT_EQ(expected_text + '\0', std::string(message.begin() + 190, message.end()));
    written.push_back(message);
  }
  EXPECT_EQ(written[0], written[1]);
}

// EXPIRED.TXT announces a change: a user whose level stays gets KEPT.TXT,
// or without it the built-in text that says the level stays.
TEST_F(BatchRun, OwnExpiryTextsAndTheUserWhoseLevelStays) {
  for (bool kept : {false, true}) {
    TestHost host;
    host.set_users({user("Ida Berg", 112, "14 Jun 96"), user("Kara Vell", 64, "14 Jun 96")});
    host.fs.add_file("expired.txt", file_bytes("Subject: Abgelaufen\nJetzt @LEVEL@.\n"));
    if (kept) host.fs.add_file("Kept.Txt", file_bytes("Subject: Bleibt\nWeiter @LEVEL@.\n"));
    EXPECT_EQ(kExitDone, host.run()) << host.err.str();
    const auto& stays = host.fs.bytes("net/1.MSG");
    const auto& lowered = host.fs.bytes("net/2.MSG");
    EXPECT_EQ(kept ? "Bleibt" : "Registration has expired", get_text(stays, 72, 72));
    EXPECT_EQ(kept ? "Weiter Favored.\r\n"
                   : "Hello Ida Berg.\r\n\r\nYour registration on Harbour Light has expired. "
                     "Your level stays 'Favored'.\r\n\r\nKind regards,\r\nOle Brandt\r\n\r\n--- "
                     "Tolvane 1.00\r\n",
              get_text(stays, 190, stays.size() - 190));
    EXPECT_EQ("Abgelaufen", get_text(lowered, 72, 72));
    EXPECT_EQ("Jetzt Disgrace.\r\n", get_text(lowered, 190, lowered.size() - 190));
    EXPECT_EQ(190u + 512u + 1u, lowered.size());  // a short text keeps the 512-byte buffer
  }
}

// --check-texts shows each template as the first user with a date would get
// it (passing over one at a level no rule names, who gets no notice) and
// writes nothing; a template refused stops it, the preview and the run
// alike, before anything is sent.
TEST_F(BatchRun, CheckTextsAndRefusedTemplates) {
  set_users({user("Per Aske", 64, ""), user("Lin Sorensen", 200, "1 Jun 96"),
             user("J\x81rgen", 64, "14 Jun 96")});
  fs.add_file("REMIND.TXT", file_bytes("Subject: Noch @DAYS@ Tage\nHallo @NAME@, bis @EXPIRY@ "
                                       "auf @SYSTEM@.\nGr\xC3\xBC\xC3\x9F""e\n"));
  fs.add_file("KEPT.TXT", file_bytes("Subject: Bleibt\r\n@NAME@ bleibt @LEVEL@ (@DATE@).\r\n"));
  const auto users_before = fs.bytes("USERS.BBS");
  const auto ledger_before = fs.bytes("TOLVANE.SNT");
  utf8 = true;
  Command check;
  check.check_texts = true;
  EXPECT_EQ(kExitDone, run(check)) << err.str();
  EXPECT_EQ(std::string(kBanner) +
                "\nREMIND.TXT (read as UTF-8): the reminder 45 days before 14 Jun 96 to record 3 "
                "(J\xC3\xBCrgen, level 64):\n"
                "Subject: Noch 45 Tage\n"
                "Hallo J\xC3\xBCrgen, bis 14 Jun 96 auf Harbour Light.\n"
                "Gr\xC3\xBC\xC3\x9F""e\n"
                "\nEXPIRED.TXT: none; expiry notices that change a level go out in the built-in "
                "words.\n"
                "\nKEPT.TXT (read as code page 437): the expiry notice after 14 Jun 96 to record "
                "3 (J\xC3\xBCrgen, level 64), had the level stayed:\n"
                "Subject: Bleibt\n"
                "J\xC3\xBCrgen bleibt Normal (15 Jun 96).\n",
            out.str());
  EXPECT_EQ("", err.str());
  EXPECT_TRUE(fs.names_in("net").empty());
  EXPECT_EQ(users_before, fs.bytes("USERS.BBS"));
  EXPECT_EQ(ledger_before, fs.bytes("TOLVANE.SNT"));

  fs.add_file("EXPIRED.TXT", file_bytes("Subject: Abgelaufen\nNoch @DAYS@ Tage\n"));
  const std::string refused =
      "tolvane: EXPIRED.TXT: line 2, character 6: @DAYS@ is for reminders only: an expiry "
      "notice has no days left to name\n";
  Command preview;
  preview.dry_run = true;
  for (const Command& command : {check, preview, Command{}}) {
    EXPECT_EQ(kExitCannotRun, run(command));
    EXPECT_EQ(refused, err.str());
    EXPECT_EQ(kBanner, out.str());
  }
  EXPECT_TRUE(fs.names_in("net").empty());
  EXPECT_EQ(users_before, fs.bytes("USERS.BBS"));
}

TEST_F(BatchRun, NamesShownInCodePage437OnUtf8Consoles) {
  set_users({user("J\x81rgen", 64, "14 Jun 96")});
  utf8 = true;
  EXPECT_EQ(kExitDone, run());
  EXPECT_EQ(std::string(kBanner) + "Changing level of J\xC3\xBCrgen, and sending mail.\n",
            out.str());
  EXPECT_EQ("J\x81rgen", get_text(fs.bytes("net/1.MSG"), 36, 36));  // raw in the file
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Each kind of I/O made to fail at its step: the status and message, no
// partial netmail file, no half-written record, and never a false success.
TEST(FailingDisk, EveryStepReportsItsFailure) {
  struct Case {
    const char* what;
    FsOp op;
    std::string path;
    int status;
    const char* message;
    bool record_changed;
  };
  const std::vector<Case> cases = {
      {"configuration unreadable", FsOp::kRead, "CONFIG.DAT", kExitCannotRun,
       "tolvane: CONFIG.DAT: cannot read: Input/output error\n", false},
      {"user file cannot be opened", FsOp::kOpen, "USERS.BBS", kExitCannotRun,
       "tolvane: USERS.BBS: cannot open: Input/output error\n", false},
      {"netmail folder cannot be read", FsOp::kList, "net", kExitCannotRun,
       "tolvane: net: cannot read folder: Input/output error; nothing done\n", false},
      {"message create refused", FsOp::kCreate, "net/1.MSG", kExitIncomplete,
       "tolvane: USERS.BBS: record 1 (Kara Vell): expiry notice not sent: net/1.MSG: cannot "
       "create: Input/output error; the user is not lowered, the next run tries again\n",
       false},
      {"write-back refused", FsOp::kWriteAt, "USERS.BBS", kExitIncomplete,
       "tolvane: USERS.BBS: cannot write: Input/output error; record 1 not changed: its notice "
       "is in TOLVANE.SNT, so the next run lowers it without a second notice\n",
       false},
      {"user file cannot be made durable", FsOp::kSync, "USERS.BBS", kExitIncomplete,
       "tolvane: USERS.BBS: cannot write to disk: Input/output error\n", true},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.set_users({user("Kara Vell", 64, "14 Jun 96")});
    const std::vector<std::uint8_t> before = host.fs.bytes("USERS.BBS");
    host.fs.fault = fail_on(c.op, "Input/output error", c.path);
    EXPECT_EQ(c.status, host.run()) << c.what;
    EXPECT_EQ(c.message, host.err.str()) << c.what;
    EXPECT_EQ(c.record_changed, host.record(1).level() == 32) << c.what;
    if (!c.record_changed) {
      EXPECT_EQ(before, host.fs.bytes("USERS.BBS")) << c.what;
    }
    for (const std::string& name : host.fs.names_in("net"))
      EXPECT_EQ(710u, host.fs.bytes("net/" + name).size()) << c.what;
  }
}

TEST(FailingDisk, ReadErrorPartWayKeepsWhatWasDone) {
  TestHost host;
  std::vector<UserRecord> users(kRecordsPerRead + 10, user("Per Aske", 64, ""));
  users[0] = user("First", 64, "14 Jun 96");
  users[kRecordsPerRead + 5] = user("Unreached", 64, "14 Jun 96");
  host.set_users(users);
  // The whole file is read once before anything is sent: the second
  // block fails; record 1, found in the first, is still done.
  host.fs.fault = fail_on(FsOp::kReadAt, "Input/output error", {}, 2);
  EXPECT_EQ(kExitIncomplete, host.run());
  EXPECT_EQ(32, host.record(1).level());
  EXPECT_EQ(64, host.record(kRecordsPerRead + 6).level());
  EXPECT_EQ("tolvane: USERS.BBS: cannot read: Input/output error; records from 1025 on were "
            "not looked at\n",
            host.err.str());
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The sysop's report: one netmail per night from Tolvane to the sysop at
// the system's own address, after the users' notices.
class SysopReport : public BatchRun {
 protected:
  SysopReport() {
    command.report_to_sysop = true;
    // Kara expires tonight and is lowered, Lin's record is held by a caller,
    // Mads gets his reminder, Bo's date and Al's level are left alone every
    // night.
    set_users({user("Kara Vell", 64, "14 Jun 96"), user("Lin Sorensen", 64, "14 Jun 96"),
               user("Mads Holm", 64, "30 Jul 96"), user("Bo Ek", 64, "3l Feb 97"),
               user("Al Berg", 200, "14 Jun 96")});
    fs.locked_ranges.insert({"USERS.BBS", {1024, 1024}});
  }
  // A name as long as the host's field holds.
  static std::string numbered_name(std::size_t n) {
    std::string name = testing::numbered_user(n);
    name.resize(35, '-');
    return name;
  }
  // The ledger's last report line.
  std::string ledger_tail() {
    const auto& bytes = fs.bytes("TOLVANE.SNT");
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t last = text.rfind("\nreport ");
    return last == std::string::npos ? "" : text.substr(last + 1, text.find('\n', last + 1) - last);
  }
  Command command;
};

TEST_F(SysopReport, OncePerNightAndAReRunReportsOnlyWhatItDid) {
  EXPECT_EQ(kExitIncomplete, run(command));  // Bo's date and Al's level need the sysop
  EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n" +
                "Sending notify message to Mads Holm.\n" +
                "Sending the night's report to Ole Brandt.\n",
            out.str());
  ASSERT_EQ((std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}), fs.names_in("net"));
  const std::string text = text_of("net/3.MSG");
  EXPECT_EQ(
      "Tolvane's report on the night of 15 Jun 96 for Harbour Light.\n\n"
      "Notices sent:\n"
      "  expiry notice to record 1 (Kara Vell), \"14 Jun 96\": 1.MSG\n"
      "  reminder to record 3 (Mads Holm), \"30 Jul 96\": 2.MSG\n\n"
      "Users lowered:\n"
      "  record 1 (Kara Vell): level 64 Normal -> 32 Disgrace, flags 0F0F0F0F unchanged\n\n"
      "Left for the next run:\n"
      "  record 2 (Lin Sorensen): held by another program (a caller online?)\n\n"
      "Left alone every night until the record is mended:\n"
      "  record 4 (Bo Ek): \"3l Feb 97\" is not a date\n"
      "  record 5 (Al Berg): no rule for level 200\n\n"
      "--- Tolvane 1.00\n",
      text);
  // Sender, recipient and both addresses, private; the text and its NUL,
  // however long, with no 512-byte buffer behind it.
  const auto& msg = fs.bytes("net/3.MSG");
  EXPECT_EQ("Tolvane", get_text(msg, 0, 36));
  EXPECT_EQ("Ole Brandt", get_text(msg, 36, 36));
  EXPECT_EQ("Tolvane report for 15 Jun 96", subject_of("net/3.MSG"));
  for (std::size_t offset : {kDestZoneOffset, kOrigZoneOffset}) EXPECT_EQ(2, get_u16le(msg, offset));
  for (std::size_t offset : {kDestNetOffset, kOrigNetOffset}) EXPECT_EQ(10, get_u16le(msg, offset));
  for (std::size_t offset : {kDestNodeOffset, kOrigNodeOffset})
    EXPECT_EQ(266, get_u16le(msg, offset));
  for (std::size_t offset : {kDestPointOffset, kOrigPointOffset})
    EXPECT_EQ(0, get_u16le(msg, offset));
  EXPECT_EQ(kAttributePrivate, get_u16le(msg, kAttributeOffset));
  EXPECT_EQ(kMessageHeaderSize + text_bytes_on_disk(text), msg.size());
  EXPECT_EQ(0, msg.back());
  EXPECT_EQ("report 1996-06-15 record 1 \"Ole Brandt\" \"15 Jun 96\" \"3.MSG\"\n",
            ledger_tail());

  // A rerun that does nothing new sends nothing: Lin is still held, Bo and
  // Al are as they were.
  const auto ledger = fs.bytes("TOLVANE.SNT");
  EXPECT_EQ(kExitIncomplete, run(command));
  EXPECT_EQ(std::string(kBanner), out.str());
  EXPECT_EQ(3u, fs.names_in("net").size());

  // The caller has gone: the rerun lowers Lin, and reports that alone.
  fs.locked_ranges.clear();
  EXPECT_EQ(kExitIncomplete, run(command));
  EXPECT_EQ(std::string(kBanner) + "Changing level of Lin Sorensen, and sending mail.\n" +
                "Sending the night's report to Ole Brandt.\n",
            out.str());
  ASSERT_EQ(5u, fs.names_in("net").size());
  EXPECT_EQ(
      "Tolvane's report on the night of 15 Jun 96 for Harbour Light: what a later run did "
      "after the night's first report.\n\n"
      "Notices sent:\n"
      "  expiry notice to record 2 (Lin Sorensen), \"14 Jun 96\": 4.MSG\n\n"
      "Users lowered:\n"
      "  record 2 (Lin Sorensen): level 64 Normal -> 32 Disgrace, flags 0F0F0F0F unchanged\n\n"
      "--- Tolvane 1.00\n",
      text_of("net/5.MSG"));
  EXPECT_EQ("report 1996-06-15 record 2 \"Ole Brandt\" \"15 Jun 96\" \"5.MSG\"\n",
            ledger_tail());

  // The next night has nothing to say: the users left alone every night
  // make no report by themselves.
  clock.date = {1996, 6, 16};
  EXPECT_EQ(kExitIncomplete, run(command));
  EXPECT_EQ(5u, fs.names_in("net").size());
}

// Past 60 KiB the report goes out in parts marked (1/2), (2/2), each within
// the limit, a section going on under its heading; every user is in it once.
TEST_F(SysopReport, LongReportIsSplitPast60KiB) {
  std::vector<UserRecord> users;
  for (std::size_t n = 1; n <= 400; ++n)
    users.push_back(user(numbered_name(n), 64, "14 Jun 96"));
  set_users(users);
  fs.locked_ranges.clear();
  command.max_expiries = ExpiryLimit{100, true};
  EXPECT_EQ(kExitDone, run(command));
  ASSERT_EQ(402u, fs.names_in("net").size());
  std::string all;
  for (int part = 1; part <= 2; ++part) {
    const std::string path = "net/" + std::to_string(400 + part) + ".MSG";
    EXPECT_EQ("Tolvane report for 15 Jun 96 (" + std::to_string(part) + "/2)", subject_of(path));
    EXPECT_LE(fs.bytes(path).size() - kMessageHeaderSize, kReportPartLimit) << path;
    EXPECT_NE(std::string::npos,
              text_of(path).find(", part " + std::to_string(part) + " of 2.\n\n"))
        << path;
    all += text_of(path);
  }
  // Split only where it must: the first part is full.
  EXPECT_GT(fs.bytes("net/401.MSG").size() - kMessageHeaderSize, kReportPartLimit - 256);
  EXPECT_NE(std::string::npos, text_of("net/402.MSG").find("(continued):\n"));
  for (std::size_t n = 1; n <= 400; ++n) {
    const std::string sent = "to record " + std::to_string(n) + " (" + numbered_name(n) + ")";
    const std::string lowered = "  record " + std::to_string(n) + " (" + numbered_name(n) + "):";
    EXPECT_EQ(all.find(sent), all.rfind(sent)) << n;
    EXPECT_NE(std::string::npos, all.find(sent)) << n;
    EXPECT_NE(std::string::npos, all.find(lowered)) << n;
  }
  EXPECT_EQ("Sending the night's report to Ole Brandt (2/2).\n",
            out.str().substr(out.str().rfind("Sending the night's")));
  EXPECT_EQ("report 1996-06-15 record 2 \"Ole Brandt\" \"15 Jun 96\" \"402.MSG\"\n",
            ledger_tail());
}

// The preview says that a report would go and writes none; a report that
// cannot be written is said, and takes nothing back from the users.
TEST_F(SysopReport, PreviewShowsItAndAFailureHoldsUpNoNotice) {
  Command preview = command;
  preview.dry_run = true;
  auto before = fs.nodes;
  run(preview);
  EXPECT_NE(std::string::npos,
            out.str().find("  1 reminder, 2 expiry notices, 2 left alone\n"
                           "  report to the sysop: one would go to Ole Brandt\n"))
      << out.str();
  for (const auto& [path, node] : before) EXPECT_EQ(node.bytes, fs.nodes.at(path).bytes) << path;
  EXPECT_EQ(before.size(), fs.nodes.size());

  fs.fault = fail_on(FsOp::kCreate, "No space left on device", "net/3.MSG");
  EXPECT_EQ(kExitIncomplete, run(command));
  EXPECT_NE(std::string::npos,
            err.str().find("tolvane: the report to the sysop was not written: net/3.MSG: cannot "
                           "create: No space left on device; the users' notices are out all the "
                           "same\n"))
      << err.str();
  EXPECT_NE(std::string::npos,
            out.str().find("Not done: the report to Ole Brandt was not written.\n"));
  EXPECT_EQ(32, record(1).level());
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "2.MSG"}), fs.names_in("net"));
  const auto& bytes = fs.bytes("TOLVANE.SNT");
  const std::string ledger(bytes.begin(), bytes.end());
  EXPECT_NE(std::string::npos, ledger.find("expiry 1996-06-15 record 1 \"Kara Vell\""));
  EXPECT_EQ(std::string::npos, ledger.find("report "));
  EXPECT_NE(std::string::npos, ledger.find("run 1996-06-15\n"));
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

using testing::FsOp;
using testing::kBanner;

// The host the list tests share, on 15 Jun 1996: a reminder tonight, an
// expiry tonight, one on the night after tomorrow, a reminder in ten days,
// a level no rule names, a text that is no date, a date beyond the nights
// and a user without one.
struct ListHost : TestHost {
  ListHost() {
    set_users({user("Kara Vell", 64, "30 Jul 96"), user("Mads Holm", 64, "14 Jun 96"),
               user("Lin Sorensen", 200, "1 Jun 96"), user("Per Aske", 96, "16 Jun 96"),
               user("Ida Berg", 64, "5 Jun 1996"), user("Oda Lund", 64, "9 Aug 96"),
               user("Eik Dahl", 64, "30 Dec 96"), user("Siv Moe", 64, "")});
  }
  int run_args(const std::vector<std::string_view>& args) { return run(parse_command_line(args)); }
};

// What each record's first night in a preview's text brings, in the list's
// words: the preview and the list must tell the same story.
std::map<std::string, std::string> first_nights_of_preview(const std::string& text) {
  std::map<std::string, std::string> first;
  std::istringstream lines(text);
  std::string night, tonight;
  const std::string heading = "Preview of the night of ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(heading)) {
      night = line.substr(heading.size(), line.find(" (") - heading.size());
      if (tonight.empty()) tonight = night;
      continue;
    }
    if (!line.starts_with("  record ")) continue;
    const std::string record = line.substr(9, line.find(':') - 9);
    const std::string what = line.substr(line.rfind("\": ") + 3);
    // What was sent before gives way to the next thing a later night does.
    if (first.contains(record) && first[record] != "already notified") continue;
    if (first.contains(record) && what.find(" sent on ") != std::string::npos) continue;
    const std::string when = night == tonight ? " tonight" : " on " + night;
    const std::size_t reminder = what.find("reminder");  // "reminder", "14-day reminder"
    if (what.find(" sent on ") != std::string::npos)
      first[record] = "already notified";
    else if (what.starts_with("expiry notice"))
      first[record] = "expiry notice" + when;
    else if (!what.starts_with("left alone") && reminder != std::string::npos)
      first[record] = what.substr(0, reminder + 8) + when;
    else
      first[record] = what;
  }
  return first;
}

// The same from the list's CSV (no field here holds a comma).
std::map<std::string, std::string> first_nights_of_csv(const std::string& csv) {
  std::map<std::string, std::string> first;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    const std::string next = line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 2);
    first[line.substr(0, line.find(','))] =
        next.starts_with("already notified") ? "already notified" : next;
  }
  return first;
}

TEST(List, WhoRunsOutWhenReadOnly) {
  ListHost host;
  const auto before = host.fs.nodes;
  host.fs.log.clear();
  EXPECT_EQ(kExitIncomplete, host.run_args({"--list"}));  // as the preview: the sysop must look
  EXPECT_EQ(kBanner +
                "\nWho runs out when, the 60 nights from 15 Jun 1996 (nothing is written):\n"
                "Record  Name          Level      Expiry      Days  Next\n"
                "     3  Lin Sorensen  200        1 Jun 96     -14  left alone: no rule for "
                "level 200\n"
                "     2  Mads Holm     64 Normal  14 Jun 96     -1  expiry notice tonight\n"
                "     4  Per Aske      96 Privel  16 Jun 96      1  expiry notice on 17 Jun 1996\n"
                "     1  Kara Vell     64 Normal  30 Jul 96     45  reminder tonight\n"
                "     6  Oda Lund      64 Normal  9 Aug 96      55  reminder on 25 Jun 1996\n"
                "     5  Ida Berg      64 Normal  5 Jun 1996        left alone: not a date\n"
                "8 users read, 6 listed.\n",
            host.out.str());
  EXPECT_EQ("", host.err.str());
  EXPECT_EQ("record,name,level,expiry,days_left,next\r\n"
            "3,Lin Sorensen,200,1 Jun 96,-14,left alone: no rule for level 200\r\n"
            "2,Mads Holm,64 Normal,14 Jun 96,-1,expiry notice tonight\r\n"
            "4,Per Aske,96 Privel,16 Jun 96,1,expiry notice on 17 Jun 1996\r\n"
            "1,Kara Vell,64 Normal,30 Jul 96,45,reminder tonight\r\n"
            "6,Oda Lund,64 Normal,9 Aug 96,55,reminder on 25 Jun 1996\r\n"
            "5,Ida Berg,64 Normal,5 Jun 1996,,left alone: not a date\r\n",
            (host.run_args({"--list", "--csv"}), host.out.str()));
  // Read, never opened for writing, never locked; nothing new anywhere.
  for (const std::string& entry : host.fs.log)
    for (const char* writing : {"open ", "lock ", "create ", "write ", "open-append ",
                                "replace ", "remove "})
      EXPECT_FALSE(entry.starts_with(writing)) << entry;
  EXPECT_TRUE(host.logged("open-read USERS.BBS"));
  for (const auto& [path, node] : before) EXPECT_EQ(node.bytes, host.fs.nodes.at(path).bytes);
  EXPECT_EQ(before.size(), host.fs.nodes.size());

  // Only read access is needed: a user file, ledger and folders the run
  // could not write change nothing in the list, and no netmail folder is
  // needed at all.
  host.fs.read_only_files = {"USERS.BBS", "TOLVANE.SNT"};
  host.fs.read_only_folders = {"."};
  host.fs.nodes.erase("net");
  const std::string csv = host.out.str();
  EXPECT_EQ(kExitIncomplete, host.run_args({"--csv", "--list"}));
  EXPECT_EQ(csv, host.out.str());
  EXPECT_EQ("", host.err.str());
}

// The list and the preview of the same nights are made from the same
// events: each record's first night in one is its next step in the other,
// on a fresh night and after tonight's run, with the usual reminder and
// with several reminder days.
TEST(List, AgreesWithThePreview) {
  for (const char* remind : {"45", "45,14,3"}) {
    ListHost host;
    for (int round = 0; round < 2; ++round) {
      for (const char* days : {"1", "3", "60"}) {
        host.run_args({"-n", "--days", days, "--remind", remind});
        const auto preview = first_nights_of_preview(host.out.str());
        host.run_args({"--list", "--csv", "--days", days, "--remind", remind});
        EXPECT_EQ(preview, first_nights_of_csv(host.out.str()))
            << "--remind " << remind << ", round " << round << ", " << days << " nights";
      }
      // Tonight's real run: then what is already sent.
      EXPECT_EQ(kExitIncomplete, host.run_args({"--remind", remind}));
    }
  }
  ListHost host;
  EXPECT_EQ(kExitIncomplete, host.run_args({"--list", "--csv", "--remind", "45,14"}));
  EXPECT_NE(std::string::npos,
            host.out.str().find("6,Oda Lund,64 Normal,9 Aug 96,55,45-day reminder on 25 Jun "
                                "1996\r\n"))
      << host.out.str();
  host.run();
  host.run_args({"--list", "--csv", "--days", "30"});
  EXPECT_NE(std::string::npos,
            host.out.str().find("1,Kara Vell,64 Normal,30 Jul 96,45,already notified on 15 Jun "
                                "1996\r\n"))
      << host.out.str();
}

}  // namespace
}  // namespace tolvane
