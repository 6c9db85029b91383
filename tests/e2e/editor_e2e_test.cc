// The real editor in tmux windows of 80 x 25, 80 x 24 and 132 x 43, and fed
// from redirected input. Every wait is for what the program itself shows,
// never for the echo of what was typed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "base/byte_field.h"

namespace tolvane::e2e {
namespace {

const std::string kDos = TOLVANE_DOS_BIN;

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A shell in a detached tmux window of its own server. tmux starts the command
// through the account's shell (dash does not exec a lone command), and `exec`
// makes the pane's process the shell itself, so its children are the programs
// typed at the prompt.
class Tmux {
 public:
  Tmux(const Sandbox& box, int columns, int rows)
      : server_("tolvane-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)) {
    std::system((tmux() + " -f /dev/null new-session -d -s t -x " + std::to_string(columns) +
                 " -y " + std::to_string(rows) + " -c " + quoted(box.dir()) +
                 " \"exec env -i PATH=/usr/bin:/bin HOME=/tmp LC_ALL=C.UTF-8 TERM=screen PS1='$ ' sh\"")
                    .c_str());
  }
  ~Tmux() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }

  void keys(const std::string& keys) { std::system((tmux() + " send-keys -t t " + keys).c_str()); }
  std::string screen() { return capture(tmux() + " capture-pane -p -t t"); }
  std::string coloured_screen() { return capture(tmux() + " capture-pane -p -e -t t"); }
  // One row (from 0) with its colours, as if it were the whole screen.
  std::string coloured_row(int row) {
    std::string r = std::to_string(row);
    return capture(tmux() + " capture-pane -p -e -S " + r + " -E " + r + " -t t");
  }
  std::string cursor() { return capture(tmux() + " display -p -t t '#{cursor_x},#{cursor_y}'"); }
  std::string shell_pid() { return capture(tmux() + " display -p -t t '#{pane_pid}'"); }
  bool cursor_visible() { return capture(tmux() + " display -p -t t '#{cursor_flag}'") == "1\n"; }
  void resize(int columns, int rows) {
    std::system((tmux() + " resize-window -t t -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows))
                    .c_str());
  }

  // Waits until the cursor stands at (x, y), counted from 0.
  bool wait_for_cursor(const std::string& x_y) {
    for (int i = 0; i < 100; ++i) {
      if (cursor() == x_y + "\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits until the screen shows `text`, for up to five seconds.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux() const { return "tmux -L " + server_; }
  std::string server_;
  static inline int count_ = 0;
};

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class EditorE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  }
  Sandbox box;
};

TEST_F(EditorE2E, EditSaveAndLeave) {
  Tmux tmux(box, 80, 25);
  ASSERT_TRUE(tmux.wait_for("$"));
  tmux.keys(quoted(kDos + " /C") + " Enter");
  ASSERT_TRUE(tmux.wait_for("Vostrel Tolvane version 1.00"));
  std::vector<std::string> rows = lines_of(tmux.screen());
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ("  Twit      \u25BATwit     \u25C4 ????????  ????????  ????????  ????????  =", rows[4]);
  EXPECT_NE(std::string::npos, tmux.coloured_screen().find("44m"));  // blue background

  tmux.keys("Tab +");   // flag "0" of rule 1: "?" becomes "-"
  ASSERT_TRUE(tmux.wait_for("\u25BA-???????\u25C4"));
  EXPECT_EQ("24,4\n", tmux.cursor());  // solid cursor on the flag cell (0-based)
  tmux.keys("M-s");
  for (int i = 0; i < 100 && box.read("Tolvane.CFG").size() != 176; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto rules = box.read("Tolvane.CFG");
  ASSERT_EQ(176u, rules.size());
  EXPECT_EQ(0x7FFFFFFFu, get_u32le(rules, 8));  // rule 1 keeps every flag but "0"

  tmux.keys("Escape");
  ASSERT_TRUE(tmux.wait_for_cursor("2,23"));  // the shell's prompt "$ " at (1, 24)
  EXPECT_NE(std::string::npos, tmux.coloured_row(4).find("44m"));  // the picture stays
  EXPECT_EQ(std::string::npos, tmux.coloured_row(24).find("44m"));  // row 25 is not blue

  tmux.keys("'echo usable-$((40+2))' Enter");
  EXPECT_TRUE(tmux.wait_for("$ echo usable-$((40+2))\nusable-42"));  // echo and lines are back
}

TEST_F(EditorE2E, CtrlCAndSigtermGiveTheTerminalBack) {
  Tmux tmux(box, 80, 25);
  ASSERT_TRUE(tmux.wait_for("$"));
  tmux.keys(quoted(kDos + " /C") + " Enter");
  ASSERT_TRUE(tmux.wait_for("ESC    Quit Tolvane"));
  tmux.keys("+ C-c");
  // Leaves like ESC, without saving, and says so below the picture.
  ASSERT_TRUE(tmux.wait_for("\ntolvane: the changes to the rules were not saved"));
  ASSERT_TRUE(tmux.wait_for_cursor("2,24"));
  EXPECT_FALSE(box.exists("Tolvane.CFG"));

  tmux.keys("clear Enter");
  ASSERT_TRUE(tmux.wait_for_cursor("2,0"));  // the old picture is gone
  tmux.keys(quoted(kDos + " /C") + " Enter");
  ASSERT_TRUE(tmux.wait_for("ESC    Quit Tolvane"));
  std::string shell = tmux.shell_pid();
  shell = shell.substr(0, shell.find('\n'));
  ASSERT_EQ(0, std::system(("pkill -TERM -P " + shell).c_str()));
  // The shell goes on wherever the editor's cursor was; what is typed shows.
  tmux.keys("'echo usable-$((40+2))' Enter");
  EXPECT_TRUE(tmux.wait_for("\nusable-42"));
  EXPECT_NE(std::string::npos, tmux.screen().find("$ echo usable-$((40+2))"));
}

TEST_F(EditorE2E, SmallTerminalIsRefusedBeforeDrawing) {
  Tmux tmux(box, 60, 20);
  ASSERT_TRUE(tmux.wait_for("$"));
  tmux.keys(quoted(kDos + " /C; echo status=$?") + " Enter");
  // The typed line shows "status=$?"; only the shell's answer has the digit.
  ASSERT_TRUE(tmux.wait_for("\nstatus=1"));
  std::string screen = tmux.screen();
  std::string unwrapped;  // the message is longer than a row of 60
  for (char c : screen)
    if (c != '\n') unwrapped += c;
  EXPECT_NE(std::string::npos,
            unwrapped.find("tolvane: the rule editor needs a terminal of at least 80 x 24 "
                           "characters; this one is 60 x 20"));
  EXPECT_EQ(std::string::npos, screen.find("Tolvane version"));
}

TEST_F(EditorE2E, WholePictureAndCtrlSOn80By24) {
  Tmux tmux(box, 80, 24);
  ASSERT_TRUE(tmux.wait_for("$"));
  tmux.keys(quoted(kDos + " /C") + " Enter");
  ASSERT_TRUE(tmux.wait_for("ESC    Quit Tolvane"));
  ASSERT_TRUE(tmux.wait_for("Registration expiry"));  // row 23, the last of the picture
  std::vector<std::string> rows = lines_of(tmux.screen());
  ASSERT_EQ(24u, rows.size());
  // The defaults change nothing, and there is no rule file yet: the hint line
  // says both.
  EXPECT_EQ(" Tab field  +/- step  X ? Space set  F2 save  ESC quit  No change   New, unsaved",
            rows[0]);
  EXPECT_EQ("  Old level  New level  01234567  89ABCDEF  GHIJKLMN  OPQRSTUV", rows[2]);
  EXPECT_EQ("  Twit      \u25BATwit     \u25C4 ????????  ????????  ????????  ????????  =", rows[4]);
  EXPECT_EQ("  Sysop      Sysop      ????????  ????????  ????????  ????????  =", rows[14]);
  EXPECT_EQ("                         Vostrel Tolvane version 1.00", rows[21]);

  tmux.keys("Tab + Right x C-s");
  ASSERT_TRUE(tmux.wait_for("Saved to Tolvane.CFG"));
  auto rules = box.read("Tolvane.CFG");
  ASSERT_EQ(176u, rules.size());
  EXPECT_EQ(0x3FFFFFFFu, get_u32le(rules, 8));  // rule 1 keeps every flag but "0" and "1"
  EXPECT_EQ(0x40000000u, get_u32le(rules, 4));  // and turns "1" on

  tmux.keys("Escape");
  ASSERT_TRUE(tmux.wait_for_cursor("2,23"));  // the prompt "$ " on row 24, the last
  rows = lines_of(tmux.screen());
  ASSERT_GE(rows.size(), 23u);
  EXPECT_EQ("                         Vostrel Tolvane version 1.00", rows[21]);  // not scrolled away
  EXPECT_EQ(std::string::npos, tmux.coloured_row(23).find("44m"));
}

TEST_F(EditorE2E, ResizeTo70By20AndBackRedraws) {
  Tmux tmux(box, 80, 25);
  ASSERT_TRUE(tmux.wait_for("$"));
  tmux.keys(quoted(kDos + " /C") + " Enter");
  ASSERT_TRUE(tmux.wait_for("ESC    Quit Tolvane"));
  tmux.keys("Down Tab");
  ASSERT_TRUE(tmux.wait_for_cursor("24,5"));  // flag "0" of rule 2

  tmux.resize(70, 20);
  ASSERT_TRUE(tmux.wait_for("Tolvane needs a window of at least 80 x 24;"));
  ASSERT_TRUE(tmux.wait_for("this one is 70 x 20."));
  ASSERT_TRUE(tmux.wait_for("ESC leaves."));
  EXPECT_EQ(std::string::npos, tmux.screen().find("Old level"));
  tmux.resize(80, 25);
  ASSERT_TRUE(tmux.wait_for("Vostrel Tolvane version 1.00"));
  ASSERT_TRUE(tmux.wait_for_cursor("24,5"));  // the selection is kept
  std::vector<std::string> rows = lines_of(tmux.screen());
  ASSERT_GE(rows.size(), 23u);
  EXPECT_EQ("  Old level  New level  01234567  89ABCDEF  GHIJKLMN  OPQRSTUV", rows[2]);
  EXPECT_EQ("  Disgrace   Disgrace  \u25BA????????\u25C4 ????????  ????????  ????????  =", rows[5]);
  EXPECT_NE(std::string::npos, rows[22].find("Registration expiry"));
  tmux.keys("Escape");
  ASSERT_TRUE(tmux.wait_for_cursor("2,23"));
}

// Leaving by ESC, by Ctrl-C and by SIGTERM gives back the settings the
// terminal had, a visible cursor, and the prompt below the picture.
TEST_F(EditorE2E, TerminalRestoredAfterEscCtrlCAndSigterm) {
  for (auto [columns, rows] : {std::pair{80, 24}, std::pair{132, 43}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    Tmux tmux(box, columns, rows);
    ASSERT_TRUE(tmux.wait_for("$"));
    tmux.keys("'stty -g > settings; echo saved-$((6*7))' Enter");
    ASSERT_TRUE(tmux.wait_for("\nsaved-42"));
    for (const char* way : {"Escape", "C-c", "SIGTERM"}) {
      SCOPED_TRACE(way);
      tmux.keys("clear Enter");
      ASSERT_TRUE(tmux.wait_for_cursor("2,0"));
      tmux.keys(quoted(kDos + " /C") + " Enter");
      ASSERT_TRUE(tmux.wait_for("ESC    Quit Tolvane"));
      EXPECT_FALSE(tmux.cursor_visible());
      if (std::string(way) == "SIGTERM") {
        std::string shell = tmux.shell_pid();
        shell = shell.substr(0, shell.find('\n'));
        ASSERT_EQ(0, std::system(("pkill -TERM -P " + shell).c_str()));
      } else {
        tmux.keys(way);
      }
      if (std::string(way) == "SIGTERM") {
        // The shell reports the killed job from row 24 on, and then prompts.
        ASSERT_TRUE(tmux.wait_for_cursor(rows > 24 ? "2,24" : "2,23"));
        std::vector<std::string> lines = lines_of(tmux.screen());
        ASSERT_GE(lines.size(), 24u);
        EXPECT_EQ("Terminated", lines[rows > 24 ? 23 : 22]);
      } else {
        ASSERT_TRUE(tmux.wait_for_cursor("2,23"));  // the prompt on row 24
      }
      EXPECT_TRUE(tmux.cursor_visible());
      tmux.keys("'stty -g | cmp -s - settings && echo same-$((6*7))' Enter");
      EXPECT_TRUE(tmux.wait_for("\nsame-42"));
    }
  }
}

TEST(EditorInput, RedirectedKeysFeedTheEditor) {
  Sandbox box;
  // Tab, plus ("?" to "-" on flag "0"), Alt-S; the end of input acts as ESC.
  box.write("keys", {'\t', '+', 0x1b, 's'});
  Result r = box.run(in_a_terminal(quoted(kDos) + " /C < keys"));
  EXPECT_EQ(0, r.status) << r.err;
  auto rules = box.read("Tolvane.CFG");
  ASSERT_EQ(176u, rules.size());
  EXPECT_EQ(0x7FFFFFFFu, get_u32le(rules, 8));
}

}  // namespace
}  // namespace tolvane::e2e
