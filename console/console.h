// SPDX-License-Identifier: MIT
// The text console: the one interface through which the system shows cells
// and reads keys and the mouse. Rows and columns count from 0 here; the
// window framework above counts from 1 and converts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oak::console {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// One screen cell: a code page 437 character and an attribute byte
// (foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct MouseStatus {
  int buttons = 0;  // bit 0 left, bit 1 right
  int x = 0;        // pixels: 8 per column
  int y = 0;        // pixels: 8 per row
};

// A click or a wheel step where a terminal says it happened, in cells from 0.
struct PointerEvent {
  enum class Kind { kLeftClick, kRightClick, kWheelUp, kWheelDown };
  Kind kind = Kind::kLeftClick;
  int row = 0;
  int col = 0;
  bool operator==(const PointerEvent&) const = default;
};

class Console {
 public:
  virtual ~Console() = default;

  // Cell access; none of these moves the cursor. Text that runs past the
  // last column continues on the next row; anything past the last row is
  // dropped.
  virtual void WriteText(int row, int col, std::string_view chars, std::uint8_t attr) = 0;
  virtual void FillCells(int row, int col, int height, int width, std::uint8_t ch,
                         std::uint8_t attr) = 0;
  virtual void PaintCells(int row, int col, int height, int width, std::uint8_t attr) = 0;
  // Copies a rectangle row by row, two bytes per cell (character, attribute).
  virtual std::vector<std::uint8_t> ReadCells(int row, int col, int height, int width) const = 0;
  virtual void WriteSavedCells(int row, int col, int height, int width,
                               std::span<const std::uint8_t> saved) = 0;
  virtual Cell CellAt(int row, int col) const = 0;

  // The blinking cursor; a row beyond the screen hides it.
  virtual void SetHardwareCursor(int row, int col) = 0;
  virtual void SetCursorLines(int startLine, int endLine) = 0;
  // 7 is a monochrome display; the consoles here report a colour mode (3).
  virtual int GetVideoMode() const = 0;

  // Sequential output at the cursor in the current output attribute.
  virtual void SetCursorPosition(int row, int col) = 0;
  virtual int CursorRow() const = 0;
  virtual int CursorColumn() const = 0;
  virtual void SetOutputAttr(int foreground, int background) = 0;
  virtual std::uint8_t OutputAttr() const = 0;
  virtual void WriteAtCursor(std::string_view text) = 0;
  virtual void ClearScreen() = 0;

  // Keyboard: an ordinary key is one character, an extended key the zero
  // character followed by its scan code.
  virtual bool KeyWaiting() = 0;
  virtual std::string ReadKeyNoWait() = 0;
  // Blocks in the kernel until a key or mouse event may be waiting, or
  // until timeoutMs has passed (negative: no limit). Polling loops call it
  // between checks so that a waiting program uses no CPU.
  virtual void WaitForInput(int timeoutMs) = 0;
  // The same for a program that reads the mouse too: only a mouse event
  // that arrives during this wait counts; one that comes while the program
  // waits for keys only, or is busy, is dropped.
  virtual void WaitForKeyOrMouse(int timeoutMs) { WaitForInput(timeoutMs); }

  // Mouse, in pixels (8 per cell).
  virtual int MouseReset() = 0;
  virtual MouseStatus MouseState() = 0;
  virtual void MouseMoveTo(int x, int y) = 0;
  // A console that knows where the pointer is gives its clicks and wheel
  // steps as events at a cell, in order with the keys, to a program that
  // asks for them; StartPointerEvents says whether it can. From then on
  // MouseState reports no button and the wheel gives no keys. As with the
  // buttons, only an event that arrives during WaitForKeyOrMouse counts,
  // and one that no reader takes is dropped when a key behind it is read.
  virtual bool StartPointerEvents() { return false; }
  virtual std::optional<PointerEvent> ReadPointerEvent() { return std::nullopt; }

  // Pasted text, for a reader that edits text and says so: while pastes are
  // wanted a paste waits, in order with the keys, as its characters (no
  // control characters); otherwise, and when the reader stops wanting them,
  // a paste is refused with the bell.
  virtual void WantPastes(bool /*wanted*/) {}
  virtual bool PasteWaiting() { return false; }
  virtual std::string ReadPaste() { return {}; }

  // Sound and time.
  virtual void PlayTone(int frequency, double ticks) = 0;
  virtual void PauseSeconds(double seconds) = 0;
};

}  // namespace oak::console
