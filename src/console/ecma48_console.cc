#include "console/ecma48_console.h"

#include <cstdint>

#include "console/cp437.h"

namespace tolvane {
namespace {

constexpr int kEcma48Colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int ecma48_colour(int console_colour) { return kEcma48Colour[console_colour & 7]; }

void Ecma48Console::clear_screen() { out_ += "\x1b[2J"; }

void Ecma48Console::move_to(int column, int row) {
  out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void Ecma48Console::set_colours(int text, int background) {
  int fg = (text & 15) < 8 ? 30 + ecma48_colour(text) : 90 + ecma48_colour(text - 8);
  out_ += "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(40 + ecma48_colour(background)) +
          "m";
}

void Ecma48Console::write(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (utf8_) {
      append_utf8(out_, cp437_to_unicode(byte));
    } else if (byte >= 32 && byte < 127) {
      out_.push_back(c);
    } else {
      // Without UTF-8 only ASCII is safe; the markers keep their direction.
      out_.push_back(byte == 16 ? '>' : byte == 17 ? '<' : byte == 0 ? ' ' : '?');
    }
  }
}

void Ecma48Console::clear_to_end_of_line() { out_ += "\x1b[K"; }

void Ecma48Console::set_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::kHidden: out_ += "\x1b[?25l"; break;
    case CursorShape::kSolidBlock: out_ += "\x1b[2 q\x1b[?25h"; break;
    case CursorShape::kNormal: out_ += "\x1b[0 q\x1b[?25h"; break;
  }
}

void Ecma48Console::flush() {
  if (out_.empty()) return;
  sink_.write(out_);
  out_.clear();
}

}  // namespace tolvane
