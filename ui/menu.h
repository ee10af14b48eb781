// SPDX-License-Identifier: MIT
// Selection controls drawn inside the topmost window, and the input routine
// behind them that turns mouse buttons and movement into keys. Item i of a
// list is items[i - 1]; entries past the end of the table read as empty.
//
// On a console that says where the pointer is (Screen::pointerEvents), a
// left click chooses the item under the pointer (a click beside the items
// does nothing), a right click is Esc, and the wheel moves the bar of a menu
// and scrolls a pick list. F1, and ? where no item begins with it, show the
// screen's help (ui/key_help.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace oak::ui {

// An ordinary key gives ch = the character and scan = '\0'; an extended key
// ch = '\0' and scan = its scan code. The left button is Enter, the right
// button Esc, and a move away from the reference point an arrow key.
void ReadKeyOrMouse(Screen& screen, char& ch, char& scan);

// A key as ReadKeyOrMouse gives it, or a click or wheel step at a cell
// (rows and columns from 1) from a console that gives pointer events.
struct MenuInput {
  char ch = '\0';
  char scan = '\0';
  std::optional<console::PointerEvent> pointer;
};
MenuInput ReadMenuInput(Screen& screen);

// highlightStyle 1: bar over the interior row; 2: bar over the item and one
// column either side; 3: a pointer left of the item. enabledMask holds "1"
// for each selectable item. choice returns the item chosen, 0 for Esc.
// rightClickIsEsc false: a right click does nothing (a menu whose Esc ends
// the program is not left by a stray click). An extended key whose scan
// code is `leaveScan` (when not 0) ends the menu as well, with choice
// kLeftByKey.
inline constexpr int kLeftByKey = -1;
void VerticalMenu(Screen& screen, const std::vector<std::string>& items,
                  std::string_view enabledMask, int count, int& choice, int& lastChoice,
                  std::uint8_t barAttr, std::uint8_t hotAttr, std::uint8_t disabledAttr,
                  int highlightStyle, int hotLetters, bool rightClickIsEsc = true, char leaveScan = '\0');

// A page at a time with PgUp, PgDn, Home and End; choice returns the item
// chosen, 0 for Esc, kLeftByKey for the extended key `leaveScan`.
void PickList(Screen& screen, const std::vector<std::string>& items, int count, int& choice,
              int startChoice, std::uint8_t barAttr, char leaveScan = '\0');

// Clears the window's interior and shows up to pageRows items from first
// on; line becomes the number of rows shown when fewer remain.
void DrawListPage(Screen& screen, const std::vector<std::string>& items, int count, int first,
                  int& line, int pageRows);

}  // namespace oak::ui
