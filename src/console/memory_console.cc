#include "console/memory_console.h"

#include <algorithm>

namespace tolvane {

void MemoryConsole::clear_screen() {
  ++clears_;
  for (auto& row : cells_) row.fill(Cell{' ', text_, background_});
}

void MemoryConsole::move_to(int column, int row) {
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
}

void MemoryConsole::set_colours(int text, int background) {
  text_ = text;
  background_ = background;
}

void MemoryConsole::write(std::string_view text) {
  for (char c : text) {
    if (column_ > kScreenColumns) {  // the text console wraps at the right edge
      column_ = 1;
      row_ = std::min(row_ + 1, kScreenRows);
    }
    cells_[row_ - 1][column_ - 1] = Cell{static_cast<std::uint8_t>(c), text_, background_};
    ++column_;
  }
}

void MemoryConsole::clear_to_end_of_line() {
  for (int c = column_; c <= kScreenColumns; ++c)
    cells_[row_ - 1][c - 1] = Cell{' ', text_, background_};
}

const Cell& MemoryConsole::cell(int column, int row) const {
  return cells_.at(row - 1).at(column - 1);
}

std::string MemoryConsole::text(int column, int row, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= kScreenColumns; ++c)
    out.push_back(static_cast<char>(cell(c, row).character));
  return out;
}

}  // namespace tolvane
