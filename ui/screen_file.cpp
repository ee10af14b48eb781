// SPDX-License-Identifier: MIT
#include "ui/screen_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "ui/palette.h"

namespace oak::ui {

namespace {

// Fields whose positions every load clears; the others keep theirs.
constexpr std::size_t kFieldsReset = 20;

// Takes the markers out of `line` (line number k) into the form tables.
// A colon in position 1 is text; from position 2 on every colon is a marker.
void TakeMarkers(std::string& line, int k, ScreenForm& form) {
  for (std::size_t colon = line.find(':', 1); colon != std::string::npos; colon = line.find(':', colon + 1)) {
    line[colon] = ' ';
    std::size_t numberAt = colon + 2;
    std::string_view number = numberAt < line.size() ? std::string_view(line).substr(numberAt, 2) : "";
    std::size_t digitsAt = number.find_first_not_of(' ');
    int field = digitsAt == std::string_view::npos
                    ? 0
                    : RoundToInt16(LeadingNumber(number.substr(digitsAt)), "field marker");
    At(form.fieldRow, field, "fieldRow") = k - 1;
    At(form.fieldCol, field, "fieldCol") = static_cast<int>(colon) + 3;
    for (std::size_t i = numberAt; i < numberAt + 2 && i < line.size(); ++i) line[i] = ' ';
    std::size_t starAt = colon + 4;
    bool displayOnly = starAt < line.size() && line[starAt] == '*';
    At(form.fieldDisplayOnly, field, "fieldDisplayOnly") = displayOnly ? -1 : 0;
    if (displayOnly) line[starAt] = ' ';
  }
}

}  // namespace

int ScreenForm::Row(int field) const { return At(fieldRow, field, "fieldRow"); }
int ScreenForm::Column(int field) const { return At(fieldCol, field, "fieldCol"); }
int ScreenForm::DisplayOnly(int field) const { return At(fieldDisplayOnly, field, "fieldDisplayOnly"); }

void ReadScreenLines(ItemReader& reader, ScreenForm& form) {
  for (std::size_t field = 1; field <= kFieldsReset; ++field) {
    form.fieldRow[field] = 0;
    form.fieldCol[field] = 0;
  }
  form.screenLines.clear();
  reader.ReadNumberItem();
  while (!reader.AtEnd()) {
    std::string line = reader.ReadTextItem();
    int k = static_cast<int>(form.screenLines.size()) + 1;
    if (k > kMaxScreenLines) Raise(errc::kSubscriptOutOfRange, "screenLines(" + std::to_string(k) + ")");
    TakeMarkers(line, k, form);
    form.screenLines.push_back(std::move(line));
  }
}

void LoadScreenFile(Screen& screen, const std::string& baseName, ScreenForm& form) {
  ItemReader reader = ItemReader::OpenFile(baseName + ".scn");
  ReadScreenLines(reader, form);

  form.formTop = 4;
  form.formLeft = 6;
  form.formHeight = 21;
  form.formWidth = 70;
  OpenWindow(screen, styles::kForm, {form.formTop, form.formLeft, form.formHeight, form.formWidth});
  // Lines below the window would be left on the screen when the window
  // closes: only the rows inside it are drawn, each cut at its inner edge.
  const int rowsInWindow = form.formHeight;
  for (int k = 1; k <= static_cast<int>(form.screenLines.size()) && k <= rowsInWindow; ++k) {
    screen.PrintInWindow(k - 1, 1, form.screenLines[static_cast<std::size_t>(k - 1)]);
  }
}

}  // namespace oak::ui
