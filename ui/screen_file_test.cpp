// SPDX-License-Identifier: MIT
#include "ui/screen_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/memory_console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/item_reader.h"
#include "tests/temp_directory.h"

namespace oak::ui {
namespace {

// Feeds screen definitions held in strings through an ItemReader into ReadScreenLines and checks
// what lands in the ScreenForm: the text with its markers blanked, and row, column and
// display-only flag by field number. Read takes its form by value, so a test can hand in one with
// old values and see which survive. The fixture tests further down write real files and run
// LoadScreenFile on a memory console, so that the window and the drawn text can be checked too.
ScreenForm Read(const std::string& content, ScreenForm form = {}) {
  ItemReader reader(content);
  ReadScreenLines(reader, form);
  return form;
}

// The first item, here 3, is no line count: two lines follow. The colon is at position 9 and the
// column is 11, that of the first digit. Only the x stays; colon, digits and star turn to blanks,
// so the length of the line is unchanged.
TEST(ScreenFileTest, ADisplayOnlyMarkerGivesRowColumnAndFlag) {
  ScreenForm form = Read("3\r\n\"Title\"\r\n\"   Name :x07*\"\r\n");
  ASSERT_EQ(form.screenLines.size(), 2u);
  EXPECT_EQ(form.screenLines[1], "   Name  x   ");
  EXPECT_EQ(form.fieldRow[7], 1);
  EXPECT_EQ(form.fieldCol[7], 11);
  EXPECT_EQ(form.fieldDisplayOnly[7], -1);
}

// A blank may stand for the first digit, so "x 2" is field 2. The plus after it is not a star and
// stays as text. Colons at 2 and 8 give columns 4 and 10.
TEST(ScreenFileTest, TwoMarkersOnALineAndAnEditableField) {
  ScreenForm form = Read("0\r\n\r\n\"A:x01 B:x 2+\"\r\n");
  ASSERT_EQ(form.screenLines.size(), 2u);
  EXPECT_EQ(form.screenLines[1], "A x   B x  +");
  EXPECT_EQ(form.fieldRow[1], 1);
  EXPECT_EQ(form.fieldCol[1], 4);
  EXPECT_EQ(form.fieldDisplayOnly[1], 0);
  EXPECT_EQ(form.fieldRow[2], 1);
  EXPECT_EQ(form.fieldCol[2], 10);
  EXPECT_EQ(form.fieldDisplayOnly[2], 0);
}

TEST(ScreenFileTest, AColonInPositionOneIsText) {
  ScreenForm form = Read("1\r\n\"\"\r\n\":x03 text\"\r\n");
  EXPECT_EQ(form.screenLines[1], ":x03 text");
  EXPECT_EQ(form.fieldRow[3], 0);
}

TEST(ScreenFileTest, AnUnquotedLineLosesLeadingBlanksAndSplitsAtAComma) {
  ScreenForm form = Read("2\r\n   Tee, Sex\r\n");
  ASSERT_EQ(form.screenLines.size(), 2u);
  EXPECT_EQ(form.screenLines[0], "Tee");
  EXPECT_EQ(form.screenLines[1], "Sex");
}

// One digit is enough at the end of a line, and blanking does not lengthen it: "Name:x5" keeps its
// 7 characters.
TEST(ScreenFileTest, MarkersAtTheEndOfALineAndOnTheFirstLine) {
  ScreenForm form = Read("2\r\n\"Top:x04\"\r\n\"Name:x5\"\r\n\"Cut:\"\r\n");
  EXPECT_EQ(form.fieldRow[4], 0);  // line 1: row 0, not on the screen
  EXPECT_EQ(form.fieldCol[4], 6);
  EXPECT_EQ(form.fieldRow[5], 1);
  EXPECT_EQ(form.fieldCol[5], 7);
  EXPECT_EQ(form.screenLines[1], "Name x ");
  EXPECT_EQ(form.screenLines[2], "Cut ");
  EXPECT_EQ(form.fieldRow[0], 2);  // no number: field 0
}

TEST(ScreenFileTest, FieldsOneToTwentyAreClearedOthersKept) {
  ScreenForm before;
  before.fieldRow[5] = 9;
  before.fieldCol[5] = 9;
  before.fieldDisplayOnly[5] = -1;
  before.fieldRow[25] = 3;
  ScreenForm form = Read("1\r\n\r\n\"N:x01\"\r\n", before);
  EXPECT_EQ(form.fieldRow[1], 1);
  EXPECT_EQ(form.fieldRow[5], 0);
  EXPECT_EQ(form.fieldCol[5], 0);
  // Row and column are reset but this flag is not, so a form used again still has the old -1 for
  // field 5.
  EXPECT_EQ(form.fieldDisplayOnly[5], -1);
  EXPECT_EQ(form.fieldRow[25], 3);
}

TEST(ScreenFileTest, FieldNumbersAndLinesOutsideTheTablesAreErrorNine) {
  struct Case {
    std::string content;
    const char* detail;
  };
  // 46 lines fit, so the 47th is the first to fail.
  std::string tooManyLines = "47\r\n";
  for (int i = 0; i < 47; ++i) tooManyLines += "line\r\n";
  for (const Case& c : {Case{"1\r\n\r\n\"N:x47\"\r\n", "fieldRow(47)"}, Case{"1\r\n\r\n\"N:x-1\"\r\n", "fieldRow(-1)"},
                        Case{tooManyLines, "screenLines(47)"}}) {
    try {
      Read(c.content);
      // Not FAIL, which would leave the test and skip the remaining cases.
      ADD_FAILURE() << c.detail << " was accepted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kSubscriptOutOfRange);
      EXPECT_EQ(e.detail(), c.detail);
    }
  }
}

class LoadScreenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = oak::testing::NewTemporaryDirectory("oak_screen");
    ASSERT_FALSE(dir_.empty());
    screen_.InitScreenFramework();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Base(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  // Must be declared before screen_, which is built on it: members are initialised in this order.
  console::MemoryConsole console_;
  Screen screen_{console_};
};

TEST_F(LoadScreenFileTest, OpensTheFormWindowAndDrawsTheLinesInIt) {
  // 75 characters from column 7 reach one past column 80, so an uncut line would run on into the
  // next row.
  std::string content = "22\r\n\"Top line\"\r\n\"  Name :x01\"\r\n" + std::string(75, 'w') + "\r\n";
  for (int k = 4; k <= 21; ++k) content += "row" + std::to_string(k) + "\r\n";
  content += "\"below the window\"\r\n";
  WriteWholeFile(Base("form") + ".scn", content);
  ScreenForm form;
  LoadScreenFile(screen_, Base("form"), form);

  ASSERT_EQ(screen_.windowLevel(), 1);
  const WindowRecord& w = screen_.TopWindow();
  EXPECT_EQ(w.top, 4);
  EXPECT_EQ(w.left, 6);
  EXPECT_EQ(w.height, 21);
  EXPECT_EQ(w.width, 70);
  EXPECT_EQ(w.textAttr, MakeAttr(15, 4));
  EXPECT_EQ(w.frameStyle, 0);
  EXPECT_EQ(w.shadowType, 0);
  EXPECT_EQ(form.fieldRow[1], 1);
  EXPECT_EQ(form.fieldCol[1], 10);

  // Line k is on screen row 3 + k (0-based), from column 7 (0-based 6).
  EXPECT_EQ(console_.RowText(3).substr(6, 8), "Top line");
  EXPECT_EQ(console_.RowText(4).substr(6, 11), "  Name  x  ");
  EXPECT_EQ(console_.At(4, 8).attr, MakeAttr(15, 4));
  // A line is cut at the window's inner edge (screen column 74), on its row.
  EXPECT_EQ(console_.RowText(5), std::string(6, ' ') + std::string(68, 'w') + std::string(6, ' '));
  EXPECT_EQ(console_.RowText(6).substr(0, 6), std::string(6, ' '));
  EXPECT_EQ(console_.RowText(23).substr(6, 5), "row21");
  // Nothing outside the window: not the line below it, not past its edge.
  EXPECT_EQ(console_.RowText(24), std::string(80, ' '));
  EXPECT_EQ(form.screenLines.size(), 22u);

  screen_.CloseWindow();
  for (int row = 0; row < 25; ++row) EXPECT_EQ(console_.RowText(row), std::string(80, ' ')) << "row " << row;
}

TEST_F(LoadScreenFileTest, AMissingScreenFileIsFileNotFound) {
  ScreenForm form;
  try {
    LoadScreenFile(screen_, Base("absent"), form);
    FAIL() << "loaded";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kFileNotFound);
    EXPECT_NE(e.detail().find("absent.scn"), std::string::npos) << e.detail();
  }
  // A failed load leaves no window open, so a caller has nothing to close.
  EXPECT_EQ(screen_.windowLevel(), 0);
}

}  // namespace
}  // namespace oak::ui
