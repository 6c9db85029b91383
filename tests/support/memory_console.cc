#include "support/memory_console.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane::testing {

MemoryConsole::MemoryConsole(int columns, int rows) { resize(columns, rows); }

void MemoryConsole::resize(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  cells_.assign(static_cast<std::size_t>(columns_ * rows_), Cell{});
  column_ = std::min(column_, columns_);
  row_ = std::min(row_, rows_);
}

void MemoryConsole::clear_screen() {
  ++clears_;
  std::fill(cells_.begin(), cells_.end(), Cell{' ', text_, background_});
}

void MemoryConsole::move_to(int column, int row) {
  column_ = std::clamp(column, 1, columns_);
  row_ = std::clamp(row, 1, rows_);
}

void MemoryConsole::set_colours(int text, int background) {
  text_ = text;
  background_ = background;
}

void MemoryConsole::write(std::string_view text) {
  for (char c : text) {
    if (column_ > columns_) {  // the text console wraps at the right edge
      column_ = 1;
      row_ = std::min(row_ + 1, rows_);
    }
    at(column_, row_) = Cell{static_cast<std::uint8_t>(c), text_, background_};
    ++column_;
  }
}

void MemoryConsole::clear_to_end_of_line() {
  for (int c = column_; c <= columns_; ++c) at(c, row_) = Cell{' ', text_, background_};
}

const Cell& MemoryConsole::cell(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_)
    throw std::out_of_range("no such cell");
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::string MemoryConsole::text(int column, int row, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= columns_; ++c)
    out.push_back(static_cast<char>(cell(c, row).character));
  return out;
}

}  // namespace tolvane::testing
