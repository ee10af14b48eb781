// SPDX-License-Identifier: MIT
// Screen definition files (base + ".scn"): the text of a form as it is
// shown, with field markers ":" + any character + a two-digit field number +
// an optional "*" for display-only fields. Loading one takes the field
// positions out of the markers, opens the form window and draws the text.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/item_reader.h"
#include "ui/screen.h"

namespace oak::ui {

// Field numbers 0 to 46; at most 46 screen lines.
inline constexpr int kMaxFormFields = 46;
inline constexpr int kMaxScreenLines = 46;

struct ScreenForm {
  // The lines as drawn, markers blanked; line k is screenLines[k - 1].
  std::vector<std::string> screenLines;
  // Per field number: window-relative row (0 = not on this screen) and
  // column, and -1 for display-only (the editMode of EditField), else 0.
  std::array<int, kMaxFormFields + 1> fieldRow{}, fieldCol{}, fieldDisplayOnly{};
  // The same by field number; a number outside 0..46 is the run-time error 9.
  int Row(int field) const;
  int Column(int field) const;
  int DisplayOnly(int field) const;
  int formTop = 4, formLeft = 6, formHeight = 21, formWidth = 70;
};

// Reads baseName + ".scn" into `form` (missing file: error 53; a field
// number outside 0..46 or a 47th line: error 9), opens the form window and
// draws the lines; the window stays open as the topmost window.
void LoadScreenFile(Screen& screen, const std::string& baseName, ScreenForm& form);

// The reading step alone, without drawing: the first item (ignored), then
// every further item as a screen line, markers taken out into `form`.
void ReadScreenLines(ItemReader& reader, ScreenForm& form);

}  // namespace oak::ui
