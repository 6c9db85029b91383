#include "rules/rule_editor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/profile.h"

namespace tolvane {
namespace {

constexpr int kFirstRuleRow = 5;
constexpr int kLevelField = 1;
constexpr int kLastField = 5;
constexpr int kFlagsPerGroup = 8;
constexpr int kHintRow = 1;
constexpr int kMessageRow = 24;
constexpr int kLastPictureRow = 25;  // only cleared on leaving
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
    {55, 20, "X ? Space  Set a flag", kLightCyan},
};

// Row 1, in the colours of the legend: keys in yellow, what they do in
// light cyan. The marks stand at its right end: the word for a rule that
// changes nothing, and the unsaved-changes mark. Shift-Tab (the reverse of
// Tab), the arrow keys, Alt-S and Ctrl-S are left to the legend, the README
// and the manual.
constexpr FixedText kHints[] = {
    {2, kHintRow, "Tab", kYellow},        {5, kHintRow, " field  ", kLightCyan},
    {13, kHintRow, "Arrows", kYellow},    {19, kHintRow, " move  ", kLightCyan},
    {26, kHintRow, "+/-", kYellow},       {29, kHintRow, " step  ", kLightCyan},
    {2, kHintRow, "Tab", kYellow},        {5, kHintRow, " field  ", kLightCyan},
    {13, kHintRow, "+/-", kYellow},       {16, kHintRow, " step  ", kLightCyan},
    {23, kHintRow, "X ? Space", kYellow}, {32, kHintRow, " set  ", kLightCyan},
    {38, kHintRow, "F2", kYellow},        {40, kHintRow, " save  ", kLightCyan},
    {47, kHintRow, "ESC", kYellow},       {50, kHintRow, " quit", kLightCyan},
};
// The mark ends at column 80; the blanks before it clear a longer one.
constexpr int kMarkEndColumn = 80;
constexpr std::string_view kUnsavedMark = "Unsaved";
constexpr std::string_view kNewFileMark = "New, unsaved";
// A rule whose new level is its old level and whose flags are all "?"
// changes nothing but the date: its row carries a mark after the flags, and
// the hint line names it while it is selected, so that a table that lowers
// nobody (the default one) is seen before the night does nothing.
constexpr int kNoChangeMarkColumn = 65;
constexpr char kNoChangeMark[] = "=";
constexpr int kNoChangeWordColumn = 57;
constexpr char kNoChangeWord[] = "No change";
constexpr char kNoNoChangeWord[] = "         ";

bool changes_nothing(const LevelRule& rule) {
  return rule.new_level == rule.old_level && rule.keep_mask == 0xFFFFFFFFu;
}

int flag_column(int letter) { return 25 + 10 * (letter / kFlagsPerGroup) + letter % kFlagsPerGroup; }

class RuleEditor {
 public:
  RuleEditor(Console& console, Keyboard& keys, FileSystem& files, RuleTable& table,
             std::vector<std::string>* after_leaving)
      : con_(console), keys_(keys), files_(files), table_(table), after_leaving_(after_leaving) {}

  // The rule file under the name it has (TOLVANE.CFG as the host's tools
  // left it), or the name a new one gets.
  const std::string& rule_file_name() const { return name_; }

  void run() {
    con_.set_cursor(CursorShape::kHidden);
    load();
    saved_image_ = table_.image();
    draw_all();
    con_.flush();
    for (;;) {
      Key key = keys_.read_key();
      if (message_ == Message::kTransient || message_ == Message::kWarning) clear_message();
      // Only a save key right after the warning overwrites a changed file.
      if (key != Key::kSave) overwrite_armed_ = false;
      act(key);
      show_unsaved_mark();
      step_cursor();
      con_.flush();
      if (key == Key::kEscape) break;
    }
    leave();
  }

 private:
  // kTransient and kWarning go at the next key; kKept stays until a save.
  enum class Message { kNone, kTransient, kKept, kWarning };

  int row() const { return cur_rule_ + kFirstRuleRow - 1; }
  LevelRule& rule() { return table_.rule(cur_rule_); }
  int letter() const { return kFlagsPerGroup * (cur_field_ - 2) + (cur_flag_ - 1); }
  bool window_fits() const {
    return con_.columns() >= kScreenColumns && con_.rows() >= kMinimumRows;
  }

  static int left_marker_column(int field) { return field == kLevelField ? 13 : 10 * field + 4; }
  static int right_marker_column(int field) { return 10 * field + 13; }

  // Looks the rule file up: at the start, and again at each save, as
  // another program may have made or renamed it meanwhile. Where several
  // names differ from it only in letter case and none is it exactly, it is
  // not found: `lookup_error_` says why, and the name is the one a new file
  // gets.
  void look_up(std::string* twins = nullptr) {
    lookup_error_.clear();
    found_ = find_rule_file(files_, &name_, &lookup_error_, twins);
    if (!found_) name_ = kRuleFileName;
  }

  void load() {
    look_up(&twins_);
    std::string load_error = lookup_error_;
    std::size_t size = kRuleFileSize;
    if (!found_ || !files_.is_ordinary_file(name_) ||
        !load_rules(files_, name_, &table_, &load_error, &size)) {
      table_.default_rules();
    }
    on_disk_ = disk_bytes();
    // Nothing at all under the name: a folder or a FIFO there is no new
    // file, and its reason is shown already.
    new_file_ = found_ && files_.file_size(name_).is(Status::Code::kNotFound);
    // A rule file that is there but cannot be read must not be mistaken for
    // a missing one: saving now would replace it with the defaults.
    if (!load_error.empty()) {
      message_text_ = "Showing the default rules: " + load_error;
      message_ = Message::kKept;
    } else if (size < kRuleFileSize) {
      // Zeros would turn every flag off and give levels of 0 that cannot be
      // stepped back: the missing bytes come from the defaults instead, and
      // a save writes the whole table.
      table_.fill_from_defaults(size);
      short_file_ = size;
      message_text_ = rule_file_name() + ": only " + std::to_string(size) + " of " +
                      std::to_string(kRuleFileSize) +
                      " bytes; the rest shows the defaults until saved";
      message_ = Message::kKept;
    }
    if (found_ && !twins_.empty() && message_ == Message::kNone) {
      message_text_ = "Editing " + name_ + "; a name that differs only in letter case is there too";
      message_ = Message::kKept;
    }
  }

  // What the rule file holds now, to tell whether another program (or a
  // second editor) changed it since it was read; nothing when there is no
  // file to read.
  std::optional<std::vector<std::uint8_t>> disk_bytes() {
    if (!found_ || !files_.is_ordinary_file(name_)) return std::nullopt;
    Result<std::vector<std::uint8_t>> bytes = files_.read_prefix(name_, 4096);
    if (!bytes.ok()) return std::nullopt;
    return std::move(*bytes);
  }

  // The key table: what each key does. The cursor step after every key and
  // the end of the loop after ESC are in run().
  void act(Key key) {
    using Action = void (RuleEditor::*)();
    struct KeyAction {
      Key key;
      Action action;
      bool needs_picture;  // nothing to act on while the window is too small
    };
    static constexpr KeyAction kKeyTable[] = {
        {Key::kTab, &RuleEditor::next_field, true},
        {Key::kShiftTab, &RuleEditor::previous_field, true},
        {Key::kUp, &RuleEditor::rule_up, true},
        {Key::kDown, &RuleEditor::rule_down, true},
        {Key::kLeft, &RuleEditor::flag_left, true},
        {Key::kRight, &RuleEditor::flag_right, true},
        {Key::kPlus, &RuleEditor::plus, true},
        {Key::kMinus, &RuleEditor::minus, true},
        {Key::kFlagOn, &RuleEditor::flag_on, true},
        {Key::kFlagKeep, &RuleEditor::flag_keep, true},
        {Key::kFlagOff, &RuleEditor::flag_off, true},
        {Key::kSave, &RuleEditor::save, true},
        {Key::kRedraw, &RuleEditor::draw_all, false},
        {Key::kResize, &RuleEditor::draw_all, false},
    };
    for (const KeyAction& entry : kKeyTable) {
      if (entry.key != key) continue;
      if (entry.needs_picture && !window_fits()) return;
      (this->*entry.action)();
      return;
    }
  }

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

  // The whole picture with the current selection: at the start, on Ctrl-L
  // and when the window changes. A window too small for it gets a notice.
  void draw_all() {
    con_.move_to(1, 1);
    con_.set_colours(kYellow, kBlue);
    con_.clear_screen();
    if (!window_fits()) {
      draw_size_notice();
      unsaved_shown_ = false;
      return;
    }
    std::string title = title_line();
    draw_text({26, 22, title.c_str(), kYellow});
    draw_text({4, 23, kMakerNotice, kYellow});
    for (const FixedText& t : kFixedTexts) draw_text(t);
    for (const FixedText& t : kHints) draw_text(t);
    for (int i = 1; i <= kRuleCount; ++i) {
      const LevelRule& r = table_.rule(i);
      int rule_row = i + kFirstRuleRow - 1;
      disp_level(con_, r.old_level, 3, rule_row, kLightCyan);
      disp_level(con_, r.new_level, 14, rule_row, kWhite);
      for (int k = 0; k < kFlagCount; ++k)
        disp_flags(con_, static_cast<int>(rule_flag_state(r, k)), flag_column(k), rule_row);
      show_no_change_mark(i);
    }
    show_no_change_word();
    draw_markers(cur_field_);
    unsaved_shown_ = false;
    show_unsaved_mark();
    if (message_ != Message::kNone) show_message(message_text_, message_);
  }

  // The notice of a window too small for the picture, with the one way out
  // that always works. A narrow window gets it over several rows, each part
  // on a row of its own, broken between words and never inside a size.
  void draw_size_notice() {
    const std::size_t width = static_cast<std::size_t>(con_.columns());
    // Each part is its words; a size ("80 x 24;") is one word.
    const std::vector<std::vector<std::string>> parts = {
        {"Tolvane", "needs", "a", "window", "of", "at", "least", "80 x 24;"},
        {"this", "one", "is",
         std::to_string(con_.columns()) + " x " + std::to_string(con_.rows()) + "."},
        {"ESC", "leaves."},
    };
    std::string one_line;
    for (const auto& part : parts)
      for (const std::string& word : part) one_line += (one_line.empty() ? "" : " ") + word;
    if (one_line.size() <= width) {
      con_.write(one_line);
      return;
    }
    int row = 1;
    for (const auto& part : parts) {
      std::size_t used = 0;
      for (const std::string& whole : part) {
        std::string_view word = std::string_view(whole).substr(0, width);
        if (used > 0 && used + 1 + word.size() > width) {
          ++row;
          used = 0;
        }
        if (row > con_.rows()) return;
        con_.move_to(static_cast<int>(used) + 1, row);
        if (used > 0) {
          con_.write(" ");
          ++used;
        }
        con_.write(word);
        used += word.size();
      }
      ++row;
    }
  }

  void draw_text(const FixedText& t) {
    con_.set_colours(t.colour, kBlue);
    put(t.column, t.row, t.text);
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

  void rule_up() { change_rule(cur_rule_ == 1 ? kRuleCount : cur_rule_ - 1); }
  void rule_down() { change_rule(cur_rule_ == kRuleCount ? 1 : cur_rule_ + 1); }
  void flag_left() { cur_flag_ = cur_flag_ == 1 ? kFlagsPerGroup : cur_flag_ - 1; }
  void flag_right() { cur_flag_ = cur_flag_ == kFlagsPerGroup ? 1 : cur_flag_ + 1; }
  void plus() { step(+1); }
  void minus() { step(-1); }
  void flag_on() { set_flag(FlagState::kOn); }
  void flag_keep() { set_flag(FlagState::kKeep); }
  void flag_off() { set_flag(FlagState::kOff); }

  void change_rule(int rule_number) {
    erase_markers(cur_field_);
    cur_rule_ = rule_number;
    draw_markers(kLevelField);
    cur_field_ = kLevelField;
    show_no_change_word();
  }

  void step(int direction) {
    if (cur_field_ == kLevelField) {
      rule().new_level = step_level(rule().new_level, direction);
      disp_level(con_, rule().new_level, 14, row(), kWhite);
      show_no_change_mark(cur_rule_);
      show_no_change_word();
      return;
    }
    int state = (static_cast<int>(rule_flag_state(rule(), letter())) + 3 + direction) % 3;
    set_flag(static_cast<FlagState>(state));
  }

  // The keys that name a state set it directly; on the level field they
  // have nothing to set.
  void set_flag(FlagState state) {
    if (cur_field_ == kLevelField) return;
    set_rule_flag_state(rule(), letter(), state);
    disp_flags(con_, static_cast<int>(state), flag_column(letter()), row());
    show_no_change_mark(cur_rule_);
    show_no_change_word();
  }

  void show_no_change_mark(int rule_number) {
    con_.set_colours(kYellow, kBlue);
    put(kNoChangeMarkColumn, rule_number + kFirstRuleRow - 1,
        changes_nothing(table_.rule(rule_number)) ? kNoChangeMark : " ");
    con_.set_colours(kWhite, kBlue);
  }

  void show_no_change_word() {
    con_.set_colours(kWhite, kBlue);
    put(kNoChangeWordColumn, kHintRow, changes_nothing(rule()) ? kNoChangeWord : kNoNoChangeWord);
  }

  // A failed save is shown on the screen and the editor goes on, so the
  // sysop can mend the cause and save again. A file that changed on disk
  // since it was read is overwritten only by a second save key.
  void save() {
    look_up();
    if (!overwrite_armed_ && disk_bytes() != on_disk_) {
      overwrite_armed_ = true;
      show_message(rule_file_name() + " changed on disk since it was read; save again to "
                   "overwrite it",
                   Message::kWarning);
      return;
    }
    overwrite_armed_ = false;
    std::string err = lookup_error_;
    if (found_ && save_rules(files_, name_, table_, &err)) {
      saved_image_ = table_.image();
      short_file_.reset();
      new_file_ = false;
      save_failure_.clear();
      on_disk_ = disk_bytes();
      show_message("Saved to " + rule_file_name(), Message::kTransient);
      return;
    }
    save_failure_ = "Not saved: " + err;
    on_disk_ = disk_bytes();  // what a failed attempt of ours left is no news
    show_message(save_failure_, Message::kKept);
  }

  bool unsaved() const { return short_file_.has_value() || table_.image() != saved_image_; }

  // One line on row 24, cut to fit: news in yellow on blue, trouble in white
  // on red. Drawing goes on in white on blue afterwards.
  void show_message(std::string message, Message kind) {
    if (message.size() > 76) message.resize(76);
    message_text_ = message;
    message_ = kind;
    con_.move_to(1, kMessageRow);
    con_.set_colours(kWhite, kBlue);
    con_.clear_to_end_of_line();
    const bool trouble = kind == Message::kKept || kind == Message::kWarning;
    con_.set_colours(trouble ? kWhite : kYellow, trouble ? kRed : kBlue);
    put(3, kMessageRow, message.c_str());
    con_.set_colours(kWhite, kBlue);
  }

  void clear_message() {
    message_ = Message::kNone;
    if (!window_fits()) return;
    con_.move_to(1, kMessageRow);
    con_.set_colours(kWhite, kBlue);
    con_.clear_to_end_of_line();
  }

  // A new file is unsaved however little the table changed: until the first
  // save there is no file for the nightly run to read.
  std::string_view mark() const {
    return new_file_ ? kNewFileMark : unsaved() ? kUnsavedMark : std::string_view();
  }

  void show_unsaved_mark() {
    const std::string_view mark = this->mark();
    if ((unsaved_shown_ && mark == shown_mark_) || !window_fits()) return;
    const int start = kMarkEndColumn + 1 - static_cast<int>(kNewFileMark.size());
    if (mark.size() < kNewFileMark.size()) {
      con_.set_colours(kYellow, kBlue);
      put(start, kHintRow, std::string(kNewFileMark.size() - mark.size(), ' ').c_str());
    }
    if (!mark.empty()) {
      con_.set_colours(kWhite, kRed);
      put(kMarkEndColumn + 1 - static_cast<int>(mark.size()), kHintRow, std::string(mark).c_str());
    }
    con_.set_colours(kWhite, kBlue);
    shown_mark_ = mark;
    unsaved_shown_ = true;
  }

  void step_cursor() {
    if (cur_field_ >= 2 && window_fits()) {
      con_.move_to(flag_column(letter()), row());
      con_.set_cursor(CursorShape::kSolidBlock);
    } else {
      con_.set_cursor(CursorShape::kHidden);
    }
  }

  // The shell goes on below the picture: from row 24, with row 25 (or, on a
  // window of 24 rows, row 24 itself) light grey on black.
  void leave() {
    con_.set_cursor(CursorShape::kNormal);
    if (!window_fits()) {
      con_.move_to(1, 1);
      con_.set_colours(kLightGrey, kBlack);
      con_.clear_screen();
    } else {
      con_.move_to(1, con_.rows() >= kLastPictureRow ? kLastPictureRow : kMessageRow);
      con_.set_colours(kLightGrey, kBlack);
      con_.clear_to_end_of_line();
      con_.move_to(1, kMessageRow);
      // A message would stand under the shell's prompt, half overwritten;
      // what matters of it is said again on the error stream.
      if (message_ != Message::kNone) con_.clear_to_end_of_line();
    }
    con_.flush();
    // The picture, and with it row 24, may be gone once the terminal is
    // given back: what the sysop must still know goes to the error stream.
    if (after_leaving_ == nullptr) return;
    if (!twins_.empty()) after_leaving_->push_back(twins_);
    if (!save_failure_.empty()) after_leaving_->push_back(save_failure_);
    if (table_.image() != saved_image_)
      after_leaving_->push_back("the changes to the rules were not saved (ESC leaves without "
                                "saving)");
    else if (short_file_)
      after_leaving_->push_back(rule_file_name() + " is still only " +
                                std::to_string(*short_file_) +
                                " bytes; the nightly run refuses it until it is saved whole");
  }

  Console& con_;
  Keyboard& keys_;
  FileSystem& files_;
  RuleTable& table_;
  int cur_rule_ = 1;
  int cur_field_ = kLevelField;
  int cur_flag_ = 1;
  Message message_ = Message::kNone;
  std::string message_text_;
  std::array<std::uint8_t, kRuleFileSize> saved_image_{};
  bool unsaved_shown_ = false;  // the mark on row 1 is drawn, and is shown_mark_
  std::string_view shown_mark_;
  bool new_file_ = false;  // no rule file yet: the hint line says so until a save
  std::vector<std::string>* after_leaving_;
  std::optional<std::vector<std::uint8_t>> on_disk_;  // the file as last read or saved
  bool overwrite_armed_ = false;
  std::optional<std::size_t> short_file_;  // the size of a cut rule file, until saved
  std::string save_failure_;               // the last save's failure, until one works
  std::string twins_;                      // names that differ only in letter case
  std::string name_;                       // the rule file, as last looked up
  bool found_ = false;                     // the lookup found no several names
  std::string lookup_error_;               // why not
};

}  // namespace

std::int16_t step_level(std::int16_t level, int direction) {
  auto next = static_cast<std::int16_t>(level + 16 * direction);
  if (direction > 0 && next > 176) return 16;
  if (direction < 0 && next < 16) return 176;
  return next;
}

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

int config(Console& console, Keyboard& keys, FileSystem& files, RuleTable& table,
           std::vector<std::string>* after_leaving) {
  RuleEditor(console, keys, files, table, after_leaving).run();
  return 0;
}

}  // namespace tolvane
