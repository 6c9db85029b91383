// Turns the bytes a terminal sends into PC key codes. A pure function of the
// bytes waiting and of whether more may still come, so it is tested with
// tables of byte strings.
//
//   Up, Down, Left, Right   ESC [ A..D, ESC O A..D (also with modifiers)
//   Shift-Tab               ESC [ Z
//   Alt-S                   ESC s, ESC S
//   ESC                     a lone ESC, once no byte follows within a pause
//   Ctrl-C                  leaves like ESC
//   anything else           its own code; NUL and unknown sequences are
//                           read whole and dropped
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvane {

struct DecodedKey {
  // Bytes used from the front of the input; 0 means "wait for more".
  std::size_t consumed = 0;
  // The codes to hand to the editor: one code, 0 and a scan code, or none.
  std::vector<int> codes;
};

// Decodes the first key of `pending`. With `input_paused` (no byte came for
// a while, or the input ended) an incomplete sequence is decided now: a lone
// ESC is ESC, a cut-off sequence is dropped. Never returns consumed == 0
// when `input_paused` and `pending` is not empty.
DecodedKey decode_key(std::span<const std::uint8_t> pending, bool input_paused);

}  // namespace tolvane
