// SPDX-License-Identifier: MIT
#include "ui/key_help.h"

#include <algorithm>
#include <string>

#include "ui/keys.h"
#include "ui/palette.h"

namespace oak::ui {

namespace {

constexpr std::string_view kClosing = " Esc closes ";
constexpr int kNarrowest = 40;
// Between the title bar and the help line.
constexpr int kTopRow = 4;
constexpr int kMostRows = 19;

// The form in which the console gives an extended key: a zero character, then the scan code. It
// undoes ExtendedKeyCode, so keyF1, 314, becomes 0 and 59.
std::string ExtendedKey(int code) { return std::string(1, '\0') + static_cast<char>(code - noKey); }

}  // namespace

bool AsksForHelp(std::string_view key, bool editing) {
  return key == ExtendedKey(keyF1) || (!editing && key == "?");
}

bool ShowKeyHelp(Screen& screen) {
  if (screen.keyHelp == nullptr) return false;
  const KeyHelp& help = *screen.keyHelp;
  std::size_t longest = std::max(help.title.size(), kClosing.size());
  for (std::string_view line : help.lines) longest = std::max(longest, line.size());
  // The 4 are the two frame columns and a blank on either side, since lines are printed from
  // window column 2.
  const int width = std::clamp(static_cast<int>(longest) + 4, kNarrowest, kScreenColumns - 2);
  const int height = std::min(static_cast<int>(help.lines.size()) + 2, kMostRows);
  // Five lines make a height of 7 and a top row of 4 + (19 - 7) / 2 = 10.
  const Rect place{kTopRow + (kMostRows - height) / 2, (kScreenColumns - width) / 2 + 1, height, width};
  OpenWindow(screen, styles::kKeyHelp, place, help.title);
  screen.PutFrameText(kCaptionBottomRight, styles::kKeyHelp.captionAttr, kClosing);
  // At the full height of 19 the frame leaves 17 rows, and lines beyond them are not shown.
  const std::size_t rows = std::min(help.lines.size(), static_cast<std::size_t>(height - 2));
  for (std::size_t i = 0; i < rows; ++i) screen.PrintInWindow(static_cast<int>(i) + 1, 2, help.lines[i]);
  console::Console& console = screen.console();
  for (;;) {
    // Pointer events are taken before keys; other than a right click they are dropped without a
    // beep.
    if (std::optional<console::PointerEvent> pointer = console.ReadPointerEvent()) {
      if (pointer->kind == console::PointerEvent::Kind::kRightClick) break;
      continue;
    }
    if (!console.KeyWaiting()) {
      screen.AwaitInput();
      continue;
    }
    const std::string key = console.ReadKeyNoWait();
    if (key == std::string(1, static_cast<char>(keyEsc)) || key == ExtendedKey(keyF1)) break;
    screen.WarningBeep();
  }
  screen.CloseWindow();
  return true;
}

}  // namespace oak::ui
