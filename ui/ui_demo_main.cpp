// SPDX-License-Identifier: MIT
// A small screen made with the window framework, for the real-terminal
// tests and for trying the framework by hand: a backdrop, a framed window
// with the entries made so far, and a menu with hot letters. Enter (or a
// hot letter, or the left mouse button) on an item opens a window with a
// field to edit; Q, Quit or Esc ends the program.
#include <array>
#include <string>
#include <vector>

#include "console/terminal_console.h"
#include "ui/field_editor.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

using oak::ui::MakeAttr;
using oak::ui::Screen;

constexpr int kBlack = 0, kBlue = 1, kCyan = 3, kRed = 4, kLightGrey = 7, kDarkGrey = 8,
              kYellow = 14, kWhite = 15;
constexpr int kSingleFrame = 1, kDoubleFrame = 2, kDoubleTopFrame = 3;
constexpr int kRightShadow = 2;
constexpr int kExplode = 1;
constexpr int kBarStyle = 1;
constexpr int kFieldLength = 20;

const std::vector<std::string> kItems = {"Name", "Town", "Club", "Quit"};
constexpr int kQuit = 4;

// The entries window lists one line per item that can be edited.
constexpr int kEntriesTop = 3, kEntriesLeft = 4, kEntriesHeight = 10, kEntriesWidth = 40;

void ShowEntry(Screen& screen, const oak::ui::WindowRecord& window, int item,
               const std::string& entry) {
  std::string line = kItems[static_cast<std::size_t>(item - 1)] + ": " + entry;
  line.resize(kEntriesWidth - 4, ' ');
  screen.PrintAt(window.top + item + 1, window.left + 2, line, window.textAttr);
}

void OpenEntriesWindow(Screen& screen) {
  screen.OpenWindow(kEntriesTop, kEntriesLeft, kEntriesHeight, kEntriesWidth,
                    MakeAttr(kWhite, kBlue), MakeAttr(kYellow, kBlue), kDoubleFrame,
                    MakeAttr(kDarkGrey, kBlack), kRightShadow, kExplode);
  screen.PutFrameText(2, MakeAttr(kWhite, kRed), " Oak UI Demo ");
  screen.PutFrameText(5, MakeAttr(kYellow, kBlue), " Q or Esc ends ");
  for (int item = 1; item < kQuit; ++item) ShowEntry(screen, screen.TopWindow(), item, "");
}

void OpenMenuWindow(Screen& screen) {
  screen.OpenWindow(5, 52, static_cast<int>(kItems.size()) + 2, 16, MakeAttr(kBlack, kLightGrey),
                    MakeAttr(kBlack, kLightGrey), kSingleFrame, MakeAttr(kDarkGrey, kBlack),
                    kRightShadow, kExplode);
  screen.PutFrameText(2, MakeAttr(kBlack, kLightGrey), " Menu ");
}

// The item's entry, edited in a window of its own until Enter or Esc.
std::string EditEntry(Screen& screen, oak::ui::FieldEditor& editor, const std::string& item,
                      std::string entry) {
  screen.OpenWindow(16, 12, 5, 44, MakeAttr(kWhite, kCyan), MakeAttr(kWhite, kCyan),
                    kDoubleTopFrame, MakeAttr(kDarkGrey, kBlack), kRightShadow, kExplode);
  screen.PutFrameText(2, MakeAttr(kWhite, kCyan), " " + item + " ");
  screen.PutFrameText(5, MakeAttr(kWhite, kCyan), " Enter or Esc ends ");
  screen.PrintInWindow(2, 3, "Entry:");
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable.push_back(c);
  int changed = 0;
  int exitKey = 0;
  editor.EditField(kFieldLength, kFieldLength, printable, 2, 10, MakeAttr(kBlack, kLightGrey),
                   "\r\x1b", 0, entry, changed, exitKey);
  screen.CloseWindow();
  return entry;
}

void Run(Screen& screen) {
  oak::ui::FieldEditor editor(screen);
  screen.FillRect(1, 1, oak::ui::kScreenRows, oak::ui::kScreenColumns, 0xB1,
                  MakeAttr(kLightGrey, kBlue));
  OpenEntriesWindow(screen);
  const oak::ui::WindowRecord& entriesWindow = screen.TopWindow();
  OpenMenuWindow(screen);

  std::array<std::string, kQuit> entries;
  int choice = 1;
  int lastChoice = 0;
  for (;;) {
    editor.SetCursor(-1, -1, 0, -1, -1);
    oak::ui::VerticalMenu(screen, kItems, "1111", static_cast<int>(kItems.size()), choice,
                          lastChoice, MakeAttr(kWhite, kRed), MakeAttr(kRed, kLightGrey),
                          MakeAttr(kDarkGrey, kLightGrey), kBarStyle, 1);
    if (choice == 0 || choice == kQuit) break;
    const auto chosen = static_cast<std::size_t>(choice - 1);
    entries[chosen] = EditEntry(screen, editor, kItems[chosen], entries[chosen]);
    ShowEntry(screen, entriesWindow, choice, entries[chosen]);
  }
  screen.CloseWindow();
  screen.CloseWindow();
}

}  // namespace

int main() {
  auto console = oak::console::TerminalConsole::Start();
  Screen screen(*console);
  oak::ui::InitKeyCodes();
  screen.InitScreenFramework();
  Run(screen);
  return 0;
}
