// SPDX-License-Identifier: MIT
// The keys as the console delivers them: a character (Enter and Esc among
// them), or an extended key, the zero byte and its scan code. The window
// framework's key codes (ui/keys.h) are made of these.
#pragma once

namespace oak::console {

inline constexpr char kEnter = '\r';
inline constexpr char kEsc = '\x1b';

// Scan codes of the extended keys (the byte after the zero byte).
namespace scan {
inline constexpr int kShiftTab = 15;
inline constexpr int kF1 = 59;
inline constexpr int kF2 = 60;
inline constexpr int kF3 = 61;
inline constexpr int kF4 = 62;
inline constexpr int kF5 = 63;
inline constexpr int kF6 = 64;
inline constexpr int kF7 = 65;
inline constexpr int kF8 = 66;
inline constexpr int kF9 = 67;
inline constexpr int kF10 = 68;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPgUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPgDn = 81;
inline constexpr int kIns = 82;
inline constexpr int kDel = 83;
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;
}  // namespace scan

}  // namespace oak::console
