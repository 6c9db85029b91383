// An in-memory screen of cells (80 x 25 unless told otherwise): the console
// the editor's tests run on; and the byte sink that keeps what the ECMA-48
// console sends to the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/ecma48_console.h"

namespace tolvane::testing {

struct Cell {
  std::uint8_t character = ' ';
  int text = kLightGrey;
  int background = kBlack;
};

class MemoryConsole final : public Console {
 public:
  explicit MemoryConsole(int columns = kScreenColumns, int rows = kScreenRows);

  void clear_screen() override;
  void move_to(int column, int row) override;
  void set_colours(int text, int background) override;
  void write(std::string_view text) override;
  void clear_to_end_of_line() override;
  void set_cursor(CursorShape shape) override { shape_ = shape; }
  void flush() override {}
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }

  // The window changes size. As a terminal may, it loses what it showed:
  // every cell becomes a light grey blank on black.
  void resize(int columns, int rows);

  const Cell& cell(int column, int row) const;
  // The characters of one row from `column` on, `count` of them.
  std::string text(int column, int row, int count) const;
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  CursorShape cursor_shape() const { return shape_; }
  int clears() const { return clears_; }

 private:
  Cell& at(int column, int row) {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  int columns_, rows_;
  std::vector<Cell> cells_;
  int column_ = 1, row_ = 1;
  int text_ = kLightGrey, background_ = kBlack;
  CursorShape shape_ = CursorShape::kNormal;
  int clears_ = 0;
};

// Collects everything written to it.
class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  std::string take() { return std::exchange(bytes_, {}); }

 private:
  std::string bytes_;
};

}  // namespace tolvane::testing
