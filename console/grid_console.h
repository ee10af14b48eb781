// SPDX-License-Identifier: MIT
// The part of a console that both back ends share: the 80 x 25 grid of
// cells, the blinking cursor and the sequential output state. The back ends
// add the keyboard, the mouse, sound and time, and (on a terminal) showing
// the grid.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace oak::console {

class GridConsole : public Console {
 public:
  void WriteText(int row, int col, std::string_view chars, std::uint8_t attr) override;
  void FillCells(int row, int col, int height, int width, std::uint8_t ch,
                 std::uint8_t attr) override;
  void PaintCells(int row, int col, int height, int width, std::uint8_t attr) override;
  // Cells off the screen read as blanks in light grey on black.
  std::vector<std::uint8_t> ReadCells(int row, int col, int height, int width) const override;
  // Cells off the screen are skipped; a short buffer fills as far as it goes.
  void WriteSavedCells(int row, int col, int height, int width,
                       std::span<const std::uint8_t> saved) override;
  Cell CellAt(int row, int col) const override;

  void SetHardwareCursor(int row, int col) override;
  void SetCursorLines(int startLine, int endLine) override;
  int GetVideoMode() const override { return 3; }

  // The output cursor is kept on the screen. Sequential output writes every
  // byte as a character cell (no control characters), continues on the
  // next row past the last column, and scrolls the screen up one row in the
  // output attribute when it passes the last cell.
  void SetCursorPosition(int row, int col) override;
  int CursorRow() const override { return cursorRow_; }
  int CursorColumn() const override { return cursorCol_; }
  void SetOutputAttr(int foreground, int background) override;
  std::uint8_t OutputAttr() const override { return outputAttr_; }
  void WriteAtCursor(std::string_view text) override;
  void ClearScreen() override;

  // The blinking cursor as last placed; it starts hidden.
  int hardwareCursorRow() const { return hardwareRow_; }
  int hardwareCursorColumn() const { return hardwareCol_; }
  bool cursorVisible() const;
  int cursorStartLine() const { return cursorStartLine_; }
  int cursorEndLine() const { return cursorEndLine_; }

 protected:
  // Set by every change of what a viewer would see (cells and cursor);
  // a back end that shows the grid clears it when it has shown it.
  bool changed_ = true;

 private:
  static bool OnScreen(int row, int col);
  Cell& CellRef(int row, int col) { return cells_[static_cast<std::size_t>(row * kColumns + col)]; }
  template <typename Action>
  void ForEachCellOnScreen(int row, int col, int height, int width, Action action);
  void ScrollUp();

  std::array<Cell, kRows * kColumns> cells_{};
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  std::uint8_t outputAttr_ = 0x07;
  int hardwareRow_ = kRows;
  int hardwareCol_ = 0;
  int cursorStartLine_ = 6;
  int cursorEndLine_ = 7;
};

}  // namespace oak::console
