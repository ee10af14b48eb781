// SPDX-License-Identifier: MIT
// A small screen on the terminal console, for trying it by hand and for the
// real-terminal tests: a double-line box with coloured text and the
// pictures of code page 437. Every key is echoed as its code (an extended
// key as 0+scan), the mouse state is shown, 'b' sounds the warning beep and
// 'q' ends. With --keys-only it never looks at the mouse, as a loop that
// reads only keys.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_console.h"

namespace {

using oak::console::Console;
using oak::console::MouseStatus;

constexpr std::uint8_t kBackdrop = 0x17;  // light grey on blue
constexpr std::uint8_t kFrame = 0x1F;     // white on blue
constexpr std::uint8_t kText = 0x1E;      // yellow on blue
constexpr std::uint8_t kTitle = 0x4F;     // white on red
constexpr int kBoxTop = 4, kBoxLeft = 2, kBoxHeight = 12, kBoxWidth = 76;
constexpr std::size_t kKeysShown = 12;

void DrawBox(Console& con) {
  int bottom = kBoxTop + kBoxHeight - 1;
  int right = kBoxLeft + kBoxWidth - 1;
  con.FillCells(kBoxTop, kBoxLeft, kBoxHeight, kBoxWidth, ' ', kText);
  con.FillCells(kBoxTop, kBoxLeft + 1, 1, kBoxWidth - 2, 0xCD, kFrame);
  con.FillCells(bottom, kBoxLeft + 1, 1, kBoxWidth - 2, 0xCD, kFrame);
  con.FillCells(kBoxTop + 1, kBoxLeft, kBoxHeight - 2, 1, 0xBA, kFrame);
  con.FillCells(kBoxTop + 1, right, kBoxHeight - 2, 1, 0xBA, kFrame);
  con.WriteText(kBoxTop, kBoxLeft, "\xC9", kFrame);
  con.WriteText(kBoxTop, right, "\xBB", kFrame);
  con.WriteText(bottom, kBoxLeft, "\xC8", kFrame);
  con.WriteText(bottom, right, "\xBC", kFrame);
  con.WriteText(kBoxTop, kBoxLeft + 31, " Console Demo ", kTitle);
}

void ShowLine(Console& con, int row, const std::string& text) {
  std::string line = text;
  line.resize(kBoxWidth - 4, ' ');
  con.WriteText(row, kBoxLeft + 2, line, kText);
}

std::string KeyCode(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0') {
    return "0+" + std::to_string(static_cast<unsigned char>(key[1]));
  }
  return std::to_string(static_cast<unsigned char>(key[0]));
}

}  // namespace

int main(int argc, char** argv) {
  bool keysOnly = argc > 1 && std::string_view(argv[1]) == "--keys-only";
  auto con = oak::console::TerminalConsole::Start();
  bool mouse = con->MouseReset() != 0;

  con->FillCells(0, 0, oak::console::kRows, oak::console::kColumns, 0xB1, kBackdrop);
  DrawBox(*con);
  std::string pictures;
  for (int ch = 1; ch < 0x20; ++ch) pictures.push_back(static_cast<char>(ch));
  pictures += "\x7F \xB0\xB1\xB2\xDB \xDA\xC4\xBF\xB3\xC0\xD9 \x9B\x9C\x9D\xE0\xE1\xE3";
  ShowLine(*con, kBoxTop + 2, pictures);
  ShowLine(*con, kBoxTop + 8, mouse ? "Mouse reporting is on" : "No mouse");
  ShowLine(*con, kBoxTop + 10, "Press q to end, b to beep");

  std::deque<std::string> keys;
  int buttonsSeen = 0;
  for (;;) {
    std::string echo = "Keys:";
    for (const std::string& key : keys) echo += " " + KeyCode(key);
    ShowLine(*con, kBoxTop + 4, echo);
    con->SetHardwareCursor(kBoxTop + 4, kBoxLeft + 2 + static_cast<int>(echo.size()));
    while (!con->KeyWaiting()) {
      if (keysOnly) {
        con->WaitForInput(-1);
        continue;
      }
      MouseStatus state = con->MouseState();
      buttonsSeen |= state.buttons;
      ShowLine(*con, kBoxTop + 6,
               "Mouse: buttons seen " + std::to_string(buttonsSeen) + " at column " +
                   std::to_string(state.x / 8) + " row " + std::to_string(state.y / 8));
      con->WaitForKeyOrMouse(-1);
    }
    std::string key = con->ReadKeyNoWait();
    if (key == "q") break;
    if (key == "b") {
      con->PlayTone(540, 0.5);
      con->PlayTone(380, 0.5);
    }
    keys.push_back(key);
    if (keys.size() > kKeysShown) keys.pop_front();
  }
  con->PrintAfterRestore(std::vector<std::string>{"Console demo ended"});
  return 0;
}
