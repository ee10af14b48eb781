// SPDX-License-Identifier: MIT
// Key codes: an ordinary key is its character code, an extended key 255 plus
// its scan code, and 255 alone means that no key was waiting.
#pragma once

#include <string_view>

#include "console/key_codes.h"

namespace oak::ui {

inline constexpr int noKey = 255;

constexpr int ExtendedKeyCode(int scanCode) { return noKey + scanCode; }

inline constexpr int keyBackspace = 8;
inline constexpr int keyTab = 9;
inline constexpr int keyEnter = console::kEnter;
inline constexpr int keyCtrlY = 25;
inline constexpr int keyEsc = console::kEsc;
inline constexpr int keyShiftTab = ExtendedKeyCode(console::scan::kShiftTab);
inline constexpr int keyF1 = ExtendedKeyCode(console::scan::kF1);
inline constexpr int keyF2 = ExtendedKeyCode(console::scan::kF2);
inline constexpr int keyF3 = ExtendedKeyCode(console::scan::kF3);
inline constexpr int keyF4 = ExtendedKeyCode(console::scan::kF4);
inline constexpr int keyF5 = ExtendedKeyCode(console::scan::kF5);
inline constexpr int keyF6 = ExtendedKeyCode(console::scan::kF6);
inline constexpr int keyF7 = ExtendedKeyCode(console::scan::kF7);
inline constexpr int keyF8 = ExtendedKeyCode(console::scan::kF8);
inline constexpr int keyF9 = ExtendedKeyCode(console::scan::kF9);
inline constexpr int keyF10 = ExtendedKeyCode(console::scan::kF10);
inline constexpr int keyHome = ExtendedKeyCode(console::scan::kHome);
inline constexpr int keyUp = ExtendedKeyCode(console::scan::kUp);
inline constexpr int keyPgUp = ExtendedKeyCode(console::scan::kPgUp);
inline constexpr int keyLeft = ExtendedKeyCode(console::scan::kLeft);
inline constexpr int keyRight = ExtendedKeyCode(console::scan::kRight);
inline constexpr int keyEnd = ExtendedKeyCode(console::scan::kEnd);
inline constexpr int keyDown = ExtendedKeyCode(console::scan::kDown);
inline constexpr int keyPgDn = ExtendedKeyCode(console::scan::kPgDn);
inline constexpr int keyIns = ExtendedKeyCode(console::scan::kIns);
inline constexpr int keyDel = ExtendedKeyCode(console::scan::kDel);

// The characters the application allows in numeric and in coded fields.
inline constexpr std::string_view numericCharSet = "1234567890.-+";
inline constexpr std::string_view alphaCharSet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=\\,.';:_+@#$%&*()+";

// Start-up step of the keyboard layer; the codes above are constants, so
// there is nothing left to set up.
void InitKeyCodes();

}  // namespace oak::ui
