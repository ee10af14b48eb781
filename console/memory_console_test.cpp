// SPDX-License-Identifier: MIT
#include "console/memory_console.h"

#include <gtest/gtest.h>

#include <string>

namespace oak::console {
namespace {

// Exercises the in-memory console through its public calls: cell writing and clipping, the output
// and hardware cursors, the scripted input queue, and the recorded tones and pauses. Every test
// builds its own console, so no state passes between them. The expected positions rest on a screen
// of 25 rows by 80 columns, with cells saved as a character byte followed by an attribute byte.
TEST(MemoryConsoleCells, TextRunsOnToTheNextRowAndStopsAtTheLastCell) {
  MemoryConsole con;
  con.WriteText(0, 78, "abcd", 0x1E);
  EXPECT_EQ(con.RowText(0).substr(78), "ab");
  EXPECT_EQ(con.RowText(1).substr(0, 3), "cd ");
  EXPECT_EQ(con.At(1, 1), (Cell{'d', 0x1E}));

  con.WriteText(24, 79, "xyz", 0x07);
  EXPECT_EQ(con.At(24, 79).ch, 'x');
  con.WriteText(-1, 79, "pq", 0x07);  // the part before the screen is dropped too
  EXPECT_EQ(con.At(0, 0).ch, 'q');
}

TEST(MemoryConsoleCells, RectanglesAreClippedToTheScreen) {
  MemoryConsole con;
  // Only rows 23 and 24 and columns 78 and 79 of this five by five block are on the screen.
  con.FillCells(23, 78, 5, 5, 0xB0, 0x40);
  EXPECT_EQ(con.At(24, 79), (Cell{0xB0, 0x40}));
  EXPECT_EQ(con.At(22, 79), Cell{});
  // Rows and columns run from -2 to 0, so just the corner cell is painted, and it keeps its
  // character.
  con.PaintCells(-2, -2, 3, 3, 0x70);
  EXPECT_EQ(con.At(0, 0), (Cell{' ', 0x70}));
  EXPECT_EQ(con.At(0, 1), Cell{});
}

TEST(MemoryConsoleCells, SavedRectangleComesBackExactly) {
  MemoryConsole con;
  con.WriteText(5, 10, "Hello", 0x1F);
  con.WriteText(6, 10, "World", 0x2E);
  std::vector<std::uint8_t> saved = con.ReadCells(5, 10, 2, 5);
  // Two rows of five cells at two bytes each; the second row therefore starts at byte 10.
  ASSERT_EQ(saved.size(), 20u);
  EXPECT_EQ(saved[0], 'H');
  EXPECT_EQ(saved[1], 0x1F);
  EXPECT_EQ(saved[10], 'W');

  con.FillCells(5, 10, 2, 5, '#', 0x44);
  con.WriteSavedCells(5, 10, 2, 5, saved);
  EXPECT_EQ(con.RowText(5).substr(10, 5), "Hello");
  EXPECT_EQ(con.At(6, 14), (Cell{'d', 0x2E}));
}

TEST(MemoryConsoleCells, SavedCellsOffTheScreenOrBeyondTheBufferAreIgnored) {
  MemoryConsole con;
  std::vector<std::uint8_t> saved = con.ReadCells(24, 78, 2, 3);
  // The buffer has its full size, six cells of two bytes, though four of those cells are off the
  // screen. Offsets thus stay the same for a clipped rectangle.
  EXPECT_EQ(saved.size(), 12u);
  // Ends in the middle of the third cell, which has a character but no attribute.
  std::vector<std::uint8_t> shortBuffer{'a', 0x17, 'b', 0x17, 'c'};
  con.WriteSavedCells(24, 78, 2, 3, shortBuffer);
  EXPECT_EQ(con.At(24, 78), (Cell{'a', 0x17}));
  EXPECT_EQ(con.At(24, 79), (Cell{'b', 0x17}));
}

TEST(MemoryConsoleOutput, WritesAtTheCursorInTheOutputAttributeAndScrolls) {
  MemoryConsole con;
  con.SetOutputAttr(14, 1);
  // The background goes in the high four bits: 1 * 16 + 14 is 0x1E.
  EXPECT_EQ(con.OutputAttr(), 0x1E);
  con.ClearScreen();
  EXPECT_EQ(con.At(12, 40), (Cell{' ', 0x1E}));
  con.SetCursorPosition(3, 78);
  con.WriteAtCursor("abc");
  EXPECT_EQ(con.CursorRow(), 4);
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.At(4, 0), (Cell{'c', 0x1E}));

  con.SetCursorPosition(24, 79);
  con.WriteAtCursor("Z");
  // Filling the last cell scrolls at once, so "Z" is found one row up, and the "c" written to row
  // 4 is now in row 3.
  EXPECT_EQ(con.At(23, 79).ch, 'Z');
  EXPECT_EQ(con.At(3, 0).ch, 'c');
  EXPECT_EQ(con.CursorRow(), 24);
  EXPECT_EQ(con.CursorColumn(), 0);
}

TEST(MemoryConsoleOutput, HardwareCursorIsSeparateFromTheOutputCursor) {
  MemoryConsole con;
  EXPECT_FALSE(con.cursorVisible());
  con.SetHardwareCursor(10, 20);
  con.SetCursorLines(0, 7);
  EXPECT_TRUE(con.cursorVisible());
  EXPECT_EQ(con.hardwareCursorRow(), 10);
  EXPECT_EQ(con.cursorStartLine(), 0);
  EXPECT_EQ(con.CursorRow(), 0);
  // Row 42 is off the screen, which hides the cursor although its lines are still set.
  con.SetHardwareCursor(42, 20);
  EXPECT_FALSE(con.cursorVisible());
}

TEST(MemoryConsoleInput, KeysComeOutInOrderAsOrdinaryAndExtendedKeys) {
  MemoryConsole con;
  con.PushKeys("a");
  con.PushExtendedKey(59);
  EXPECT_TRUE(con.KeyWaiting());
  EXPECT_EQ(con.ReadKeyNoWait(), "a");
  // The length is given because a plain literal would end at its zero byte; 59 is the code of ";".
  EXPECT_EQ(con.ReadKeyNoWait(), std::string("\0;", 2));
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.ReadKeyNoWait(), "");
  EXPECT_THROW(con.WaitForInput(-1), InputExhausted);
}

TEST(MemoryConsoleInput, MouseStateIsReportedOnceThenThePointerRests) {
  MemoryConsole con;
  EXPECT_NE(con.MouseReset(), 0);
  con.MouseMoveTo(320, 80);
  con.PushMouse(MouseStatus{1, 320, 96});
  con.PushKeys("x");
  // The mouse state is first in the queue, so the "x" behind it is not yet waiting.
  EXPECT_FALSE(con.KeyWaiting());
  // Input is queued, even if not a key, so the wait returns.
  EXPECT_NO_THROW(con.WaitForInput(10));
  MouseStatus clicked = con.MouseState();
  EXPECT_EQ(clicked.buttons, 1);
  EXPECT_EQ(clicked.y, 96);
  MouseStatus resting = con.MouseState();
  EXPECT_EQ(resting.buttons, 0);
  EXPECT_EQ(resting.x, 320);
  EXPECT_EQ(resting.y, 80);
  EXPECT_EQ(con.ReadKeyNoWait(), "x");
}

// With no driver the mouse state is never taken, and it keeps KeyWaiting false. The loop would run
// forever without the limit on waits that make no progress.
TEST(MemoryConsoleInput, WaitingWithoutTakingQueuedInputEnds) {
  MemoryConsole con;
  con.SetMouseInstalled(false);
  EXPECT_EQ(con.MouseReset(), 0);
  con.PushMouse(MouseStatus{2, 0, 0});
  EXPECT_EQ(con.MouseState().buttons, 0);
  EXPECT_THROW(
      {
        while (!con.KeyWaiting()) con.WaitForInput(-1);
      },
      InputExhausted);
}

TEST(MemoryConsoleSound, WarningBeepsAndPausesAreRecorded) {
  MemoryConsole con;
  con.PlayTone(540, 0.5);
  con.PlayTone(380, 0.5);
  con.PlayTone(540, 0.5);
  con.PauseSeconds(0.3);
  con.PauseSeconds(0.3);
  // Only the 540 tones count as beeps, so the 380 between them is recorded but not counted.
  EXPECT_EQ(con.beeps(), 2);
  EXPECT_EQ(con.tones(), (std::vector<int>{540, 380, 540}));
  EXPECT_DOUBLE_EQ(con.elapsedSeconds(), 0.6);
}

}  // namespace
}  // namespace oak::console
