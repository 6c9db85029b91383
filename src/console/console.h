// The text console and keyboard of the rule editor: an 80 x 25 screen of
// character cells, each with a text colour and a background colour from the
// PC text palette, and a keyboard that gives keys as PC key codes.
#pragma once

#include <string_view>

namespace tolvane {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The 16-colour text palette, as the console numbers it.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kRed = 4,
  kLightGrey = 7,
  kLightCyan = 11,
  kYellow = 14,
  kWhite = 15,
};

enum class CursorShape { kHidden, kSolidBlock, kNormal };

class Console {
 public:
  virtual ~Console() = default;
  // Fills the screen with blanks in the current colours.
  virtual void clear_screen() = 0;
  // Column and row count from 1.
  virtual void move_to(int column, int row) = 0;
  // Text colour 0 to 15, background 0 to 7, for what is written next.
  virtual void set_colours(int text, int background) = 0;
  // Writes code page 437 text at the cursor, which moves on behind it.
  virtual void write(std::string_view text) = 0;
  virtual void clear_to_end_of_line() = 0;
  virtual void set_cursor(CursorShape shape) = 0;
  // Makes everything written so far visible at once.
  virtual void flush() = 0;
};

// Keys as the PC keyboard gives them: an ordinary key is its character code;
// an extended key is 0, and its scan code on the next read.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for a key. At the end of input every read gives ESC (27).
  virtual int read_code() = 0;
};

// Key codes the editor knows.
inline constexpr int kCodeTab = 9;
inline constexpr int kCodeEscape = 27;
inline constexpr int kCodePlus = 43;
inline constexpr int kCodeMinus = 45;
inline constexpr int kScanShiftTab = 15;
inline constexpr int kScanAltS = 31;
inline constexpr int kScanUp = 72;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanDown = 80;

}  // namespace tolvane
