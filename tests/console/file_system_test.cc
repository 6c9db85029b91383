/*
 * Runs the console's path and name helpers against an in-memory file system, so that letter case,
 * listing faults and the current folder can be set by hand. Lookup without regard to case,
 * absolute paths, joining and wildcard matching are checked mostly from tables of input and
 * expected text. Each lookup or path test builds its own file system, and the wildcard and
 * ordering tests need none.
 */
#include "console/file_system.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::MemoryFileSystem;

struct LookupCase {
  const char* path;
  const char* found;  // nullptr: refused as ambiguous
};

TEST(NamesIgnoringCase, ExactFirstThenOneMatchElseRefused) {
  MemoryFileSystem fs;
  fs.add_folder("/srv");
  fs.add_folder("/srv/dos");
  fs.add_folder("/srv/dos/bbs");
  fs.add_file("/srv/dos/bbs/USERS.BBS", {});
  fs.add_folder("/srv/dos/bbs/NetMail");
  fs.add_file("/srv/dos/bbs/Tolvane.CFG", {});
  fs.add_file("/srv/dos/bbs/TOLVANE.CFG", {});
  fs.add_file("/srv/dos/bbs/tolvane.cfg", {});
  fs.add_file("/srv/dos/bbs/CONFIG.DAT", {});
  fs.add_file("/srv/dos/bbs/config.dat", {});
  fs.add_file("CONFIG.DAT", {});
  const LookupCase cases[] = {
      {"/srv/dos/BBS/users.bbs", "/srv/dos/bbs/USERS.BBS"},    // one match, each name
      {"/srv/dos/bbs/USERS.BBS", "/srv/dos/bbs/USERS.BBS"},    // exact
      {"/SRV/DOS/BBS/NETMAIL/", "/srv/dos/bbs/NetMail/"},       // a folder keeps its end
      {"/srv/dos/bbs/Tolvane.CFG", "/srv/dos/bbs/Tolvane.CFG"},  // exact wins over two
      {"/srv/dos/bbs/CONFIG.DAT", "/srv/dos/bbs/CONFIG.DAT"},
      {"/srv/dos/bbs/Config.Dat", nullptr},                     // two, none exact
      {"/srv/dos/bbs/TOLVANE.cfg", nullptr},                    // three, none exact
      {"/srv/DOS/bbs/1.MSG", "/srv/dos/bbs/1.MSG"},             // new: kept as written
      {"/srv/dos/OTHER/Users.Bbs", "/srv/dos/OTHER/Users.Bbs"},  // nothing there at all
      {"config.dat", "CONFIG.DAT"},                             // relative to "."
      {"/srv/dos/bbs/../BBS/users.bbs", "/srv/dos/bbs/../BBS/users.bbs"},  // ".." as written
  };
  for (const LookupCase& c : cases) {
    Result<std::string> found = find_ignoring_case(fs, c.path);
    if (c.found == nullptr) {
      // The text after << is evaluated only when the expectation fails, that is when found holds a
      // value, so *found is never read from a refusal here.
      EXPECT_FALSE(found.ok()) << c.path << " gave " << *found;
    } else {
      // ASSERT, not EXPECT: a refusal has to end the test before the next line reads *found.
      ASSERT_TRUE(found.ok()) << c.path << ": " << found.message();
      EXPECT_EQ(c.found, *found) << c.path;
    }
  }
  Result<std::string> found = find_ignoring_case(fs, "/srv/dos/bbs/Config.Dat");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(
      "/srv/dos/bbs/Config.Dat: several names differ from it only in letter case (CONFIG.DAT, "
      "config.dat); rename all but one",
      found.message());
}

TEST(NamesIgnoringCase, AnUnreadableFolderLeavesTheNameAsWritten) {
  MemoryFileSystem fs;
  fs.add_folder("bbs");
  fs.add_file("bbs/USERS.BBS", {});
  // The fault hits only the listing of bbs. The folder above it can still be listed, so BBS
  // becomes bbs, and users.bbs stays as written although USERS.BBS is there.
  fs.fault = testing::fail_on(testing::FsOp::kList, "Permission denied", "bbs");
  Result<std::string> found = find_ignoring_case(fs, "BBS/users.bbs");
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ("bbs/users.bbs", *found);  // the open then says what is wrong
}

// Paths for messages, the log and comparing two spellings of a file that
// is not there yet: from the root, "." and ".." taken as cd takes them.
TEST(PathText, AbsoluteAndJoined) {
  // The third row has more ".." than folders: /home/sysop goes to /home, then to /, and stays
  // there for the last two. What remains gives /etc/x, with the doubled and the closing slash
  // gone.
  MemoryFileSystem fs;
  fs.cwd = "/home/sysop";
  const struct {
    const char* path;
    const char* absolute;
  } cases[] = {
      {"TOLVANE.SNT", "/home/sysop/TOLVANE.SNT"},
      {"./bbs/../TOLVANE.SNT", "/home/sysop/TOLVANE.SNT"},
      {"../../../../etc//x/", "/etc/x"},
      {"/srv/./bbs/", "/srv/bbs"},
      {"/", "/"},
      {"..", "/home"},
      {"", "/home/sysop"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.absolute, absolute_path(fs, c.path)) << c.path;
  fs.cwd = "";  // the current folder cannot be told: the path as given
  EXPECT_EQ("bbs/../x", absolute_path(fs, "bbs/../x"));

  EXPECT_EQ("/srv/bbs/USERS", join_path(fs, "/srv/bbs", "USERS"));
  EXPECT_EQ("/srv/bbs/USERS", join_path(fs, "/srv/bbs/", "USERS"));
  EXPECT_EQ("/USERS", join_path(fs, "/", "USERS"));
  // An empty folder adds no separator. With one, a relative name such as USERS would become /USERS
  // and point into the root.
  EXPECT_EQ("USERS", join_path(fs, "", "USERS"));

  EXPECT_EQ("/srv/bbs/", folder_with_separator(fs, "/srv/bbs"));
  EXPECT_EQ("/srv/bbs/", folder_with_separator(fs, "/srv/bbs/"));
  EXPECT_EQ("", folder_with_separator(fs, ""));

  // Works on the text alone: what follows the last slash is exchanged, and "../" in front stays
  // unresolved.
  EXPECT_EQ("../bbs/TOLVANE.SNT", path_beside("../bbs/USERS.BBS", "TOLVANE.SNT"));
  EXPECT_EQ("/TOLVANE.SNT", path_beside("/USERS.BBS", "TOLVANE.SNT"));
  EXPECT_EQ("TOLVANE.SNT", path_beside("USERS.BBS", "TOLVANE.SNT"));
}

TEST(Wildcards, MatchAsWindowsCommandsDo) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A pattern has to cover the whole name, so *.MSG refuses 12.MSG.bak. In a*b*c against abxbxc
  // the last star must stretch over "xbx" or "x" to reach the final c; abxbx has no c to reach.
  // *.* takes README although it has no dot.
  const std::vector<Case> cases = {
      {"*.MSG", "1.MSG", true},          {"*.MSG", "12.msg", true},
      {"*.MSG", "12.MSG.bak", false},    {"*.MSG", "TV00AB12.TMP", false},
      {"?.MSG", "7.MSG", true},          {"?.MSG", "17.MSG", false},
      {"1*", "1", true},                 {"*1*.M?G", "x31y.MSG", true},
      {"*.*", "README", true},           {"*.*", "a.b", true},
      {"a*b*c", "abxbxc", true},         {"a*b*c", "abxbx", false},
      {"USERS.BBS", "users.bbs", true},  {"*", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.matches, wildcard_matches(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(Wildcards, NumberOrder) {
  std::vector<std::string> names = {"10.MSG", "b", "2.MSG", "002.MSG", "1.MSG", "a",
                                    "99999999999999999999.MSG", "100.MSG"};
  // std::sort needs a strict order and does not keep equal elements in place, so 002.MSG and
  // 2.MSG, both of value 2, need a fixed order of their own. The number of twenty nines is larger
  // than 64 bits can hold and must still come after 100.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return number_order_before(a, b); });
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "002.MSG", "2.MSG", "10.MSG", "100.MSG",
                                      "99999999999999999999.MSG", "a", "b"}),
            names);
}

}  // namespace
}  // namespace tolvane
