// SPDX-License-Identifier: MIT
// The player form of the default installation: every field of the record
// has its place inside the window, blank and apart from the others, with
// its label to its left.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"
#include "ui/screen.h"
#include "ui/screen_file.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::LoadedDisplayWidth;

// The editing width of a field on the player screen.
int FormWidth(const FieldLayout& f) {
  if (f.field == kPlayerName) return kPlayerNameEditWidth;
  if (const CodeTable* table = CodeTableFor(f.field)) return table->width;
  return LoadedDisplayWidth(f);
}

TEST(PlayerFormTest, PlacesEveryFieldInsideTheWindow) {
  Installation install;
  console::MemoryConsole console;
  ui::Screen screen(console);
  screen.InitScreenFramework();
  ui::ScreenForm form;
  ui::LoadScreenFile(screen, "oakstats", form);
  ASSERT_EQ(screen.windowLevel(), 1);
  EXPECT_LE(form.screenLines.size(), static_cast<std::size_t>(form.formHeight));

  const int interiorColumns = form.formWidth - 2;
  std::vector<std::set<int>> used(static_cast<std::size_t>(form.formHeight));
  for (const FieldLayout& f : PlayerRecordLayout()) {
    SCOPED_TRACE(std::string(f.name));
    int row = form.Row(f.field);
    int col = form.Column(f.field);
    int width = FormWidth(f);
    ASSERT_GE(row, 1);
    ASSERT_LT(row, form.formHeight);
    ASSERT_GE(col, 1);
    EXPECT_LE(col + width - 1, interiorColumns);
    bool displayOnly = f.field >= kRoundsPlayed;
    EXPECT_EQ(form.DisplayOnly(f.field), displayOnly ? -1 : 0);
    // The field's cells are blank on the drawn form and belong to no other field.
    std::string shown = console.RowText(form.formTop - 1 + row);
    EXPECT_EQ(shown.substr(static_cast<std::size_t>(form.formLeft - 1 + col), static_cast<std::size_t>(width)),
              std::string(static_cast<std::size_t>(width), ' '));
    for (int c = col; c < col + width; ++c) EXPECT_TRUE(used[static_cast<std::size_t>(row)].insert(c).second) << c;
    // A label stands to its left.
    std::string before = shown.substr(static_cast<std::size_t>(form.formLeft), static_cast<std::size_t>(col - 1));
    EXPECT_NE(before.find_first_not_of(' '), std::string::npos);
  }
  for (const std::string& line : form.screenLines) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(interiorColumns)) << line;
    EXPECT_EQ(line.find(':'), std::string::npos) << line;
  }
  // Nothing is drawn outside the window.
  for (int row = 0; row < 25; ++row) {
    std::string text = console.RowText(row);
    bool windowRow = row >= form.formTop - 1 && row < form.formTop - 1 + form.formHeight;
    std::string outside = windowRow ? text.substr(0, static_cast<std::size_t>(form.formLeft - 1)) +
                                          text.substr(static_cast<std::size_t>(form.formLeft - 1 + form.formWidth))
                                    : text;
    EXPECT_EQ(outside.find_first_not_of(' '), std::string::npos) << "row " << row;
  }
}

}  // namespace
}  // namespace oak::stats
