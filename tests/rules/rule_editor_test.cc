#include "rules/rule_editor.h"

#include <deque>

#include <gtest/gtest.h>

#include "console/memory_console.h"
#include "support/memory_file_system.h"

namespace tolvane {
namespace {

using testing::FsOp;
using testing::MemoryFileSystem;

const std::vector<int> kTab = {kCodeTab};
const std::vector<int> kShiftTab = {0, kScanShiftTab};
const std::vector<int> kUp = {0, kScanUp};
const std::vector<int> kDown = {0, kScanDown};
const std::vector<int> kLeft = {0, kScanLeft};
const std::vector<int> kRight = {0, kScanRight};
const std::vector<int> kPlus = {kCodePlus};
const std::vector<int> kMinus = {kCodeMinus};
const std::vector<int> kAltS = {0, kScanAltS};

// Gives the scripted keys, then keeps a copy of the screen as it stands when
// the editor waits for the next key, and then answers ESC.
class Keys final : public Keyboard {
 public:
  Keys(const MemoryConsole& screen, std::vector<std::vector<int>> keys) : screen_(screen) {
    for (const auto& key : keys) codes_.insert(codes_.end(), key.begin(), key.end());
  }
  int read_code() override {
    if (!codes_.empty()) {
      int code = codes_.front();
      codes_.pop_front();
      return code;
    }
    if (!waiting) waiting = screen_;
    return kCodeEscape;
  }
  std::optional<MemoryConsole> waiting;  // the screen before ESC

 private:
  const MemoryConsole& screen_;
  std::deque<int> codes_;
};

std::vector<std::vector<int>> repeat(const std::vector<int>& key, int times) {
  return std::vector<std::vector<int>>(static_cast<std::size_t>(times), key);
}

class Editor : public ::testing::Test {
 protected:
  // Runs the editor over the keys and returns the screen before ESC.
  const MemoryConsole& run(std::vector<std::vector<int>> keys) {
    keys_ = std::make_unique<Keys>(screen, std::move(keys));
    EXPECT_EQ(0, config(screen, *keys_, fs, table));
    return *keys_->waiting;
  }
  static bool markers_at(const MemoryConsole& s, int left, int right, int row) {
    return s.cell(left, row).character == 16 && s.cell(right, row).character == 17;
  }
  static int marker_count(const MemoryConsole& s) {
    int n = 0;
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenColumns; ++c)
        n += s.cell(c, r).character == 16 || s.cell(c, r).character == 17;
    return n;
  }

  MemoryConsole screen;
  MemoryFileSystem fs;
  RuleTable table;
  std::unique_ptr<Keys> keys_;
};

TEST_F(Editor, StartPictureWithoutARuleFile) {
  const MemoryConsole& s = run({});
  const char* names[] = {"Twit     ", "Disgrace ", "Limited  ", "Normal   ",
                         "Worthy   ", "Privel   ", "Favored  ", "Extra    ",
                         "Clerk    ", "AsstSysop", "Sysop    "};
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(names[i - 1], s.text(3, i + 4, 9)) << i;
    EXPECT_EQ(names[i - 1], s.text(14, i + 4, 9)) << i;
    EXPECT_EQ(kLightCyan, s.cell(3, i + 4).text);
    EXPECT_EQ(kWhite, s.cell(14, i + 4).text);
    EXPECT_EQ("????????", s.text(25, i + 4, 8));
    EXPECT_EQ("????????", s.text(55, i + 4, 8));
    EXPECT_EQ(" ", s.text(33, i + 4, 1));
  }
  struct Text {
    int column, row;
    const char* text;
    int colour;
  };
  for (Text t : {Text{26, 22, "Vostrel Tolvane version 1.00", kYellow},
                 Text{5, 18, "-", kYellow}, Text{5, 20, "?", kYellow},
                 Text{3, 3, "Old level", kLightCyan}, Text{14, 3, "New level", kLightCyan},
                 Text{25, 3, "01234567", kLightCyan}, Text{55, 3, "OPQRSTUV", kLightCyan},
                 Text{3, 17, "Meaning of flag settings", kLightCyan},
                 Text{7, 20, "Don't change flag", kLightCyan},
                 Text{55, 18, "Alt-S  Save settings", kLightCyan},
                 Text{55, 19, "ESC    Quit Tolvane", kLightCyan}}) {
    EXPECT_EQ(t.text, s.text(t.column, t.row, static_cast<int>(std::string(t.text).size())));
    EXPECT_EQ(t.colour, s.cell(t.column, t.row).text) << t.text;
  }
  EXPECT_EQ(kYellow, s.cell(4, 23).text);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(kBlue, s.cell(c, r).background) << c << "," << r;
  EXPECT_TRUE(markers_at(s, 13, 23, 5));
  EXPECT_EQ(kWhite, s.cell(13, 5).text);
  EXPECT_EQ(2, marker_count(s));
  EXPECT_EQ(CursorShape::kHidden, s.cursor_shape());
  EXPECT_FALSE(fs.exists("Tolvane.CFG"));  // nothing is written until Alt-S
}

TEST_F(Editor, FieldSelectionWithTabAndShiftTab) {
  struct Case {
    std::vector<std::vector<int>> keys;
    int left, right;
    CursorShape shape;
    int cursor_column;
  };
  for (const Case& c : std::vector<Case>{
           {repeat(kTab, 1), 24, 33, CursorShape::kSolidBlock, 25},
           {repeat(kTab, 4), 54, 63, CursorShape::kSolidBlock, 55},
           {repeat(kTab, 5), 13, 23, CursorShape::kHidden, -1},
           {{kShiftTab}, 54, 63, CursorShape::kSolidBlock, 55},
           {{kShiftTab, kShiftTab}, 44, 53, CursorShape::kSolidBlock, 45},
           {{kShiftTab, kShiftTab, kShiftTab, kShiftTab, kShiftTab}, 13, 23, CursorShape::kHidden, -1},
           {{kTab, kLeft}, 24, 33, CursorShape::kSolidBlock, 32},
           {{kTab, kLeft, kRight}, 24, 33, CursorShape::kSolidBlock, 25},
           {{kTab, kTab, kRight, kRight, kTab}, 44, 53, CursorShape::kSolidBlock, 45},
       }) {
    screen = MemoryConsole();
    const MemoryConsole& s = run(c.keys);
    EXPECT_TRUE(markers_at(s, c.left, c.right, 5)) << c.left;
    EXPECT_EQ(2, marker_count(s)) << c.left;
    EXPECT_EQ(c.shape, s.cursor_shape()) << c.left;
    if (c.cursor_column > 0) {
      EXPECT_EQ(c.cursor_column, s.cursor_column());
      EXPECT_EQ(5, s.cursor_row());
    }
  }
}

TEST_F(Editor, UpAndDownWrapAndSelectTheLevelField) {
  const MemoryConsole& up = run({kTab, kTab, kUp});
  EXPECT_TRUE(markers_at(up, 13, 23, 15));
  EXPECT_EQ(2, marker_count(up));
  EXPECT_EQ(CursorShape::kHidden, up.cursor_shape());

  screen = MemoryConsole();
  const MemoryConsole& down = run({kUp, kShiftTab, kDown});
  EXPECT_TRUE(markers_at(down, 13, 23, 5));
  EXPECT_EQ(2, marker_count(down));
  EXPECT_EQ(CursorShape::kHidden, down.cursor_shape());
}

TEST_F(Editor, LevelStepsWrapAndComeBack) {
  const MemoryConsole& s =
      run({kUp, kPlus, kDown, kMinus, kDown, kDown});  // rule 11 up to 16, rule 1 down to 176
  EXPECT_EQ("Twit     ", s.text(14, 15, 9));
  EXPECT_EQ("Sysop    ", s.text(14, 5, 9));
  EXPECT_EQ(16, table.rule(11).new_level);
  EXPECT_EQ(176, table.rule(1).new_level);
  EXPECT_EQ(1, s.clears());  // drawn field by field, never whole again

  screen = MemoryConsole();
  run(repeat(kPlus, 11));
  EXPECT_EQ(16, table.rule(1).new_level);
}

TEST_F(Editor, UnnamedLevelShowsNothingUntilSteppedBack) {
  RuleTable damaged;
  damaged.default_rules();
  damaged.rule(1).new_level = 200;
  damaged.rule(2).old_level = 999;
  auto image = damaged.image();
  fs.add_file("Tolvane.CFG", {image.begin(), image.end()});
  const MemoryConsole& start = run({});
  EXPECT_EQ(std::string(9, ' '), start.text(14, 5, 9));
  EXPECT_EQ(std::string(9, ' '), start.text(3, 6, 9));

  screen = MemoryConsole();
  const MemoryConsole& s = run({kPlus});  // 216 is past 176: back to 16
  EXPECT_EQ("Twit     ", s.text(14, 5, 9));
}

TEST_F(Editor, FlagStatesCycleBothWays) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));  // every flag "-"
  std::string plus_seen, minus_seen;
  for (int n = 1; n <= 3; ++n) {
    screen = MemoryConsole();
    std::vector<std::vector<int>> keys = {kTab};
    auto more = repeat(kPlus, n);
    keys.insert(keys.end(), more.begin(), more.end());
    fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
    plus_seen += run(keys).text(25, 5, 1);
    screen = MemoryConsole();
    keys = {kTab};
    more = repeat(kMinus, n);
    keys.insert(keys.end(), more.begin(), more.end());
    minus_seen += run(keys).text(25, 5, 1);
  }
  EXPECT_EQ("X?-", plus_seen);
  EXPECT_EQ("?X-", minus_seen);
}

TEST_F(Editor, SavingKeepsTheLeftOverOnBitAndTheScreen) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  // Flag "V" of rule 1 (bit 0): "-" to "X" to "?", then save.
  const MemoryConsole& before_save = run({kShiftTab, kLeft, kPlus, kPlus});
  MemoryConsole copy = before_save;
  screen = MemoryConsole();
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  const MemoryConsole& after_save = run({kShiftTab, kLeft, kPlus, kPlus, kAltS});
  auto& file = fs.bytes("Tolvane.CFG");
  ASSERT_EQ(176u, file.size());
  EXPECT_EQ(1u, get_u32le(file, 4) & 1u);  // on_mask
  EXPECT_EQ(1u, get_u32le(file, 8) & 1u);  // keep_mask
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(copy.text(1, r, 80), after_save.text(1, r, 80)) << r;
  EXPECT_EQ(copy.cursor_column(), after_save.cursor_column());
  EXPECT_EQ(62, after_save.cursor_column());

  run({kShiftTab, kLeft, kPlus, kAltS});  // "?" to "-" clears both
  EXPECT_EQ(0u, get_u32le(fs.bytes("Tolvane.CFG"), 4) & 1u);
  EXPECT_EQ(0u, get_u32le(fs.bytes("Tolvane.CFG"), 8) & 1u);
}

TEST_F(Editor, AltSWithoutARuleFileWritesTheDefaults) {
  run({kAltS});
  RuleTable defaults;
  defaults.default_rules();
  auto image = defaults.image();
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), fs.bytes("Tolvane.CFG"));
}

TEST_F(Editor, FailedSaveIsShownAndTheEditorGoesOn) {
  bool disk_full = true;
  fs.fault = [&](FsOp op, const std::string&) -> std::optional<std::string> {
    if (op == FsOp::kWriteInPlace && disk_full) return "No space left on device";
    return std::nullopt;
  };
  // A keyboard that mends the disk after the first failure.
  class Mending final : public Keyboard {
   public:
    Mending(bool& flag, const MemoryConsole& s) : flag_(flag), s_(s) {}
    int read_code() override {
      static const int script[] = {0, kScanAltS, -1, 0, kScanAltS, -2, kCodeEscape};
      int code = script[step_++];
      if (code == -1) {
        shown = s_.text(3, 24, 70);
        flag_ = false;
        code = kCodePlus;
      } else if (code == -2) {
        after = s_.text(1, 24, 80);
        code = kCodeMinus;
      }
      return code;
    }
    std::string shown, after;

   private:
    bool& flag_;
    const MemoryConsole& s_;
    int step_ = 0;
  } mending(disk_full, screen);
  config(screen, mending, fs, table);
  EXPECT_EQ("Not saved: Tolvane.CFG: cannot write: No space left on device         ",
            mending.shown);
  EXPECT_EQ(std::string(80, ' '), mending.after);
  EXPECT_TRUE(fs.exists("Tolvane.CFG"));
}

TEST_F(Editor, UnreadableRuleFileIsNotTakenForAMissingOne) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  fs.fault = [](FsOp op, const std::string&) -> std::optional<std::string> {
    if (op == FsOp::kRead) return "Permission denied";
    return std::nullopt;
  };
  const MemoryConsole& s = run({});
  EXPECT_EQ("Showing the default rules: Tolvane.CFG: cannot read: Permission denied",
            s.text(3, 24, 70));
  EXPECT_EQ(kRed, s.cell(3, 24).background);
  EXPECT_EQ("Twit     ", s.text(14, 5, 9));
}

TEST_F(Editor, EscLeavesRowTwentyFiveGreyAndTheCursorOnRowTwentyFour) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  run({kTab, kPlus});
  for (int c = 1; c <= 80; ++c) {
    ASSERT_EQ(kLightGrey, screen.cell(c, 25).text);
    ASSERT_EQ(kBlack, screen.cell(c, 25).background);
  }
  EXPECT_EQ(CursorShape::kNormal, screen.cursor_shape());
  EXPECT_EQ(1, screen.cursor_column());
  EXPECT_EQ(24, screen.cursor_row());
  EXPECT_EQ(std::vector<std::uint8_t>(176, 0), fs.bytes("Tolvane.CFG"));  // ESC never saves
  EXPECT_EQ("X", screen.text(25, 5, 1));  // the picture stays
}

}  // namespace
}  // namespace tolvane
