// SPDX-License-Identifier: MIT
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "console/memory_console.h"
#include "ui/field_editor.h"
#include "ui/key_help.h"
#include "ui/keys.h"
#include "ui/test_support.h"

namespace oak::ui {
namespace {

using console::MouseStatus;
using testing::PushKeyCodes;

// The four attributes differ from one another, so a cell's attribute alone tells a test whether
// plain text, the bar, a hot letter or a disabled item was painted there.
constexpr std::uint8_t kText = 0x1F;
constexpr std::uint8_t kBar = 0x70;
constexpr std::uint8_t kHot = 0x1E;
constexpr std::uint8_t kDisabled = 0x18;

// A mouse state in cells (0-based), as the driver reports it in pixels.
MouseStatus MouseAt(int row, int col, int buttons = 0) { return {buttons, col * 8, row * 8}; }

class MenuTest : public ::testing::Test {
 protected:
  // Runs before a derived fixture's SetUp, so the framework is ready when SetUp opens its window.
  MenuTest() { screen.InitScreenFramework(); }

  // Must stay above screen: members are built in the order they are declared, and screen is built
  // from console.
  console::MemoryConsole console;
  Screen screen{console};
};

// One mouse state and what ReadKeyOrMouse must make of it. The name becomes part of the test's
// name, so it holds only letters and digits.
struct MouseCase {
  const char* name;
  MouseStatus mouse;
  char ch, scan;
  // Seconds that must pass on the console's own clock: 0.3 where a button is reported, 0 for a
  // bare move and where the key is read instead.
  double pause;
};

class ReadKeyOrMouseTest : public MenuTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(ReadKeyOrMouseTest, MouseStandsForAKey) {
  const MouseCase& c = GetParam();
  console.PushMouse(c.mouse);
  // Waits behind the mouse state. A state that stands for no key must let the call go on to this
  // one, so 'k' in ch means that the mouse was ignored.
  console.PushKeys("k");
  // No case expects 'x', so a result that the call forgets to write shows up as a failure.
  char ch = 'x';
  char scan = 'x';
  ReadKeyOrMouse(screen, ch, scan);
  EXPECT_EQ(ch, c.ch);
  EXPECT_EQ(scan, c.scan);
  EXPECT_DOUBLE_EQ(console.elapsedSeconds(), c.pause);
}

// Row 10, column 40 is the reference point. One cell away gives nothing, two give an arrow: row 12
// is Down, column 38 is Left. At row 13, column 50 both distances are large enough and the row
// decides, so Down comes out. A button does not hide a move: row 7 with the left button gives
// Enter in ch and Up in scan in the same call.
INSTANTIATE_TEST_SUITE_P(
    Events, ReadKeyOrMouseTest,
    ::testing::Values(MouseCase{"LeftButtonIsEnter", MouseAt(10, 40, 1), '\r', '\0', 0.3},
                      MouseCase{"RightButtonIsEsc", MouseAt(10, 40, 2), '\x1b', '\0', 0.3},
                      MouseCase{"BothButtonsGiveNothing", MouseAt(10, 40, 3), 'k', '\0', 0},
                      MouseCase{"TwoRowsDownIsDown", MouseAt(12, 40), '\0', console::scan::kDown, 0},
                      MouseCase{"TwoRowsUpIsUp", MouseAt(8, 40), '\0', console::scan::kUp, 0},
                      MouseCase{"OneRowGivesNothing", MouseAt(11, 40), 'k', '\0', 0},
                      MouseCase{"TwoColumnsRightIsRight", MouseAt(10, 42), '\0', console::scan::kRight, 0},
                      MouseCase{"TwoColumnsLeftIsLeft", MouseAt(10, 38), '\0', console::scan::kLeft, 0},
                      MouseCase{"OneColumnGivesNothing", MouseAt(10, 41), 'k', '\0', 0},
                      MouseCase{"VerticalBeatsSideways", MouseAt(13, 50), '\0', console::scan::kDown, 0},
                      MouseCase{"ButtonAndMoveTogether", MouseAt(7, 40, 1), '\r', console::scan::kUp, 0.3}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MenuTest, KeysComeAsCharacterOrScanCode) {
  console.PushKeys("a");
  console.PushExtendedKey(59);
  char ch;
  char scan;
  ReadKeyOrMouse(screen, ch, scan);
  EXPECT_EQ(ch, 'a');
  EXPECT_EQ(scan, '\0');
  ReadKeyOrMouse(screen, ch, scan);
  EXPECT_EQ(ch, '\0');
  EXPECT_EQ(scan, 59);
}

// The left button is down but must not come back as Enter. The call turns to the keyboard, which
// has no keys, and the exception proves it.
TEST_F(MenuTest, WithoutAMouseOnlyTheKeyboardIsRead) {
  screen.mousePresent = false;
  console.PushMouse(MouseAt(10, 40, 1));
  char ch;
  char scan;
  EXPECT_THROW(ReadKeyOrMouse(screen, ch, scan), console::InputExhausted);
}

// A window at row 5, column 20, 8 x 30: item i on row 5 + i, centred on
// column 35.
class VerticalMenuTest : public MenuTest {
 protected:
  // The frame takes the outer cells, which leaves rows 6 to 11 and columns 21 to 48 as the
  // interior.
  void SetUp() override { screen.OpenWindow(5, 20, 8, 30, kText, 0x1E, 1, 0, 0, 0); }

  // Queues the keys and runs the menu to its end. choice carries the start item in and the result
  // out. lastChoice belongs to the fixture and keeps its value from one Run to the next within a
  // test. Mouse and pointer events have to be pushed before the call.
  int Run(std::string_view mask, const std::vector<int>& keys, int startChoice = 0,
          int style = 1, int hotLetters = 0) {
    PushKeyCodes(console, keys);
    int choice = startChoice;
    VerticalMenu(screen, items, mask, static_cast<int>(items.size()), choice, lastChoice, kBar,
                 kHot, kDisabled, style, hotLetters);
    return choice;
  }
  // Takes rows and columns from 1 as the window calls do, while console.At counts from 0. RowText
  // counts from 0 too, so RowText(5) is screen row 6.
  std::uint8_t AttrAt(int row, int col) const { return console.At(row - 1, col - 1).attr; }

  std::vector<std::string> items = {"Apple", "Banana", "Cherry", "Date"};
  int lastChoice = 0;
};

// Enter comes first, so the result is the item the bar started on. A choice above 0 wins over
// lastChoice (4 against 2), and lastChoice counts when choice is 0. A disabled start moves on to
// the next enabled item: with mask 1101, item 3 becomes 4.
TEST_F(VerticalMenuTest, StartsOnTheFirstEnabledItemFromChoiceOrLastChoice) {
  struct Case {
    std::string_view mask;
    int choice, lastChoice, expected;
  };
  for (Case c : {Case{"0011", 0, 0, 3}, Case{"1111", 0, 2, 2}, Case{"1111", 4, 2, 4},
                 Case{"1101", 3, 0, 4}}) {
    // The menu takes lastChoice by reference and may change it, so each case sets its own.
    lastChoice = c.lastChoice;
    EXPECT_EQ(Run(c.mask, {keyEnter}, c.choice), c.expected) << c.mask << " " << c.choice;
  }
}

// No keys are queued, so a menu that waited for input would throw InputExhausted. The start item 1
// and the earlier lastChoice 2 must both come back as 0.
TEST_F(VerticalMenuTest, NoEnabledItemReturnsAtOnceWithoutDrawing) {
  lastChoice = 2;
  auto before = testing::Snapshot(console);
  EXPECT_EQ(Run("0000", {}, 1), 0);
  EXPECT_EQ(lastChoice, 0);
  EXPECT_EQ(testing::Snapshot(console), before);
}

TEST_F(VerticalMenuTest, ArrowsWrapAroundAndSkipDisabledItems) {
  struct Case {
    std::string_view mask;
    int start;
    std::vector<int> keys;
    int expected;
  };
  // With mask 1101, Down from 2 passes over 3 and lands on 4, and Up from 1 wraps to 4. With 0111,
  // Up from 2 passes over 1 and wraps to 4. Home and End go to the first and last enabled item, 2
  // and 3 for mask 0110. Left, a letter and F1 leave the bar alone when there are no hot letters
  // and no help in scope.
  const Case cases[] = {
      {"1101", 1, {keyUp, keyEnter}, 4},   {"1101", 4, {keyDown, keyEnter}, 1},
      {"1101", 2, {keyDown, keyEnter}, 4}, {"0111", 2, {keyUp, keyEnter}, 4},
      {"1110", 1, {keyUp, keyEnter}, 3},   {"0110", 3, {keyHome, keyEnter}, 2},
      {"0110", 2, {keyEnd, keyEnter}, 3},  {"1111", 1, {keyDown, keyDown, keyUp, keyEnter}, 2},
      {"1111", 2, {keyLeft, 'x', keyF1, keyEnter}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.mask, c.keys, c.start), c.expected) << c.mask << " from " << c.start;
  }
}

// Down has moved the bar to item 2 before Esc, yet lastChoice keeps its 3: moving the bar does not
// record a choice.
TEST_F(VerticalMenuTest, EscReturnsNothingChosen) {
  lastChoice = 3;
  EXPECT_EQ(Run("1111", {keyDown, keyEsc}, 1), 0);
  EXPECT_EQ(lastChoice, 3);
}

// A hot letter chooses at once, without Enter, and is stored in lastChoice. For 'a' the answer is
// 3, "apricot", because "Avocado" after it is disabled by the mask 1110. Each start item differs
// from the expected one, so the letter must have made the choice.
TEST_F(VerticalMenuTest, HotLetterPicksTheLastEnabledItemWithThatLetter) {
  items = {"Apple", "Banana", "apricot", "Avocado"};
  EXPECT_EQ(Run("1110", {'a'}, 2, 1, 1), 3);
  EXPECT_EQ(lastChoice, 3);
  EXPECT_EQ(Run("1110", {'B'}, 1, 1, 1), 2);
  EXPECT_EQ(lastChoice, 2);
  // Without hot letters a letter does nothing.
  EXPECT_EQ(Run("1110", {'a', keyEnter}, 2, 1, 0), 2);
}

TEST_F(VerticalMenuTest, MouseMovesAndChooses) {
  // Two rows below the reference point reads as Down and takes the bar from 1 to 2. The left
  // button then acts as Enter on the bar's item, wherever the pointer is, since pointer events are
  // off here.
  console.PushMouse(MouseAt(12, 40));
  console.PushMouse(MouseAt(10, 40, 1));
  EXPECT_EQ(Run("1111", {}, 1), 2);
  console.PushMouse(MouseAt(10, 40, 2));
  EXPECT_EQ(Run("1111", {}, 1), 0);
}

TEST_F(VerticalMenuTest, ItemsAreCentredWithDisabledAndHotAttributes) {
  // Item 1 is under the bar, so the attributes are checked on rows 7 and 8. "Banana" has six
  // letters and starts at 35 - 3 = 32. Being disabled, it has no hot letter: columns 32 and 37 are
  // both kDisabled. "Cherry" also starts at 32, with only its first letter in kHot.
  Run("1011", {keyEnter}, 1, 1, 1);
  EXPECT_EQ(console.RowText(5).substr(32, 5), "Apple");  // 35 - 5 div 2 = 33
  EXPECT_EQ(console.RowText(6).substr(31, 6), "Banana");
  EXPECT_EQ(AttrAt(7, 32), kDisabled);
  EXPECT_EQ(AttrAt(7, 37), kDisabled);
  EXPECT_EQ(AttrAt(8, 32), kHot);
  EXPECT_EQ(AttrAt(8, 33), kText);
}

// Item 1 highlighted first, then Down moves to item 3 over the disabled 2.
struct HighlightCase {
  int style;
  int barFrom, barTo;  // columns of item 3's row in barAttr
};

class HighlightTest : public VerticalMenuTest,
                      public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(HighlightTest, BarMovesAndLeavesTheOldRowAsItWas) {
  const HighlightCase& c = GetParam();
  // Starts on item 1 and steps over the disabled item 2, so row 6 shows what the bar leaves behind
  // and row 8 what it covers.
  Run("1011", {keyDown, keyEnter}, 1, c.style, 1);
  for (int col = 21; col <= 48; ++col) {
    bool bar = col >= c.barFrom && col <= c.barTo;
    // The bar wins over the hot letter at column 32 in styles 1 and 2. On row 6 the hot letter of
    // "Apple", at column 33, must have its own attribute back.
    EXPECT_EQ(AttrAt(8, col), bar ? kBar : (col == 32 ? kHot : kText)) << "column " << col;
    EXPECT_EQ(AttrAt(6, col), col == 33 ? kHot : kText) << "column " << col;
  }
  // The pointer is two characters that end just left of the item: columns 30 and 31 for "Cherry",
  // which starts at 32. For "Apple", which starts at 33, they were columns 31 and 32, and these
  // must be blank again.
  if (c.style == 3) {
    EXPECT_EQ(console.RowText(7).substr(29, 2), "\xCD\x10");
    EXPECT_EQ(console.RowText(5).substr(30, 2), "  ");
  }
}

// Style 1 covers the interior, columns 21 to 48. Style 2 covers "Cherry" at 32 to 37 and one
// column either side, 31 to 38. Style 3 colours just the pointer's two cells.
INSTANTIATE_TEST_SUITE_P(Styles, HighlightTest,
                         ::testing::Values(HighlightCase{1, 21, 48}, HighlightCase{2, 31, 38},
                                           HighlightCase{3, 30, 31}));

// A window at row 3, column 10, 12 x 30: ten interior rows, 4 to 13.
class PickListTest : public MenuTest {
 protected:
  void SetUp() override {
    screen.OpenWindow(3, 10, 12, 30, kText, 0x1E, 1, 0, 0, 0);
    SetItems(30);
  }
  // Numbers below 10 get a leading zero, so labels up to "Item 99" are seven characters long, the
  // width that Shown cuts out.
  void SetItems(int count) {
    items.clear();
    for (int i = 1; i <= count; ++i) {
      items.push_back((i < 10 ? "Item 0" : "Item ") + std::to_string(i));
    }
  }
  // Unlike VerticalMenu, PickList takes the start item as a separate argument, so choice only
  // carries the result. The initial -1 is neither an item nor the 0 of Esc.
  int Run(int start, const std::vector<int>& keys) {
    PushKeyCodes(console, keys);
    int choice = -1;
    PickList(screen, items, static_cast<int>(items.size()), choice, start, kBar);
    return choice;
  }
  std::string Shown(int line) const { return console.RowText(3 + line - 1).substr(11, 7); }
  // Cuts 25 characters, columns 13 to 37, out of the bottom frame line: the window starts at row 3
  // and is 12 rows high, so that is row 14, or RowText(13).
  std::string Footer() const { return console.RowText(13).substr(12, 25); }
  // The page line painted as the highlight bar, 0 when none.
  int BarLine() const {
    for (int line = 1; line <= 10; ++line) {
      // Looks at column 11, the first one of the interior, which the bar covers although the text
      // starts a column later.
      if (console.At(3 + line - 1, 10).attr == kBar) return line;
    }
    return 0;
  }

  std::vector<std::string> items;
};

// Each of the three footers is 25 characters long, the length Footer cuts out. Where only one
// direction is offered, frame characters fill both ends.
const std::string kDownFooter = "\xC4\xC4\xC4\xC4\xC4\xC4 [Pg Dn] [\x19] \xC4\xC4\xC4\xC4\xC4\xC4";
const std::string kUpFooter = "\xC4\xC4\xC4\xC4\xC4\xC4 [Pg Up] [\x18] \xC4\xC4\xC4\xC4\xC4\xC4";
const std::string kBothFooter = " [Pg Up] [\x18] [Pg Dn] [\x19] ";

// keys leaves out the closing Enter, which the test adds. firstShown and footer are read from the
// screen after the list has ended. footer points to one of the strings above.
struct PageCase {
  const char* name;
  int start;
  std::vector<int> keys;
  int choice;
  std::string firstShown;
  const std::string* footer;
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const PageCase& c) { return out << c.name; }

class PagingTest : public PickListTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PagingTest, PagesThirtyItemsTenAtATime) {
  const PageCase& c = GetParam();
  std::vector<int> keys = c.keys;
  keys.push_back(keyEnter);
  EXPECT_EQ(Run(c.start, keys), c.choice);
  EXPECT_EQ(Shown(1), c.firstShown);
  EXPECT_EQ(Footer(), *c.footer);
}

// PgDn first moves the bar to the bottom row and turns the page only from there: 1, 10, 20, 30,
// then it stays at 30. PgUp does the same towards the top row, but its page turn goes back eleven
// items: from 21 the page starts at 10, and from 11 it stops at 1. A start item heads its page, so
// starting at 5 leaves items above it and the footer offers both directions.
INSTANTIATE_TEST_SUITE_P(
    Keys, PagingTest,
    ::testing::Values(
        PageCase{"StartsOnTheFirstItem", 1, {}, 1, "Item 01", &kDownFooter},
        PageCase{"PgDnGoesToTheBottomRow", 1, {keyPgDn}, 10, "Item 01", &kDownFooter},
        PageCase{"PgDnAgainShowsTheNextPage", 1, {keyPgDn, keyPgDn}, 20, "Item 11", &kBothFooter},
        PageCase{"PgUpGoesToTheTopRow", 1, {keyPgDn, keyPgDn, keyPgUp}, 11, "Item 11",
                 &kBothFooter},
        PageCase{"PgUpAgainShowsTheFirstPage", 1, {keyPgDn, keyPgDn, keyPgUp, keyPgUp}, 1,
                 "Item 01", &kDownFooter},
        PageCase{"PgUpFromTheLastPageGoesBackAPageAndOne", 21, {keyPgUp}, 10, "Item 10",
                 &kBothFooter},
        PageCase{"LastPageShowsOnlyPgUp", 21, {}, 21, "Item 21", &kUpFooter},
        PageCase{"PgDnOnTheLastRowStopsAtTheLastItem", 1, {keyPgDn, keyPgDn, keyPgDn, keyPgDn},
                 30, "Item 21", &kUpFooter},
        PageCase{"EndShowsTheLastPage", 1, {keyEnd}, 30, "Item 21", &kUpFooter},
        PageCase{"HomeShowsTheFirstPage", 1, {keyEnd, keyHome}, 1, "Item 01", &kDownFooter},
        PageCase{"UpAndDownDoNothing", 5, {keyDown, keyUp, 'x'}, 5, "Item 05", &kBothFooter},
        PageCase{"StartOutsideTheListIsTheFirstItem", 31, {}, 1, "Item 01", &kDownFooter}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PickListTest, HighlightFollowsTheCurrentItem) {
  PushKeyCodes(console, {keyPgDn});
  int choice = -1;
  // With no Enter queued the list runs out of input and throws, which leaves the page and its bar
  // on the console as they were while it waited.
  EXPECT_THROW(PickList(screen, items, 30, choice, 1, kBar), console::InputExhausted);
  EXPECT_EQ(BarLine(), 10);
  EXPECT_EQ(Shown(10), "Item 10");
}

TEST_F(PickListTest, ShortLastPageLeavesTheHighlightOnItsLastItem) {
  SetItems(25);
  PushKeyCodes(console, {keyPgDn, keyPgDn, keyPgDn});
  int choice = -1;
  EXPECT_THROW(PickList(screen, items, 25, choice, 1, kBar), console::InputExhausted);
  EXPECT_EQ(Shown(1), "Item 21");
  EXPECT_EQ(Shown(5), "Item 25");
  EXPECT_EQ(Shown(6), "       ");
  EXPECT_EQ(BarLine(), 5);
  EXPECT_EQ(Run(1, {keyPgDn, keyPgDn, keyPgDn, keyEnter}), 25);
}

// Five items fill half of the ten rows. PgDn takes the bar to item 5, not to the empty tenth row.
// Starting on item 5, Home has to bring back the page that begins with item 1.
TEST_F(PickListTest, ListThatFitsStillShowsPgDn) {
  SetItems(5);
  EXPECT_EQ(Run(1, {keyPgDn, keyEnter}), 5);
  EXPECT_EQ(Footer(), kDownFooter);
  EXPECT_EQ(Run(5, {keyHome, keyEnter}), 1);
  EXPECT_EQ(Shown(6), "       ");
}

// Pointer events are off, so the buttons are plain Enter and Esc: the left one takes the bar's
// item 4 and not the line under the mouse.
TEST_F(PickListTest, EscAndMouseButtons) {
  EXPECT_EQ(Run(4, {keyEsc}), 0);
  console.PushMouse(MouseAt(10, 40, 1));
  EXPECT_EQ(Run(4, {}), 4);
  console.PushMouse(MouseAt(10, 40, 2));
  EXPECT_EQ(Run(4, {}), 0);
}

// A click or wheel step at a screen cell (rows and columns from 1).
console::PointerEvent Pointer(console::PointerEvent::Kind kind, int row, int col) {
  return {kind, row - 1, col - 1};
}
using PointerKind = console::PointerEvent::Kind;

// An item's row is 5 plus its number, so a click on row 8 is item 3. The whole interior width
// counts: column 21 chooses item 2 although its text starts at column 32. lastChoice is not reset
// between the cases, and the third expects item 1 after a click on 2, so a click must not be
// remembered there.
TEST_F(VerticalMenuTest, AClickChoosesTheItemUnderThePointerAndTheWheelMovesTheBar) {
  console.SetPointerEvents(true);
  screen.pointerEvents = true;
  struct Case {
    const char* what;
    std::vector<console::PointerEvent> pointer;
    std::vector<int> keysAfter;
    int choice;
  };
  // The wheel events stand at row 1, column 1, outside the window, because a wheel step moves the
  // bar wherever the pointer is.
  const console::PointerEvent down = Pointer(PointerKind::kWheelDown, 1, 1);
  const console::PointerEvent up = Pointer(PointerKind::kWheelUp, 1, 1);
  // The items stand on rows 6 to 9, the interior between columns 21 and 48;
  // the fourth item is disabled.
  const Case cases[] = {
      {"a click on the third item", {Pointer(PointerKind::kLeftClick, 8, 30)}, {}, 3},
      {"a click at the interior's edge", {Pointer(PointerKind::kLeftClick, 7, 21)}, {}, 2},
      {"clicks on the frame, below the items, on a disabled item",
       {Pointer(PointerKind::kLeftClick, 7, 20), Pointer(PointerKind::kLeftClick, 11, 30),
        Pointer(PointerKind::kLeftClick, 9, 30)},
       {keyEnter},
       1},
      {"the wheel", {down, down, up}, {keyEnter}, 2},
      {"a right click", {Pointer(PointerKind::kRightClick, 8, 30)}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const console::PointerEvent& event : c.pointer) console.PushPointer(event);
    EXPECT_EQ(Run("1110", c.keysAfter), c.choice);
    // Nothing may be left over: the menu has to use up the clicks it ignores and end on the last
    // event or key of the case.
    EXPECT_FALSE(console.InputPending());
  }
  // A menu that a right click does not leave.
  console.PushPointer(Pointer(PointerKind::kRightClick, 8, 30));
  console.PushKeys("\r");
  int choice = 0;
  VerticalMenu(screen, items, "1111", 4, choice, lastChoice, kBar, kHot, kDisabled, 1, 0, false);
  EXPECT_EQ(choice, 1);
}

TEST_F(VerticalMenuTest, F1ShowsTheHelpInScopeAndEscLeavesTheMenuAsItWas) {
  constexpr std::string_view kLines[] = {"Enter          choose", "Esc            leave"};
  const KeyHelp help{" Test keys ", kLines};
  // Gives the first row, counted from 0, that contains the text, or -1 when none does.
  auto rowOf = [&](std::string_view text) {
    for (int row = 0; row < console::kRows; ++row) {
      if (console.RowText(row).find(text) != std::string::npos) return row;
    }
    return -1;
  };
  // Running out of input leaves the menu drawn with its bar on item 1. The snapshot is what the
  // screen must return to after each help.
  EXPECT_THROW(Run("1111", {}), console::InputExhausted);
  const auto menu = testing::Snapshot(console);
  {
    // The help is in force for this block only; after it, screen.keyHelp must be null again.
    KeyHelpScope scope(screen, help);
    // Shown over the menu, one line each.
    EXPECT_THROW(Run("1111", {keyF1}), console::InputExhausted);
    const int first = rowOf("Enter          choose");
    ASSERT_GE(first, 0);
    EXPECT_EQ(rowOf("Esc            leave"), first + 1);
    EXPECT_EQ(rowOf(" Test keys "), first - 1);
    // The exception came while the help was waiting for a key, so its window is still open. It has
    // to be closed here, or the next menu would be drawn inside it.
    screen.CloseWindow();
    // Esc closes it (another key only beeps); the menu goes on as before.
    for (int key : {keyF1, static_cast<int>('?')}) {
      const int beeps = console.beeps();
      // The first key opens the help, 'x' gives the one beep, Esc closes the help but not the
      // menu, and Enter then chooses item 1.
      EXPECT_EQ(Run("1111", {key, 'x', keyEsc, keyEnter}), 1);
      EXPECT_EQ(console.beeps(), beeps + 1);
      EXPECT_EQ(testing::Snapshot(console), menu);
    }
  }
  // Without a help in scope F1 does nothing, and ? is a key like any other.
  EXPECT_EQ(screen.keyHelp, nullptr);
  EXPECT_EQ(Run("1111", {keyF1, '?', keyDown, keyEnter}), 2);
}

TEST_F(PickListTest, TheWheelScrollsUnderTheBarAndAClickChoosesTheLine) {
  console.SetPointerEvents(true);
  screen.pointerEvents = true;
  struct Case {
    const char* what;
    int start;
    std::vector<console::PointerEvent> pointer;
    std::vector<int> keysAfter;
    int choice;
    std::string firstShown;
  };
  const console::PointerEvent down = Pointer(PointerKind::kWheelDown, 1, 1);
  const console::PointerEvent up = Pointer(PointerKind::kWheelUp, 1, 1);
  // The page's lines stand on rows 4 to 13, between columns 11 and 38.
  const Case cases[] = {
      {"a click on the second line", 1, {Pointer(PointerKind::kLeftClick, 5, 20)}, {}, 2, "Item 01"},
      {"a step down, then a click", 1, {down, Pointer(PointerKind::kLeftClick, 5, 20)}, {}, 5, "Item 04"},
      {"three lines a step, the bar keeps its row", 1, {down, down}, {keyEnter}, 7, "Item 07"},
      {"up at the top does nothing", 1, {up}, {keyEnter}, 1, "Item 01"},
      {"down stops at the last page", 18, {down, down}, {keyEnter}, 21, "Item 21"},
      {"clicks on the frame", 1,
       {Pointer(PointerKind::kLeftClick, 14, 20), Pointer(PointerKind::kLeftClick, 5, 10)}, {keyEnter}, 1,
       "Item 01"},
      {"a right click", 1, {Pointer(PointerKind::kRightClick, 5, 20)}, {}, 0, "Item 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const console::PointerEvent& event : c.pointer) console.PushPointer(event);
    EXPECT_EQ(Run(c.start, c.keysAfter), c.choice);
    EXPECT_EQ(Shown(1), c.firstShown);
    EXPECT_FALSE(console.InputPending());
  }
}

TEST_F(PickListTest, DrawListPageClearsTheInteriorAndReportsAShortPage) {
  // Fills exactly the interior with a mark and a foreign attribute, so a cell that DrawListPage
  // fails to clear is seen.
  screen.FillRect(4, 11, 10, 28, '#', 0x40);
  int line = 7;
  // Items 27 to 30 are left, so line goes from 7 to 4. Row 8, the fifth line of the page, must be
  // blank and in the window's own attribute.
  DrawListPage(screen, items, 30, 27, line, 10);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(Shown(4), "Item 30");
  EXPECT_EQ(console.RowText(7).substr(10, 28), std::string(28, ' '));
  EXPECT_EQ(console.At(7, 10).attr, kText);
  line = 7;
  DrawListPage(screen, items, 30, 1, line, 10);
  EXPECT_EQ(line, 7);  // a full page leaves line alone
}

// Texts longer than the window are cut at its inner edge: every cell
// outside the interior keeps what the open window left there, and nothing
// wraps to another row.
struct ClipCase {
  const char* name;
  void (*draw)(Screen& screen, console::MemoryConsole& console);
  bool footer = false;  // the page hints of a pick list go into the bottom frame line
};

// Letters from a to z over and over, 300 in all against an interior of 28 columns, so an uncut
// text would run far past the window's edge.
const std::string kLongText = [] {
  std::string text;
  for (int i = 0; text.size() < 300; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}();

class ClippingTest : public MenuTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClippingTest, NothingLeavesTheWindowInterior) {
  // Done before the window opens, so the cells around it hold known contents and a stray write
  // there can be noticed.
  testing::FillWithPattern(console);
  // Rows 5 to 12, columns 20 to 49; the interior is rows 6-11, columns 21-48.
  screen.OpenWindow(5, 20, 8, 30, kText, 0x1E, 1, 0, 0, 0);
  const std::vector<std::uint8_t> before = testing::Snapshot(console);
  GetParam().draw(screen, console);
  const std::vector<std::uint8_t> after = testing::Snapshot(console);
  bool drewInside = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenColumns; ++col) {
      // A snapshot holds two bytes a cell, row after row. The byte at this index and the one after
      // it are compared, so a change of attribute alone counts as well.
      const auto at = static_cast<std::size_t>(((row - 1) * kScreenColumns + col - 1) * 2);
      const bool footer = GetParam().footer && row == 12 && col >= 21 && col <= 48;
      const bool inside = (row >= 6 && row <= 11 && col >= 21 && col <= 48) || footer;
      const bool same = before[at] == after[at] && before[at + 1] == after[at + 1];
      // Changes inside are allowed, and at least one is required: a control that drew nothing
      // would otherwise pass.
      if (inside) drewInside = drewInside || !same;
      if (!inside) {
        EXPECT_TRUE(same) << GetParam().name << ": row " << row << ", column " << col;
      }
    }
  }
  EXPECT_TRUE(drewInside) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    LongTexts, ClippingTest,
    ::testing::Values(
        ClipCase{"PrintInWindow", [](Screen& s, console::MemoryConsole&) { s.PrintInWindow(2, 5, kLongText); }},
        ClipCase{"CenterInWindow", [](Screen& s, console::MemoryConsole&) { s.CenterInWindow(3, kLongText); }},
        ClipCase{"menu items, bar", [](Screen& s, console::MemoryConsole& c) {
                   // Keys are queued before the call because the menu runs to its end inside it.
                   // Here the bar stays on the short item; the next two cases press Down first, so
                   // that the highlight lands on the long one.
                   c.PushKeys("\r");
                   int choice = 0, last = 0;
                   VerticalMenu(s, {"short", kLongText.substr(0, 120)}, "11", 2, choice, last, kBar, kHot, kDisabled, 1, 1);
                 }},
        ClipCase{"menu items, bar over the text", [](Screen& s, console::MemoryConsole& c) {
                   c.PushExtendedKey(console::scan::kDown);
                   c.PushKeys("\r");
                   int choice = 0, last = 0;
                   VerticalMenu(s, {"short", kLongText}, "11", 2, choice, last, kBar, kHot, kDisabled, 2, 1);
                 }},
        ClipCase{"menu items, pointer", [](Screen& s, console::MemoryConsole& c) {
                   c.PushExtendedKey(console::scan::kDown);
                   c.PushKeys("\r");
                   int choice = 0, last = 0;
                   VerticalMenu(s, {"short", kLongText}, "11", 2, choice, last, kBar, kHot, kDisabled, 3, 0);
                 }},
        ClipCase{"pick list", [](Screen& s, console::MemoryConsole& c) {
                   // Twelve items are twice what the six interior rows hold. The start item 0 is
                   // outside the list and counts as the first.
                   std::vector<std::string> items(12, kLongText);
                   c.PushExtendedKey(console::scan::kPgDn);
                   c.PushKeys("\r");
                   int choice = 0;
                   PickList(s, items, 12, choice, 0, kBar);
                 }, true},
        ClipCase{"a field near the inner edge", [](Screen& s, console::MemoryConsole& c) {
                   FieldEditor editor(s);
                   c.PushKeys("\x1b");
                   std::string text = kLongText.substr(0, 20);
                   int changed = 0, exitKey = 0;
                   editor.EditField(20, 20, "", 4, 24, kBar, "\x1b", 0, text, changed, exitKey);
                 }}),
    [](const ::testing::TestParamInfo<ClipCase>& clipCase) {
      std::string name;
      for (char ch : std::string(clipCase.param.name)) {
        // GoogleTest does not take spaces or commas in a test name, so "menu items, bar" becomes
        // "menuitemsbar". Names must still differ once these are gone. The cast is needed because
        // isalnum is undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      }
      return name;
    });

}  // namespace
}  // namespace oak::ui
