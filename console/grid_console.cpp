// SPDX-License-Identifier: MIT
#include "console/grid_console.h"

#include <algorithm>

namespace oak::console {

// Row and column are tested apart because the row-major index alone can't tell: with 80 columns,
// row 0, column 80 would pass for the first cell of row 1.
bool GridConsole::OnScreen(int row, int col) {
  return row >= 0 && row < kRows && col >= 0 && col < kColumns;
}

// Clips the rectangle to the screen before visiting it, so an action never gets a cell outside the
// grid. Row -2 with height 5 visits rows 0 to 2; a height or width of zero or less visits nothing,
// yet still sets changed_.
template <typename Action>
void GridConsole::ForEachCellOnScreen(int row, int col, int height, int width, Action action) {
  long lastRow = std::min<long>(static_cast<long>(row) + height, kRows);
  long lastCol = std::min<long>(static_cast<long>(col) + width, kColumns);
  for (long r = std::max(row, 0); r < lastRow; ++r) {
    for (long c = std::max(col, 0); c < lastCol; ++c) {
      action(CellRef(static_cast<int>(r), static_cast<int>(c)));
    }
  }
  changed_ = true;
}

void GridConsole::WriteText(int row, int col, std::string_view chars, std::uint8_t attr) {
  // Linear positions make a run continue on the next row.
  long position = static_cast<long>(row) * kColumns + col;
  for (char ch : chars) {
    // Characters before the first cell are skipped but still counted, so a text at row 0, column
    // -3 shows from its fourth character on.
    if (position >= 0 && position < kRows * kColumns) {
      cells_[static_cast<std::size_t>(position)] = Cell{static_cast<std::uint8_t>(ch), attr};
    }
    ++position;
  }
  changed_ = true;
}

void GridConsole::FillCells(int row, int col, int height, int width, std::uint8_t ch,
                            std::uint8_t attr) {
  ForEachCellOnScreen(row, col, height, width, [&](Cell& cell) { cell = Cell{ch, attr}; });
}

void GridConsole::PaintCells(int row, int col, int height, int width, std::uint8_t attr) {
  ForEachCellOnScreen(row, col, height, width, [&](Cell& cell) { cell.attr = attr; });
}

std::vector<std::uint8_t> GridConsole::ReadCells(int row, int col, int height, int width) const {
  std::vector<std::uint8_t> saved;
  // Must come before the reserve, where a negative size would turn into a huge unsigned one.
  if (height <= 0 || width <= 0) return saved;
  saved.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * 2);
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) {
      // CellAt answers for cells off the screen too, so the buffer has two bytes for each cell
      // asked for, row by row, as WriteSavedCells expects.
      Cell cell = CellAt(r, c);
      saved.push_back(cell.ch);
      saved.push_back(cell.attr);
    }
  }
  return saved;
}

void GridConsole::WriteSavedCells(int row, int col, int height, int width,
                                  std::span<const std::uint8_t> saved) {
  std::size_t next = 0;
  for (int r = row; r < row + height; ++r) {
    // The index moves on for cells off the screen as well, which keeps the later cells matched to
    // their bytes. An odd last byte is left unused.
    for (int c = col; c < col + width && next + 1 < saved.size(); ++c, next += 2) {
      if (OnScreen(r, c)) CellRef(r, c) = Cell{saved[next], saved[next + 1]};
    }
  }
  changed_ = true;
}

Cell GridConsole::CellAt(int row, int col) const {
  if (!OnScreen(row, col)) return Cell{};
  return cells_[static_cast<std::size_t>(row * kColumns + col)];
}

// The position is not clamped: one off the screen is how the cursor is hidden, as cursorVisible
// tells.
void GridConsole::SetHardwareCursor(int row, int col) {
  hardwareRow_ = row;
  hardwareCol_ = col;
  changed_ = true;
}

void GridConsole::SetCursorLines(int startLine, int endLine) {
  cursorStartLine_ = startLine;
  cursorEndLine_ = endLine;
  changed_ = true;
}

bool GridConsole::cursorVisible() const { return OnScreen(hardwareRow_, hardwareCol_); }

void GridConsole::SetCursorPosition(int row, int col) {
  // Clamping here lets WriteAtCursor index the grid without a check.
  cursorRow_ = std::clamp(row, 0, kRows - 1);
  cursorCol_ = std::clamp(col, 0, kColumns - 1);
}

void GridConsole::SetOutputAttr(int foreground, int background) {
  // A foreground of 16 or more asks for blinking, kept in bit 7.
  outputAttr_ = static_cast<std::uint8_t>((foreground & 15) | ((foreground & 16) << 3) |
                                          ((background & 7) << 4));
}

void GridConsole::ScrollUp() {
  // The ranges overlap, which a forward copy allows because the target starts before the source.
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', outputAttr_});
}

void GridConsole::WriteAtCursor(std::string_view text) {
  for (char ch : text) {
    CellRef(cursorRow_, cursorCol_) = Cell{static_cast<std::uint8_t>(ch), outputAttr_};
    if (++cursorCol_ < kColumns) continue;
    cursorCol_ = 0;
    // Scrolls as soon as the last cell is filled, not at the next character, so the cursor is on a
    // valid cell whenever the loop comes round.
    if (++cursorRow_ == kRows) {
      ScrollUp();
      cursorRow_ = kRows - 1;
    }
  }
  changed_ = true;
}

void GridConsole::ClearScreen() {
  cells_.fill(Cell{' ', outputAttr_});
  cursorRow_ = 0;
  cursorCol_ = 0;
  changed_ = true;
}

}  // namespace oak::console
