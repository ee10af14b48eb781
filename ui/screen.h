// SPDX-License-Identifier: MIT
// The text screen of the window framework: attributes, direct cell output
// and a stack of framed windows that remember what they cover. Rows and
// columns count from 1 (row 1 is the top line, column 1 the leftmost).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace oak::ui {

struct KeyHelp;

inline constexpr int kScreenRows = console::kRows;
inline constexpr int kScreenColumns = console::kColumns;

// Attribute byte: foreground 0-15 in bits 0-3, background 0-7 in bits 4-6.
std::uint8_t MakeAttr(int fg, int bg);
int AttrForeground(std::uint8_t attr);
int AttrBackground(std::uint8_t attr);

// The positions of PutFrameText.
inline constexpr int kCaptionTopLeft = 1, kCaptionTopCentre = 2, kCaptionTopRight = 3;
inline constexpr int kCaptionBottomLeft = 4, kCaptionBottomCentre = 5, kCaptionBottomRight = 6;

struct WindowRecord {
  int top = 0;
  int left = 0;
  int height = 0;  // rows including both frame lines
  int width = 0;   // columns including both frame columns
  std::uint8_t textAttr = 0x07;
  int shadowType = 0;
  int frameStyle = 0;
  int savedCursorRow = 1;  // this level's cursor while a window is above it
  int savedCursorCol = 1;
  std::vector<std::uint8_t> saveBuffer;  // covered cells, 2 bytes each
};

class Screen {
 public:
  // Levels 0-15; level 0 is the whole screen.
  static constexpr int kMaxWindowLevel = 15;

  explicit Screen(console::Console& console);

  console::Console& console() { return console_; }

  // Reads the base attribute under the cursor and detects the mouse; a
  // second call does nothing.
  void InitScreenFramework();

  // explode = 1 grows the box from its centre; shadowType 0-10 (odd: left
  // shadow, even: right shadow). A sixteenth window is the run-time error 9.
  void OpenWindow(int top, int left, int height, int width, std::uint8_t textAttr,
                  std::uint8_t frameAttr, int frameStyle, std::uint8_t shadowAttr,
                  int shadowType, int explode);
  // Puts back what the topmost window covered, with the cursor and output
  // attribute of the level below; nothing at level 0.
  void CloseWindow();

  // Direct cell output; it neither moves the cursor nor uses the output
  // attribute. Text past column 80 continues on the next row; anything off
  // the screen is dropped.
  void PrintAt(int row, int col, std::string_view text, std::uint8_t attr);
  void CenterBetween(int row, int leftCol, int rightCol, std::string_view text,
                     std::uint8_t attr);
  // The text on one row from (row, col), cut where it would pass column
  // lastCol or begin before column firstCol (and at the screen's edges):
  // nothing wraps to another row.
  void PrintClipped(int row, int col, std::string_view text, std::uint8_t attr, int firstCol,
                    int lastCol);
  // Relative to the topmost window: row 1, column 1 is its first interior
  // cell, row 0 its top frame line. The text is cut at the window's inner
  // right edge; a centred text is first cut to the interior's width.
  void PrintInWindow(int row, int col, std::string_view text);
  void PrintInWindow(int row, int col, std::string_view text, std::uint8_t attr);
  void CenterInWindow(int row, std::string_view text);
  // The first and last interior columns of the topmost window (the whole
  // screen at level 0), and the interior's width.
  int InnerLeft() const;
  int InnerRight() const;
  int InnerWidth() const { return std::max(0, InnerRight() - InnerLeft() + 1); }
  // Caption in a frame line: 1-3 top (left, centre, right), 4-6 bottom
  // (the kCaption positions); a longer one than fits is cut at the corners.
  void PutFrameText(int position, std::uint8_t attr, std::string_view text);

  // Rectangles are clipped to the screen.
  void FillRect(int row, int col, int height, int width, std::uint8_t ch, std::uint8_t attr);
  void PaintRect(int row, int col, int height, int width, std::uint8_t attr);
  // Writes back a rectangle saved by OpenWindow, widened for its shadow.
  void RestoreRect(int top, int left, int height, int width, int shadowType,
                   std::span<const std::uint8_t> buffer);

  // Sets the attribute of sequential output and screen clearing.
  void SetTextColor(std::uint8_t attr);
  // Waits until input may be waiting: a key, or where the console gives
  // them a click or wheel step.
  void AwaitInput();
  void WarningBeep();
  void ClearScreen();

  int windowLevel() const { return windowLevel_; }
  const WindowRecord& TopWindow() const { return windows_[Level()]; }

  bool mousePresent = false;
  int mouseColumnThreshold = 1;
  // The console gives clicks and wheel steps at a cell (console.h): the
  // controls take a click on what lies under the pointer.
  bool pointerEvents = false;
  // The help F1 opens on the screen now shown (ui/key_help.h); none when null.
  const KeyHelp* keyHelp = nullptr;
  // Pause between the steps of the opening animation, in units of 20
  // microseconds (500 makes 10 ms a step).
  int explodeDelay = 500;

 private:
  void DrawBox(int top, int left, int bottom, int right, std::uint8_t textAttr,
               std::uint8_t frameAttr, int frameStyle);
  void DrawShadow(const WindowRecord& window, std::uint8_t shadowAttr);
  void PauseExplodeStep();
  // windowLevel_ as an index of windows_; it stays within 0..kMaxWindowLevel.
  std::size_t Level() const { return static_cast<std::size_t>(windowLevel_); }

  console::Console& console_;
  std::array<WindowRecord, kMaxWindowLevel + 1> windows_;
  int windowLevel_ = 0;
  bool initialised_ = false;
};

}  // namespace oak::ui
