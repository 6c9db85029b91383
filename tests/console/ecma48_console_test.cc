#include "console/ecma48_console.h"

#include <gtest/gtest.h>

#include "support/memory_console.h"
#include "rules/rule_editor.h"
#include "support/memory_file_system.h"
#include "support/scripted_keys.h"

namespace tolvane {
namespace {

using testing::StringSink;

TEST(Ecma48Console, ColoursAndCursorShapesAsBytes) {
  StringSink sink;
  Ecma48Console console(sink, true);
  struct Case {
    void (*draw)(Console&);
    const char* bytes;
  };
  const Case cases[] = {
      {[](Console& c) { c.set_colours(kYellow, kBlue); }, "\x1b[0;93;44m"},
      {[](Console& c) { c.set_colours(kWhite, kRed); }, "\x1b[0;97;41m"},
      {[](Console& c) { c.set_colours(kLightGrey, kBlack); }, "\x1b[0;37;40m"},
      {[](Console& c) { c.set_colours(kLightCyan, kBlue); }, "\x1b[0;96;44m"},
      {[](Console& c) { c.set_cursor(CursorShape::kHidden); }, "\x1b[?25l"},
      {[](Console& c) { c.set_cursor(CursorShape::kSolidBlock); }, "\x1b[2 q\x1b[?25h"},
      {[](Console& c) { c.set_cursor(CursorShape::kNormal); }, "\x1b[0 q\x1b[?25h"},
      {[](Console& c) { c.move_to(13, 5); }, "\x1b[5;13H"},
      {[](Console& c) { c.clear_to_end_of_line(); }, "\x1b[K"},
      {[](Console& c) { c.write("\x10Twit\x11"); }, "\u25BATwit\u25C4"},
  };
  for (const Case& c : cases) {
    c.draw(console);
    EXPECT_EQ("", sink.take()) << "nothing goes out before the flush";
    console.flush();
    EXPECT_EQ(c.bytes, sink.take());
  }
}

TEST(Ecma48Console, WithoutUtf8OnlyAsciiGoesOut) {
  StringSink sink;
  Ecma48Console console(sink, false);
  console.write(std::string("\x10Twit\x11 \x81\x1b", 9));
  console.flush();
  EXPECT_EQ(">Twit< ??", sink.take());
}

TEST(TerminalColours, ConsolePaletteToEcma48) {
  // Blue is 1 on the console and 4 in ECMA-48; red the other way round.
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(expected[c], ecma48_colour(c)) << c;
    EXPECT_EQ(expected[c], ecma48_colour(c + 8)) << c + 8;
  }
}

// Counts the writes that reach the terminal.
class CountingSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

// The redraw that Ctrl-L asks for goes out in one write and repaints every
// part of the picture: the screen cleared in blue, the title lines, the rule
// rows and the markers of the selection.
TEST(Ecma48Console, FullRedrawBytes) {
  CountingSink sink;
  Ecma48Console console(sink, true);
  testing::MemoryFileSystem fs;
  RuleTable table;
  testing::ScriptedKeys keys({Key::kRedraw});
  config(console, keys, fs, table);
  ASSERT_EQ(4u, sink.writes.size());  // the start, Ctrl-L, ESC, the exit step
  const std::string& start = sink.writes[0];
  const std::string& redraw = sink.writes[1];
  EXPECT_EQ(0u, start.find("\x1b[?25l\x1b[1;1H\x1b[0;93;44m\x1b[2J"));
  EXPECT_EQ(0u, redraw.find("\x1b[1;1H\x1b[0;93;44m\x1b[2J\x1b[0;93;44m\x1b[22;26H"
                            "Vostrel Tolvane version 1.00"));
  for (const char* part : {"\x1b[0;96;44m\x1b[3;3HOld level", "\x1b[0;96;44m\x1b[5;3HTwit     ",
                           "\x1b[0;97;44m\x1b[15;14HSysop    ", "\x1b[0;97;44m\x1b[15;62H?",
                           "\x1b[5;13H\u25BA\x1b[5;23H\u25C4",
                           "\x1b[0;93;44m\x1b[1;2HTab\x1b[0;96;44m\x1b[1;5H field",
                           "\x1b[0;97;41m\x1b[1;69HNew, unsaved"})
    EXPECT_NE(std::string::npos, redraw.find(part)) << part;
  // The same picture as at the start, which hides the cursor first; after
  // the redraw the cursor step of the key hides it.
  const std::string hide = "\x1b[?25l";
  EXPECT_EQ(start.substr(hide.size()) + hide, redraw);
  EXPECT_EQ(hide, sink.writes[2]);
  EXPECT_EQ("\x1b[0 q\x1b[?25h\x1b[25;1H\x1b[0;37;40m\x1b[K\x1b[24;1H", sink.writes[3]);
}

}  // namespace
}  // namespace tolvane
