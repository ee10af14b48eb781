// SPDX-License-Identifier: MIT
// The console on a real terminal, through wide-character curses. The
// console keeps the authoritative 80 x 25 grid itself and shows it at the
// top left of the terminal; code page 437 characters appear through their
// Unicode look (line drawing and '?' under a non-UTF-8 locale). On a
// terminal without colours, or with NO_COLOR set, bright foregrounds are
// bold and light grey backgrounds reverse video, and the console reports
// the monochrome video mode (7).
//
// Showing: changes collect in the grid and reach the terminal, in one
// refresh, whenever the program reads or waits for input, pauses or sounds
// a tone; a program always does one of these before the user needs to see
// the screen, so the output is visible at once and never flickers.
//
// Input: the console reads the terminal's bytes itself and decodes them
// (console/key_reader.h, console/input_decoder.h): keys arrive as the
// console's ordinary and extended keys (Enter is 13, Backspace 8), from
// whatever terminal and over however slow a link, and an escape sequence
// that is no key is dropped with the bell. The rest of a key's sequence is
// waited for ESCDELAY milliseconds (300 when it is not set). Ctrl+C ends
// the program as SIGINT does; Ctrl+Z suspends it as SIGTSTP does, with the
// terminal given back meanwhile, and what was typed while it was stopped is
// dropped. Bracketed paste is turned on: a paste reaches only a reader that
// wants one. While the terminal is too small to show the screen a message
// says so; Esc, q and Ctrl+C then end the program through its normal end
// (every key read from then on is Esc), other input is dropped.
//
// The mouse is read through xterm mouse reporting, and only while the
// program waits in WaitForKeyOrMouse: what arrives while it waits for keys
// only or is busy is dropped, so that no click acts later. After
// StartPointerEvents a click or wheel step is an event at its cell.
// Otherwise a button press is reported by the next MouseState even when
// already released, the wheel gives Up and Down keys, and pointer movement
// moves an emulated pointer by the cells moved, so that MouseMoveTo
// followed by MouseState shows the movement since.
//
// Ending: the terminal is put back (mouse reporting, bracketed paste and the
// alternate screen off, the cursor shown, the original terminal modes) by
// Restore, by the destructor, at exit(), and on SIGTERM, SIGHUP, SIGINT,
// SIGQUIT and the crash signals, which are raised again afterwards. A
// terminal that goes away (end of input, read error, SIGHUP) ends the
// program by SIGHUP.
//
// Lines that should stay readable after the program: PrintAfterRestore.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/grid_console.h"
#include "console/key_reader.h"

namespace oak::console {

class TerminalConsole : public GridConsole {
 public:
  // The first tone of the warning beep, the one that rings the bell: one
  // bell per beep.
  static constexpr int kBellHertz = 540;

  struct Options {
    bool mouse = true;  // false: the mouse is not read, as on a terminal without one
  };

  // Takes over the terminal. When standard input or output is not a
  // terminal, TERM is not set, or the terminal type is unknown or cannot
  // place the cursor, it says so in one line on standard error and exits
  // with status 1, before anything else happens. One console at a time.
  static std::unique_ptr<TerminalConsole> Start(const Options& options);
  static std::unique_ptr<TerminalConsole> Start() { return Start(Options{}); }
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Gives the terminal back as it was; safe to call more than once. After
  // it the console keeps its grid but shows nothing and reads no input.
  void Restore();
  // Restore, then the lines (code page 437 text) on standard output, one per
  // line, where they stay after the program has ended; a terminal without
  // an alternate screen is cleared first, so they start on its first line.
  void PrintAfterRestore(std::span<const std::string> lines);

  bool KeyWaiting() override;
  std::string ReadKeyNoWait() override;
  void WaitForInput(int timeoutMs) override;
  void WaitForKeyOrMouse(int timeoutMs) override;

  int GetVideoMode() const override;

  // Non-zero when the terminal reports mouse support.
  int MouseReset() override;
  MouseStatus MouseState() override;
  void MouseMoveTo(int x, int y) override;
  bool StartPointerEvents() override;
  std::optional<PointerEvent> ReadPointerEvent() override;

  void WantPastes(bool wanted) override;
  bool PasteWaiting() override;
  std::string ReadPaste() override;

  // Rings the bell for the warning beep's first tone; other tones are silent.
  void PlayTone(int frequency, double ticks) override;
  void PauseSeconds(double seconds) override;

 private:
  struct Queued {
    enum class Kind { kKey, kPaste, kPointer };
    Kind kind = Kind::kKey;
    std::string text;  // a key, or the pasted characters
    PointerEvent pointer;
    // Characters read in one go without the marks of a paste: a paste to a
    // reader that wants one, the keys they were to any other.
    bool burst = false;
    int batch = 0;  // which read brought it
  };

  TerminalConsole() = default;
  void Begin(const Options& options);
  void Show();
  void PaintGrid();
  void PaintEnlargeMessage();
  void Wait(int timeoutMs, bool mouse);
  void TakePendingInput();
  bool InputReadable(int timeoutMs);
  bool ReadWaitingBytes();
  void Take(const DecodedInput& input);
  void TakeMouse(const MouseReport& report);
  void QueueKey(const std::string& key);
  void DropUntakenPointerEvents();
  void Suspend();
  void ResumeAfterStop();
  void Resized();
  [[noreturn]] void TerminalGone();
  bool TooSmall() const;

  bool active_ = false;
  bool unicode_ = false;
  bool brightColors_ = false;
  bool colors_ = false;
  int pairOffset_ = 1;
  bool repaintAll_ = true;
  bool mouseAvailable_ = false;
  bool pointerEvents_ = false;
  bool pastesWanted_ = false;
  bool alternateScreen_ = false;
  std::string clearScreen_;
  KeyReader reader_{InputDecoder(false), KeyReader::kDefaultEscapeDelayMs};
  std::deque<Queued> queue_;
  int batch_ = 0;
  // Asked to end while too small: every key read is Esc from then on.
  bool quitting_ = false;
  int quitKeysGiven_ = 0;
  bool readingMouse_ = false;
  int pointerX_ = 0;
  int pointerY_ = 0;
  int lastMouseCol_ = -1;
  int lastMouseRow_ = -1;
  int heldButtons_ = 0;
  int latchedButtons_ = 0;
  int shownCursorShape_ = -1;
  void* screen_ = nullptr;
};

}  // namespace oak::console
