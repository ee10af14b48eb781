// SPDX-License-Identifier: MIT
#include "ui/screen.h"

#include <gtest/gtest.h>

#include "console/memory_console.h"
#include "platform/error.h"
#include "ui/test_support.h"

namespace oak::ui {
namespace {

using console::Cell;
using testing::FillWithPattern;
using testing::Snapshot;

// Drives Screen on a memory console and reads back the cells, cursor, output colour and tones it
// leaves. Most window tests follow one path: take a snapshot of a patterned screen, open windows,
// check what was drawn, close them in reverse order and compare with the snapshot. Two ways of
// counting meet here: Screen takes rows and columns from 1, the console from 0, and CellAt
// converts between them. The parameterised suites run the same checks over tables of shadow types
// and frame styles.
constexpr std::uint8_t kText = 0x1F;
constexpr std::uint8_t kFrame = 0x1E;
constexpr std::uint8_t kShadow = 0x08;

class ScreenTest : public ::testing::Test {
 protected:
  // Runs after both members are built, so the screen starts out patterned while the window level
  // is still 0. Tests that need the base attribute or the mouse call InitScreenFramework
  // themselves.
  ScreenTest() { FillWithPattern(console); }

  // 1-based, as the framework counts.
  Cell CellAt(int row, int col) const { return console.At(row - 1, col - 1); }

  // Fixed colours, different for text, frame and shadow, let a test tell from the attribute which
  // part of the window drew a cell.
  void Open(int top, int left, int height, int width, int frameStyle = 1, int shadowType = 0,
            int explode = 0) {
    screen.OpenWindow(top, left, height, width, kText, kFrame, frameStyle, kShadow, shadowType,
                      explode);
  }

  // Must come before screen, which is constructed from it.
  console::MemoryConsole console;
  Screen screen{console};
};

TEST(AttributeTest, ColoursPackIntoOneByte) {
  EXPECT_EQ(MakeAttr(14, 1), 0x1E);
  EXPECT_EQ(MakeAttr(7, 0), 0x07);
  EXPECT_EQ(MakeAttr(16 + 2, 0), 0x82);  // foreground 16 and up sets the blink bit
  EXPECT_EQ(AttrForeground(0x1E), 14);
  EXPECT_EQ(AttrBackground(0x1E), 1);
  // The top bit of 0xF4 is the blink bit and does not count as background: the high digit 15 gives
  // 7.
  EXPECT_EQ(AttrBackground(0xF4), 7);
}

TEST_F(ScreenTest, InitTakesTheBaseAttributeUnderTheCursorAndFindsTheMouse) {
  console.FillCells(3, 9, 1, 1, 'x', 0x4E);
  console.SetCursorPosition(3, 9);
  screen.InitScreenFramework();
  EXPECT_EQ(screen.windowLevel(), 0);
  // At level 0 TopWindow is the base record, not an opened window; its attribute comes from the
  // cell under the cursor, so the cursor has to be set before the call.
  EXPECT_EQ(screen.TopWindow().textAttr, 0x4E);
  EXPECT_TRUE(screen.mousePresent);
  EXPECT_EQ(screen.mouseColumnThreshold, 1);
  EXPECT_EQ(screen.explodeDelay, 500);
}

TEST_F(ScreenTest, InitWithoutMouseDriverUsesTheKeyboardOnly) {
  console.SetMouseInstalled(false);
  screen.InitScreenFramework();
  EXPECT_FALSE(screen.mousePresent);
}

// The saved rectangle for each shadow type, as (row, col, height, width),
// for a window at row 5, column 10, 8 rows by 20 columns.
struct SaveCase {
  int shadowType;
  int row, col, height, width;
};

// ScreenTest already is a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WindowRestoreTest : public ScreenTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(WindowRestoreTest, CloseRestoresExactlyAndOpenTouchesOnlyTheSavedRectangle) {
  const SaveCase& c = GetParam();
  auto before = Snapshot(console);
  Open(5, 10, 8, 20, 2, c.shadowType);
  EXPECT_EQ(screen.windowLevel(), 1);
  // Two bytes per cell, character and attribute: 8 x 20 cells take 320 bytes, and 9 x 22 with a
  // shadow 396.
  EXPECT_EQ(screen.TopWindow().saveBuffer.size(),
            static_cast<std::size_t>(c.height * c.width * 2));
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenColumns; ++col) {
      bool inside = row >= c.row && row < c.row + c.height && col >= c.col && col < c.col + c.width;
      if (!inside) {
        // Row-major offset of the cell's character, with its attribute one byte further: row 5,
        // column 10 is (4 * 80 + 9) * 2 = 658.
        std::size_t at = static_cast<std::size_t>(((row - 1) * kScreenColumns + col - 1) * 2);
        ASSERT_EQ(CellAt(row, col), (Cell{before[at], before[at + 1]}))
            << "outside the saved rectangle at " << row << "," << col;
      }
    }
  }
  screen.CloseWindow();
  EXPECT_EQ(screen.windowLevel(), 0);
  EXPECT_EQ(Snapshot(console), before);
}

// A shadow adds one row and two columns. The window covers columns 10 to 29, so a left shadow (odd
// type) moves the start to column 8, while a right one (even type) keeps 10 and extends to 31.
INSTANTIATE_TEST_SUITE_P(ShadowTypes, WindowRestoreTest,
                         ::testing::Values(SaveCase{0, 5, 10, 8, 20}, SaveCase{1, 5, 8, 9, 22},
                                           SaveCase{2, 5, 10, 9, 22}, SaveCase{9, 5, 8, 9, 22},
                                           SaveCase{10, 5, 10, 9, 22}));

TEST_F(ScreenTest, NestedWindowsGiveBackScreenCursorAndOutputColour) {
  console.SetCursorPosition(2, 6);
  screen.InitScreenFramework();
  std::uint8_t baseAttr = screen.TopWindow().textAttr;
  // Makes the output colour equal to the base attribute first, so that the last check can tell
  // whether closing brought it back.
  screen.SetTextColor(baseAttr);
  auto before = Snapshot(console);

  Open(5, 10, 8, 30, 1, 2);
  EXPECT_EQ(console.CursorRow(), 5);  // interior top-left, 0-based
  EXPECT_EQ(console.CursorColumn(), 10);
  EXPECT_EQ(console.OutputAttr(), kText);
  // Moves the cursor off the place where opening put it; closing the second window must return to
  // this spot, not to the interior's top-left corner.
  console.SetCursorPosition(7, 20);
  auto firstOpen = Snapshot(console);

  // Covers the first window's bottom line and part of its shadow in row 13, so closing has to
  // bring back window cells there and not the pattern.
  screen.OpenWindow(8, 15, 6, 20, 0x70, 0x71, 2, kShadow, 1, 0);
  EXPECT_EQ(screen.windowLevel(), 2);
  EXPECT_EQ(console.OutputAttr(), 0x70);

  screen.CloseWindow();
  EXPECT_EQ(Snapshot(console), firstOpen);
  EXPECT_EQ(console.CursorRow(), 7);
  EXPECT_EQ(console.CursorColumn(), 20);
  EXPECT_EQ(console.OutputAttr(), kText);

  screen.CloseWindow();
  EXPECT_EQ(Snapshot(console), before);
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 6);
  EXPECT_EQ(console.OutputAttr(), baseAttr);
}

TEST_F(ScreenTest, CloseAtLevelZeroDoesNothing) {
  auto before = Snapshot(console);
  console.SetCursorPosition(4, 4);
  screen.CloseWindow();
  EXPECT_EQ(screen.windowLevel(), 0);
  EXPECT_EQ(Snapshot(console), before);
  EXPECT_EQ(console.CursorRow(), 4);
}

TEST_F(ScreenTest, SixteenthWindowIsRunTimeErrorNine) {
  for (int level = 1; level <= Screen::kMaxWindowLevel; ++level) Open(level, level, 5, 10);
  try {
    Open(16, 16, 5, 10);
    FAIL() << "a sixteenth window was opened";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), errc::kSubscriptOutOfRange);
    EXPECT_EQ(error.detail(), "window level 16");
  }
  // The refused window leaves the level at its maximum, and the windows already open can still be
  // closed.
  EXPECT_EQ(screen.windowLevel(), Screen::kMaxWindowLevel);
}

TEST_F(ScreenTest, UnknownFrameStyleIsRunTimeErrorNine) {
  try {
    Open(5, 5, 5, 10, 17);
    FAIL() << "frame style 17 was drawn";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), errc::kSubscriptOutOfRange);
  }
  // The style is refused without leaving a window open. Styles run up to 16, so 17 is the first
  // one past the end.
  EXPECT_EQ(screen.windowLevel(), 0);
}

TEST_F(ScreenTest, WindowsOffTheScreenAreClippedAndStillRestore) {
  auto before = Snapshot(console);
  // Rows 20 to 29 and columns 70 to 89: only the top-left part is on the screen.
  Open(20, 70, 10, 20, 2, 2);
  // Rows -3 to 4 and columns -5 to 6, so of the four corners only the bottom-right one shows, at
  // row 4, column 6. The last argument turns on the opening animation, whose boxes must be clipped
  // as well.
  Open(-3, -5, 8, 12, 1, 1, 1);
  EXPECT_EQ(CellAt(4, 6).ch, 0xD9);  // bottom-right corner of the second window
  screen.CloseWindow();
  EXPECT_EQ(CellAt(20, 70).ch, 0xC9);
  screen.CloseWindow();
  EXPECT_EQ(Snapshot(console), before);
}

// Character codes of the PC's box-drawing set (code page 437). One vertical code serves both sides
// and one horizontal code both top and bottom.
struct StyleCase {
  int style;
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal;
};

class FrameStyleTest : public ScreenTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(FrameStyleTest, FrameLinesUseTheStyleAndInteriorIsCleared) {
  const StyleCase& c = GetParam();
  Open(5, 10, 6, 12, c.style);
  EXPECT_EQ(CellAt(5, 10), (Cell{c.topLeft, kFrame}));
  EXPECT_EQ(CellAt(5, 21), (Cell{c.topRight, kFrame}));
  EXPECT_EQ(CellAt(10, 10), (Cell{c.bottomLeft, kFrame}));
  EXPECT_EQ(CellAt(10, 21), (Cell{c.bottomRight, kFrame}));
  for (int row = 6; row <= 9; ++row) {
    EXPECT_EQ(CellAt(row, 10), (Cell{c.vertical, kFrame}));
    EXPECT_EQ(CellAt(row, 21), (Cell{c.vertical, kFrame}));
    for (int col = 11; col <= 20; ++col) EXPECT_EQ(CellAt(row, col), (Cell{' ', kText}));
  }
  for (int col = 11; col <= 20; ++col) {
    EXPECT_EQ(CellAt(5, col), (Cell{c.horizontal, kFrame}));
    EXPECT_EQ(CellAt(10, col), (Cell{c.horizontal, kFrame}));
  }
}

// Style 0 draws blanks, but still in the frame attribute. In 9, 12, 14 and 16 the top corners are
// tee pieces while the bottom corners are ordinary ones.
INSTANTIATE_TEST_SUITE_P(
    Styles, FrameStyleTest,
    ::testing::Values(StyleCase{0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
                      StyleCase{1, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
                      StyleCase{2, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},
                      StyleCase{3, 0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},
                      StyleCase{4, 0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},
                      StyleCase{7, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
                      StyleCase{9, 0xC2, 0xC2, 0xC0, 0xD9, 0xB3, 0xC4},
                      StyleCase{12, 0xD2, 0xD2, 0xD3, 0xBD, 0xBA, 0xC4},
                      StyleCase{14, 0xCC, 0xB9, 0xC8, 0xBC, 0xBA, 0xCD},
                      StyleCase{16, 0xC7, 0xB6, 0xD3, 0xBD, 0xBA, 0xC4}));

// Shadow cells of a window at row 5, column 10, 8 x 20: one cell of each
// strip, for a left shadow (odd types) and a right shadow (even types).
struct ShadowCase {
  int type;
  std::uint8_t ch;  // 0: the character underneath stays
};

class ShadowTest : public ScreenTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowTest, ShadowBandIsOffsetOneRowDownAndTwoColumnsAside) {
  const ShadowCase& c = GetParam();
  auto before = Snapshot(console);
  // The expected character comes from the snapshot taken before opening, as a type with ch 0
  // recolours the cell and leaves its character alone.
  auto expected = [&](int row, int col) {
    std::size_t at = static_cast<std::size_t>(((row - 1) * kScreenColumns + col - 1) * 2);
    return Cell{c.ch == 0 ? before[at] : c.ch, kShadow};
  };
  Open(5, 10, 8, 20, 1, c.type);
  std::vector<std::pair<int, int>> band;
  std::vector<std::pair<int, int>> clear;
  // The shadow is the window's rectangle moved one row down and two columns aside. To the left
  // that is columns 8 to 27, so columns 28 and 29 of row 13 stay clear; to the right it is 12 to
  // 31, so 10 and 11 do.
  if (c.type % 2 == 1) {
    band = {{6, 8}, {6, 9}, {13, 8}, {13, 9}, {13, 27}};
    clear = {{5, 8}, {5, 9}, {13, 28}, {13, 29}};
  } else {
    band = {{6, 30}, {6, 31}, {12, 31}, {13, 12}, {13, 31}};
    clear = {{5, 30}, {5, 31}, {13, 10}, {13, 11}};
  }
  for (auto [row, col] : band) EXPECT_EQ(CellAt(row, col), expected(row, col)) << row << "," << col;
  // The fill pattern contains the shadow's attribute too, at row 1, column 8 for one. Cells added
  // to the clear list must have another attribute in the pattern.
  for (auto [row, col] : clear) EXPECT_NE(CellAt(row, col).attr, kShadow) << row << "," << col;
}

// Types go in pairs, left then right, with the same character for both.
INSTANTIATE_TEST_SUITE_P(Types, ShadowTest,
                         ::testing::Values(ShadowCase{1, 0}, ShadowCase{2, 0},
                                           ShadowCase{3, 0xDB}, ShadowCase{4, 0xDB},
                                           ShadowCase{5, 0xB0}, ShadowCase{6, 0xB0},
                                           ShadowCase{7, 0xB1}, ShadowCase{8, 0xB1},
                                           ShadowCase{9, 0xB2}, ShadowCase{10, 0xB2}));

TEST_F(ScreenTest, FrameTextGoesToTheSixPositions) {
  Open(5, 10, 8, 20);
  struct Case {
    int position, row, col;
  };
  // Three letters in columns 10 to 29: left starts two columns in, at 12; centre at 10 + 20 / 2 -
  // 3 / 2 = 19; right at 25, so that it ends in 27. Positions 4 to 6 repeat this on the bottom
  // line, row 12.
  for (Case c : {Case{1, 5, 12}, Case{2, 5, 19}, Case{3, 5, 25}, Case{4, 12, 12},
                 Case{5, 12, 19}, Case{6, 12, 25}}) {
    screen.PutFrameText(c.position, 0x4F, "abc");
    EXPECT_EQ(console.RowText(c.row - 1).substr(static_cast<std::size_t>(c.col - 1), 3), "abc") << c.position;
    EXPECT_EQ(CellAt(c.row, c.col).attr, 0x4F);
  }
  // Position 3 and 6 end one frame character before the right corner.
  EXPECT_EQ(CellAt(5, 28).ch, 0xC4);
  EXPECT_EQ(CellAt(5, 29).ch, 0xBF);
  auto before = Snapshot(console);
  // A position outside 1 to 6 draws nothing and raises no error.
  screen.PutFrameText(7, 0x4F, "abc");
  screen.PutFrameText(0, 0x4F, "abc");
  EXPECT_EQ(Snapshot(console), before);
}

// Window of columns 10-29: a caption of any length at any position leaves
// the corners and changes nothing off its frame line.
TEST_F(ScreenTest, ALongFrameTextIsCutBetweenTheCorners) {
  Open(5, 10, 8, 20);
  const std::string caption(100, 'x');
  for (int position = 1; position <= 6; ++position) {
    const int row = position <= 3 ? 5 : 12;
    // Taken anew for each position, because the captions drawn earlier stay on the frame line.
    const std::vector<std::uint8_t> before = Snapshot(console);
    screen.PutFrameText(position, 0x4F, caption);
    const std::vector<std::uint8_t> after = Snapshot(console);
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int col = 1; col <= kScreenColumns; ++col) {
        const auto at = static_cast<std::size_t>(((r - 1) * kScreenColumns + col - 1) * 2);
        if (r != row || col < 11 || col > 28) {
          EXPECT_EQ(before[at], after[at]) << position << ": " << r << "," << col;
        }
      }
    }
    // Columns 12 to 28. Column 11 is left out because a caption at position 1 starts at column 12.
    EXPECT_EQ(console.RowText(row - 1).substr(11, 17), std::string(17, 'x')) << position;
  }
}

TEST_F(ScreenTest, TextOutputRelativeToTheWindow) {
  Open(5, 10, 8, 20);
  screen.PrintInWindow(0, 1, "top");
  EXPECT_EQ(console.RowText(4).substr(10, 3), "top");  // the top frame line
  screen.PrintInWindow(1, 1, "x");
  EXPECT_EQ(CellAt(6, 11), (Cell{'x', kText}));
  screen.CenterInWindow(2, "abcd");  // 10 + 20 div 2 - 2
  EXPECT_EQ(console.RowText(6).substr(17, 4), "abcd");
  EXPECT_EQ(console.CursorRow(), 5);  // direct output leaves the cursor alone
}

TEST_F(ScreenTest, CenterBetweenTruncatesBothHalves) {
  // With both halves cut to whole numbers, (1 + 10) / 2 - 3 / 2 is 5 - 1, so the text starts in
  // column 4.
  screen.CenterBetween(3, 1, 10, "abc", 0x70);
  EXPECT_EQ(console.RowText(2).substr(3, 3), "abc");
  EXPECT_EQ(CellAt(3, 4), (Cell{'a', 0x70}));
}

TEST_F(ScreenTest, PrintAtRunsOnToTheNextRowAndStopsAtTheScreenEdges) {
  screen.PrintAt(1, 79, "abcd", 0x70);
  EXPECT_EQ(console.RowText(0).substr(78), "ab");
  EXPECT_EQ(console.RowText(1).substr(0, 2), "cd");
  // The last row has no next one to run on to, so the z is dropped.
  screen.PrintAt(25, 79, "xyz", 0x70);
  EXPECT_EQ(console.RowText(24).substr(78), "xy");
  screen.PrintAt(1, 0, "pq", 0x70);  // the cell before the screen is dropped
  EXPECT_EQ(CellAt(1, 1), (Cell{'q', 0x70}));
  auto before = Snapshot(console);
  screen.PrintAt(26, 1, "gone", 0x70);
  screen.PrintAt(-4, 1, "gone", 0x70);
  screen.PrintAt(3, 3, "", 0x70);
  EXPECT_EQ(Snapshot(console), before);
}

TEST_F(ScreenTest, RectanglesKeepOrReplaceCharacters) {
  // Rows 2 and 3, columns 3 to 6; the cell checked is the far corner, which shows that height and
  // width are counts and not end positions.
  screen.FillRect(2, 3, 2, 4, 0xB0, 0x30);
  EXPECT_EQ(CellAt(3, 6), (Cell{0xB0, 0x30}));
  Cell under = CellAt(10, 10);
  screen.PaintRect(10, 10, 1, 1, 0x5A);
  EXPECT_EQ(CellAt(10, 10), (Cell{under.ch, 0x5A}));
  screen.FillRect(24, 79, 5, 5, '#', 0x30);  // clipped to the screen
  EXPECT_EQ(CellAt(25, 80), (Cell{'#', 0x30}));
}

TEST_F(ScreenTest, WarningBeepIsTwoTones) {
  screen.WarningBeep();
  EXPECT_EQ(console.tones(), (std::vector<int>{540, 380}));
  // One warning counts as one beep although it sounds two tones.
  EXPECT_EQ(console.beeps(), 1);
}

TEST_F(ScreenTest, SetTextColorSplitsTheAttribute) {
  screen.SetTextColor(0x4E);
  EXPECT_EQ(console.OutputAttr(), 0x4E);
}

}  // namespace
}  // namespace oak::ui
