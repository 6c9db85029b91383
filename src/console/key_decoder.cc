#include "console/key_decoder.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/cp437.h"

namespace tolvane {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Every byte string that is a key, in the form it has once the modifier
// parameters of a sequence are taken off (see key_of).
struct KeySequence {
  std::string_view bytes;
  Key key;
};
constexpr KeySequence kKeySequences[] = {
    {"\t", Key::kTab},
    {"+", Key::kPlus},
    {"-", Key::kMinus},
    {"X", Key::kFlagOn},
    {"x", Key::kFlagOn},
    {"?", Key::kFlagKeep},
    {" ", Key::kFlagOff},
    {"\x03", Key::kEscape},  // Ctrl-C
    {"\x0C", Key::kRedraw},  // Ctrl-L
    {"\x13", Key::kSave},    // Ctrl-S (raw mode turns flow control off)
    {"\x1B", Key::kEscape},
    {"\x1Bs", Key::kSave},
    {"\x1BS", Key::kSave},
    {"\xF3", Key::kSave},      // Alt-S with the eighth bit set
    {"\xC3\xB3", Key::kSave},  // Alt-S as the UTF-8 character U+00F3
    {"\x1B[A", Key::kUp},
    {"\x1B[B", Key::kDown},
    {"\x1B[C", Key::kRight},
    {"\x1B[D", Key::kLeft},
    {"\x1B[Z", Key::kShiftTab},
    {"\x1B[Q", Key::kSave},  // F2 with modifiers
    {"\x1B[12~", Key::kSave},  // F2 on rxvt and VT220-style terminals
    {"\x1B[[B", Key::kSave},   // F2 on the Linux console
    {"\x1BOA", Key::kUp},
    {"\x1BOB", Key::kDown},
    {"\x1BOC", Key::kRight},
    {"\x1BOD", Key::kLeft},
    {"\x1BOQ", Key::kSave},  // F2
};

bool is_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The key of one whole unit of bytes. "ESC [ 1 ; 5 A" (Ctrl-Up) and
// "ESC O 2 Q" (Shift-F2) are read as their plain keys: a modifier parameter
// "1;m" or "m" is dropped when the final byte is not "~".
Key key_of(std::span<const std::uint8_t> unit) {
  std::string_view bytes(reinterpret_cast<const char*>(unit.data()), unit.size());
  if (bytes.size() > 3 && bytes[0] == '\x1B' && (bytes[1] == '[' || bytes[1] == 'O') &&
      bytes.back() != '~') {
    std::string_view params = bytes.substr(2, bytes.size() - 3);
    if (params.starts_with("1;")) params.remove_prefix(2);
    if (params.size() == 1 && params[0] >= '1' && params[0] <= '9') {
      char plain[] = {'\x1B', bytes[1], bytes.back()};
      bytes = std::string_view(plain, 3);
      for (const KeySequence& s : kKeySequences)
        if (s.bytes == bytes) return s.key;
      return Key::kNone;
    }
  }
  for (const KeySequence& s : kKeySequences)
    if (s.bytes == bytes) return s.key;
  return Key::kNone;
}

// The length of the first unit of bytes: one character, one UTF-8
// character or one escape sequence. 0: more bytes may complete it.
std::size_t unit_length(std::span<const std::uint8_t> p, bool paused) {
  const std::size_t wait = paused ? p.size() : 0;
  std::uint8_t first = p[0];
  if (first >= 0xC2 && first <= 0xF4) {
    std::size_t length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    for (std::size_t i = 1; i < length; ++i) {
      if (i == p.size()) return paused ? 1 : 0;
      if (!is_continuation(p[i])) return 1;  // not UTF-8: a byte of its own
    }
    return length;
  }
  if (first != kEsc) return 1;
  if (p.size() == 1) return wait;
  std::uint8_t second = p[1];
  if (second == kEsc) return 1;  // ESC, then whatever the second one starts
  if (second != '[' && second != 'O') return 2;  // Alt and a key
  std::size_t i = 2;
  if (second == '[' && i < p.size() && p[i] == '[') {  // ESC [ [ A..E, the Linux console
    return p.size() >= 4 ? 4 : wait;
  }
  while (i < p.size() && is_parameter(p[i])) ++i;
  if (second == '[')
    while (i < p.size() && is_intermediate(p[i])) ++i;
  if (i == p.size()) return wait;
  if (!is_final(p[i])) return i;  // broken: drop what came before
  return i + 1;
}

}  // namespace

void ConsoleKeyTranslator::add(const ConsoleKeyEvent& event, std::vector<std::uint8_t>& into) {
  if (!event.key_down) return;
  std::string_view sequence;
  std::uint32_t code = event.character;
  const bool ctrl = (event.control_keys & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  // AltGr is Ctrl and Alt together: its characters are plain characters.
  // The characters of a sequence that a virtual-terminal console sends come
  // without a key code; any Alt of theirs is in the sequence already.
  const bool alt = (event.control_keys & (kLeftAltPressed | kRightAltPressed)) != 0 && !ctrl &&
                   event.virtual_key != 0;
  if (code == 0) {
    switch (event.virtual_key) {
      case kVirtualKeyUp: sequence = "\x1B[A"; break;
      case kVirtualKeyDown: sequence = "\x1B[B"; break;
      case kVirtualKeyRight: sequence = "\x1B[C"; break;
      case kVirtualKeyLeft: sequence = "\x1B[D"; break;
      case kVirtualKeyF2: sequence = "\x1BOQ"; break;
      // Consoles differ on whether these keys carry their character.
      case kVirtualKeyTab: sequence = "\t"; break;
      case kVirtualKeyEscape: sequence = "\x1B"; break;
      case kVirtualKeyAdd: sequence = "+"; break;
      case kVirtualKeySubtract: sequence = "-"; break;
      case kVirtualKeyS:
        if (alt) sequence = "\x1Bs";  // Alt-S where the console gives no character
        break;
      default: return;  // Shift, Ctrl, Alt alone, and keys the editor does not use
    }
    if (sequence == "\t" && (event.control_keys & kShiftPressed)) sequence = "\x1B[Z";
  } else if (code >= 0xD800 && code <= 0xDBFF) {
    high_surrogate_ = static_cast<char16_t>(code);
    return;
  } else if (code >= 0xDC00 && code <= 0xDFFF) {
    if (high_surrogate_ == 0) return;
    code = 0x10000 + ((high_surrogate_ - 0xD800u) << 10) + (code - 0xDC00u);
  } else if (code == '\t' && (event.control_keys & kShiftPressed)) {
    sequence = "\x1B[Z";
  }
  high_surrogate_ = 0;
  std::string bytes;
  if (!sequence.empty()) {
    bytes = sequence;
  } else {
    if (alt && code != 0x1B) bytes.push_back('\x1B');
    append_utf8(bytes, code);
  }
  for (std::uint16_t n = 0; n < std::max<std::uint16_t>(event.repeat_count, 1); ++n)
    into.insert(into.end(), bytes.begin(), bytes.end());
}

DecodedKey decode_key(std::span<const std::uint8_t> p, bool paused) {
  if (p.empty()) return {};
  std::size_t length = unit_length(p, paused);
  if (length == 0) return {};
  std::span<const std::uint8_t> unit = p.first(length);
  // A cut-off sequence decided by the pause is dropped, except a lone ESC.
  bool whole = !(paused && length > 1 && length == p.size() && unit_length(p, false) == 0);
  return {length, whole ? key_of(unit) : Key::kNone};
}

Key KeyReader::read_key() {
  for (;;) {
    if (!pending_.empty()) {
      DecodedKey decoded = decode_key(pending_, ended_);
      if (decoded.consumed == 0) {
        // Part of a sequence, or a lone ESC: wait a moment for the rest.
        SourceEvent event = source_.read(pending_, pause_ms_);
        if (event == SourceEvent::kBytes) continue;
        if (event == SourceEvent::kResize) return Key::kResize;
        if (event == SourceEvent::kEnd) ended_ = true;
        decoded = decode_key(pending_, true);
      }
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(decoded.consumed));
      if (decoded.key != Key::kNone) return decoded.key;
      continue;
    }
    if (ended_) return Key::kEscape;
    switch (source_.read(pending_, -1)) {
      case SourceEvent::kBytes:
      case SourceEvent::kTimeout: break;
      case SourceEvent::kResize: return Key::kResize;
      case SourceEvent::kEnd: ended_ = true; break;
    }
  }
}

}  // namespace tolvane
