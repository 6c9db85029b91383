// The text console and keyboard of the rule editor: a screen of character
// cells (80 x 25 on the PC, any size of at least 80 x 24 on a terminal), each
// with a text colour and a background colour from the PC text palette, and a
// keyboard that gives the keys the editor knows.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// The picture uses rows 1 to 24 at most; row 25 is only cleared at the end.
inline constexpr int kMinimumRows = 24;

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
  // The size of the screen now; it changes when a terminal window does.
  virtual int columns() const = 0;
  virtual int rows() const = 0;
};

// The keys the editor acts on. The PC keyboard gives them as one code or as
// 0 and a scan code; a terminal as bytes and control sequences; the key
// decoder turns either into these.
enum class Key : std::uint8_t {
  kNone,      // a key the editor does not use
  kTab,       // PC code 9
  kShiftTab,  // PC 0, 15
  kUp,        // PC 0, 72
  kDown,      // PC 0, 80
  kLeft,      // PC 0, 75
  kRight,     // PC 0, 77
  kPlus,      // PC code 43
  kMinus,     // PC code 45
  kFlagOn,    // X or x: the selected flag on
  kFlagKeep,  // ?: the selected flag left as it is
  kFlagOff,   // Space: the selected flag off
  kSave,      // Alt-S (PC 0, 31), Ctrl-S, F2
  kRedraw,    // Ctrl-L
  kResize,    // not a key: the window changed its size
  kEscape,    // PC code 27; also Ctrl-C and the end of input
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for a key. At the end of input every read gives kEscape.
  virtual Key read_key() = 0;
};

}  // namespace tolvane
