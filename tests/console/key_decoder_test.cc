/*
 * Checks the way from raw input to keys in three steps. decode_key looks at the bytes at hand and
 * tells the key and how many bytes it used; KeyReader fetches bytes from a ByteSource, keeps
 * unfinished ones and decides when a pause has passed; ConsoleKeyTranslator turns console key
 * events into the same kind of bytes. A scripted source replaces the terminal, so pauses and
 * resizes happen without real waiting. Translated events are sent through the reader too, which
 * tests both ends together.
 */
#include "console/key_decoder.h"

#include <deque>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "console/console.h"

namespace tolvane {
namespace {

// With paused set, no more bytes came within the pause, so the decoder must settle on what it has.
// A consumed of 0 means "wait for more"; kNone with a consumed above 0 means the bytes are
// dropped.
struct Case {
  std::string bytes;
  bool paused;
  std::size_t consumed;
  Key key;
};

// Makes control and high bytes readable in failure messages, as a caret and the decimal value: ESC
// [ A is shown as ^27[A. The loop variable is unsigned so that bytes from 128 up do not turn
// negative and pass for control characters.
std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    // Appended piece by piece: g++ 12 at -O3 takes "^" + std::string for an
    // overlapping copy (a false -Wrestrict).
    if (ch < 32 || ch >= 127)
      out.append(1, '^').append(std::to_string(ch));
    else
      out.push_back(static_cast<char>(ch));
  }
  return out;
}

// The byte F3 is the hard case, being both Alt-S with the eighth bit and the start of a four-byte
// UTF-8 character. Followed by +, which cannot continue a character, it is Alt-S and uses 1 byte;
// followed by A0 it waits; followed by A0 80 80 it is one character of 4 bytes and dropped.
// Likewise ESC ESC [ A uses only the first ESC, which leaves the arrow whole for the next call.
TEST(KeyDecoder, ByteSequencesToKeys) {
  const std::vector<Case> cases = {
      {"\t", false, 1, Key::kTab},
      {"+", false, 1, Key::kPlus},
      {"-x", false, 1, Key::kMinus},
      {"X", false, 1, Key::kFlagOn},
      {"x-", false, 1, Key::kFlagOn},
      {"?", false, 1, Key::kFlagKeep},
      {" ", false, 1, Key::kFlagOff},
      {"a", false, 1, Key::kNone},
      {"\x81", false, 1, Key::kNone},
      {"\x1b[A", false, 3, Key::kUp},
      {"\x1b[B", false, 3, Key::kDown},
      {"\x1b[C", false, 3, Key::kRight},
      {"\x1b[D", false, 3, Key::kLeft},
      {"\x1bOA", false, 3, Key::kUp},
      {"\x1bOD", false, 3, Key::kLeft},
      {"\x1b[1;2A", false, 6, Key::kUp},
      {"\x1b[Z", false, 3, Key::kShiftTab},
      {"\x03", false, 1, Key::kEscape},       // Ctrl-C leaves like ESC
      {"\x0c", false, 1, Key::kRedraw},       // Ctrl-L
      {std::string(1, '\0'), false, 1, Key::kNone},
      // Every form of Alt-S, and the other save keys.
      {"\x1bs", false, 2, Key::kSave},
      {"\x1bS", false, 2, Key::kSave},
      {"\xf3", true, 1, Key::kSave},          // the eighth bit, alone
      {"\xf3+", false, 1, Key::kSave},        // the eighth bit, then another key
      {"\xc3\xb3", false, 2, Key::kSave},     // U+00F3 in UTF-8
      {"\x13", false, 1, Key::kSave},         // Ctrl-S
      {"\x1bOQ", false, 3, Key::kSave},       // F2
      {"\x1b[1;5Q", false, 6, Key::kSave},    // Ctrl-F2
      {"\x1b[12~", false, 5, Key::kSave},     // F2, rxvt
      {"\x1b[[B", false, 4, Key::kSave},      // F2, Linux console
      // Other UTF-8 characters are read whole and dropped.
      {"\xc3\xa9+", false, 2, Key::kNone},
      {"\xe2\x82\xac", false, 3, Key::kNone},
      {"\xf3\xa0\x80\x80", false, 4, Key::kNone},
      {"\xc3", false, 0, Key::kNone},
      {"\xc3", true, 1, Key::kNone},
      {"\xf3\xa0", false, 0, Key::kNone},
      // A lone ESC waits for a pause; split sequences wait for their rest.
      {"\x1b", false, 0, Key::kNone},
      {"\x1b", true, 1, Key::kEscape},
      {"\x1b\x1b[A", false, 1, Key::kEscape},
      {"\x1b[", false, 0, Key::kNone},
      {"\x1b[1;", false, 0, Key::kNone},
      {"\x1bO", false, 0, Key::kNone},
      {"\x1b[[", false, 0, Key::kNone},
      // Unknown sequences are read whole and dropped.
      {"\x1b[15~+", false, 5, Key::kNone},
      {"\x1b[200~", false, 6, Key::kNone},
      {"\x1bOP", false, 3, Key::kNone},
      {"\x1b[[A", false, 4, Key::kNone},
      {"\x1b[12;2~", false, 7, Key::kNone},
      {"\x1bx", false, 2, Key::kNone},
      {"\x1b[1;", true, 4, Key::kNone},
      {"\x1b[[", true, 3, Key::kNone},
      {"\x1bO", true, 2, Key::kNone},
      {"\x1b[1\x01", false, 3, Key::kNone},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    DecodedKey key = decode_key(bytes, c.paused);
    // The count matters as much as the key: one too many swallows the next key, and one too few
    // leaves the rest of a sequence to be read as keys.
    EXPECT_EQ(c.consumed, key.consumed) << shown(c.bytes) << (c.paused ? " (paused)" : "");
    EXPECT_EQ(c.key, key.key) << shown(c.bytes) << (c.paused ? " (paused)" : "");
  }
}

// Bytes as they arrive, with the moments in between: a pause longer than the
// ESC pause, or a change of the window's size.
struct Pause {};
struct Resize {};
using Arrival = std::variant<std::string, Pause, Resize>;

// Hands out one arrival per call, in order. A script thus decides where a sequence is split, and
// two pieces with no Pause between them count as arriving within the pause.
class ScriptedSource final : public ByteSource {
 public:
  explicit ScriptedSource(std::vector<Arrival> script) : script_(script.begin(), script.end()) {}
  SourceEvent read(std::vector<std::uint8_t>& into, int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    while (!script_.empty()) {
      // Copied before pop_front, because the pointer from get_if would otherwise point into an
      // element that is gone.
      Arrival next = script_.front();
      script_.pop_front();
      if (auto* bytes = std::get_if<std::string>(&next)) {
        // Appended, not assigned: the reader may still hold the start of a sequence in the same
        // buffer.
        into.insert(into.end(), bytes->begin(), bytes->end());
        return SourceEvent::kBytes;
      }
      if (std::holds_alternative<Resize>(next)) return SourceEvent::kResize;
      // A pause shows only to a caller with a time limit. With a negative timeout it is skipped
      // and the loop goes on to the next arrival, as a wait without limit would.
      if (timeout_ms >= 0) return SourceEvent::kTimeout;
      // Time passes while nothing is awaited: nothing to report.
    }
    // An empty script reports the end at every further call, which lets a test read past the last
    // key.
    return SourceEvent::kEnd;
  }
  // The limit of each read in order, with -1 for a wait without limit.
  std::vector<int> timeouts;

 private:
  std::deque<Arrival> script_;
};

// In "a sequence cut by the pause", ESC [ is left pending, the pause makes the decoder drop it,
// and read_key goes on to + without returning kNone. In the resize case kResize comes out at once
// while ESC [ stays pending, so the B that follows still completes Down.
TEST(KeyReader, TheEscapePause) {
  struct ReaderCase {
    const char* what;
    std::vector<Arrival> script;
    std::vector<Key> keys;  // up to and including the ESC of the end of input
  };
  const std::vector<ReaderCase> cases = {
      {"a lone ESC", {std::string("\x1b"), Pause{}, std::string("+")},
       {Key::kEscape, Key::kPlus, Key::kEscape}},
      {"ESC and s within the pause", {std::string("\x1b"), std::string("s")},
       {Key::kSave, Key::kEscape}},
      {"ESC, the pause, then s", {std::string("\x1b"), Pause{}, std::string("s")},
       {Key::kEscape, Key::kEscape}},
      {"an arrow in two pieces", {std::string("\x1b["), std::string("A")},
       {Key::kUp, Key::kEscape}},
      {"a sequence cut by the pause", {std::string("\x1b["), Pause{}, std::string("+")},
       {Key::kPlus, Key::kEscape}},
      {"a pause while no key is pending", {Pause{}, std::string("+")},
       {Key::kPlus, Key::kEscape}},
      {"the input ends after ESC", {std::string("\x1b")}, {Key::kEscape}},
      {"Alt-S with the eighth bit, then a pause", {std::string("\xf3"), Pause{}},
       {Key::kSave, Key::kEscape}},
      {"a resize between the keys", {std::string("+"), Resize{}, std::string("-")},
       {Key::kPlus, Key::kResize, Key::kMinus, Key::kEscape}},
      {"a resize in the middle of a sequence",
       {std::string("\x1b["), Resize{}, std::string("B")},
       {Key::kResize, Key::kDown, Key::kEscape}},
  };
  for (const ReaderCase& c : cases) {
    ScriptedSource source(c.script);
    KeyReader reader(source, 50);
    std::vector<Key> keys;
    // An ESC may be a real key in the middle of a script, so it ends the loop only once the
    // expected number of keys is there. For "a lone ESC" the first ESC is key 1 of 3 and reading
    // goes on. Missing keys cannot hang the loop, as the ended source keeps giving ESC.
    do keys.push_back(reader.read_key());
    while (keys.back() != Key::kEscape || keys.size() < c.keys.size());
    EXPECT_EQ(c.keys, keys) << c.what;
    EXPECT_EQ(Key::kEscape, reader.read_key()) << c.what;  // and after the end, ESC for ever
  }
}

TEST(KeyReader, WaitsTheInjectedPauseOnlyForAnUnfinishedKey) {
  ScriptedSource source({std::string("+"), std::string("\x1b"), Pause{}});
  KeyReader reader(source, 75);
  EXPECT_EQ(Key::kPlus, reader.read_key());
  EXPECT_EQ(Key::kEscape, reader.read_key());
  // The first read waits without limit and gets +; the second does the same and gets ESC. Only
  // then is a key unfinished, so the third read uses the injected 75 and meets the pause.
  EXPECT_EQ((std::vector<int>{-1, -1, 75}), source.timeouts);
}

// Key events as a console that reports keys sends them, recorded from
// Wine's console under tmux (key down and key up, Shift, Ctrl and Alt as
// keys of their own), and as a console in virtual-terminal input mode sends
// a sequence: one character event per byte, without a key code.
TEST(ConsoleKeyTranslator, RecordedKeyEventsToKeys) {
  // Not in the order that add() is given: repeat comes last here so that most rows can leave it
  // out and get 1. The call below puts the fields in their places.
  struct E {
    bool down;
    std::uint16_t vk;
    char16_t ch;
    std::uint32_t control;
    std::uint16_t repeat = 1;
  };
  constexpr std::uint32_t kShift = kShiftPressed, kCtrl = kLeftCtrlPressed,
                          kAlt = kLeftAltPressed;
  // keys leaves out the ESC for the end of input, unlike ReaderCase; an empty list means that the
  // events give no key at all.
  struct EventCase {
    const char* what;
    std::vector<E> events;
    std::vector<Key> keys;
  };
  // Key-up events and Shift, Ctrl or Alt alone give nothing, so Shift-Up is one Up out of four
  // events. AltGr arrives as left Ctrl with right Alt and a character, and must not pass for an
  // Alt or Ctrl key. D83D and DE00 are the UTF-16 halves of a single character, which is dropped
  // whole, as is a second half without its first.
  const std::vector<EventCase> cases = {
      {"Up", {{true, 0x26, 0, 0}, {false, 0x26, 0, 0}}, {Key::kUp}},
      {"Down", {{true, 0x28, 0, 0}, {false, 0x28, 0, 0}}, {Key::kDown}},
      {"Left", {{true, 0x25, 0, 0}, {false, 0x25, 0, 0}}, {Key::kLeft}},
      {"Right", {{true, 0x27, 0, 0}, {false, 0x27, 0, 0}}, {Key::kRight}},
      {"Shift-Up", {{true, 0x10, 0, kShift}, {true, 0x26, 0, kShift}, {false, 0x26, 0, kShift},
                    {false, 0x10, 0, 0}}, {Key::kUp}},
      {"F2", {{true, 0x71, 0, 0}, {false, 0x71, 0, 0}}, {Key::kSave}},
      {"ESC without its character", {{true, 0x1B, 0, 0}, {false, 0x1B, 0, 0}}, {Key::kEscape}},
      {"ESC with its character", {{true, 0x1B, 0x1B, 0}, {false, 0x1B, 0x1B, 0}},
       {Key::kEscape}},
      {"Tab", {{true, 0x09, 0x09, 0}, {false, 0x09, 0x09, 0}}, {Key::kTab}},
      {"Shift-Tab", {{true, 0x10, 0, kShift}, {true, 0x09, 0x09, kShift},
                     {false, 0x09, 0x09, kShift}, {false, 0x10, 0, 0}}, {Key::kShiftTab}},
      {"Shift-Tab without its character", {{true, 0x09, 0, kShift}}, {Key::kShiftTab}},
      {"+ (Shift and =)", {{true, 0x10, 0, kShift}, {true, 0xBB, u'+', kShift},
                           {false, 0xBB, u'+', kShift}, {false, 0x10, 0, 0}}, {Key::kPlus}},
      {"-", {{true, 0xBD, u'-', 0}, {false, 0xBD, u'-', 0}}, {Key::kMinus}},
      {"+ and - of the number pad", {{true, 0x6B, 0, 0}, {true, 0x6D, 0, 0}},
       {Key::kPlus, Key::kMinus}},
      {"Alt-S", {{true, 0x12, 0, kAlt}, {true, 0x53, u's', kAlt}, {false, 0x53, u's', kAlt},
                 {false, 0x12, 0, 0}}, {Key::kSave}},
      {"Alt-S without its character", {{true, 0x53, 0, kAlt}}, {Key::kSave}},
      {"Ctrl-S", {{true, 0x11, 0, kCtrl}, {true, 0x53, 0x13, kCtrl}, {false, 0x53, 0x13, kCtrl},
                  {false, 0x11, 0, 0}}, {Key::kSave}},
      {"Ctrl-L", {{true, 0x4C, 0x0C, kCtrl}}, {Key::kRedraw}},
      {"Ctrl-C", {{true, 0x43, 0x03, kCtrl}}, {Key::kEscape}},
      {"a key held: Down three times", {{true, 0x28, 0, 0, 3}},
       {Key::kDown, Key::kDown, Key::kDown}},
      {"letters and AltGr's characters are no keys",
       {{true, 0x44, u'd', 0}, {true, 0x51, u'@', kCtrl | kRightAltPressed}, {true, 0x26, 0, 0}},
       {Key::kUp}},
      {"S without Alt is no key", {{true, 0x53, u's', 0}, {true, 0x53, u'S', kShift}}, {}},
      {"other keys without a character", {{true, 0x70, 0, 0}, {true, 0x2E, 0, 0},
                                          {true, 0x14, 0, 0}, {true, 0x71, 0, 0}}, {Key::kSave}},
      {"a character outside the BMP, in two halves", {{true, 0, 0xD83D, 0}, {true, 0, 0xDE00, 0},
                                                      {true, 0xBB, u'+', kShift}}, {Key::kPlus}},
      {"a lone second half", {{true, 0, 0xDE00, 0}, {true, 0xBD, u'-', 0}}, {Key::kMinus}},
      // Virtual-terminal input: the sequence's characters, one event each.
      {"Up as a sequence", {{true, 0, 0x1B, 0}, {true, 0, u'[', 0}, {true, 0, u'A', 0}},
       {Key::kUp}},
      {"F2 as a sequence", {{true, 0, 0x1B, 0}, {true, 0, u'O', 0}, {true, 0, u'Q', 0}},
       {Key::kSave}},
      {"Alt-S as a sequence, Alt still reported",
       {{true, 0, 0x1B, kAlt}, {true, 0, u's', kAlt}}, {Key::kSave}},
  };
  for (const EventCase& c : cases) {
    // New for each case, since the translator has to remember a first UTF-16 half between two
    // calls and must not carry it into the next row.
    ConsoleKeyTranslator translator;
    std::vector<std::uint8_t> bytes;
    // Bytes of all events gather in one buffer, so a sequence sent as one event per character is
    // whole again before the reader sees it. A repeat of 3 puts the bytes of Down there three
    // times.
    for (const E& e : c.events) translator.add({e.down, e.repeat, e.vk, e.ch, e.control}, bytes);
    ScriptedSource source({std::string(bytes.begin(), bytes.end())});
    KeyReader reader(source, 50);
    std::vector<Key> keys;
    // Stops before storing the closing ESC. For the ESC rows the first ESC finds 0 of 1 keys
    // stored and is kept; the next, from the end of input, finds 1 of 1 and ends the loop.
    for (Key key = reader.read_key(); key != Key::kEscape || keys.size() < c.keys.size();
         key = reader.read_key())
      keys.push_back(key);
    EXPECT_EQ(c.keys, keys) << c.what << ": " << shown(std::string(bytes.begin(), bytes.end()));
  }
}

}  // namespace
}  // namespace tolvane
