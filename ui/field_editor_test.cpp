// SPDX-License-Identifier: MIT
#include "ui/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_console.h"
#include "ui/keys.h"
#include "ui/test_support.h"

namespace oak::ui {
namespace {

using testing::PushKeyCodes;

// Esc, Enter and the extended keys Up (0, 72) and Down (0, 80).
const std::string kExitKeys("\x1b\r\0H\0P", 6);

constexpr int kCtrlC = 3;

// One keyboard run of EditField and what must come out of it. The keys are codes of ui/keys.h, so
// extended keys lie above 255, and they must be enough to end the edit, since the console throws
// InputExhausted when the editor asks for more. expectedChanged is -1 for a changed text and 0
// otherwise; with -1 the exit key is keyEnter even when Esc or Up ended the edit.
struct EditCase {
  const char* name;
  std::string text;
  int maxLength;
  int displayWidth;
  std::string_view allowedChars;
  int editMode;
  std::vector<int> keys;
  std::string expectedText;
  int expectedChanged;
  int expectedExitKey;
  int expectedBeeps;
};

// GoogleTest prints the parameter of a failed case through this operator, found because it stands
// in the namespace of EditCase; without it the report would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EditCase& c) { return out << c.name; }

class EditFieldCaseTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditFieldCaseTest, EndsWithTheExpectedTextAndKey) {
  const EditCase& c = GetParam();
  console::MemoryConsole console;
  Screen screen(console);
  FieldEditor editor(screen);
  PushKeyCodes(console, c.keys);
  std::string text = c.text;
  // EditField reports 0 or -1, so 99 shows up as a failure if changed is not written at all.
  int changed = 99;
  int exitKey = 0;
  editor.EditField(c.maxLength, c.displayWidth, c.allowedChars, 3, 5, 0x70, kExitKeys,
                   c.editMode, text, changed, exitKey);
  EXPECT_EQ(text, c.expectedText);
  EXPECT_EQ(changed, c.expectedChanged);
  EXPECT_EQ(exitKey, c.expectedExitKey);
  EXPECT_EQ(console.beeps(), c.expectedBeeps);
}

// Where there is room the cursor starts after the last non-blank character. In
// MovingFirstKeepsTheTextAndInserts Home and Right bring it from position 6 to 2, so J goes in
// before the m. In RightOverTrailingBlanksThenInsert it goes from 6 to 7, and the insert pushes
// one trailing blank off the end, so ten characters stay ten; ABCDE has no blank to give up and
// refuses the X. Unless bit 1 of editMode is set, typing into the last free position ends the edit
// with a beep, so the f after abcde is left unread.
const EditCase kEditCases[] = {
    {"FirstCharacterReplacesTheField", "Smith", 10, 10, "", 0, {'J', keyEnter}, "J", -1,
     keyEnter, 0},
    {"MovingFirstKeepsTheTextAndInserts", "Smith", 10, 10, "", 0,
     {keyHome, keyRight, 'J', keyEnter}, "SJmith", -1, keyEnter, 0},
    {"RightAfterTheLastCharacterIsRefused", "Smith", 10, 10, "", 0, {keyRight, keyEsc},
     "Smith", 0, keyEsc, 1},
    {"RightOverTrailingBlanksThenInsert", "Smith     ", 10, 10, "", 0,
     {keyRight, 'J', keyEnter}, "Smith J   ", -1, keyEnter, 0},
    {"EditModeBitZeroKeepsTheOldText", "Smith", 10, 10, "", 1, {'J', keyEnter}, "SmithJ", -1,
     keyEnter, 0},
    {"FullFieldInInsertModeRefusesACharacter", "ABCDE", 5, 5, "", 0, {keyLeft, 'X', keyEsc},
     "ABCDE", 0, keyEsc, 1},
    {"FiveCharactersFillAFieldOfFiveAndEndIt", "", 5, 5, "", 0, {'a', 'b', 'c', 'd', 'e', 'f'},
     "abcde", -1, keyEnter, 1},
    {"ExtendedKeysThroughAFullFieldNeverEndIt", "ABCDE", 5, 5, "", 0,
     {keyLeft, keyLeft, keyHome, keyRight, keyEnd, keyEsc}, "ABCDE", 0, keyEsc, 0},
    {"OneCharacterFieldEndsAtOnce", "", 1, 1, "", 0, {'x', 'y'}, "x", -1, keyEnter, 1},
    {"LeftAndBackspaceAtTheStartBeepShiftTabIsSilent", "", 5, 5, "", 0,
     {keyLeft, keyBackspace, keyShiftTab, keyEsc}, "", 0, keyEsc, 2},
    {"TabStopsAfterTheLastCharacter", "abc", 10, 10, "", 0, {keyHome, keyTab, 'X', keyEnter},
     "abcX", -1, keyEnter, 0},
    {"ShiftTabGoesBackFive", "abcdefgh", 10, 10, "", 0, {keyShiftTab, keyShiftTab, 'X', keyEnter},
     "Xabcdefgh", -1, keyEnter, 0},
    {"LetterEqualToAScanCodeIsTyped", "", 10, 10, "", 0, {'H', keyEnter}, "H", -1, keyEnter, 0},
    {"UpEndsTheEditWithItsCode", "abc", 10, 10, "", 0, {keyUp}, "abc", 0, keyUp, 0},
    {"EscAfterAChangeReturnsEnter", "abc", 10, 10, "", 0, {'x', keyEsc}, "x", -1, keyEnter, 0},
    {"EscWithoutAChangeReturnsEsc", "abc", 10, 10, "", 0, {keyEsc}, "abc", 0, keyEsc, 0},
    {"RetypingTheSameTextIsNoChange", "ab", 10, 10, "", 0, {'a', 'b', keyEsc}, "ab", 0, keyEsc,
     0},
    {"DisplayOnlyReturnsEnterWithoutReadingAKey", "abc", 10, 10, "", -1, {}, "abc", 0, keyEnter,
     0},
    {"TextLongerThanMaxLengthIsCutOnEntry", "abcdefgh", 5, 5, "", 0, {keyEsc}, "abcde", 0,
     keyEsc, 0},
    {"CharactersOutsideTheSetAreDroppedSilently", "", 10, 10, numericCharSet, 0,
     {'1', 'a', ' ', '2', keyEnter}, "12", -1, keyEnter, 0},
    {"TheSetAcceptsEitherCaseOfALetter", "", 10, 10, alphaCharSet, 0, {'m', 'Q', keyEnter},
     "mQ", -1, keyEnter, 0},
    {"BackspaceDeletesBeforeTheCursor", "abc", 10, 10, "", 0, {keyBackspace, keyEnter}, "ab",
     -1, keyEnter, 0},
    {"DelDeletesUnderTheCursor", "abc", 10, 10, "", 0, {keyHome, keyDel, keyEnter}, "bc", -1,
     keyEnter, 0},
    {"CtrlYEmptiesTheField", "abc", 10, 10, "", 0, {keyCtrlY, keyEnter}, "", -1, keyEnter, 0},
    {"AControlKeyThatIsNoExitKeyBeeps", "abc", 10, 10, "", 0, {kCtrlC, keyF1, keyEsc}, "abc", 0,
     keyEsc, 2},
    {"EditModeBitOneLetsAFullFieldGoOn", "", 3, 3, "", 2, {'a', 'b', 'c', 'd', keyEnter}, "abc",
     -1, keyEnter, 1},
    {"EndStopsAfterTheLastNonBlank", "ab   ", 10, 10, "", 0, {keyHome, keyEnd, 'X', keyEnter},
     "abX   ", -1, keyEnter, 0},
};

// GoogleTest demands that these names be unique and made up of letters, digits and underscores, so
// a new case needs such a name.
INSTANTIATE_TEST_SUITE_P(Keys, EditFieldCaseTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& test) { return std::string(test.param.name); });

// One console, screen and editor serve all edits of a test, so insert mode, beeps and unread keys
// carry over from one Edit call to the next. The members are declared in the order they need one
// another: the editor is built on the screen, and the screen on the console.
class FieldEditorTest : public ::testing::Test {
 protected:
  void Edit(int maxLength, int displayWidth, std::string& text,
            std::string_view exitKeys = kExitKeys) {
    editor.EditField(maxLength, displayWidth, "", 2, 3, 0x70, exitKeys, 0, text, changed,
                     exitKey);
  }
  // The field at window row 2, column 3 of the window opened below.
  std::string Shown(int width) const {
    // Window row 1 is the line below the top frame at screen row 5, so window row 2 is screen row
    // 7, index 6 counted from 0; window column 3 is likewise screen column 13, index 12.
    return console.RowText(5 + 2 - 1).substr(10 + 3 - 1, static_cast<std::size_t>(width));
  }
  int CursorColumn() const { return console.hardwareCursorColumn() + 1; }

  void SetUp() override { screen.OpenWindow(5, 10, 10, 40, 0x1F, 0x1E, 1, 0, 0, 0); }

  console::MemoryConsole console;
  Screen screen{console};
  FieldEditor editor{screen};
  int changed = 0;
  int exitKey = 0;
};

TEST_F(FieldEditorTest, FieldIsDrawnRelativeToTheWindowAndTheCursorHiddenAfterwards) {
  console.PushKeys("\x1b");
  std::string text = "abc";
  Edit(10, 10, text);
  EXPECT_EQ(Shown(10), "abc       ");
  EXPECT_EQ(console.At(6, 12).attr, 0x70);
  EXPECT_EQ(console.OutputAttr(), 0x70);
  EXPECT_FALSE(console.cursorVisible());
}

TEST_F(FieldEditorTest, LongTextScrollsJustEnoughToKeepTheCursorInView) {
  std::string text = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  // On entry the cursor stands after the end, beside the last nine characters.
  console.PushKeys("\x1b");
  Edit(40, 10, text);
  // Position 31, after the last character, must be in view, so the ten columns show positions 22
  // to 31: v to 3 and a blank.
  EXPECT_EQ(Shown(10), "vwxyz0123 ");

  testing::PushKeyCodes(console, {keyHome});
  // Home and ten steps right put the cursor on position 11, one past the ten columns, so the view
  // moves by one and starts at b.
  for (int i = 0; i < 10; ++i) testing::PushKeyCodes(console, {keyRight});
  console.PushKeys("\x1b");
  Edit(40, 10, text);
  EXPECT_EQ(Shown(10), "bcdefghijk");
  // The count starts again with the edit and leaves out extended keys, so of these twelve keys the
  // Esc alone is counted.
  EXPECT_EQ(editor.typedCount, 1);

  testing::PushKeyCodes(console, {keyHome, keyRight, keyRight, keyLeft, keyLeft});
  console.PushKeys("\x1b");
  Edit(40, 10, text);
  EXPECT_EQ(Shown(10), "abcdefghij");
}

TEST_F(FieldEditorTest, CursorNeverPassesTheLastPositionOfAFullField) {
  console.PushKeys("abcde");
  std::string text;
  Edit(5, 5, text);
  EXPECT_EQ(exitKey, keyEnter);
  // The fifth character ends the edit with the cursor still on the fifth column: 10 + 3 is the
  // field's first screen column, and 4 more make 17. The column can be read after the edit because
  // hiding the cursor changes its row and not its column.
  EXPECT_EQ(CursorColumn(), 10 + 3 + 4);  // the field's fifth column
}

TEST_F(FieldEditorTest, OverwriteModeCarriesOverToTheNextField) {
  testing::PushKeyCodes(console, {keyIns, keyEsc});
  std::string first = "abc";
  Edit(10, 10, first);
  EXPECT_TRUE(editor.overwriteMode);
  EXPECT_EQ(console.cursorStartLine(), 0);  // a block cursor

  // The field is full, so in insert mode the X would be refused with a beep; in overwrite mode it
  // takes the place of the A.
  testing::PushKeyCodes(console, {keyHome, 'X', keyEnter});
  std::string second = "ABCDE";
  Edit(5, 5, second);
  EXPECT_EQ(second, "XBCDE");
  EXPECT_EQ(console.beeps(), 0);

  testing::PushKeyCodes(console, {keyIns, keyEsc});
  Edit(5, 5, second);
  EXPECT_FALSE(editor.overwriteMode);
  EXPECT_EQ(console.cursorStartLine(), 6);
}

TEST_F(FieldEditorTest, OrdinaryKeyMatchesOnlyStandaloneExitEntries) {
  // H (72) is the scan code of Up; listed on its own as well, it ends the edit.
  const std::string keys("\x1b\0HH", 4);
  console.PushKeys("H");
  std::string text = "abc";
  Edit(10, 10, text, keys);
  EXPECT_EQ(exitKey, 'H');
  EXPECT_EQ(text, "abc");

  // Listed only as a scan code, H is typed; the extended key Up still ends.
  const std::string upOnly("\0H\x1b", 3);
  // H replaces abc as the first character typed, and then Up ends the edit; as the text has
  // changed, the exit key reported is keyEnter and not keyUp.
  console.PushKeys("H");
  testing::PushKeyCodes(console, {keyUp});
  Edit(10, 10, text, upOnly);
  EXPECT_EQ(text, "H");
  EXPECT_EQ(exitKey, keyEnter);  // changed
}

TEST_F(FieldEditorTest, ReadKeyCodeCountsOnlyOrdinaryKeys) {
  EXPECT_EQ(editor.ReadKeyCode(), noKey);
  console.PushKeys("a");
  console.PushExtendedKey(59);
  EXPECT_EQ(editor.ReadKeyCode(), 'a');
  EXPECT_EQ(editor.ReadKeyCode(), keyF1);
  EXPECT_EQ(editor.typedCount, 1);
}

TEST_F(FieldEditorTest, SetCursorKeepsWhatIsNotGivenAndHidesOffTheScreen) {
  editor.SetCursor(4, 0, 1, 6, 7);
  EXPECT_EQ(console.hardwareCursorRow(), 3);
  EXPECT_EQ(console.hardwareCursorColumn(), 0);  // column 0 is taken as 1
  editor.SetCursor(-1, 9, -1, 0, -1);
  EXPECT_EQ(console.hardwareCursorRow(), 3);
  EXPECT_EQ(console.hardwareCursorColumn(), 8);
  EXPECT_EQ(console.cursorStartLine(), 0);
  EXPECT_EQ(console.cursorEndLine(), 7);
  editor.SetCursor(-1, -1, 0, -1, -1);
  EXPECT_EQ(console.hardwareCursorRow(), 42);
  EXPECT_EQ(console.hardwareCursorColumn(), 8);
  EXPECT_FALSE(console.cursorVisible());
}

// A paste goes into the field as far as it has room: the rest is cut off
// with one beep, and it never ends the edit, however full it leaves it.
TEST(FieldEditorPasteTest, APasteStaysInTheFieldCutAtItsWidth) {
  struct Case {
    const char* what;
    std::string text;
    std::string_view allowed;
    bool overwrite;
    std::vector<int> keysBefore;
    std::string pasted;
    std::string expected;
    int beeps;
  };
  // Bartholomew has eleven characters and the field takes five, so six are dropped with one beep
  // and not six. In the last case Q leaves room for four: wxyz goes in and the ! is cut, yet the
  // edit goes on, where a typed z would have ended it.
  const Case cases[] = {
      {"replaces the field, cut at its width", "Smith", "", false, {}, "Bartholomew", "Barth", 1},
      {"fits", "Smith", "", false, {}, "Abe", "Abe", 0},
      {"fills it exactly", "", "", false, {}, "Annie", "Annie", 0},
      {"inserted after a move", "ab", "", false, {keyHome, keyRight}, "xy", "axyb", 0},
      {"in overwrite mode, cut where the cursor stops", "", "", true, {}, "abcdefg", "abcde", 1},
      {"characters not allowed are left out quietly", "", numericCharSet, false, {}, "1a2b3", "123", 0},
      {"after typing, a full field does not end the edit", "", "", false, {'Q'}, "wxyz!", "Qwxyz", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::MemoryConsole console;
    Screen screen(console);
    FieldEditor editor(screen);
    editor.overwriteMode = c.overwrite;
    PushKeyCodes(console, c.keysBefore);
    console.PushPaste(c.pasted);
    std::string text = c.text;
    int changed = 0;
    int exitKey = 0;
    // Nothing after the paste: the edit is still waiting for a key.
    EXPECT_THROW(editor.EditField(5, 5, c.allowed, 3, 5, 0x70, kExitKeys, 0, text, changed, exitKey),
                 console::InputExhausted);
    // The edit was left by the exception, but EditField works on the caller's string, so the
    // pasted characters are already in it.
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(console.beeps(), c.beeps);
    EXPECT_TRUE(console.pastesWanted());
  }
}

TEST(FieldEditorPasteTest, PastesAreWantedOnlyWhileAFieldIsEdited) {
  console::MemoryConsole console;
  Screen screen(console);
  FieldEditor editor(screen);
  console.PushPaste("Ann");
  PushKeyCodes(console, {keyEnter});
  std::string text;
  int changed = 0;
  int exitKey = 0;
  editor.EditField(10, 10, "", 3, 5, 0x70, kExitKeys, 0, text, changed, exitKey);
  EXPECT_EQ(text, "Ann");
  EXPECT_EQ(exitKey, keyEnter);
  EXPECT_FALSE(console.pastesWanted());
  // A display-only field takes none.
  editor.EditField(10, 10, "", 3, 5, 0x70, kExitKeys, -1, text, changed, exitKey);
  EXPECT_FALSE(console.pastesWanted());
}

// On a console that gives pointer events the wheel is PgUp and PgDn where
// they end the edit; elsewhere it, and a click, do nothing.
TEST(FieldEditorPointerTest, TheWheelPagesWherePagingEndsTheEdit) {
  // Esc, then the pairs 0, 73 for PgUp and 0, 81 for PgDn; the length is given because the string
  // contains zero characters.
  const std::string pagingExitKeys("\x1b\0I\0Q", 5);
  using Kind = console::PointerEvent::Kind;
  struct Case {
    Kind kind;
    const std::string* exitKeys;
    int exitKey;
  };
  // The last two cases expect keyEsc because the click, and the wheel where paging is no exit key,
  // are passed over and the Esc queued behind them ends the edit.
  const Case cases[] = {{Kind::kWheelDown, &pagingExitKeys, keyPgDn},
                        {Kind::kWheelUp, &pagingExitKeys, keyPgUp},
                        {Kind::kLeftClick, &pagingExitKeys, keyEsc},
                        {Kind::kWheelDown, &kExitKeys, keyEsc}};
  for (const Case& c : cases) {
    console::MemoryConsole console;
    console.SetPointerEvents(true);
    Screen screen(console);
    screen.InitScreenFramework();
    FieldEditor editor(screen);
    console.PushPointer({c.kind, 3, 5});
    PushKeyCodes(console, {keyEsc});
    std::string text = "Ann";
    int changed = 0;
    int exitKey = 0;
    editor.EditField(5, 5, "", 3, 5, 0x70, *c.exitKeys, 0, text, changed, exitKey);
    EXPECT_EQ(exitKey, c.exitKey) << static_cast<int>(c.kind);
    EXPECT_EQ(console.beeps(), 0);
  }
}

// On a monochrome display the field being edited is reverse video, as a
// display-only field is not.
TEST(FieldEditorMonochromeTest, TheFieldBeingEditedIsReverseVideo) {
  class Monochrome : public console::MemoryConsole {
   public:
    int GetVideoMode() const override { return 7; }
  };
  // The same attribute 0x3F is passed both times: the edit must show 0x70 in its place, the
  // display-only field must keep it. The display-only pass leaves its Esc unread.
  for (int editMode : {0, -1}) {
    Monochrome console;
    Screen screen(console);
    FieldEditor editor(screen);
    PushKeyCodes(console, {keyEsc});
    std::string text = "Ann";
    int changed = 0;
    int exitKey = 0;
    editor.EditField(5, 5, "", 3, 5, 0x3F, kExitKeys, editMode, text, changed, exitKey);
    EXPECT_EQ(console.At(2, 4).attr, editMode == 0 ? 0x70 : 0x3F) << editMode;
  }
}

}  // namespace
}  // namespace oak::ui
