// The batch run on a host that names its files as DOS does.
#include <sstream>

#include <gtest/gtest.h>

#include "host/host_config.h"
#include "host/user_record.h"
#include "rules/rule_table.h"
#include "run/batch_run.h"
#include "run/sent_ledger.h"
#include "support/fixtures.h"
#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::FixedClock;
using testing::kBanner;
using testing::MemoryFileSystem;

// A dosemu drive C at /srv/dos/c with the BBS in C:\BBS, the names in upper
// case as the host leaves them; the run starts in the BBS folder.
struct DosHost {
  // user_file is the path as CONFIG.DAT holds it, without the .BBS the run adds. The files and
  // folders created below stay the same whatever these arguments say, so a test can point the
  // configuration at places that do not exist.
  explicit DosHost(const std::string& user_file = "C:\\BBS\\USERS",
                   const std::string& netmail = "C:\\BBS\\NETMAIL\\",
                   std::size_t config_size = kDosHost.config_block_size) {
    for (const char* folder : {"/srv", "/srv/dos", "/srv/dos/c", "/srv/dos/c/BBS",
                               "/srv/dos/c/BBS/NETMAIL"})
      fs.add_folder(folder);
    fs.cwd = "/srv/dos/c/BBS";
    // CONFIG.DAT and TOLVANE.CFG are stored under bare names, and the memory files do not join
    // these to cwd. A test that changes cwd therefore still finds both, while the run's messages
    // place CONFIG.DAT in the new folder.
    fs.add_file("CONFIG.DAT", testing::host_config_bytes({.user_file = user_file,
                                                          .netmail_path = netmail,
                                                          .size = config_size}));
    fs.add_file("TOLVANE.CFG",
                testing::rule_file_of(testing::lowering_rules(testing::RuleFlags::kKept)));
    fs.add_file("/srv/dos/c/BBS/USERS.BBS", testing::user_file_of({testing::user_record()}));
    // Installed before: no new ledger to announce.
    const std::string header = ledger_header_line("USERS.BBS");
    fs.add_file("/srv/dos/c/BBS/TOLVANE.SNT", {header.begin(), header.end()});
    // On this date a completed run lowers the one user from 64 to 32 and sends one message, so a
    // level still at 64 shows that the user file was left alone.
    clock.date = {1996, 6, 15};
  }
  // Can be called again on one host: files, ledger and levels carry over from the run before.
  int run(const std::vector<std::pair<char, std::string>>& drives = {{'C', "/srv/dos/c"}},
          const std::string& config = "CONFIG.DAT", const HostProfile& profile = kDosHost) {
    Command command;
    command.config_path = config;
    for (const auto& [letter, folder] : drives) command.drives[letter] = folder;
    RunPlatform platform{fs, clock, out, err, false};
    return read_users(platform, profile, command, find_config(fs, command));
  }
  // Reads the first record of the user file on the default drive only; a test that uses another
  // copy has to index that file itself.
  std::uint8_t level() { return fs.bytes("/srv/dos/c/BBS/USERS.BBS")[kLevelOffset]; }

  MemoryFileSystem fs;
  FixedClock clock;
  // Not cleared between runs, so after a second run err holds the messages of both. Compare the
  // whole text after the first run only, or search in it.
  std::ostringstream out, err;
};

TEST(DosHostFiles, MappedDriveFindsEveryFileIgnoringCase) {
  DosHost host("c:\\bbs\\users", "\\Bbs\\NetMail\\");
  // The configuration is left under a lower case name alone while the run asks for CONFIG.DAT, so
  // only a search that ignores case can find it.
  host.fs.nodes.erase("CONFIG.DAT");
  host.fs.add_file("config.dat", DosHost().fs.bytes("CONFIG.DAT"));
  // The host's own path is no use, nor is the lowered one: the drive is.
  EXPECT_EQ(kExitDone, host.run({{'C', "/srv/dos/c/"}}, "CONFIG.DAT")) << host.err.str();
  // The mapped folder was given with a slash at its end, and that neither breaks the paths nor
  // draws a warning.
  EXPECT_EQ("", host.err.str());
  EXPECT_EQ(std::string(kBanner) + "Changing level of Kara Vell, and sending mail.\n",
            host.out.str());
  EXPECT_EQ(32, host.level());
  EXPECT_EQ(std::vector<std::string>{"1.MSG"}, host.fs.names_in("/srv/dos/c/BBS/NETMAIL"));
}

TEST(DosHostFiles, UnmappedDriveEndsTheRunBeforeAnythingIsTouched) {
  DosHost host;
  // Empty braces pass an empty list, that is no --drive at all, and not the default mapping of C.
  // The folder the message proposes comes from cwd: /srv/dos/c/BBS without the BBS of C:\BBS.
  EXPECT_EQ(kExitCannotRun, host.run({}));
  EXPECT_EQ("tolvane: CONFIG.DAT: C:\\BBS\\USERS.BBS: drive C: is not mapped to a folder: run "
            "with --drive C=/srv/dos/c (the current folder looks like C:\\BBS)\n",
            host.err.str());
  EXPECT_EQ(kBanner, host.out.str());
  // rfind with position 0 can match only at the start of the entry, so this says that no entry
  // begins with "open " or "create ". Other entries, such as lookups of names, are allowed.
  for (const std::string& entry : host.fs.log) {
    EXPECT_NE(0u, entry.rfind("open ", 0)) << entry;
    EXPECT_NE(0u, entry.rfind("create ", 0)) << entry;
  }
  EXPECT_EQ(64, host.level());
  EXPECT_TRUE(host.fs.names_in("/srv/dos/c/BBS/NETMAIL").empty());

  // The netmail folder on a drive of its own is refused the same way.
  DosHost other("C:\\BBS\\USERS", "N:\\MAIL\\");
  // Drive C is mapped here and the user file can be found, so the refusal comes from the netmail
  // path alone, before the level changes.
  EXPECT_EQ(kExitCannotRun, other.run());
  EXPECT_NE(std::string::npos, other.err.str().find("N:\\MAIL\\: drive N: is not mapped"));
  EXPECT_EQ(64, other.level());
}

// A drive option that names the wrong folder: the message says which
// option put the host's file where it is not.
TEST(DosHostFiles, AWrongDriveFolderIsNamed) {
  struct Case {
    std::string user_file, netmail;
    std::vector<std::pair<char, std::string>> drives;
    const char* message;
  };
  // The path after the drive letter is put behind the mapped folder: C:\BBS\USERS.BBS with
  // C=/srv/dos/c/BBS gives /srv/dos/c/BBS/BBS/USERS.BBS. In the last case no path uses drive E,
  // yet its missing folder still ends the run.
  const Case cases[] = {
      {"C:\\BBS\\USERS", "C:\\BBS\\NETMAIL\\", {{'C', "/srv/dos/c/BBS"}},
       "tolvane: /srv/dos/c/BBS/BBS/USERS.BBS: not found; CONFIG.DAT has C:\\BBS\\USERS.BBS, "
       "which --drive C=/srv/dos/c/BBS puts here: is that folder the host's drive C:?\n"},
      {"C:\\BBS\\USERS", "D:\\NETMAIL\\", {{'C', "/srv/dos/c"}, {'D', "/srv"}},
       "tolvane: /srv/NETMAIL: not found; CONFIG.DAT has D:\\NETMAIL\\, which --drive "
       "D=/srv puts here: is that folder the host's drive D:?\n"},
      {"C:\\BBS\\USERS", "C:\\BBS\\NETMAIL\\", {{'C', "/srv/dos/c"}, {'E', "/nowhere"}},
       "tolvane: --drive E=/nowhere: no such folder\n"},
  };
  for (const Case& c : cases) {
    DosHost host(c.user_file, c.netmail);
    EXPECT_EQ(kExitCannotRun, host.run(c.drives)) << c.message;
    EXPECT_EQ(c.message, host.err.str());
    EXPECT_EQ(64, host.level());
    EXPECT_TRUE(host.fs.names_in("/srv/dos/c/BBS/NETMAIL").empty());
  }
}

// The BBS copied to /srv/new with `cp -a` and run there with the old copy's
// --drive: CONFIG.DAT would be read here and the users changed there.
TEST(DosHostFiles, ACopiedBbsWithTheOldDriveIsRefused) {
  DosHost host;
  for (const char* folder : {"/srv/new", "/srv/new/c", "/srv/new/c/BBS",
                             "/srv/new/c/BBS/NETMAIL"})
    host.fs.add_folder(folder);
  host.fs.add_file("/srv/new/c/BBS/USERS.BBS", host.fs.bytes("/srv/dos/c/BBS/USERS.BBS"));
  // Only cwd moves to the copy; the mapping in the next run still leads to the old one. The two
  // copies hold the same bytes, so the levels tell which of them a run changed.
  host.fs.cwd = "/srv/new/c/BBS";
  EXPECT_EQ(kExitCannotRun, host.run());
  EXPECT_EQ("tolvane: /srv/new/c/BBS/CONFIG.DAT lies outside --drive C=/srv/dos/c, but its user "
            "file C:\\BBS\\USERS.BBS leads there, to /srv/dos/c/BBS/USERS.BBS, most likely another "
            "copy of the BBS. For the copy that holds CONFIG.DAT, run with --drive C=/srv/new/c; "
            "nothing done\n",
            host.err.str());
  // Both copies are checked, as a change to either would mean that the run went on past the
  // refusal.
  EXPECT_EQ(64, host.level());
  EXPECT_EQ(64, host.fs.bytes("/srv/new/c/BBS/USERS.BBS")[kLevelOffset]);
  EXPECT_EQ(kExitDone, host.run({{'C', "/srv/new/c"}})) << host.err.str();
  EXPECT_EQ(32, host.fs.bytes("/srv/new/c/BBS/USERS.BBS")[kLevelOffset]);
  // The old copy stays at 64 while the new one drops to 32: the corrected drive moves the whole
  // run to the new copy.
  EXPECT_EQ(64, host.level());

  // A CONFIG.DAT kept apart from the drive on purpose: a warning names the
  // files the run uses.
  DosHost apart;
  apart.fs.add_folder("/etc");
  apart.fs.add_folder("/etc/bbs");
  // Unlike /srv/new/c/BBS, this folder has no USERS.BBS of its own. The run goes on with the files
  // on the drive and only warns.
  apart.fs.cwd = "/etc/bbs";
  EXPECT_EQ(kExitDone, apart.run());
  EXPECT_EQ("tolvane: CONFIG.DAT: warning: /etc/bbs lies on none of the --drive folders; the run "
            "uses the user file /srv/dos/c/BBS/USERS.BBS and the netmail folder "
            "/srv/dos/c/BBS/NETMAIL/\n",
            apart.err.str());
  EXPECT_EQ(32, apart.level());
}

TEST(DosHostFiles, RelativePathsAndUnixPathsNeedNoDrive) {
  for (const auto& [user_file, netmail] :
       {std::pair<std::string, std::string>{"users", "netmail\\"},
        {"/srv/dos/c/BBS/USERS", "/srv/dos/c/BBS/NETMAIL/"}}) {
    DosHost host(user_file, netmail);
    // Message numbers go on from the highest in the folder: with 7.MSG here the next is 8.MSG,
    // while the empty relative folder starts at 1.MSG. The number thus shows which folder was
    // used.
    host.fs.add_file("/srv/dos/c/BBS/NETMAIL/7.MSG", {1});
    // Relative names are in the current folder, as the memory files see it.
    host.fs.add_folder("NETMAIL");
    // Both passes have both sets of files, so a run that took the wrong set would still finish;
    // only the checks below tell them apart.
    host.fs.add_file("USERS.BBS", host.fs.bytes("/srv/dos/c/BBS/USERS.BBS"));
    EXPECT_EQ(kExitDone, host.run({})) << user_file << ": " << host.err.str();
    if (user_file == "users") {
      EXPECT_EQ(32, host.fs.bytes("USERS.BBS")[kLevelOffset]);
      EXPECT_EQ(std::vector<std::string>{"1.MSG"}, host.fs.names_in("NETMAIL"));
    } else {
      EXPECT_EQ(32, host.level());
      EXPECT_TRUE(host.fs.exists("/srv/dos/c/BBS/NETMAIL/8.MSG"));
    }
  }
}

TEST(DosHostFiles, WarningsOncePerRun) {
  struct Case {
    const char* what;
    std::string netmail;
    std::size_t config_size;
    const HostProfile* profile;
    const char* warning;  // "" for none
    // Used by the cases that leave this member out; it has to stay last for them to do so.
    const char* first_message = "/srv/dos/c/BBS/NETMAIL/1.MSG";
  };
  // The message number is added to the netmail path as text, so NETMAIL without its separator
  // gives NETMAIL1.MSG beside the folder. That draws a warning only when a folder of that name
  // exists: NET has none. A size is warned about when it is the other host's, so 8000 passes in
  // silence.
  const Case cases[] = {
      {"netmail folder without its separator", "C:\\BBS\\NETMAIL", 7526, &kDosHost,
       "tolvane: CONFIG.DAT: warning: the netmail path C:\\BBS\\NETMAIL names a folder but does "
       "not end with \"\\\": messages are written beside the folder as NETMAIL1.MSG, "
       "NETMAIL2.MSG and so on\n",
       "/srv/dos/c/BBS/NETMAIL1.MSG"},
      {"a name prefix that is no folder", "C:\\BBS\\NET", 7526, &kDosHost, "",
       "/srv/dos/c/BBS/NET1.MSG"},
      {"OS/2 configuration read by the DOS build", "C:\\BBS\\NETMAIL\\", 7618, &kDosHost,
       "tolvane: CONFIG.DAT: warning: 7618 bytes is the size of the OS/2 host's configuration; "
       "for that host, run tolvane-os2\n"},
      {"DOS configuration read by the OS/2 build", "C:\\BBS\\NETMAIL\\", 7526, &kOs2Host,
       "tolvane-os2: CONFIG.DAT: warning: 7526 bytes is the size of the DOS host's "
       "configuration; for that host, run tolvane\n"},
      {"a size of neither", "C:\\BBS\\NETMAIL\\", 8000, &kDosHost, ""},
  };
  for (const Case& c : cases) {
    DosHost host("C:\\BBS\\USERS", c.netmail, c.config_size);
    host.clock.date = {1996, 4, 30};  // a reminder: two notices would be two
    // The user file becomes two equal records, so two messages go out and a warning given per
    // message would appear twice. The new bytes are complete before they replace the ones second
    // was read from.
    UserRecord second(ConstBytes(host.fs.bytes("/srv/dos/c/BBS/USERS.BBS")));
    std::vector<std::uint8_t> two(second.bytes().begin(), second.bytes().end());
    two.insert(two.end(), second.bytes().begin(), second.bytes().end());
    host.fs.bytes("/srv/dos/c/BBS/USERS.BBS") = two;
    // The profile picks the build that runs, and config_size the host the file seems to come from.
    // A mismatch only warns: the run still ends with kExitDone and writes its message.
    EXPECT_EQ(kExitDone, host.run({{'C', "/srv/dos/c"}}, "CONFIG.DAT", *c.profile)) << c.what;
    EXPECT_EQ(c.warning, host.err.str()) << c.what;
    EXPECT_TRUE(host.fs.exists(c.first_message)) << c.what;
  }
}

TEST(DosHostFiles, RuleFileAndConfigurationNamesInSeveralCases) {
  DosHost host;
  // The run looks for Tolvane.CFG, which matches neither name exactly, so it has no ground to
  // prefer one and refuses before any user is changed.
  host.fs.add_file("tolvane.cfg", host.fs.bytes("TOLVANE.CFG"));
  EXPECT_EQ(kExitCannotRun, host.run());
  EXPECT_EQ("tolvane: Tolvane.CFG: several names differ from it only in letter case "
            "(TOLVANE.CFG, tolvane.cfg); rename all but one\n",
            host.err.str());
  EXPECT_EQ(64, host.level());

  DosHost config;
  config.fs.add_file("config.DAT", config.fs.bytes("CONFIG.DAT"));
  EXPECT_EQ(kExitDone, config.run()) << config.err.str();  // the exact name wins
  // Config.dat is the exact name of neither file, so the same two files that served the run above
  // are now ambiguous.
  EXPECT_EQ(kExitCannotRun, config.run({{'C', "/srv/dos/c"}}, "Config.dat"));
  // Searched for and not compared whole, as err also holds whatever the first run wrote.
  EXPECT_NE(std::string::npos, config.err.str().find("(CONFIG.DAT, config.DAT)"));
}

}  // namespace
}  // namespace tolvane
