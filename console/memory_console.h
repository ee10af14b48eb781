// SPDX-License-Identifier: MIT
// A console in memory, for tests: the grid of cells, a scripted queue of
// keys and mouse states, the tones played and a virtual clock. A program
// that waits for input after the script has run out gets InputExhausted
// instead of hanging.
#pragma once

#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "console/grid_console.h"

namespace oak::console {

// Thrown by MemoryConsole::WaitForInput when the scripted input has run out
// (or when the program keeps waiting without taking what is queued).
class InputExhausted : public std::exception {
 public:
  const char* what() const noexcept override { return "the scripted console input ran out"; }
};

class MemoryConsole : public GridConsole {
 public:
  // The frequency of the first tone of the warning beep.
  static constexpr int kWarningBeepHertz = 540;

  // Scripted input, taken in the order pushed. Each character is one
  // ordinary key.
  void PushKeys(std::string_view chars);
  void PushExtendedKey(int scanCode);
  // A mouse state that the next MouseState() reports (the driver state at
  // that moment); afterwards the pointer is back where MouseMoveTo put it
  // and no button is down. While a mouse state is first in the queue no key
  // is waiting.
  void PushMouse(MouseStatus state);
  // Whether MouseReset reports a driver (it does unless told otherwise).
  void SetMouseInstalled(bool installed) { mouseInstalled_ = installed; }
  // A click or wheel step at a cell, for a console told to give them
  // (SetPointerEvents), and a paste; while one is first in the queue no key
  // is waiting.
  void SetPointerEvents(bool given) { pointerEvents_ = given; }
  void PushPointer(PointerEvent event);
  void PushPaste(std::string_view text);
  bool pastesWanted() const { return pastesWanted_; }

  // The screen as text: the 80 characters of a row (0-based).
  std::string RowText(int row) const;
  Cell At(int row, int col) const { return CellAt(row, col); }

  // Every PlayTone frequency in order; beeps() counts warning beeps.
  const std::vector<int>& tones() const { return tones_; }
  int beeps() const;
  // Seconds waited in PauseSeconds so far.
  double elapsedSeconds() const { return elapsedSeconds_; }
  bool InputPending() const { return !input_.empty(); }

  bool KeyWaiting() override;
  std::string ReadKeyNoWait() override;
  void WaitForInput(int timeoutMs) override;

  int MouseReset() override;
  MouseStatus MouseState() override;
  void MouseMoveTo(int x, int y) override;
  bool StartPointerEvents() override { return pointerEvents_; }
  std::optional<PointerEvent> ReadPointerEvent() override;

  void WantPastes(bool wanted) override { pastesWanted_ = wanted; }
  bool PasteWaiting() override;
  std::string ReadPaste() override;

  void PlayTone(int frequency, double ticks) override;
  void PauseSeconds(double seconds) override;

 private:
  struct Event {
    enum class Kind { kKey, kMouse, kPointer, kPaste };
    Kind kind = Kind::kKey;
    std::string key;  // or the pasted text
    MouseStatus mouse;
    PointerEvent pointer;
  };
  bool Front(Event::Kind kind) const { return !input_.empty() && input_.front().kind == kind; }
  void Consumed() { waitsWithoutProgress_ = 0; }

  std::deque<Event> input_;
  bool mouseInstalled_ = true;
  bool pointerEvents_ = false;
  bool pastesWanted_ = false;
  int pointerX_ = 0;
  int pointerY_ = 0;
  std::vector<int> tones_;
  double elapsedSeconds_ = 0;
  int waitsWithoutProgress_ = 0;
};

}  // namespace oak::console
