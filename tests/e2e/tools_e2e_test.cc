// The helper programs' command lines: help, refused options, and that an
// option is never taken for a folder or a message file.
#include <dirent.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace tolvane::e2e {
namespace {

const std::string kSample = TOLVANE_SAMPLE_BIN;
const std::string kMsgView = TOLVANE_MSGVIEW_BIN;

std::set<std::string> entries(const Sandbox& box) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(box.dir().c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

struct ToolCase {
  std::string command;
  int status;
  const char* out;  // expected in standard output, or nullptr
  const char* err;  // expected in standard error, or nullptr
};

TEST(HelperTools, HelpAndRefusedOptionsLeaveNothingBehind) {
  const ToolCase cases[] = {
      {kSample + " --help", 0, "Usage: tolvane-sample-bbs [--unix] [--os2] [--] FOLDER", nullptr},
      {kSample + " -h", 0, "Usage: tolvane-sample-bbs", nullptr},
      {kSample + " --bogus", 1, nullptr, "tolvane-sample-bbs: unknown option --bogus\n"},
      {kSample + " bbs --bogus", 1, nullptr, "unknown option --bogus"},
      {kSample, 1, nullptr, "Usage: tolvane-sample-bbs"},
      {kSample + " one two", 1, nullptr, "Usage: tolvane-sample-bbs"},
      {kMsgView + " --help", 0, "Usage: tolvane-msgview [--] FILE.MSG...", nullptr},
      {kMsgView + " -x 1.MSG", 1, nullptr, "tolvane-msgview: unknown option -x\n"},
      {kMsgView, 1, nullptr, "tolvane-msgview: no message file given"},
      {kMsgView + " -- --help", 1, nullptr, "tolvane-msgview: --help: cannot open: No such file"},
  };
  for (const ToolCase& c : cases) {
    Sandbox box;
    Result r = box.run(c.command);
    EXPECT_EQ(c.status, r.status) << c.command << "\n" << r.err;
    if (c.out) {
      EXPECT_NE(std::string::npos, r.out.find(c.out)) << c.command << "\n" << r.out;
    }
    if (c.err) {
      EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.command << "\n" << r.err;
    }
    if (c.status != 0) {
      EXPECT_TRUE(r.out.empty()) << c.command << "\n" << r.out;
    }
    EXPECT_EQ(std::set<std::string>{}, entries(box)) << c.command << " made something";
  }
}

TEST(HelperTools, AFolderThatLooksLikeAnOptionAfterTheEnd) {
  Sandbox box;
  Result r = box.run(kSample + " -- -bbs");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(box.exists("-bbs/drive_c/BBS/CONFIG.DAT"));
  EXPECT_TRUE(box.exists("-bbs/drive_c/BBS/NETMAIL"));
}

}  // namespace
}  // namespace tolvane::e2e
