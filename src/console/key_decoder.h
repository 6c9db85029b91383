// Turns the bytes a terminal sends into the editor's keys. decode_key is a
// pure function of the bytes waiting and of whether more may still come, so
// it is tested with tables of byte strings; KeyReader is the keyboard built
// on it, reading from any byte source.
//
//   Up, Down, Left, Right   ESC [ A..D, ESC O A..D (also with modifiers)
//   Shift-Tab               ESC [ Z
//   Save                    Alt-S as ESC s, ESC S, byte F3h (meta sets the
//                           eighth bit) or U+00F3 in UTF-8 (C3h B3h);
//                           Ctrl-S; F2 as ESC O Q, ESC [ 1 ; m Q, ESC [ 12 ~
//                           or ESC [ [ B (the Linux console)
//   Redraw                  Ctrl-L
//   ESC                     a lone ESC, once no byte follows within a pause
//   Ctrl-C                  leaves like ESC
//   anything else           dropped: NUL, other characters, unknown
//                           sequences and other UTF-8 characters are read
//                           whole and give no key
//
// A console that reports keys rather than bytes (the Windows console
// without virtual-terminal input, and Wine's) is read through
// ConsoleKeyTranslator, which turns each key event into the bytes a terminal
// sends for that key, so that one decoder serves both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "console/console.h"

namespace tolvane {

struct DecodedKey {
  // Bytes used from the front of the input; 0 means "wait for more".
  std::size_t consumed = 0;
  // kNone when the bytes are read and dropped.
  Key key = Key::kNone;
};

// Decodes the first key of `pending`. With `input_paused` (no byte came for
// a while, or the input ended) an incomplete sequence is decided now: a lone
// ESC is ESC, a cut-off sequence is dropped. Never returns consumed == 0
// when `input_paused` and `pending` is not empty.
DecodedKey decode_key(std::span<const std::uint8_t> pending, bool input_paused);

// One key event of a console that reports keys, with the fields of the
// Windows console's KEY_EVENT record. A key that gives no character (an
// arrow, F2, Shift alone) has character 0 and only its virtual-key code.
struct ConsoleKeyEvent {
  bool key_down = true;
  std::uint16_t repeat_count = 1;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;  // one UTF-16 code unit
  std::uint32_t control_keys = 0;  // the record's control key state
};

// The control key state's bits and the virtual-key codes, as the console
// numbers them.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint16_t kVirtualKeyTab = 0x09;
inline constexpr std::uint16_t kVirtualKeyEscape = 0x1B;
inline constexpr std::uint16_t kVirtualKeyLeft = 0x25;
inline constexpr std::uint16_t kVirtualKeyUp = 0x26;
inline constexpr std::uint16_t kVirtualKeyRight = 0x27;
inline constexpr std::uint16_t kVirtualKeyDown = 0x28;
inline constexpr std::uint16_t kVirtualKeyS = 0x53;
inline constexpr std::uint16_t kVirtualKeyAdd = 0x6B;       // + on the number pad
inline constexpr std::uint16_t kVirtualKeySubtract = 0x6D;  // - on the number pad
inline constexpr std::uint16_t kVirtualKeyF2 = 0x71;

// Turns key events into the bytes a terminal sends: a character as UTF-8
// (Alt and a character as ESC and the character, as a terminal's meta key
// sends it), and a key without a character as its control sequence (the
// arrows as ESC [ A..D, F2 as ESC O Q, Shift-Tab as ESC [ Z). A console in
// virtual-terminal input mode sends the sequences' characters one event
// each; they pass through unchanged. Releases, Shift, Ctrl and Alt alone and
// keys the editor does not use give nothing.
class ConsoleKeyTranslator {
 public:
  void add(const ConsoleKeyEvent& event, std::vector<std::uint8_t>& into);

 private:
  char16_t high_surrogate_ = 0;  // the first half of a character outside the BMP
};

enum class SourceEvent { kBytes, kTimeout, kResize, kEnd };

// Where a keyboard's bytes come from: standard input on a terminal, a script
// in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits at most `timeout_ms` milliseconds (without limit when negative)
  // and appends the bytes that came to `into` (kBytes). kTimeout: nothing
  // came in time; kResize: the window changed size meanwhile; kEnd: the
  // input has ended.
  virtual SourceEvent read(std::vector<std::uint8_t>& into, int timeout_ms) = 0;
};

// How long a lone ESC waits for the rest of a sequence. Terminals send a
// sequence in one write, so even over ssh its bytes arrive together.
inline constexpr int kEscapePauseMs = 50;

class KeyReader final : public Keyboard {
 public:
  explicit KeyReader(ByteSource& source, int escape_pause_ms = kEscapePauseMs)
      : source_(source), pause_ms_(escape_pause_ms) {}
  Key read_key() override;

 private:
  ByteSource& source_;
  int pause_ms_;
  std::vector<std::uint8_t> pending_;
  bool ended_ = false;
};

}  // namespace tolvane
