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
