// Key codes: an ordinary key is its character code, an extended key 255 plus
// its scan code, and 255 alone means that no key was waiting.
#pragma once

#include <string_view>

namespace oak::ui {

inline constexpr int noKey = 255;

constexpr int ExtendedKeyCode(int scanCode) { return noKey + scanCode; }

inline constexpr int keyBackspace = 8;
inline constexpr int keyTab = 9;
inline constexpr int keyEnter = 13;
inline constexpr int keyCtrlY = 25;
inline constexpr int keyEsc = 27;
inline constexpr int keyShiftTab = ExtendedKeyCode(15);
inline constexpr int keyF1 = ExtendedKeyCode(59);
inline constexpr int keyF2 = ExtendedKeyCode(60);
inline constexpr int keyF3 = ExtendedKeyCode(61);
inline constexpr int keyF4 = ExtendedKeyCode(62);
inline constexpr int keyF5 = ExtendedKeyCode(63);
inline constexpr int keyF6 = ExtendedKeyCode(64);
inline constexpr int keyF7 = ExtendedKeyCode(65);
inline constexpr int keyF8 = ExtendedKeyCode(66);
inline constexpr int keyF9 = ExtendedKeyCode(67);
inline constexpr int keyF10 = ExtendedKeyCode(68);
inline constexpr int keyHome = ExtendedKeyCode(71);
inline constexpr int keyUp = ExtendedKeyCode(72);
inline constexpr int keyPgUp = ExtendedKeyCode(73);
inline constexpr int keyLeft = ExtendedKeyCode(75);
inline constexpr int keyRight = ExtendedKeyCode(77);
inline constexpr int keyEnd = ExtendedKeyCode(79);
inline constexpr int keyDown = ExtendedKeyCode(80);
inline constexpr int keyPgDn = ExtendedKeyCode(81);
inline constexpr int keyIns = ExtendedKeyCode(82);
inline constexpr int keyDel = ExtendedKeyCode(83);

// Scan codes as ReadKeyOrMouse delivers them (the second byte of an
// extended key).
inline constexpr char scanHome = 71;
inline constexpr char scanUp = 72;
inline constexpr char scanPgUp = 73;
inline constexpr char scanLeft = 75;
inline constexpr char scanRight = 77;
inline constexpr char scanEnd = 79;
inline constexpr char scanDown = 80;
inline constexpr char scanPgDn = 81;

// The characters the application allows in numeric and in coded fields.
inline constexpr std::string_view numericCharSet = "1234567890.-+";
inline constexpr std::string_view alphaCharSet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=\\,.';:_+@#$%&*()+";

// Start-up step of the keyboard layer; the codes above are constants, so
// there is nothing left to set up.
void InitKeyCodes();

}  // namespace oak::ui
