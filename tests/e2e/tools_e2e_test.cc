// The helper programs' command lines: help, refused options, and that an
// option is never taken for a folder or a message file.
#include <dirent.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "base/byte_field.h"
#include "mail/msg_writer.h"

namespace tolvane::e2e {
namespace {

// The build must define both macros as string literals. The paths go unquoted into shell commands,
// so a path with a blank in it would be split into separate words.
const std::string kSample = TOLVANE_SAMPLE_BIN;
const std::string kMsgView = TOLVANE_MSGVIEW_BIN;

// Lists what a run left in the sandbox's top folder, without going into subfolders. A folder that
// cannot be opened gives an empty set, just as an empty one does.
std::set<std::string> entries(const Sandbox& box) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(box.dir().c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // Only the two entries that stand for the folder itself and its parent are dropped; a
      // dot-file is kept, so a hidden leftover still counts.
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

// The expected texts are searched for as parts of the stream, so a case may give just the telling
// piece; nullptr skips that search.
struct ToolCase {
  std::string command;
  int status;
  const char* out;  // expected in standard output, or nullptr
  const char* err;  // expected in standard error, or nullptr
};

TEST(HelperTools, HelpAndRefusedOptionsLeaveNothingBehind) {
  // Options are also recognised after a folder, as in "bbs --bogus", until "--" ends them: after
  // it, "--help" is an ordinary file name that cannot be opened.
  const ToolCase cases[] = {
      {kSample + " --help", 0, "Usage: tolvane-sample-bbs [--unix] [--os2] [--] FOLDER", nullptr},
      {kSample + " -h", 0, "Usage: tolvane-sample-bbs", nullptr},
      {kSample + " --bogus", 1, nullptr, "tolvane-sample-bbs: unknown option --bogus\n"},
      {kSample + " bbs --bogus", 1, nullptr, "unknown option --bogus"},
      {kSample, 1, nullptr, "Usage: tolvane-sample-bbs"},
      {kSample + " one two", 1, nullptr, "Usage: tolvane-sample-bbs"},
      {kMsgView + " --help", 0, "Usage: tolvane-msgview [--] FILE.MSG|FOLDER...", nullptr},
      {kMsgView + " -x 1.MSG", 1, nullptr, "tolvane-msgview: unknown option -x\n"},
      {kMsgView, 1, nullptr, "tolvane-msgview: no message file given"},
      {kMsgView + " -- --help", 1, nullptr, "tolvane-msgview: --help: cannot open: No such file"},
  };
  for (const ToolCase& c : cases) {
    // A new sandbox for each command keeps what one case might create from showing up in the next.
    Sandbox box;
    Result r = box.run(c.command);
    EXPECT_EQ(c.status, r.status) << c.command << "\n" << r.err;
    if (c.out) {
      EXPECT_NE(std::string::npos, r.out.find(c.out)) << c.command << "\n" << r.out;
    }
    if (c.err) {
      EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.command << "\n" << r.err;
    }
    // A failing command must keep standard output empty, so even the usage text goes to standard
    // error when it answers a mistake.
    if (c.status != 0) {
      EXPECT_TRUE(r.out.empty()) << c.command << "\n" << r.out;
    }
    // For "bbs --bogus" this proves that the whole command line is checked before the folder named
    // first is created.
    EXPECT_EQ(std::set<std::string>{}, entries(box)) << c.command << " made something";
  }
}

// A message's texts reach the terminal as the program's own console output
// does, never as control sequences; a file that is no stored message is
// refused, as the help promises.
TEST(HelperTools, TheViewerShowsNoControlBytesAndRefusesOtherFiles) {
  Sandbox box;
  std::vector<std::uint8_t> msg(kMessageHeaderSize, 0);
  put_text(msg, kFromNameOffset, kNameFieldSize, "Ole Brandt");
  put_text(msg, kToNameOffset, kNameFieldSize, "Eve\x1b]0;owned\x07");
  put_text(msg, kSubjectOffset, kSubjectFieldSize, "Hello\x1b[2J");
  put_text(msg, kDateTimeOffset, kDateTimeFieldSize, "15 Jun 96  12:00:00");
  // The body mixes a colour sequence with 0x9b, the one-byte form of ESC [. The cast keeps that
  // byte's value where char is signed.
  for (char c : std::string("Dear Eve\x1b[31m,\r\nbye\x9b\r\n")) msg.push_back(static_cast<std::uint8_t>(c));
  msg.push_back(0);
  box.write("1.MSG", msg);
  // The search is by byte, so in the UTF-8 run a 0x9b inside a multi-byte character would fail the
  // test too.
  for (const char* locale : {"C.UTF-8", "C"}) {
    Result r = box.run("LC_ALL=" + std::string(locale) + " " + kMsgView + " 1.MSG");
    EXPECT_EQ(0, r.status) << locale << "\n" << r.err;
    EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << locale;
    EXPECT_EQ(std::string::npos, r.out.find('\x07')) << locale;
    EXPECT_EQ(std::string::npos, r.out.find('\x9b')) << locale;
    EXPECT_NE(std::string::npos, r.out.find("Dear Eve")) << locale << "\n" << r.out;
  }
  Result plain = box.run("LC_ALL=C " + kMsgView + " 1.MSG");
  // In the C locale each control byte comes out as one "?", so ESC and BEL give "Eve?]0;owned?".
  // In the body the CR of each CR LF disappears and the LF stays.
  EXPECT_NE(std::string::npos, plain.out.find("To:        Eve?]0;owned?")) << plain.out;
  EXPECT_NE(std::string::npos, plain.out.find("Dear Eve?[31m,\nbye?\n")) << plain.out;

  box.write("CONFIG.DAT", host_config_bytes());
  box.write("short.MSG", std::vector<std::uint8_t>(189, 0));
  std::vector<std::uint8_t> unended = msg;
  // Filling the whole subject leaves no NUL in it. The rest equals the message accepted above, so
  // only the unended field can cause the refusal.
  for (std::size_t i = 0; i < kSubjectFieldSize; ++i) unended[kSubjectOffset + i] = 'x';
  box.write("unended.MSG", unended);
  for (const char* name : {"CONFIG.DAT", "short.MSG", "unended.MSG"}) {
    Result r = box.run(kMsgView + " " + name);
    EXPECT_EQ(1, r.status) << name;
    EXPECT_NE(std::string::npos, r.err.find(std::string(name) + ": not a stored message"))
        << name << "\n" << r.err;
    EXPECT_EQ("", r.out) << name;
  }
}

// A folder (the netmail folder, as a sysop would name it) shows its stored
// messages in number order whatever the letter case of their names; a file
// among them that is no message is named and the rest still shown.
TEST(HelperTools, TheViewerShowsAFolderInNumberOrder) {
  Sandbox box;
  // Builds a complete message in which only the subject varies, so that a subject in the output
  // tells which file was shown.
  auto message = [](const std::string& subject) {
    std::vector<std::uint8_t> msg(kMessageHeaderSize, 0);
    put_text(msg, kFromNameOffset, kNameFieldSize, "Ole Brandt");
    put_text(msg, kToNameOffset, kNameFieldSize, "Eve");
    put_text(msg, kSubjectOffset, kSubjectFieldSize, subject);
    put_text(msg, kDateTimeOffset, kDateTimeFieldSize, "15 Jun 96  12:00:00");
    for (char c : std::string("Text\r\n")) msg.push_back(static_cast<std::uint8_t>(c));
    msg.push_back(0);
    return msg;
  };
  // A folder and a FIFO with matching names must be passed over silently. Opening a FIFO to read
  // normally blocks until a writer comes, so a viewer that tried it could hang here.
  ASSERT_EQ(0, box.run("mkdir NET EMPTY NET/4.MSG && mkfifo NET/5.MSG").status);
  // Sorted as text, "10.msg" would come before "2.MSG"; only a comparison by number puts it last.
  box.write("NET/10.msg", message("ten"));
  box.write("NET/2.MSG", message("two"));
  box.write("NET/1.Msg", message("one"));
  box.write("NET/3.MSG", std::vector<std::uint8_t>(20, 'x'));
  // This file and the dot-file hold valid messages, so nothing but their names can keep them out
  // of the listing.
  box.write("NET/notes.txt", message("not a .MSG name"));
  box.write("NET/.7.MSG", message("a dot-file"));

  Result r = box.run(kMsgView + " NET");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("tolvane-msgview: NET/3.MSG: not a stored message (20 bytes)\n", r.err);
  std::string order;
  // Collects the word after each "==> ". With the marker at 0 and "NET/1.Msg" behind it, the next
  // blank is at 13, and 13 - 0 - 4 gives the 9 characters of the name.
  for (std::size_t at = r.out.find("==> "); at != std::string::npos; at = r.out.find("==> ", at + 1))
    order += r.out.substr(at + 4, r.out.find(' ', at + 4) - at - 4) + " ";
  EXPECT_EQ("NET/1.Msg NET/2.MSG NET/10.msg ", order) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Subject:   ten")) << r.out;

  struct Case {
    std::string args;
    int status;
    std::string out;  // the whole standard output, or "*" for any
    std::string err;  // the whole standard error
  };
  // A trailing slash is repeated as typed in the "no stored messages" line but not doubled in
  // "NET/3.MSG". The FIFO that the folder listing skips is an error when named directly.
  for (const Case& c : std::vector<Case>{
           {"EMPTY", 0, "EMPTY: no stored messages (*.MSG)\n", ""},
           {"EMPTY/", 0, "EMPTY/: no stored messages (*.MSG)\n", ""},
           {"NET/", 1, "*", "tolvane-msgview: NET/3.MSG: not a stored message (20 bytes)\n"},
           {"NET/5.MSG", 1, "", "tolvane-msgview: NET/5.MSG: cannot read: not a regular file\n"},
           {"EMPTY NET/2.MSG", 0, "*", ""},
       }) {
    Result v = box.run(kMsgView + " " + c.args);
    EXPECT_EQ(c.status, v.status) << c.args;
    if (c.out != "*") {
      EXPECT_EQ(c.out, v.out) << c.args;
    }
    EXPECT_EQ(c.err, v.err) << c.args;
  }
  Result unreadable = box.run("chmod 0 NET && " + kMsgView + " NET");
  // The permissions come back before any check, so the folder is accessible again whatever the
  // outcome.
  box.run("chmod 755 NET");
  // Root can read a folder whatever its permission bits say, so the refusal is expected of other
  // users only.
  if (::geteuid() != 0) {
    EXPECT_EQ(1, unreadable.status);
    EXPECT_EQ("tolvane-msgview: NET: cannot read folder: Permission denied\n", unreadable.err);
  }
}

TEST(HelperTools, AFolderThatLooksLikeAnOptionAfterTheEnd) {
  Sandbox box;
  // Without "--" the leading dash would make "-bbs" an unknown option.
  Result r = box.run(kSample + " -- -bbs");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(box.exists("-bbs/drive_c/BBS/CONFIG.DAT"));
  EXPECT_TRUE(box.exists("-bbs/drive_c/BBS/NETMAIL"));
  // A folder whose parents are missing is made with them.
  r = box.run(kSample + " -- -new/sample");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(box.exists("-new/sample/drive_c/BBS/CONFIG.DAT"));
}

}  // namespace
}  // namespace tolvane::e2e
