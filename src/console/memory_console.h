// An in-memory 80 x 25 screen of cells: the console the editor's tests run on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace tolvane {

struct Cell {
  std::uint8_t character = ' ';
  int text = kLightGrey;
  int background = kBlack;
};

class MemoryConsole final : public Console {
 public:
  void clear_screen() override;
  void move_to(int column, int row) override;
  void set_colours(int text, int background) override;
  void write(std::string_view text) override;
  void clear_to_end_of_line() override;
  void set_cursor(CursorShape shape) override { shape_ = shape; }
  void flush() override {}

  const Cell& cell(int column, int row) const;
  // The characters of one row from `column` on, `count` of them.
  std::string text(int column, int row, int count) const;
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  CursorShape cursor_shape() const { return shape_; }
  int clears() const { return clears_; }

 private:
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  int column_ = 1, row_ = 1;
  int text_ = kLightGrey, background_ = kBlack;
  CursorShape shape_ = CursorShape::kNormal;
  int clears_ = 0;
};

}  // namespace tolvane
