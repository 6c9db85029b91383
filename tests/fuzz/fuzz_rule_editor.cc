// The rule editor on the in-memory screen, driven by any stream of key
// bytes, pauses and window sizes over any rule file, with saves that may
// fail. Whenever the editor waits for input, the screen must show the table
// as it is: every flag glyph and named level, one pair of markers on the
// selected row with the block cursor inside them (or hidden on the level
// field), the unsaved mark exactly when the table differs from the file;
// the old levels and reserved bytes never change, and a saved file holds
// the table.
#include <cstdlib>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "support/memory_console.h"
#include "rules/rule_editor.h"
#include "support/memory_file_system.h"

namespace {

using namespace tolvane;
using tolvane::testing::FsOp;
using tolvane::testing::MemoryConsole;
using tolvane::testing::MemoryFileSystem;

void check(bool ok) {
  if (!ok) std::abort();
}

class Harness final : public ByteSource {
 public:
  Harness(const std::uint8_t* data, std::size_t size, MemoryConsole& screen, MemoryFileSystem& fs,
          RuleTable& table)
      : data_(data), size_(size), screen_(screen), fs_(fs), table_(table) {}

  void set_start(const RuleTable& loaded, std::vector<std::uint8_t> file, bool cut) {
    start_ = loaded;
    baseline_ = loaded.image();
    file_ = std::move(file);
    cut_ = cut;
  }

  SourceEvent read(std::vector<std::uint8_t>& into, int timeout_ms) override {
    check_state();
    if (at_ >= size_) return SourceEvent::kEnd;
    std::uint8_t op = data_[at_++];
    switch (op % 8) {
      case 0:
        return timeout_ms >= 0 ? SourceEvent::kTimeout : SourceEvent::kBytes;
      case 1: {
        int columns = 60 + next() % 100;
        int rows = 15 + next() % 40;
        screen_.resize(columns, rows);
        return SourceEvent::kResize;
      }
      default: {
        std::size_t count = 1 + (op >> 3) % 8;
        for (std::size_t i = 0; i < count && at_ < size_; ++i) into.push_back(data_[at_++]);
        return SourceEvent::kBytes;
      }
    }
  }

  // Called as a save begins: the keys that came with it in one piece may
  // change the table before the next check.
  void on_save() { saving_ = table_.image(); }

  void check_state() {
    // The table: only new levels and masks change.
    for (int i = 1; i <= kRuleCount; ++i) {
      check(table_.rule(i).old_level == start_.rule(i).old_level);
      check(table_.rule(i).reserved == start_.rule(i).reserved);
    }
    // A save writes the table whole, as it stood when saved.
    if (fs_.exists(kRuleFileName) && fs_.bytes(kRuleFileName) != file_) {
      file_ = fs_.bytes(kRuleFileName);
      check(file_ == std::vector<std::uint8_t>(saving_.begin(), saving_.end()));
      baseline_ = saving_;
      cut_ = false;
    }
    if (screen_.columns() < kScreenColumns || screen_.rows() < kMinimumRows) {
      check(screen_.text(1, 1, 14) == std::string("Tolvane needs ").substr(0, screen_.columns()));
      check(screen_.cursor_shape() == CursorShape::kHidden);
      return;
    }
    // A cut file differs from the table shown until it is saved whole.
    bool unsaved = cut_ || table_.image() != baseline_;
    // Until a save makes the file, the hint line says the table is new.
    const std::string mark = !fs_.exists(kRuleFileName) ? "New, unsaved"
                             : unsaved                  ? "Unsaved"
                                                        : "";
    check(screen_.text(69, 1, 12) == std::string(12 - mark.size(), ' ') + mark);
    int marker_row = 0, left = 0, right = 0, markers = 0;
    for (int r = 1; r <= screen_.rows(); ++r)
      for (int c = 1; c <= screen_.columns(); ++c) {
        std::uint8_t ch = screen_.cell(c, r).character;
        if (ch == 16) left = c;
        if (ch == 17) right = c;
        if (ch == 16 || ch == 17) {
          ++markers;
          check(marker_row == 0 || marker_row == r);
          marker_row = r;
        }
      }
    check(markers == 2);
    check(marker_row >= 5 && marker_row <= 15);
    check((left == 13 && right == 23) || (left >= 24 && left == right - 9 && left % 10 == 4));
    for (int i = 1; i <= kRuleCount; ++i) {
      const LevelRule& r = table_.rule(i);
      int row = i + 4;
      std::string old_name(level_name(r.old_level));
      old_name.resize(9, ' ');
      check(screen_.text(3, row, 9) == old_name);
      std::string new_name(level_name(r.new_level));
      if (!new_name.empty()) {
        new_name.resize(9, ' ');
        check(screen_.text(14, row, 9) == new_name);
      }
      for (int k = 0; k < kFlagCount; ++k) {
        const char glyph = "-X?"[static_cast<int>(rule_flag_state(r, k))];
        check(screen_.cell(25 + 10 * (k / 8) + k % 8, row).character == glyph);
      }
      // A rule that changes nothing is marked after its flags.
      const bool no_change = r.new_level == r.old_level && r.keep_mask == 0xFFFFFFFFu;
      check(screen_.text(65, row, 1) == (no_change ? "=" : " "));
    }
    if (left == 13) {
      check(screen_.cursor_shape() == CursorShape::kHidden);
    } else {
      check(screen_.cursor_shape() == CursorShape::kSolidBlock);
      check(screen_.cursor_row() == marker_row);
      check(screen_.cursor_column() > left && screen_.cursor_column() < right);
    }
  }

 private:
  int next() { return at_ < size_ ? data_[at_++] : 0; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  MemoryConsole& screen_;
  MemoryFileSystem& fs_;
  RuleTable& table_;
  RuleTable start_;
  std::array<std::uint8_t, kRuleFileSize> baseline_{};
  std::array<std::uint8_t, kRuleFileSize> saving_{};
  std::vector<std::uint8_t> file_;
  bool cut_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: the rule file (bits 0-1: none, as long as the second byte
  // says, unreadable, 176 bytes) and whether saves fail (bit 2).
  std::uint8_t setup = data[0];
  std::size_t at = 1;
  MemoryFileSystem fs;
  RuleTable expected;
  std::vector<std::uint8_t> file;
  bool unreadable = false;
  switch (setup & 3) {
    case 0: break;
    case 1:
    case 3: {
      std::size_t length = (setup & 3) == 3 ? kRuleFileSize : data[at++] % 200;
      length = std::min(length, size - at);
      file.assign(data + at, data + at + length);
      at += length;
      fs.add_file(kRuleFileName, file);
      break;
    }
    case 2:
      unreadable = true;
      fs.add_file(kRuleFileName, std::vector<std::uint8_t>(kRuleFileSize, 0x55));
      file = fs.bytes(kRuleFileName);
      break;
  }
  bool saves_fail = setup & 4;
  if ((setup & 3) == 0 || unreadable) {
    expected.default_rules();
  } else {
    expected.load_image(file);
    if (file.size() < kRuleFileSize) expected.fill_from_defaults(file.size());
  }

  MemoryConsole screen;
  RuleTable table;
  Harness harness(data + at, size - at, screen, fs, table);
  harness.set_start(expected, file,
                    (setup & 3) != 0 && !unreadable && file.size() < kRuleFileSize);
  fs.fault = [&](FsOp op, const std::string&) -> std::optional<std::string> {
    if (op == FsOp::kRead && unreadable) return "Permission denied";
    if (op == FsOp::kWriteInPlace && saves_fail) return "No space left on device";
    if (op == FsOp::kWriteInPlace) harness.on_save();
    return std::nullopt;
  };
  KeyReader keys(harness, 50);
  config(screen, keys, fs, table);
  check(screen.cursor_shape() == CursorShape::kNormal);
  if (saves_fail) check(!fs.exists(kRuleFileName) || fs.bytes(kRuleFileName) == file);
  return 0;
}
