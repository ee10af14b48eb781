// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends into the console's keys and mouse
// reports, without a terminal: the same decoder serves whatever terminal
// type is set, because the keys of xterm (normal and application modes),
// tmux and screen, rxvt, the Linux console and PuTTY are all in its one
// table, and the terminal's own declared sequences can be added.
//
// Keys with Shift, Ctrl or Alt read as the plain key. An escape sequence
// that names no key of the console is read to its end (a CSI sequence
// through its final byte, an SS3 sequence through its one byte, Alt plus a
// character) and reported as dropped, so that none of its bytes acts as Esc
// or as a letter. The marks of a bracketed paste and Ctrl+Z are reported
// as such; what lies between the marks is for the caller to take as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"

namespace oak::console {

// The console's key for a scan code: the zero byte, then the code.
std::string ExtendedKey(int scanCode);

// One mouse report in cells from 0: a button pressed or released, movement,
// or a wheel step.
struct MouseReport {
  enum class Action { kPress, kRelease, kMotion, kWheelUp, kWheelDown };
  Action action = Action::kMotion;
  int button = 0;  // on a press or release: 0 left, 1 middle, 2 right; -1 unknown
  int col = 0;
  int row = 0;
  bool operator==(const MouseReport&) const = default;
};

struct DecodedInput {
  enum class Kind {
    kIncomplete,  // more bytes may finish it; nothing is consumed
    kKey,         // key: one character, or the zero byte and a scan code
    kMouse,
    kDropped,     // read to its end and worth nothing
    kInterrupt,   // Ctrl+C
    kSuspend,     // Ctrl+Z
    kPasteStart,  // the marks around a bracketed paste
    kPasteEnd,
    kPaste,       // a whole paste (from the key reader): key holds its text
  };
  Kind kind = Kind::kIncomplete;
  std::size_t length = 0;  // bytes consumed
  std::string key;
  MouseReport mouse;
  // On a paste: characters were left out (controls, or more than is kept).
  bool shortened = false;
};

class InputDecoder {
 public:
  // Under a UTF-8 locale typed characters arrive as UTF-8 and are turned
  // into code page 437; otherwise each byte is a character.
  explicit InputDecoder(bool utf8) : utf8_(utf8) {}

  // A sequence the terminal declares for a key; it is matched before the
  // table. Sequences that do not start with Esc, or are Esc alone, are
  // ignored (single bytes are read as characters).
  void AddSequence(std::string_view bytes, std::string key);

  // Decodes what stands at the front of `pending`. With moreMayFollow
  // false the bytes are all there will be (the escape delay has passed):
  // Esc alone is then the Esc key and an unfinished sequence is dropped.
  DecodedInput Decode(std::string_view pending, bool moreMayFollow) const;
  // One character as typed, never a sequence: what a paste holds.
  DecodedInput DecodeCharacter(std::string_view pending, bool moreMayFollow) const;

 private:
  struct Declared {
    std::string bytes;
    std::string key;
  };
  DecodedInput DecodeEscape(std::string_view pending, bool moreMayFollow) const;

  bool utf8_;
  std::vector<Declared> declared_;
};

}  // namespace oak::console
