// A console drawn with ECMA-48 control sequences into a byte sink: the real
// terminal writes the bytes to standard output, the tests keep them.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace tolvane {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Everything is kept until flush() and then goes to the sink in one write,
// so the terminal never shows half a change. Code page 437 text is sent as
// UTF-8 where the terminal takes it; otherwise only ASCII is sent.
class Ecma48Console final : public Console {
 public:
  Ecma48Console(ByteSink& sink, bool utf8, int columns = kScreenColumns, int rows = kScreenRows)
      : sink_(sink), utf8_(utf8), columns_(columns), rows_(rows) {}

  void clear_screen() override;
  void move_to(int column, int row) override;
  void set_colours(int text, int background) override;
  void write(std::string_view text) override;
  void clear_to_end_of_line() override;
  void set_cursor(CursorShape shape) override;
  void flush() override;
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }

  // The window's size changed.
  void resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }

 private:
  ByteSink& sink_;
  bool utf8_;
  int columns_, rows_;
  std::string out_;
};

// ECMA-48 colour numbers of the text console's palette: the console counts
// blue as 1 and red as 4, ECMA-48 the other way round.
int ecma48_colour(int console_colour);

}  // namespace tolvane
