#include "rules/rule_editor.h"

#include <string>

#include "host/profile.h"

namespace tolvane {
namespace {

constexpr int kFirstRuleRow = 5;
constexpr int kLevelField = 1;
constexpr int kLastField = 5;
constexpr int kFlagsPerGroup = 8;
constexpr int kMessageRow = 24;
constexpr char kLeftMarker[] = "\x10";
constexpr char kRightMarker[] = "\x11";

struct FixedText {
  int column, row;
  const char* text;
  int colour;
};

// In the order they are drawn; the version line comes first, built apart.
constexpr FixedText kFixedTexts[] = {
    {5, 18, "-", kYellow},
    {5, 19, "X", kYellow},
    {5, 20, "?", kYellow},
    {3, 3, "Old level", kLightCyan},
    {14, 3, "New level", kLightCyan},
    {25, 3, "01234567", kLightCyan},
    {35, 3, "89ABCDEF", kLightCyan},
    {45, 3, "GHIJKLMN", kLightCyan},
    {55, 3, "OPQRSTUV", kLightCyan},
    {3, 17, "Meaning of flag settings", kLightCyan},
    {7, 18, "Turn flag off", kLightCyan},
    {7, 19, "Turn flag on", kLightCyan},
    {7, 20, "Don't change flag", kLightCyan},
    {55, 18, "Alt-S  Save settings", kLightCyan},
    {55, 19, "ESC    Quit Tolvane", kLightCyan},
};

int flag_column(int letter) { return 25 + 10 * (letter / kFlagsPerGroup) + letter % kFlagsPerGroup; }

class RuleEditor {
 public:
  RuleEditor(Console& console, Keyboard& keys, FileSystem& files, RuleTable& table)
      : con_(console), keys_(keys), files_(files), table_(table) {}

  void run() {
    con_.set_cursor(CursorShape::kHidden);
    std::string load_error;
    if (!rule_exists(files_) || !load_rules(files_, &table_, &load_error)) table_.default_rules();
    draw_start();
    // A rule file that is there but cannot be read must not be mistaken for
    // a missing one: saving now would replace it with the defaults.
    if (!load_error.empty()) {
      show_message("Showing the default rules: " + load_error);
      con_.flush();
    }
    for (;;) {
      int code = keys_.read_code();
      if (code == 0) {
        act_extended(keys_.read_code());
      } else {
        act(code);
      }
      step_cursor();
      con_.flush();
      if (code == kCodeEscape) break;
    }
    con_.set_cursor(CursorShape::kNormal);
    con_.move_to(1, 25);
    con_.set_colours(kLightGrey, kBlack);
    con_.clear_to_end_of_line();
    con_.move_to(1, 24);
    con_.flush();
  }

 private:
  int row() const { return cur_rule_ + kFirstRuleRow - 1; }
  LevelRule& rule() { return table_.rule(cur_rule_); }
  int letter() const { return kFlagsPerGroup * (cur_field_ - 2) + (cur_flag_ - 1); }

  static int left_marker_column(int field) { return field == kLevelField ? 13 : 10 * field + 4; }
  static int right_marker_column(int field) { return 10 * field + 13; }

  void put(int column, int row, const char* text) {
    con_.move_to(column, row);
    con_.write(text);
  }
  void draw_markers(int field) {
    put(left_marker_column(field), row(), kLeftMarker);
    put(right_marker_column(field), row(), kRightMarker);
  }
  void erase_markers(int field) {
    put(left_marker_column(field), row(), " ");
    put(right_marker_column(field), row(), " ");
  }

  void draw_start() {
    con_.move_to(1, 1);
    con_.set_colours(kYellow, kBlue);
    con_.clear_screen();
    std::string title = title_line();
    draw_text({26, 22, title.c_str(), kYellow});
    draw_text({4, 23, kMakerNotice, kYellow});
    for (const FixedText& t : kFixedTexts) draw_text(t);
    for (int i = 1; i <= kRuleCount; ++i) {
      const LevelRule& r = table_.rule(i);
      int rule_row = i + kFirstRuleRow - 1;
      disp_level(con_, r.old_level, 3, rule_row, kLightCyan);
      disp_level(con_, r.new_level, 14, rule_row, kWhite);
      for (int k = 0; k < kFlagCount; ++k)
        disp_flags(con_, static_cast<int>(rule_flag_state(r, k)), flag_column(k), rule_row);
    }
    draw_markers(kLevelField);
    step_cursor();
    con_.flush();
  }

  void draw_text(const FixedText& t) {
    con_.set_colours(t.colour, kBlue);
    put(t.column, t.row, t.text);
  }

  void act(int code) {
    switch (code) {
      case kCodeTab: next_field(); break;
      case kCodePlus: step(+1); break;
      case kCodeMinus: step(-1); break;
      default: break;  // ESC and every other key: nothing to do here
    }
  }

  void act_extended(int scan) {
    switch (scan) {
      case kScanShiftTab: previous_field(); break;
      case kScanUp: change_rule(cur_rule_ == 1 ? kRuleCount : cur_rule_ - 1); break;
      case kScanDown: change_rule(cur_rule_ == kRuleCount ? 1 : cur_rule_ + 1); break;
      case kScanLeft: cur_flag_ = cur_flag_ == 1 ? kFlagsPerGroup : cur_flag_ - 1; break;
      case kScanRight: cur_flag_ = cur_flag_ == kFlagsPerGroup ? 1 : cur_flag_ + 1; break;
      case kScanAltS: save(); break;
      default: break;
    }
  }

  void next_field() {
    cur_flag_ = 1;
    if (++cur_field_ > kLastField) {
      cur_field_ = kLevelField;
      erase_markers(kLastField);
    }
    draw_markers(cur_field_);
    if (cur_field_ >= 2) erase_markers(cur_field_ - 1);
  }

  void previous_field() {
    cur_flag_ = 1;
    bool wrapped = --cur_field_ == 0;
    if (wrapped) {
      cur_field_ = kLastField;
      erase_markers(kLevelField);
    }
    draw_markers(cur_field_);
    if (!wrapped) erase_markers(cur_field_ + 1);
  }

  void change_rule(int rule_number) {
    erase_markers(cur_field_);
    cur_rule_ = rule_number;
    draw_markers(kLevelField);
    cur_field_ = kLevelField;
  }

  void step(int direction) {
    if (cur_field_ == kLevelField) {
      // Stepped in plain int so that no value, however damaged, can overflow;
      // past either end it comes back to a named level.
      int level = rule().new_level + 16 * direction;
      if (level > 176) level = 16;
      if (level < 16) level = 176;
      rule().new_level = static_cast<std::int16_t>(level);
      disp_level(con_, level, 14, row(), kWhite);
      return;
    }
    int state = (static_cast<int>(rule_flag_state(rule(), letter())) + 3 + direction) % 3;
    set_rule_flag_state(rule(), letter(), static_cast<FlagState>(state));
    disp_flags(con_, state, flag_column(letter()), row());
  }

  // A failed save is shown on the screen and the editor goes on, so the
  // sysop can mend the cause and press Alt-S again.
  void save() {
    std::string err;
    if (save_rules(files_, table_, &err)) {
      if (message_shown_) {
        con_.move_to(1, kMessageRow);
        con_.set_colours(kWhite, kBlue);
        con_.clear_to_end_of_line();
        message_shown_ = false;
      }
      return;
    }
    show_message("Not saved: " + err);
  }

  // One line on row 24, white on red, cut to fit; drawing goes on in white
  // on blue afterwards.
  void show_message(std::string message) {
    if (message.size() > 76) message.resize(76);
    con_.move_to(1, kMessageRow);
    con_.set_colours(kWhite, kBlue);
    con_.clear_to_end_of_line();
    con_.set_colours(kWhite, kRed);
    put(3, kMessageRow, message.c_str());
    con_.set_colours(kWhite, kBlue);
    message_shown_ = true;
  }

  void step_cursor() {
    if (cur_field_ >= 2) {
      con_.move_to(flag_column(letter()), row());
      con_.set_cursor(CursorShape::kSolidBlock);
    } else {
      con_.set_cursor(CursorShape::kHidden);
    }
  }

  Console& con_;
  Keyboard& keys_;
  FileSystem& files_;
  RuleTable& table_;
  int cur_rule_ = 1;
  int cur_field_ = kLevelField;
  int cur_flag_ = 1;
  bool message_shown_ = false;
};

}  // namespace

void disp_level(Console& console, int level, int column, int row, int colour) {
  console.set_colours(colour, kBlue);
  console.move_to(column, row);
  std::string_view name = level_name(level);
  if (name.empty()) return;
  std::string padded(name);
  padded.resize(9, ' ');
  console.write(padded);
}

void disp_flags(Console& console, int state, int column, int row) {
  static constexpr const char* kGlyphs[] = {"-", "X", "?"};
  console.set_colours(kWhite, kBlue);
  console.move_to(column, row);
  if (state >= 0 && state <= 2) console.write(kGlyphs[state]);
}

int config(Console& console, Keyboard& keys, FileSystem& files, RuleTable& table) {
  RuleEditor(console, keys, files, table).run();
  return 0;
}

}  // namespace tolvane
