/*
 * Runs the rule editor through config() with scripted keys, an in-memory screen and an in-memory
 * folder, then compares the picture, the rule table and the bytes of the rule file. The fixture's
 * run() returns the screen as it stood before the closing ESC, while the fixture's own screen
 * shows what is left after it. Callbacks tied to a key's index look at the screen or change files
 * and window size midway. Screen, files and table last through a whole test, so a test with
 * several runs resets what it doesn't want carried over. Two further groups call the level
 * stepping and the filling of a short table directly.
 */
#include "rules/rule_editor.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "support/memory_console.h"
#include "support/memory_file_system.h"
#include "support/scripted_keys.h"

namespace tolvane {
namespace {

using testing::Cell;
using testing::FsOp;
using testing::MemoryConsole;
using testing::MemoryFileSystem;
using testing::ScriptedKeys;

constexpr Key kTab = Key::kTab;
constexpr Key kShiftTab = Key::kShiftTab;
constexpr Key kUp = Key::kUp;
constexpr Key kDown = Key::kDown;
constexpr Key kLeft = Key::kLeft;
constexpr Key kRight = Key::kRight;
constexpr Key kPlus = Key::kPlus;
constexpr Key kMinus = Key::kMinus;
constexpr Key kSave = Key::kSave;
// The X, ? and Space keys. On the screen an "off" flag appears as "-".
constexpr Key kOn = Key::kFlagOn;
constexpr Key kKeep = Key::kFlagKeep;
constexpr Key kOff = Key::kFlagOff;

std::vector<Key> repeat(Key key, int times) {
  return std::vector<Key>(static_cast<std::size_t>(times), key);
}

// Holds what one editing session works on. Columns and rows count from 1, and rule n stands on row
// n + 4.
class Editor : public ::testing::Test {
 protected:
  // Runs the editor over the keys and returns the screen before ESC.
  const MemoryConsole& run(std::vector<Key> keys,
                           std::map<std::size_t, std::function<void()>> before = {}) {
    // Replaces the previous script. The screen returned by an earlier run() belongs to that
    // script, so a reference to it must not be used after this line; copy it first if two runs are
    // to be compared.
    keys_ = std::make_unique<ScriptedKeys>(screen, std::move(keys));
    // The number is the index of the key the callback runs ahead of. An index equal to the number
    // of keys means just before the closing ESC.
    keys_->before = std::move(before);
    EXPECT_EQ(0, config(screen, *keys_, fs, table));
    return *keys_->waiting;
  }
  // Characters 16 and 17 are the two arrowheads of code page 437. They stand in the cells directly
  // left and right of the selected field.
  static bool markers_at(const MemoryConsole& s, int left, int right, int row) {
    return s.cell(left, row).character == 16 && s.cell(right, row).character == 17;
  }
  // Counts over the whole window, so a count of 2 proves that the markers of the field left behind
  // were wiped.
  static int marker_count(const MemoryConsole& s) {
    int n = 0;
    for (int r = 1; r <= s.rows(); ++r)
      for (int c = 1; c <= s.columns(); ++c)
        n += s.cell(c, r).character == 16 || s.cell(c, r).character == 17;
    return n;
  }
  // The two screens look the same.
  static ::testing::AssertionResult same_screen(const MemoryConsole& a, const MemoryConsole& b) {
    // Compared first, so that no cell outside the smaller screen is asked for.
    if (a.columns() != b.columns() || a.rows() != b.rows())
      return ::testing::AssertionFailure() << "sizes differ";
    for (int r = 1; r <= a.rows(); ++r)
      for (int c = 1; c <= a.columns(); ++c) {
        const Cell &x = a.cell(c, r), &y = b.cell(c, r);
        // The text colour of a blank cannot be seen.
        bool same_text = x.text == y.text || x.character == ' ';
        if (x.character != y.character || !same_text || x.background != y.background)
          return ::testing::AssertionFailure()
                 << "at " << c << "," << r << ": '" << x.character << "' " << x.text << "/"
                 << x.background << " against '" << y.character << "' " << y.text << "/"
                 << y.background;
      }
    return ::testing::AssertionSuccess();
  }

  MemoryConsole screen;
  MemoryFileSystem fs;
  RuleTable table;
  // Kept as a member because run() hands out a reference into it.
  std::unique_ptr<ScriptedKeys> keys_;
};

TEST_F(Editor, StartPictureWithoutARuleFile) {
  const MemoryConsole& s = run({});
  // Padded to nine characters, the width of a level field, so that leftovers of a longer name
  // would show.
  const char* names[] = {"Twit     ", "Disgrace ", "Limited  ", "Normal   ",
                         "Worthy   ", "Privel   ", "Favored  ", "Extra    ",
                         "Clerk    ", "AsstSysop", "Sysop    "};
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(names[i - 1], s.text(3, i + 4, 9)) << i;
    EXPECT_EQ(names[i - 1], s.text(14, i + 4, 9)) << i;
    // Old levels share the light cyan of the labels; the new level is white and is one of the
    // fields Tab reaches.
    EXPECT_EQ(kLightCyan, s.cell(3, i + 4).text);
    EXPECT_EQ(kWhite, s.cell(14, i + 4).text);
    EXPECT_EQ("????????", s.text(25, i + 4, 8));
    EXPECT_EQ("????????", s.text(55, i + 4, 8));
    // The cell between two flag fields is kept free for a marker.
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
  for (int r = 2; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(kBlue, s.cell(c, r).background) << c << "," << r;
  EXPECT_TRUE(markers_at(s, 13, 23, 5));
  EXPECT_EQ(kWhite, s.cell(13, 5).text);
  EXPECT_EQ(2, marker_count(s));
  EXPECT_EQ(CursorShape::kHidden, s.cursor_shape());
  EXPECT_FALSE(fs.exists("Tolvane.CFG"));  // nothing is written until Alt-S
}

TEST_F(Editor, FieldSelectionWithTabAndShiftTab) {
  struct Case {
    std::vector<Key> keys;
    int left, right;
    CursorShape shape;
    // -1 where the cursor is hidden and its place doesn't matter.
    int cursor_column;
  };
  // Tab and Shift-Tab go round the five fields of one row: the level, then four groups of eight
  // flags. Left and Right go round inside a group, from column 25 to 32 and back. A group is
  // entered at its first flag, so two steps right and a Tab end at 45, not 47.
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
  // Up from rule 1 goes to rule 11 on row 15, and the selection falls back to the level field
  // although a flag group was selected.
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
  // Up selects rule 11, where plus takes 176 round to 16. Down goes round to rule 1, where minus
  // takes 16 to 176. The last two keys only move away, to show that the names stay.
  const MemoryConsole& s =
      run({kUp, kPlus, kDown, kMinus, kDown, kDown});  // rule 11 up to 16, rule 1 down to 176
  EXPECT_EQ("Twit     ", s.text(14, 15, 9));
  EXPECT_EQ("Sysop    ", s.text(14, 5, 9));
  EXPECT_EQ(16, table.rule(11).new_level);
  EXPECT_EQ(176, table.rule(1).new_level);
  EXPECT_EQ(1, s.clears());  // drawn field by field, never whole again

  screen = MemoryConsole();
  // Ten steps lead from 16 to 176 and the eleventh back to 16. The table still held 176 for rule 1
  // from the run above, so this also shows that config() starts over from the defaults when there
  // is no file.
  run(repeat(kPlus, 11));
  EXPECT_EQ(16, table.rule(1).new_level);
}

TEST_F(Editor, UnnamedLevelShowsNothingUntilSteppedBack) {
  RuleTable damaged;
  damaged.default_rules();
  // Neither 200 nor 999 is a named level; both fields must show nine blanks and not a wrong name.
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
  // Takes one, two and then three steps from "-" and collects the letter shown after each. Plus
  // goes to X, ? and back to "-"; minus goes the other way round.
  for (int n = 1; n <= 3; ++n) {
    screen = MemoryConsole();
    std::vector<Key> keys = {kTab};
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

// X, ? and Space set a flag's state whatever it was; on the level field
// they change nothing.
TEST_F(Editor, FlagKeysSetTheStateTheyName) {
  struct Case {
    std::vector<Key> keys;
    const char* flags;  // flags 0 to 3 of rule 1
    bool unsaved;
  };
  // In the fourth case two steps of plus leave the flag with both mask bits set; Space clears
  // both, so the table equals the file again and the unsaved mark goes.
  for (const Case& c : std::vector<Case>{
           {{kTab, kOn}, "X---", true},
           {{kTab, kOn, kOn}, "X---", true},
           {{kTab, kKeep, kRight, kOn, kRight, kOff}, "?X--", true},
           {{kTab, kPlus, kPlus, kOff}, "----", false},  // "?" by plus, then off again
           {{kTab, kKeep, kOn, kRight, kRight, kRight, kKeep}, "X--?", true},
           {{kOn, kKeep, kOff}, "----", false},  // the level field selected
       }) {
    // Files, screen and table are all replaced, so no case sees the edits of the one before.
    fs = MemoryFileSystem();
    fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));  // every flag "-"
    screen = MemoryConsole();
    table = RuleTable();
    const MemoryConsole& s = run(c.keys);
    EXPECT_EQ(c.flags, s.text(25, 5, 4)) << c.flags;
    // The level is 0 in the file and must stay so, also where the keys were pressed on the level
    // field.
    EXPECT_EQ(0, table.rule(1).new_level) << c.flags;
    EXPECT_EQ(c.unsaved ? "Unsaved" : "       ", s.text(74, 1, 7)) << c.flags;
    // Checks the stored masks against the letters on the screen: the state serves as an index into
    // "-X?", so 0 is off, 1 is on and 2 is keep.
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(std::string(1, c.flags[k]),
                std::string(1, "-X?"[static_cast<int>(rule_flag_state(table.rule(1), k))]))
          << c.flags << " flag " << k;
  }
}

TEST_F(Editor, SavingKeepsTheLeftOverOnBitAndTheScreen) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  // Flag "V" of rule 1 (bit 0): "-" to "X" to "?", then save.
  const MemoryConsole& before_save = run({kShiftTab, kLeft, kPlus, kPlus});
  // A copy, because the next run() destroys the screen this refers to.
  MemoryConsole copy = before_save;
  screen = MemoryConsole();
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  const MemoryConsole& after_save = run({kShiftTab, kLeft, kPlus, kPlus, kSave});
  auto& file = fs.bytes("Tolvane.CFG");
  ASSERT_EQ(176u, file.size());
  // Rule 1 has its on mask at byte 4 and its keep mask at byte 8. Plus from X to ? sets the keep
  // bit and leaves the on bit alone, so a flag shown as "?" can have both set.
  EXPECT_EQ(1u, get_u32le(file, 4) & 1u);  // on_mask
  EXPECT_EQ(1u, get_u32le(file, 8) & 1u);  // keep_mask
  // Only the unsaved mark goes and row 24 says where the table went.
  for (int r = 2; r <= 23; ++r) EXPECT_EQ(copy.text(1, r, 80), after_save.text(1, r, 80)) << r;
  EXPECT_EQ(copy.text(1, 1, 72), after_save.text(1, 1, 72));
  EXPECT_EQ("Unsaved", copy.text(74, 1, 7));
  EXPECT_EQ("       ", after_save.text(74, 1, 7));
  EXPECT_EQ("Saved to Tolvane.CFG", after_save.text(3, 24, 20));
  EXPECT_EQ(copy.cursor_column(), after_save.cursor_column());
  EXPECT_EQ(62, after_save.cursor_column());

  // Starts from the file just saved, where the flag is "?", so a single plus is enough to reach
  // "-".
  run({kShiftTab, kLeft, kPlus, kSave});  // "?" to "-" clears both
  EXPECT_EQ(0u, get_u32le(fs.bytes("Tolvane.CFG"), 4) & 1u);
  EXPECT_EQ(0u, get_u32le(fs.bytes("Tolvane.CFG"), 8) & 1u);
}

TEST_F(Editor, AltSWithoutARuleFileWritesTheDefaults) {
  // Saving works with nothing changed, which is how a sysop gets a first rule file.
  run({kSave});
  RuleTable defaults;
  defaults.default_rules();
  auto image = defaults.image();
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), fs.bytes("Tolvane.CFG"));
}

TEST_F(Editor, FailedSaveIsShownAndTheEditorGoesOn) {
  // The disk has room again for the second save.
  fs.fault = fail_on(FsOp::kWriteInPlace, "No space left on device", {}, 1);
  std::string failed, still_failed, saved, after;
  auto row24 = [&] { return screen.text(1, 24, 80); };
  auto pad = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  // Callback 1 sees the screen after the first save, 2 after the plus, 3 after the second save and
  // 4 after the minus. An error message outlasts other keys, while the note of a good save goes at
  // the next one.
  run({kSave, kPlus, kSave, kMinus, kPlus},
      {{1, [&] { failed = row24(); }},
       {2, [&] { still_failed = row24(); }},
       {3, [&] { saved = row24(); }},
       {4, [&] { after = row24(); }}});
  EXPECT_EQ(pad("  Not saved: Tolvane.CFG: cannot write: No space left on device"), failed);
  EXPECT_EQ(failed, still_failed);  // kept until a save works
  EXPECT_EQ(pad("  Saved to Tolvane.CFG"), saved);
  EXPECT_EQ(std::string(80, ' '), after);  // gone at the next key
  EXPECT_TRUE(fs.exists("Tolvane.CFG"));
}

TEST_F(Editor, UnreadableRuleFileIsNotTakenForAMissingOne) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  // The file exists but reading it fails. The editor has to say so, or the sysop would take the
  // defaults for the contents of the file.
  fs.fault = fail_on(FsOp::kRead, "Permission denied");
  const MemoryConsole& s = run({});
  EXPECT_EQ("Showing the default rules: Tolvane.CFG: cannot read: Permission denied",
            s.text(3, 24, 70));
  EXPECT_EQ(kRed, s.cell(3, 24).background);
  // The file's levels are all 0 and have no name, so "Twit" can only come from the defaults.
  EXPECT_EQ("Twit     ", s.text(14, 5, 9));
}

TEST_F(Editor, EscLeavesRowTwentyFiveGreyAndTheCursorOnRowTwentyFour) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  // The checks below look at the fixture's screen, which has already seen the ESC, and not at the
  // one run() returns.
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

TEST(LevelStep, UnnamedLevelsStepAsTheKeyTableSays) {
  struct Case {
    int level, direction, expected;
  };
  // Plus adds 16 and goes to 16 when that lands above 176; minus takes off 16 and goes to 176 when
  // that lands below 16. Each direction checks only its own end, so 200 minus gives 184 and -32
  // plus gives -16. A level between the named ones keeps its offset: 184 minus gives 168.
  for (Case c : {Case{200, -1, 184}, Case{-32, +1, -16}, Case{176, +1, 16}, Case{16, -1, 176},
                 Case{200, +1, 16}, Case{0, +1, 16}, Case{0, -1, 176}, Case{-16, -1, 176},
                 Case{184, -1, 168}, Case{20, -1, 176}, Case{170, +1, 16}, Case{160, +1, 176},
                 Case{32, -1, 16},
                 // Computed in 16 bits, as the rule holds it.
                 Case{-32768, -1, 32752}, Case{32760, +1, -32760}}) {
    // The 16-bit wrap comes before the range check: -32768 - 16 = -32784 becomes 32752, which is
    // not below 16 and so stays. In the same way 32760 + 16 = 32776 becomes -32760, which is not
    // above 176.
    EXPECT_EQ(c.expected, step_level(static_cast<std::int16_t>(c.level), c.direction))
        << c.level << (c.direction > 0 ? " plus" : " minus");
  }
}

TEST_F(Editor, MinusFromAnUnnamedLevelKeepsItUnnamed) {
  RuleTable damaged;
  damaged.default_rules();
  damaged.rule(1).new_level = 200;
  auto image = damaged.image();
  fs.add_file("Tolvane.CFG", {image.begin(), image.end()});
  // 200 goes to 184 and then to 168. That lies between 16 and 176 but is no multiple of 16, so it
  // still has no name.
  const MemoryConsole& s = run({kMinus, kMinus});
  EXPECT_EQ(168, table.rule(1).new_level);
  EXPECT_EQ(std::string(9, ' '), s.text(14, 5, 9));  // no name, the cells keep their blanks
}

// Zeros in place of the missing bytes would turn every flag off and give
// levels of 0: the editor shows the defaults there, and saving mends the file.
TEST_F(Editor, ShortRuleFileIsFilledFromTheDefaultsAndSavedWhole) {
  RuleTable written;
  written.default_rules();
  written.rule(7).new_level = 48;
  // This change lies in the masks, beyond the cut made below, so it must not turn up again in the
  // editor or in the saved file.
  set_rule_flag_state(written.rule(7), 0, FlagState::kOff);
  auto image = written.image();
  fs.add_file("Tolvane.CFG", {image.begin(), image.begin() + 100});
  // Rule 7 has its old level and new level (bytes 96 to 99) but not its
  // masks; rules 8 to 11 are missing.
  std::vector<std::string> after;
  // Set up by hand, since run() has no way to pass the list for the lines said after leaving.
  keys_ = std::make_unique<ScriptedKeys>(screen, std::vector<Key>{});
  EXPECT_EQ(0, config(screen, *keys_, fs, table, &after));
  const MemoryConsole& start = *keys_->waiting;
  EXPECT_EQ("Tolvane.CFG: only 100 of 176 bytes; the rest shows the defaults until saved",
            start.text(3, 24, 75));
  // Marked before any key is pressed, because the filled table already differs from the short
  // file.
  EXPECT_EQ("Unsaved", start.text(74, 1, 7));
  // Rule 7 on row 11 keeps its own level 48 from the file; rule 8 on row 12 comes whole from the
  // defaults.
  EXPECT_EQ("Favored  Limited  ", start.text(3, 11, 9) + start.text(14, 11, 9));
  EXPECT_EQ("????????", start.text(25, 11, 8));  // the default's masks
  EXPECT_EQ("Extra    Extra    ", start.text(3, 12, 9) + start.text(14, 12, 9));
  EXPECT_EQ("????????", start.text(55, 15, 8));
  EXPECT_EQ((std::vector<std::string>{"Tolvane.CFG is still only 100 bytes; the nightly run "
                                      "refuses it until it is saved whole"}),
            after);

  table = RuleTable();
  // The file is still 100 bytes long, as the first run left without saving. This run reads and
  // fills it again and then writes all 176 bytes.
  run({kSave});
  RuleTable mended;
  mended.default_rules();
  // Only the level survived the cut, so the expected file is the defaults plus this one value.
  mended.rule(7).new_level = 48;
  auto expected = mended.image();
  EXPECT_EQ(std::vector<std::uint8_t>(expected.begin(), expected.end()), fs.bytes("Tolvane.CFG"));
}

// Cut inside its levels, a rule keeps only the whole ones.
TEST(RuleFill, ACutRuleKeepsItsWholeLevels) {
  // These sizes lie around the field borders of a 16-byte rule: old level to byte 2, new level to
  // 4, on mask to 8, keep mask to 12, then reserved bytes.
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 11u, 12u, 15u}) {
    RuleTable table;
    std::vector<std::uint8_t> bytes = {0x20, 0x00, 0x10, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9};
    bytes.resize(size);
    table.load_image(bytes);
    // Needs the size the file really had, since after loading the table itself can't tell missing
    // bytes from zeros.
    table.fill_from_defaults(size);
    const LevelRule& r = table.rule(1);
    EXPECT_EQ(size >= 2 ? 32 : 16, r.old_level) << size;
    EXPECT_EQ(16, r.new_level) << size;
    // The masks count only as a pair. With 11 bytes the on mask is whole but the keep mask is not,
    // so both come from the defaults: on 0, keep all ones.
    EXPECT_EQ(size >= 12 ? 1u : 0u, r.on_mask) << size;
    EXPECT_EQ(size >= 12 ? 0u : 0xFFFFFFFFu, r.keep_mask) << size;
    // Reserved bytes are kept one by one: with 13 bytes the first of them is already taken from
    // the file.
    EXPECT_EQ(size >= 13 ? 9 : 0, r.reserved[0]) << size;
    // Far beyond the bytes given, so it must be the default: 11 x 16 = 176.
    EXPECT_EQ(176, table.rule(11).old_level) << size;
  }
}

TEST_F(Editor, HintLineAndTheUnsavedMark) {
  RuleTable defaults;
  defaults.default_rules();
  auto image = defaults.image();
  // A file with the default rules, so that the session starts clean and not with the mark for a
  // new file.
  fs.add_file("Tolvane.CFG", {image.begin(), image.end()});
  std::string clean, changed, back, saved;
  int changed_background = kBlue;
  auto mark = [&] { return screen.text(74, 1, 7); };
  // Plus takes rule 1 from 16 to 32, minus back to 16, plus to 32 again, and then it is saved.
  // Index 4 is one past the last key, so that callback sees the screen after the save.
  const MemoryConsole& s = run({kPlus, kMinus, kPlus, kSave},
                               {{0, [&] { clean = mark(); }},
                                {1, [&] {
                                   changed = mark();
                                   changed_background = screen.cell(74, 1).background;
                                 }},
                                {2, [&] { back = mark(); }},
                                {4, [&] { saved = mark(); }}});
  EXPECT_EQ(" Tab field  +/- step  X ? Space set  F2 save  ESC quit                   ",
            s.text(1, 1, 73));
  // Key names are yellow and what they do is light cyan; columns 2, 23 and 38 each start a key
  // name.
  EXPECT_EQ(kYellow, s.cell(2, 1).text);
  EXPECT_EQ(kLightCyan, s.cell(6, 1).text);
  EXPECT_EQ(kYellow, s.cell(23, 1).text);
  EXPECT_EQ(kYellow, s.cell(38, 1).text);
  EXPECT_EQ(kBlue, s.cell(38, 1).background);
  EXPECT_EQ("       ", clean);
  EXPECT_EQ("Unsaved", changed);
  EXPECT_EQ(kRed, changed_background);
  EXPECT_EQ("       ", back);  // stepped back to what the file holds
  EXPECT_EQ("       ", saved);
  EXPECT_EQ("X ? Space  Set a flag", s.text(55, 20, 21));  // the legend's free end
}

// Without a rule file the nightly run has nothing to read: the hint line
// says so until the first save, however little was changed.
TEST_F(Editor, ANewRuleFileSaysItIsNotSavedYet) {
  std::string at_start, after_step, after_save;
  int start_background = kBlue;
  // The longer mark fills columns 69 to 80. Plain "Unsaved" ends at the same column and so starts
  // at 74.
  auto mark = [&] { return screen.text(69, 1, 12); };
  const MemoryConsole& s = run({kPlus, kMinus, kSave, kPlus},
                               {{0, [&] {
                                  at_start = mark();
                                  start_background = screen.cell(69, 1).background;
                                }},
                                {2, [&] { after_step = mark(); }},
                                {3, [&] { after_save = mark(); }}});
  EXPECT_EQ("New, unsaved", at_start);
  EXPECT_EQ(kRed, start_background);
  EXPECT_EQ("New, unsaved", after_step);  // back to the defaults, still no file
  EXPECT_EQ("            ", after_save);
  // Once a file exists, a later change gets the ordinary mark.
  EXPECT_EQ("     Unsaved", s.text(69, 1, 12));
  // The five cells the shorter mark doesn't cover must be blue again, with no red left from the
  // longer one.
  EXPECT_EQ(kBlue, s.cell(69, 1).background);
}

// A rule that changes nothing (new level = old level, all flags "?") is
// marked on its row, and named on the hint line while it is selected: the
// night would tell its users that their level stays, and lower nobody.
TEST_F(Editor, RuleThatChangesNothingIsMarked) {
  std::map<std::string, std::string> word;  // row 1, column 57
  std::map<std::string, std::string> mark;  // rules 1 and 2, column 65
  // Makes a callback that files both readings under a name. The name is captured by value because
  // the callback runs after look() has returned; the maps are captured by reference so that the
  // results arrive here.
  auto look = [&](const std::string& when) -> std::function<void()> {
    return [&, when] {
      word[when] = screen.text(57, 1, 9);
      mark[when] = screen.text(65, 5, 1) + screen.text(65, 6, 1);
    };
  };
  // Without a rule file: the defaults, which change nothing at all.
  const MemoryConsole& s = run({kPlus, kDown, kUp, kMinus, kTab, kMinus, kPlus},
                               {{0, look("start")},
                                {1, look("rule 1 to Disgrace")},
                                {2, look("rule 2 selected")},
                                {3, look("rule 1 selected")},
                                {4, look("rule 1 back to Twit")},
                                {6, look("flag 0 on")}});
  EXPECT_EQ("No change", word["start"]);
  EXPECT_EQ("==", mark["start"]);
  EXPECT_EQ("         ", word["rule 1 to Disgrace"]);
  // Rule 1 has lost its mark while rule 2 keeps its own; the marks don't depend on which rule is
  // selected.
  EXPECT_EQ(" =", mark["rule 1 to Disgrace"]);
  EXPECT_EQ("No change", word["rule 2 selected"]);
  EXPECT_EQ("         ", word["rule 1 selected"]);
  EXPECT_EQ("No change", word["rule 1 back to Twit"]);
  EXPECT_EQ("==", mark["rule 1 back to Twit"]);
  EXPECT_EQ("         ", word["flag 0 on"]);
  EXPECT_EQ(" =", mark["flag 0 on"]);
  // The flag back to "?": the rule changes nothing again.
  EXPECT_EQ("No change", s.text(57, 1, 9));
  EXPECT_EQ(kWhite, s.cell(57, 1).text);
  for (int row = 5; row <= 15; ++row) {
    EXPECT_EQ("=", s.text(65, row, 1)) << row;
    EXPECT_EQ(kYellow, s.cell(65, row).text) << row;
    EXPECT_EQ(kBlue, s.cell(65, row).background) << row;
  }
}

// The same picture at the top left of every window of at least 80 x 24; on
// leaving, the shell's prompt goes to row 24 and the row below the picture
// (row 24 itself on a window of 24 rows) becomes light grey on black.
TEST_F(Editor, EveryWindowOfAtLeast80By24) {
  MemoryConsole standard;
  {
    ScriptedKeys keys(standard, {kTab, kPlus});
    config(standard, keys, fs, table);
    // Replaced by the picture from before the ESC, since leaving changes the bottom row and moves
    // the cursor.
    standard = *keys.waiting;
  }
  struct Size {
    // The row that turns black on leaving: 25, or 24 where the window has no row 25.
    int columns, rows, cleared_row;
  };
  for (Size size : {Size{80, 24, 24}, Size{132, 43, 25}, Size{80, 25, 25}}) {
    table = RuleTable();
    screen = MemoryConsole(size.columns, size.rows);
    const MemoryConsole& s = run({kTab, kPlus});
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) {
        // Stricter than same_screen(): here the text colour of blanks has to match as well.
        const Cell &got = s.cell(c, r), &want = standard.cell(c, r);
        ASSERT_TRUE(got.character == want.character && got.text == want.text &&
                    got.background == want.background)
            << size.columns << "x" << size.rows << " at " << c << "," << r;
      }
    // The far corner is blue too, so the background fills the whole window and not only the 80
    // columns of the picture.
    EXPECT_EQ(kBlue, s.cell(size.columns, size.rows).background);
    EXPECT_EQ(25, s.cursor_column());  // on flag "0"
    // The row is cleared over the full width of the window, past column 80 where there is more.
    for (int c = 1; c <= size.columns; ++c)
      ASSERT_EQ(kBlack, screen.cell(c, size.cleared_row).background) << size.rows;
    EXPECT_EQ(kBlue, screen.cell(1, 23).background);
    EXPECT_EQ(1, screen.cursor_column());
    EXPECT_EQ(24, screen.cursor_row());
    EXPECT_EQ(CursorShape::kNormal, screen.cursor_shape());
  }
}

// The notice says how to leave, on one row where it fits.
TEST_F(Editor, NarrowWindowGetsTheNoticeOnRowsOfItsOwn) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  std::string first, second, third;
  // The callback shrinks the window before the resize key is delivered, so the editor meets the
  // new size while handling that key. The plus after it is there to give a moment at which the
  // notice can be read.
  run({Key::kResize, kPlus}, {{0, [&] { screen.resize(50, 20); }},
                              {1, [&] {
                                 first = screen.text(1, 1, 50);
                                 second = screen.text(1, 2, 50);
                                 third = screen.text(1, 3, 50);
                               }}});
  EXPECT_EQ("Tolvane needs a window of at least 80 x 24;", first.substr(0, 43));
  EXPECT_EQ("this one is 50 x 20.", second.substr(0, 20));
  EXPECT_EQ("ESC leaves.", third.substr(0, 11));

  std::string wide;
  screen = MemoryConsole();
  run({Key::kResize, kPlus}, {{0, [&] { screen.resize(79, 30); }},
                              {1, [&] { wide = screen.text(1, 1, 79) + screen.text(1, 2, 1); }}});
  EXPECT_EQ("Tolvane needs a window of at least 80 x 24; this one is 79 x 30. ESC leaves.    ",
            wide);
}

// What the screen says must not be lost with it: after ESC, the lines for
// the error stream.
TEST_F(Editor, WhatIsSaidOnTheErrorStreamAfterLeaving) {
  // `said` is the full list expected after ESC, in order; an empty list means the editor leaves
  // without a word.
  struct Case {
    const char* what;
    std::vector<Key> keys;
    bool disk_full;
    std::vector<std::string> said;
  };
  const std::string unsaved = "the changes to the rules were not saved (ESC leaves without saving)";
  const std::string failed = "Not saved: Tolvane.CFG: cannot write: No space left on device";
  // What counts is whether the table differs from the file when leaving, not whether a key was
  // pressed: plus and minus cancel out and nothing is said. After a failed save the reason comes
  // first, then the note that the changes are lost.
  for (const Case& c : std::vector<Case>{
           {"nothing changed", {kTab, kRight}, false, {}},
           {"changed and saved", {kPlus, kSave}, false, {}},
           {"changed back", {kPlus, kMinus}, false, {}},
           {"changed, not saved", {kPlus}, false, {unsaved}},
           {"saved, then changed", {kPlus, kSave, kPlus}, false, {unsaved}},
           {"a failed save", {kPlus, kSave}, true, {failed, unsaved}},
       }) {
    fs = MemoryFileSystem();
    table = RuleTable();
    RuleTable defaults;
    defaults.default_rules();
    auto image = defaults.image();
    fs.add_file("Tolvane.CFG", {image.begin(), image.end()});
    // No limit on the number of failures this time, so the changes can't reach the file by any
    // later save.
    if (c.disk_full) fs.fault = fail_on(FsOp::kWriteInPlace, "No space left on device");
    std::vector<std::string> after;
    ScriptedKeys keys(screen, c.keys);
    config(screen, keys, fs, table, &after);
    EXPECT_EQ(c.said, after) << c.what;
    EXPECT_EQ(std::string(80, ' '), screen.text(1, 24, 80)) << c.what;  // no message left
  }
}

// Another editor, or the sysop by hand, saved the file meanwhile: the first
// save key warns, the second overwrites; any other key in between takes
// the warning back.
TEST_F(Editor, FileChangedOnDiskIsOverwrittenOnlyByASecondSave) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  const std::vector<std::uint8_t> theirs(176, 7);
  std::string warned, still_theirs, after_other_key;
  int warned_background = kBlue;
  auto row24 = [&] { return screen.text(3, 24, 75); };
  // The file is replaced just before the first save, which therefore only warns. Tab takes the
  // warning back, so the next save warns afresh and the file is still theirs; the save directly
  // after that one overwrites it.
  run({kPlus, kSave, kTab, kSave, kSave},
      {{1, [&] { fs.bytes("Tolvane.CFG") = theirs; }},
       {2, [&] {
          warned = row24();
          warned_background = screen.cell(3, 24).background;
        }},
       {3, [&] { after_other_key = row24(); }},
       {4, [&] { still_theirs = fs.bytes("Tolvane.CFG") == theirs ? "yes" : "no"; }}});
  EXPECT_EQ("Tolvane.CFG changed on disk since it was read; save again to overwrite it  ",
            warned);
  EXPECT_EQ(kRed, warned_background);
  EXPECT_EQ(std::string(75, ' '), after_other_key);
  EXPECT_EQ("yes", still_theirs);  // the save after Tab only warned again
  auto image = table.image();
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), fs.bytes("Tolvane.CFG"));

  // A file saved by this editor is no news to it.
  run({kPlus, kSave, kPlus, kSave});
  image = table.image();
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), fs.bytes("Tolvane.CFG"));
}

// Tolvane.CFG beside TOLVANE.CFG: the exact name is edited, and the sysop
// hears of the other on row 24 and after leaving.
TEST_F(Editor, ATwinOfTheRuleFileIsNamed) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  // The in-memory folder keeps names that differ only in case apart, so both files can exist side
  // by side.
  fs.add_file("TOLVANE.CFG", std::vector<std::uint8_t>(176, 0));
  std::vector<std::string> after;
  ScriptedKeys keys(screen, {});
  config(screen, keys, fs, table, &after);
  // Row 24 has room for a short form only; the line said after leaving names both files and the
  // one used.
  EXPECT_EQ("Editing Tolvane.CFG; a name that differs only in letter case is there too",
            keys.waiting->text(3, 24, 73));
  EXPECT_EQ((std::vector<std::string>{"warning: Tolvane.CFG and TOLVANE.CFG differ only in "
                                      "letter case; using Tolvane.CFG"}),
            after);
}

// The notice keeps the size it asks for whole, however narrow the window.
TEST_F(Editor, TheSizeNoticeIsBrokenBetweenWords) {
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  std::vector<std::string> rows;
  run({Key::kResize, kPlus}, {{0, [&] { screen.resize(40, 24); }},
                              {1, [&] {
                                 for (int r = 1; r <= 4; ++r) rows.push_back(screen.text(1, r, 40));
                               }}});
  // "Tolvane needs a window of at least" has 34 characters, so "80" alone would still fit on a row
  // of 40. The size moves down as one piece, so that "80 x 24;" can be read whole.
  EXPECT_EQ((std::vector<std::string>{
                "Tolvane needs a window of at least      ",
                "80 x 24;                                ",
                "this one is 40 x 24.                    ",
                "ESC leaves.                             "}),
            rows);
}

TEST_F(Editor, ResizeAndCtrlLRedrawTheWholePicture) {
  // The picture as it stands after these keys, drawn without interruption.
  MemoryConsole plain;
  {
    // Flags all "-", levels 0. The file is put back before the second session so that both start
    // from the same rules.
    fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
    ScriptedKeys keys(plain, {kDown, kTab, kTab, kRight, kPlus});
    config(plain, keys, fs, table);
    plain = *keys.waiting;
  }
  fs.add_file("Tolvane.CFG", std::vector<std::uint8_t>(176, 0));
  table = RuleTable();
  std::string notice;
  CursorShape shape_when_small = CursorShape::kNormal;
  const MemoryConsole& s =
      run({kDown, kTab, kTab, kRight, Key::kResize, kPlus, kMinus, kSave, Key::kResize, kPlus},
          {{4, [&] { screen.resize(70, 20); }},
           {8, [&] {
              notice = screen.text(1, 1, 70);
              shape_when_small = screen.cursor_shape();
              screen.resize(80, 25);
            }}});
  EXPECT_EQ("Tolvane needs a window of at least 80 x 24;", notice.substr(0, 43));
  EXPECT_EQ(CursorShape::kHidden, shape_when_small);
  EXPECT_FALSE(fs.bytes("Tolvane.CFG") != std::vector<std::uint8_t>(176, 0));  // keys waited
  EXPECT_TRUE(same_screen(plain, s));
  EXPECT_EQ(plain.cursor_column(), s.cursor_column());
  // Rule 2 is on row 6: the selection made before the window shrank is still there after it grew
  // again.
  EXPECT_EQ(6, s.cursor_row());
  EXPECT_EQ(CursorShape::kSolidBlock, s.cursor_shape());

  // Ctrl-L repaints what a stray write spoilt.
  screen = MemoryConsole();
  table = RuleTable();
  const MemoryConsole& redrawn = run({kDown, kTab, kTab, kRight, kPlus, Key::kRedraw},
                                     {{5, [&] {
                                        // Spoils cells of the heading row, which no change to a
                                        // field would draw again.
                                        screen.move_to(1, 3);
                                        screen.write("line noise");
                                      }}});
  EXPECT_TRUE(same_screen(plain, redrawn));
  // One clear for the first picture and one for Ctrl-L; the keys in between added none.
  EXPECT_EQ(2, redrawn.clears());
}

}  // namespace
}  // namespace tolvane
