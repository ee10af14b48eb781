// SPDX-License-Identifier: MIT
// Helpers shared by the framework's tests on the memory console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "ui/keys.h"

namespace oak::ui::testing {

// Every cell different from its neighbours, so a wrong restore shows.
inline void FillWithPattern(console::MemoryConsole& console) {
  for (int row = 0; row < console::kRows; ++row) {
    for (int col = 0; col < console::kColumns; ++col) {
      auto ch = static_cast<std::uint8_t>('A' + (row * 7 + col) % 26);
      auto attr = static_cast<std::uint8_t>((row * 3 + col) % 127 + 1);
      console.FillCells(row, col, 1, 1, ch, attr);
    }
  }
}

inline std::vector<std::uint8_t> Snapshot(const console::MemoryConsole& console) {
  return console.ReadCells(0, 0, console::kRows, console::kColumns);
}

// Queues key codes as the keyboard delivers them: ordinary keys as one
// character, extended keys as zero + scan code.
inline void PushKeyCodes(console::MemoryConsole& console, const std::vector<int>& codes) {
  for (int code : codes) {
    if (code > noKey) {
      console.PushExtendedKey(code - noKey);
    } else {
      console.PushKeys(std::string(1, static_cast<char>(code)));
    }
  }
}

}  // namespace oak::ui::testing
