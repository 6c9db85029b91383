// The real binary against killed runs and hostile host files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "rules/rule_table.h"

namespace tolvane::e2e {
namespace {

// Runs the real program in throwaway sandboxes on made-up host files and judges it by exit status,
// output and the bytes left on disk. The tests share no sandbox; they build their files with the
// same record, rule and configuration helpers, and take expected records from the rule functions.
// One test kills successive runs over the same folder, so each run starts from what the last left.
// Two others feed it malformed fields, odd file types and random rules. The fixture's tests reach
// one user file by two paths and depend on their order of runs, because the ledger left by one run
// decides what the next one sends.
const std::string kDos = TOLVANE_DOS_BIN;

// Names come in directory order, not sorted, so callers only count them or visit each one. A
// folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> messages_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// Six runs work on the same host in turn. After each one, every record must equal either its old
// or its finished image, and the messages new since the last look are checked against the users
// finished by earlier runs.
TEST(KilledRuns, EveryRecordWholeEveryMessageWholeNoNoticeTwice) {
  constexpr int kUsers = 3000;
  Sandbox box;
  RuleTable rules = lowering_rules();
  box.write("CONFIG.DAT", host_config_bytes());
  box.write("Tolvane.CFG", rule_file_of(rules));
  ::mkdir(box.path("net").c_str(), 0777);
  // Every other user expired long ago; the rest never expire.
  const std::vector<UserRecord> before = numbered_users(0, kUsers, [](std::size_t n) {
    // The number goes into the flags too, so that the rule's flag change is tried on many
    // different starting values.
    return UserFields{64, n % 2 == 0 ? "01 Jan 20" : "", kFlag9 | static_cast<FlagWord>(n),
                      patterned(static_cast<int>(n))};
  });
  std::vector<UserRecord> after = before;
  // Only even users are changed here, so for an odd user the images before and after are the same.
  for (std::size_t n = 0; n < after.size(); n += 2) {
    after[n].set_level(32);
    after[n].set_flags(apply_rule_flags(rules.rule(4), after[n].flags()));
    after[n].clear_expiry();
  }
  const std::vector<std::uint8_t> original = user_file_of(before);
  box.write("USERS.BBS", original);

  std::set<std::string> completed;  // users whose change reached the file
  std::set<std::string> seen_messages;
  int kills = 0;
  // Each run is killed once it has added this many notices to the folder;
  // the last one is let finish.
  constexpr std::size_t kRunToTheEnd = kUsers * 2;
  // The five cut runs ask for 1 + 40 + 200 + 400 + 700 = 1341 notices, fewer than the 1500 users
  // due one, so there is still work when each kill falls. The last asks for 6000 more, a count
  // that is never reached.
  for (std::size_t more : {std::size_t{1}, std::size_t{40}, std::size_t{200}, std::size_t{400},
                           std::size_t{700}, kRunToTheEnd}) {
    // Messages of earlier runs stay in the folder, so the mark is set from the present count: with
    // 1 message there and 40 more wanted, the kill comes at 41.
    const std::size_t kill_at = messages_in(box.path("net")).size() + more;
    // Every dated user expired long ago, as on a first install with stale
    // dates: the limit on one night's expiry notices is lifted.
    bool killed = run_and_kill(box.dir(), {kDos, "--max-expiries", "100%"}, kill_at,
                               [&] { return messages_in(box.path("net")).size(); });
    kills += killed;
    std::vector<std::uint8_t> now = box.read("USERS.BBS");
    // This must stop the test on a wrong size, because the loop below points into the buffer for
    // all 3000 records without a check of its own.
    ASSERT_EQ(original.size(), now.size()) << "killed at " << kill_at << " messages";
    std::set<std::string> completed_now;
    for (int n = 0; n < kUsers; ++n) {
      const std::uint8_t* record = now.data() + static_cast<std::size_t>(n) * kUserRecordSize;
      bool as_before = std::equal(record, record + kUserRecordSize, before[n].bytes().begin());
      bool as_after = std::equal(record, record + kUserRecordSize, after[n].bytes().begin());
      ASSERT_TRUE(as_before || as_after) << "record " << n + 1 << " half changed, killed at " << kill_at;
      // An odd user matches both images, so without the test for even numbers he would count as
      // completed though nothing was done to him.
      if (as_after && n % 2 == 0) completed_now.insert(numbered_user(n));
    }
    for (const std::string& name : messages_in(box.path("net"))) {
      std::vector<std::uint8_t> message = box.read("net/" + name);
      ASSERT_EQ(710u, message.size()) << name << ", killed at " << kill_at;
      // The set outlives the loop, so a message is judged only in the round where its name first
      // appears. Older ones would otherwise be held against users completed after they were
      // written.
      if (seen_messages.insert(name).second) {
        // A notice of this run: never for a user an earlier run completed.
        std::string to = get_text(message, 36, 36);
        EXPECT_EQ(0u, completed.count(to)) << to << " was mailed again in " << name;
      }
    }
    // Replaced only after the messages are checked: until here the set holds the users finished
    // before this run. A user whose notice was written but whose record was not yet changed is not
    // in it, so a second notice to him is allowed.
    completed = completed_now;
  }
  EXPECT_EQ(5, kills);  // every run but the last was cut short, each at its own count
  EXPECT_EQ(static_cast<std::size_t>(kUsers / 2), completed.size());
  EXPECT_EQ(user_file_of(after), box.read("USERS.BBS"));
}

// One way to spoil the standard host and what the run must then do. The status is 1 where the run
// gives up, 2 where it ends but leaves a user alone, and 0 where it does its work; a null check
// means there is nothing more to look at.
struct HostileCase {
  const char* what;
  std::function<void(Sandbox&)> set_up;
  int status;
  const char* shown;  // expected in standard output or standard error
  std::function<void(Sandbox&)> check;
};

// The one user is at level 64 and long expired, so a run that gets past the spoiled part has a
// level change to announce and a notice to write.
void standard_host(Sandbox& box) {
  box.write("CONFIG.DAT", host_config_bytes());
  box.write("Tolvane.CFG", rule_file_of(lowering_rules()));
  ::mkdir(box.path("net").c_str(), 0777);
  box.write("USERS.BBS",
            user_file_of({user_record("User 0", 64, "01 Jan 20", kFlag9, patterned())}));
}

// Overwrites bytes in a configuration already written, so it must come after standard_host. The
// range must lie inside the file, as the fill does not check it.
void spoil_config(Sandbox& box, std::size_t offset, std::size_t width, char fill) {
  auto config = box.read("CONFIG.DAT");
  std::fill_n(config.begin() + static_cast<long>(offset), width, static_cast<std::uint8_t>(fill));
  box.write("CONFIG.DAT", config);
}

TEST(HostileHostData, EndsWithAMessageOrTheSpecifiedBehaviour) {
  const std::vector<HostileCase> cases = {
      {"user_file without NUL",
       [](Sandbox& b) { spoil_config(b, kUserFileOffset, kUserFileWidth, 'U'); }, 1,
       "the user file name has no end inside its field", nullptr},
      {"netmail_path without NUL",
       [](Sandbox& b) { spoil_config(b, kNetmailPathOffset, kNetmailPathWidth, 'N'); }, 1,
       "the netmail folder has no end inside its field", nullptr},
      {"sysop and system name without NUL",
       [](Sandbox& b) {
         // One fill from the sysop field across the system name leaves no NUL between the two, so
         // a read that went by NUL alone would run on from one field into the next.
         spoil_config(b, kSysopOffset, kSysopWidth + kSystemNameWidth, 's');
       },
       0, "Changing level of User 0",
       [](Sandbox& b) {
         auto m = b.read("net/1.MSG");
         // The size has to hold before the text is taken from byte 190 on; a shorter message would
         // put that start past its end.
         ASSERT_EQ(710u, m.size());
         std::string text(m.begin() + 190, m.end());
         // The words on both sides pin the length: a run of 180 or 182 letters would not match.
         // The line breaks around the 35 letters below do the same.
         EXPECT_NE(std::string::npos, text.find("registration on " + std::string(181, 's') + " has"));
         EXPECT_NE(std::string::npos, text.find("\r\n" + std::string(35, 's') + "\r\n"));
       }},
      {"name and date without NUL",
       [](Sandbox& b) {
         UserRecord u = user_record("User 0", 64, "", kFlag9, patterned());
         // Everything before the level and everything from the expiry date to the end of the
         // record is filled; the bytes between, the level among them, stay valid.
         std::fill_n(u.bytes().begin(), kLevelOffset, 'n');
         std::fill_n(u.bytes().begin() + kExpiryOffset, kUserRecordSize - kExpiryOffset, '1');
         b.write("USERS.BBS", user_file_of({u}));
       },
       2, "is not a date such as 15 Jan 27; left alone",
       [](Sandbox& b) { EXPECT_TRUE(messages_in(b.path("net")).empty()); }},
      {"long user file path",
       [](Sandbox& b) {
         // The loop stops at 38 times "deep/", 190 characters, and the file name makes 191. None
         // of these folders exists, so it is the opening of the file that fails.
         std::string path;
         while (path.size() < 190) path += "deep/";
         b.write("CONFIG.DAT", host_config_bytes({.user_file = path + "U"}));
       },
       1, "cannot open: No such file or directory", nullptr},
      {"netmail path without its separator",
       [](Sandbox& b) { b.write("CONFIG.DAT", host_config_bytes({.netmail_path = "net"})); }, 0,
       "Changing level of User 0",
       [](Sandbox& b) { EXPECT_EQ(710u, b.read("net1.MSG").size()); }},
      {"user file is a folder",
       [](Sandbox& b) {
         ::unlink(b.path("USERS.BBS").c_str());
         ::mkdir(b.path("USERS.BBS").c_str(), 0777);
       },
       1, "USERS.BBS: cannot open", nullptr},
      {"user file is a FIFO",
       [](Sandbox& b) {
         ::unlink(b.path("USERS.BBS").c_str());
         ::mkfifo(b.path("USERS.BBS").c_str(), 0666);
       },
       1, "USERS.BBS: cannot open: not a regular file", nullptr},
      {"configuration is a FIFO",
       [](Sandbox& b) {
         ::unlink(b.path("CONFIG.DAT").c_str());
         ::mkfifo(b.path("CONFIG.DAT").c_str(), 0666);
       },
       1, "Could not find the Vostrel configuration file.", nullptr},
      {"rule file is a folder",
       [](Sandbox& b) {
         ::unlink(b.path("Tolvane.CFG").c_str());
         ::mkdir(b.path("Tolvane.CFG").c_str(), 0777);
       },
       1, "Could not find the Tolvane.CFG file.", nullptr},
      {"user file is a link to another file",
       [](Sandbox& b) {
         ::rename(b.path("USERS.BBS").c_str(), b.path("real-users").c_str());
         ASSERT_EQ(0, ::symlink("real-users", b.path("USERS.BBS").c_str()));
       },
       0, "Changing level of User 0",
       [](Sandbox& b) {
         struct stat st;
         // lstat looks at the link itself. Were the user file replaced under its name instead of
         // written through the link, this would find a regular file.
         ASSERT_EQ(0, ::lstat(b.path("USERS.BBS").c_str(), &st));
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(32, b.read("real-users")[kLevelOffset]);
       }},
      {"empty user file", [](Sandbox& b) { b.write("USERS.BBS", {}); }, 0, "Vostrel Tolvane",
       nullptr},
  };
  // A fresh host for each case, so that no case sees the damage of another. An assertion that
  // fails inside a check returns from that check only, and the remaining cases still run.
  for (const HostileCase& c : cases) {
    Sandbox box;
    standard_host(box);
    c.set_up(box);
    // The time limit matters for the FIFO cases: opening one with no writer can block for ever,
    // and timeout turns that into a wrong status instead of a hung test.
    Result r = box.run("timeout 20 " + quoted(kDos));
    EXPECT_EQ(c.status, r.status) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.shown)) << c.what << "\n" << r.out << r.err;
    if (c.check) c.check(box);
  }
}

// One user for each of the 256 levels a byte can hold, run against a rule file of random bytes.
// The seed is fixed, so a failure comes back the same on the next run.
TEST(HostileHostData, LevelsAndMasksOfEveryPattern) {
  std::mt19937 random(1996);
  Sandbox box;
  box.write("CONFIG.DAT", host_config_bytes());
  ::mkdir(box.path("net").c_str(), 0777);
  RuleTable rules;
  // Eleven rules of 16 bytes each, the old level in the first two bytes of each rule.
  std::vector<std::uint8_t> rule_file(176);
  for (auto& b : rule_file) b = static_cast<std::uint8_t>(random());
  for (int i = 0; i < 11; ++i) {  // old levels from everywhere, some named, some repeated
    // The first six rules name levels 16, 32 and so on to 96, so some users surely have a rule.
    // The other five draw from 0 to 299, and a draw above 255 matches no user.
    std::uint16_t old_level = static_cast<std::uint16_t>(i < 6 ? 16 * (i + 1) : random() % 300);
    put_u16le(rule_file, 16 * static_cast<std::size_t>(i), old_level);
  }
  // The table is loaded from the very bytes the program gets, so that the expected records below
  // follow the same rules.
  rules.load_image(rule_file);
  box.write("Tolvane.CFG", rule_file);
  // User n has level n.
  const std::vector<UserRecord> users = numbered_users(0, 256, [&](std::size_t level) {
    return UserFields{static_cast<std::uint8_t>(level), "01 Jan 20",
                      static_cast<FlagWord>(random()), patterned(static_cast<int>(level))};
  });
  box.write("USERS.BBS", user_file_of(users));
  Result r = box.run("timeout 60 " + quoted(kDos));
  ASSERT_EQ(2, r.status) << r.err;  // some levels have no rule: the sysop is told
  auto now = box.read("USERS.BBS");
  std::size_t named = 0;
  ASSERT_EQ(256u * kUserRecordSize, now.size());
  for (int level = 0; level < 256; ++level) {
    // A level without a rule keeps this copy as it is, so the comparison also proves that such a
    // record was not touched in any byte.
    UserRecord expected = users[static_cast<std::size_t>(level)];
    if (auto rule = rules.find_rule(static_cast<std::uint8_t>(level))) {
      ++named;
      const LevelRule& lr = rules.rule(*rule);
      // The record has one byte for the level, so only the low byte of the rule's value counts:
      // 0x0120 would give 0x20, level 32.
      expected.set_level(static_cast<std::uint8_t>(lr.new_level & 0xFF));
      expected.set_flags(apply_rule_flags(lr, expected.flags()));
      expected.clear_expiry();
    }
    ASSERT_TRUE(std::equal(expected.bytes().begin(), expected.bytes().end(),
                           now.begin() + level * static_cast<long>(kUserRecordSize)))
        << "level " << level;
  }
  // One message for each level with a rule, and none for the users left alone.
  EXPECT_EQ(named, messages_in(box.path("net")).size());
}

}  // namespace
}  // namespace tolvane::e2e

namespace tolvane::e2e {
namespace {

// Two BBS folders that reach one user file: bbs/ holds it, view/ a link to
// it with a CONFIG.DAT, a rule file and a netmail folder of its own.
class OneLedger : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running. The wrapper is needed because the users' dates
  // only fall due on the fixed day that run_in sets.
  void SetUp() override {
    if (!have_faketime()) GTEST_SKIP() << "faketime is not installed (apt-get install faketime)";
    for (const char* folder : {"bbs", "bbs/net", "view", "view/net"}) {
      ::mkdir(box.path(folder).c_str(), 0755);
    }
    for (const char* folder : {"bbs/", "view/"}) {
      box.write(std::string(folder) + "CONFIG.DAT", host_config_bytes());
      box.write(std::string(folder) + "Tolvane.CFG", rule_file_of(lowering_rules()));
    }
    // 30 Jul 96 is 45 days after the day of the runs, which makes both users due a reminder. A
    // reminder does not change the user record, so only the ledger can keep a later run from
    // sending it again.
    box.write("bbs/USERS.BBS", user_file_of({user_record("Kara Vell", 64, "30 Jul 96"),
                                             user_record("Per Aske", 64, "30 Jul 96")}));
    // The target is relative to the folder of the link, view/, and this is why the messages of a
    // run there speak of ../bbs.
    EXPECT_EQ(0, ::symlink("../bbs/USERS.BBS", box.path("view/USERS.BBS").c_str()));
  }
  // The options are joined straight to the program's name, so they must begin with a space, as "
  // -n" does. With exec the program takes the place of the shell, and the status is its own.
  Result run_in(const std::string& folder, const std::string& options = "") {
    return box.run("sh -c " + quoted("cd " + folder + " && exec " + quoted(kDos) + options),
                   "1996-06-15 09:00:00");
  }
  // Each BBS writes to its own netmail folder, so a notice sent twice shows only in the sum of
  // both.
  std::size_t sent() {
    return messages_in(box.path("bbs/net")).size() + messages_in(box.path("view/net")).size();
  }

  Sandbox box;
};

// Each CONFIG.DAT finds the ledger beside the file its path leads to: the
// second run sends nothing.
TEST_F(OneLedger, ThroughALinkTheSameLedger) {
  Result first = run_in("bbs");
  ASSERT_EQ(0, first.status) << first.err;
  EXPECT_EQ(2u, sent());
  Result second = run_in("view");
  EXPECT_EQ(0, second.status) << second.err;
  EXPECT_EQ(2u, sent());
  // Compares from the notice line to the end of the output, so nothing may follow it. If the line
  // is missing, substr throws and the test fails there.
  EXPECT_EQ("tolvane: 2 notices were not sent again: ../bbs/TOLVANE.SNT has them sent on an "
            "earlier run\n",
            second.err.substr(second.err.find("tolvane: 2 notices")));
  EXPECT_FALSE(box.exists("view/TOLVANE.SNT"));
}

// A ledger kept beside the link by earlier runs is moved beside the user
// file, said once; the header records the user file's identity, and a user
// file put back from a copy is named in a warning once.
TEST_F(OneLedger, ALedgerBesideTheLinkIsMovedOnce) {
  ASSERT_EQ(0, run_in("bbs").status);
  // Makes the state to be tested: a ledger that knows both notices, lying beside the link and no
  // longer beside the user file.
  ASSERT_EQ(0, ::rename(box.path("bbs/TOLVANE.SNT").c_str(), box.path("view/TOLVANE.SNT").c_str()));
  Result preview = run_in("view", " -n");
  EXPECT_EQ(0, preview.status) << preview.err;
  EXPECT_NE(std::string::npos, preview.err.find("TOLVANE.SNT: read; the real run moves it to "))
      << preview.err;
  // The preview may read the ledger but must leave it in place, or the real run below would have
  // nothing to move.
  EXPECT_TRUE(box.exists("view/TOLVANE.SNT"));
  Result moved = run_in("view");
  EXPECT_EQ(0, moved.status) << moved.err;
  // The whole error output is compared, so a further warning would fail the test too.
  EXPECT_EQ("tolvane: TOLVANE.SNT: moved to ../bbs/TOLVANE.SNT, beside the file the link USERS.BBS "
            "leads to, so that every path to the user file finds one ledger\n"
            "tolvane: 2 notices were not sent again: ../bbs/TOLVANE.SNT has them sent on an "
            "earlier run\n",
            moved.err);
  EXPECT_FALSE(box.exists("view/TOLVANE.SNT"));
  EXPECT_EQ(2u, sent());
  EXPECT_EQ(std::string::npos, run_in("view").err.find("moved"));

  struct stat st;
  ASSERT_EQ(0, ::stat(box.path("bbs/USERS.BBS").c_str(), &st));
  const auto ledger = box.read("bbs/TOLVANE.SNT");
  // Device and file number as stat gives them. The line breaks at both ends make sure that a whole
  // line is matched, not the start of a longer number.
  const std::string identity = "\n# identity of the user file: " + std::to_string(st.st_dev) +
                               ":" + std::to_string(st.st_ino) + "\n";
  EXPECT_NE(std::string::npos, std::string(ledger.begin(), ledger.end()).find(identity));

  // Put back from a copy: another file number.
  box.write("bbs/USERS.NEW", box.read("bbs/USERS.BBS"));
  // The copy is written while the old file still exists, so the two cannot share a file number;
  // deleting first could let the number be used again.
  ASSERT_EQ(0, ::rename(box.path("bbs/USERS.NEW").c_str(), box.path("bbs/USERS.BBS").c_str()));
  Result copied = run_in("bbs");
  EXPECT_EQ(0, copied.status);
  EXPECT_NE(std::string::npos,
            copied.err.find("TOLVANE.SNT: kept for the user file with the identity "))
      << copied.err;
  // The warning is gone on the next run, and the sum below shows that the ledger still counted for
  // the copied file.
  EXPECT_EQ(std::string::npos, run_in("bbs").err.find("identity"));
  EXPECT_EQ(2u, sent());
}

// A second name in another folder cannot be seen from the first: one
// warning, and the status stays.
TEST_F(OneLedger, AHardLinkIsWarnedOf) {
  // The second name lies in the same folder, which is enough: the warning goes by the number of
  // names, not by where they are.
  ASSERT_EQ(0, ::link(box.path("bbs/USERS.BBS").c_str(), box.path("bbs/USERS.OLD").c_str()));
  Result r = run_in("bbs");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("tolvane: USERS.BBS: the user file has 2 names (hard links); a run that "
                       "reaches it by a name in another folder keeps a ledger of its own"))
      << r.err;
}

// A terabyte that holds nothing (a sparse file) is refused by its size,
// before a byte of it is read: by the run and by the preview.
TEST_F(OneLedger, ASparseTerabyteIsRefusedUnread) {
  const std::string ledger = box.path("bbs/TOLVANE.SNT");
  int fd = ::open(ledger.c_str(), O_WRONLY | O_CREAT, 0640);
  ASSERT_GE(fd, 0);
  // 1 << 40 is the 1099511627776 bytes named in the message. The one is an off_t because the shift
  // would not fit in an int.
  ASSERT_EQ(0, ::ftruncate(fd, off_t{1} << 40));
  ::close(fd);
  for (const char* options : {"", " -n"}) {
    Result r = run_in("bbs", options);
    EXPECT_EQ(1, r.status) << options << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("tolvane: TOLVANE.SNT: 1099511627776 bytes, more than any ledger "
                         "Tolvane writes for this user file (at most 67108864), so not the "
                         "ledger of what earlier runs sent"))
        << options << r.err;
  }
  // The refusal comes before any mail: with the ledger unusable, neither user may get his notice.
  EXPECT_EQ(0u, sent());
}

}  // namespace
}  // namespace tolvane::e2e
