// SPDX-License-Identifier: MIT
#include "shell/screen_text.h"

namespace oak::shell {

std::vector<std::string> ScreenLines(const console::Console& console) {
  std::vector<std::string> lines;
  std::size_t shown = 0;  // rows up to the last one that is not blank
  for (int row = 0; row < console::kRows; ++row) {
    std::string& line = lines.emplace_back();
    for (int col = 0; col < console::kColumns; ++col) line += static_cast<char>(console.CellAt(row, col).ch);
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) shown = lines.size();
  }
  lines.resize(shown);
  return lines;
}

}  // namespace oak::shell
