// SPDX-License-Identifier: MIT
#include "screens/player_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "console/memory_console.h"
#include "platform/files.h"
#include "screens/test_terminal.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"
#include "stats/test_installation.h"
#include "ui/keys.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Keys;
using testing::Member;
using testing::MemberList;
using testing::Terminal;
using namespace ui;

// Screen position of the name on the default form.
constexpr int kNameRow = 5, kNameCol = 27;

// A player whose coded fields all have words.
Member Player(std::string_view name) {
  // Later tests lean on these numbers: skill 2 is the starting skill, 5 in kGameWord6 must survive
  // an abandoned edit, and 290 strokes must survive typing over the total.
  return Member(name)
      .Set(kSkillLevel, 2)
      .Set(kTeeCode, 5)
      .Set(kSexCode, 0)
      .Set(kAppearance, 1)
      .Set(kGameWord6, 5)
      .Set(kRoundsPlayed, 4)
      .Set(kTotalStrokes, 290);
}

// The players differ only in name, so tests of paging, finding and renaming can tell them apart by
// the name alone.
std::vector<Member> Players(std::initializer_list<const char*> names) {
  std::vector<Member> members;
  for (const char* name : names) members.push_back(Player(name));
  return members;
}

const Keys kEnter = {keyEnter};
const Keys kEsc = {keyEsc};
// Answers the "Record Saved" prompt, which swallows one key. A script that saves without it would
// lose its next key to the prompt.
const Keys kAnyKey = " ";
// Enter from the name through the coded fields to game word 6.
const Keys kToGameWord6 = {keyEnter, keyEnter, keyEnter, keyEnter, keyEnter};

// A fresh installation holding these players, and the terminal of the form.
class Form {
 public:
  // `adjust` may change the installation's files before they are read.
  explicit Form(const std::vector<Member>& members, const std::function<void()>& adjust = {}) {
    // The member install is already constructed here, so its files exist and can be rewritten
    // before the import and the terminal use them.
    if (adjust) adjust();
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembers(install.engine(), install.definitions());
    // Built only after the import, which is why it is held by pointer instead of being initialised
    // with the other members.
    terminal = std::make_unique<Terminal>(install);
  }

  // Runs the form on the script, which ends it with Esc.
  void RunToEnd(const std::vector<Keys>& script) {
    terminal->Script(script);
    OpenPlayerScreen(terminal->context);
    // A leftover key means the form took a different path than the script expects, for example by
    // not showing a prompt. Too few keys make the console throw instead.
    EXPECT_FALSE(terminal->console.InputPending());
  }
  // Runs the form until the script runs out; the screen stays as it was.
  void RunUntilWaiting(const std::vector<Keys>& script) {
    terminal->Script(script);
    // The exception leaves Run before its export and its last CloseWindow, so the windows open at
    // that moment can still be examined. The member list is not written on this path.
    EXPECT_THROW(OpenPlayerScreen(terminal->context), console::InputExhausted);
  }

  std::vector<std::string> PlayerNames() {
    std::vector<std::string> names;
    ForEachPlayer(install.engine(), 1, [&] {
      std::string name = install.record().FieldView(kPlayerName).Get();
      // Names come back padded with blanks. For an all-blank name find_last_not_of gives npos, and
      // npos + 1 wraps to 0, which yields an empty string.
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    });
    return names;
  }
  std::int16_t Word(std::string_view player, int field) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The read fills the record that the next line looks into.
    EXPECT_TRUE(install.ReadPlayer(player)) << player;
    return install.record().FieldView(field).GetInt16();
  }
  // Three columns only, so a two-letter name is expected with one blank after it, as in "Bo ".
  std::string ShownName() const { return terminal->Text(kNameRow, kNameCol, 3); }

  // Declared before terminal so that it is destroyed after it: the terminal is built on this
  // installation.
  Installation install;
  std::unique_ptr<Terminal> terminal;
};

TEST(PlayerScreenTest, EmptyDatabaseShowsAnEmptyForm) {
  // With no players, the first step from the low sentinel lands on the high one, and Run calls
  // NewPlayer, which blanks the name and zeroes the numbers.
  Form form({});
  form.RunUntilWaiting({});
  EXPECT_EQ(form.terminal->Text(kNameRow, kNameCol, 15), std::string(15, ' '));
  // Rounds played, and the derived statistics.
  EXPECT_EQ(form.terminal->Text(15, 27, 3), "  0");
  EXPECT_TRUE(form.terminal->ScreenShows("  0.000"));
}

TEST(PlayerScreenTest, EntryWordStoresItsCodeAndLeavingWritesTheList) {
  Form form({Player("Al")});
  form.RunToEnd({kEnter, "Novice", kEnter, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(form.Word("Al", kSkillLevel), 4);
  const auto block = form.install.definitions().memberBlock.bytes();
  // One player makes the file a single block, so the whole file can be compared with the block the
  // export left in memory.
  EXPECT_EQ(ReadWholeFile(kMemberListName), std::string(block.begin(), block.end()));
}

TEST(PlayerScreenTest, TypedBeginningCompletesToItsChoice) {
  Form form({Player("Al")});
  // Had the list opened, it would take the F10 and the Esc.
  form.RunToEnd({kEnter, "Adv", kEnter, {keyF10}, kAnyKey, kEsc});
  // The list replaces "Adv" with the full choice text, and StoreFormIntoRecord then turns that
  // word into code 3.
  EXPECT_EQ(form.Word("Al", kSkillLevel), 3);
}

TEST(PlayerScreenTest, EntryWordsAreExactWithoutAChoiceList) {
  // Skill level without its choice list: the code table alone decides.
  auto dropSkillChoices = [] {
    const std::string choices = ReadWholeFile("oakstats.Cho");
    std::string kept;
    for (std::size_t at = 0; at < choices.size();) {
      std::size_t end = choices.find('\n', at);
      // Points past the newline, or to the end of the text when the last line has none, so each
      // pass moves forward and kept lines keep their line ends.
      end = end == std::string::npos ? choices.size() : end + 1;
      // The comparison is anchored at the start of the line, so a line beginning "12," is kept.
      if (choices.compare(at, 2, "2,") != 0) kept += choices.substr(at, end - at);
      at = end;
    }
    WriteWholeFile("oakstats.Cho", kept);
  };
  struct Case {
    const char* typed;
    int skillLevel;
  };
  // Without choices ChooseFromList returns at once. "Novice" is an entry word with code 4;
  // "novice" matches none, and ReadNumber finds no digit in it, so 0 is stored.
  for (const Case& c : {Case{"Novice", 4}, Case{"novice", 0}}) {
    SCOPED_TRACE(c.typed);
    Form form({Player("Al")}, dropSkillChoices);
    form.RunToEnd({kEnter, c.typed, kEnter, {keyF10}, kAnyKey, kEsc});
    EXPECT_EQ(form.Word("Al", kSkillLevel), c.skillLevel);
  }
}

TEST(PlayerScreenTest, ListKeyOnAFieldWithoutAListKeepsItsValue) {
  Form form({Player("Al")});
  // F8 would normally clear the field's text before listing. The return on a choice count of 0
  // comes first; otherwise the empty text would be saved as 0.
  form.RunToEnd({kToGameWord6, {keyF8}, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(form.Word("Al", kGameWord6), 5);
}

TEST(PlayerScreenTest, ChoiceListStartsOnTheMatchingItem) {
  struct Case {
    const char* what;
    Keys keys;
    int skillLevel;
    int highlightedItem;
  };
  // "X" matches no choice, so the bar starts on item 1. With F8 the old word is compared instead:
  // Novice is the third choice and Advanced the second.
  const Case cases[] = {
      {"typed text no choice begins with", {'X', keyEnter}, 2, 1},
      {"F8 on Novice", {keyF8}, 4, 3},
      {"F8 on Advanced", {keyF8}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form({Player("Al").Set(kSkillLevel, c.skillLevel)});
    form.RunUntilWaiting({kEnter, c.keys});
    // Three choices in a list window 28 wide: rows 12-16, columns 26-53.
    EXPECT_EQ(form.terminal->Text(12, 35, 10), " Choose : ") << form.terminal->Dump();
    // Comparing the two conditions for each row catches a bar on the wrong item as well as a
    // missing one.
    for (int item = 1; item <= 3; ++item) {
      EXPECT_EQ(form.terminal->Attr(12 + item, 27) == 0x70, item == c.highlightedItem)
          << "item " << item;
    }
  }
}

TEST(PlayerScreenTest, ChoiceListWindowIsCentred) {
  // Four tees: 3 + (21 - 4) / 2 = 11.5, shown from row 12.
  Form form({Player("Al")});
  // RoundHalfEven takes 11.5 to the even neighbour 12; cutting off the fraction would give 11 and
  // put the title one row higher.
  form.RunUntilWaiting({kEnter, kEnter, {keyF8}});
  // The title has ten characters; centred in 28 columns from column 26 it starts at 26 + 9 = 35.
  EXPECT_EQ(form.terminal->Text(12, 35, 10), " Choose : ") << form.terminal->Dump();
  // Four items and two frame rows.
  EXPECT_EQ(form.terminal->screen.TopWindow().height, 6);
  EXPECT_EQ(form.terminal->screen.TopWindow().left, 26);
}

TEST(PlayerScreenTest, ChangedFieldEndsTheEditBeforeACommand) {
  struct Case {
    const char* what;
    std::vector<Keys> script;
    int gameWord6;
  };
  // Esc with unsaved changes opens a question. "c" drops them; any other key, here "y", saves, and
  // the save shows a prompt of its own, hence the extra kAnyKey.
  const Case cases[] = {
      {"F10 ends the edit, the next F10 saves",
       {kToGameWord6, "77", {keyF10}, {keyF10}, kAnyKey, kEsc},
       77},
      {"F10 ends the edit only", {kToGameWord6, "77", {keyF10}, kEsc, "c"}, 5},
      {"Esc ends the edit, the next Esc offers to save",
       {kToGameWord6, "77", kEsc, kEsc, "y", kAnyKey},
       77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form({Player("Al")});
    form.RunToEnd(c.script);
    // In the refused case the form has already put 77 into the record buffer, so the player must
    // be read again to see what the database holds.
    EXPECT_EQ(form.Word("Al", kGameWord6), c.gameWord6);
  }
}

TEST(PlayerScreenTest, LeavingWithPendingEditsAsks) {
  Form form({Player("Al")});
  // The input runs out while ShowPrompt waits for its answer, so the question is still on the
  // screen.
  form.RunUntilWaiting({kToGameWord6, "77", kEsc, kEsc});
  EXPECT_TRUE(
      form.terminal->ScreenShows("Record Not Saved - Press [C] to Continue without saving"));
}

TEST(PlayerScreenTest, FindShowsTheNameOrTheNextOrTheLast) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  // "Bo" is found directly. "B" is not, so one step forward reaches Bo. "Zz" steps onto the high
  // sentinel and back to Cy. FindPlayer drops the pending name change, so no question about saving
  // appears.
  for (const Case& c : {Case{"Bo", "Bo "}, Case{"B", "Bo "}, Case{"Zz", "Cy "}}) {
    SCOPED_TRACE(c.typed);
    Form form(Players({"Al", "Bo", "Cy"}));
    // The name typed ends its edit with Enter; F2 on the next field finds it.
    form.RunUntilWaiting({c.typed, kEnter, {keyF2}});
    EXPECT_EQ(form.ShownName(), c.shown);
  }
}

TEST(PlayerScreenTest, ReplaceRenamesAndSaveKeepsBoth) {
  struct Case {
    const char* what;
    std::vector<Keys> script;
    std::vector<std::string> players;
  };
  const Keys renameBo = {keyPgDn, 'B', 'o', 'b', keyEnter};
  // Replace deletes the old key before saving under the new one, while F10 only saves, so Bo stays
  // beside Bob. After a refusal the typed name is still unsaved, and Esc asks about it.
  const Case cases[] = {
      {"replace", {renameBo, {keyF7}, "r", kAnyKey, kEsc}, {"Al", "Bob"}},
      {"replace refused", {renameBo, {keyF7}, "n", kEsc, "c"}, {"Al", "Bo"}},
      {"save", {renameBo, {keyF10}, kAnyKey, kEsc}, {"Al", "Bo", "Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form(Players({"Al", "Bo"}));
    form.RunToEnd(c.script);
    EXPECT_EQ(form.PlayerNames(), c.players);
  }
}

TEST(PlayerScreenTest, ReplaceOnANewPlayerOnlySaves) {
  Form form(Players({"Al", "Bo"}));
  // F9 empties currentKey_, so Replace has no old key to delete and Al, shown before, is kept.
  form.RunToEnd({{keyF9}, "Cy", kEnter, {keyF7}, "r", kAnyKey, kEsc});
  EXPECT_EQ(form.PlayerNames(), (std::vector<std::string>{"Al", "Bo", "Cy"}));
}

// Replace renames the player the form shows, also one saved in this visit:
// created and saved, or saved under a new name (which kept the old one).
TEST(PlayerScreenTest, ReplaceRenamesThePlayerJustSaved) {
  struct Case {
    const char* what;
    std::vector<Keys> script;
    std::vector<std::string> players;
  };
  // Home is needed because Enter after the first name moved the cursor to the next field. The
  // trailing 'r' confirms the replace; the prompt of the save is left to the script.
  const Keys renameToDee = {keyHome, 'D', 'e', 'e', keyEnter, keyF7, 'r'};
  // SavePlayer must move currentKey_ to the saved name. If it still held Bo in the second case,
  // Replace would delete Bo and leave Al, Bob and Dee.
  const Case cases[] = {
      {"created", {{keyF9}, "Cy", kEnter, {keyF10}, kAnyKey, renameToDee, kAnyKey, kEsc}, {"Al", "Bo", "Dee"}},
      {"saved under a new name",
       {{keyPgDn}, "Bob", kEnter, {keyF10}, kAnyKey, renameToDee, kAnyKey, kEsc},
       {"Al", "Bo", "Dee"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form(Players({"Al", "Bo"}));
    form.RunToEnd(c.script);
    EXPECT_EQ(form.PlayerNames(), c.players);
  }
}

TEST(PlayerScreenTest, DeleteAfterConfirmationShowsTheNextPlayer) {
  struct Case {
    std::vector<Member> players;
    Keys paging;
    const char* deleted;
    const char* shown;
  };
  // After a deletion the form steps forward from the deleted key: from Bo to Cy. From Cy it meets
  // the high sentinel and steps back to Bo. With nobody left it lands on the low sentinel and
  // shows a new player.
  const Case cases[] = {
      {Players({"Al", "Bo", "Cy"}), {keyPgDn}, "Bo", "Cy "},
      {Players({"Al", "Bo", "Cy"}), {keyPgDn, keyPgDn}, "Cy", "Bo "},
      {Players({"Al"}), {}, "Al", "   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    Form form(c.players);
    form.RunUntilWaiting({c.paging, {keyF4}, "d"});
    EXPECT_EQ(form.ShownName(), c.shown);
    EXPECT_FALSE(form.install.ReadPlayer(c.deleted));
  }
}

TEST(PlayerScreenTest, DeleteRefusedKeepsThePlayer) {
  Form form(Players({"Al", "Bo"}));
  form.RunToEnd({{keyPgDn}, {keyF4}, "x", kEsc});
  EXPECT_EQ(form.PlayerNames(), (std::vector<std::string>{"Al", "Bo"}));
}

TEST(PlayerScreenTest, PagingStopsAtBothEnds) {
  Form form(Players({"Al", "Bo"}));
  // PgUp on Al reaches the low sentinel and steps back to Al. The first PgDn shows Bo; the other
  // two meet the high sentinel and return to Bo.
  form.RunUntilWaiting({{keyPgUp, keyPgDn, keyPgDn, keyPgDn}});
  EXPECT_EQ(form.ShownName(), "Bo ");
}

TEST(PlayerScreenTest, GameTotalsEditedOnTheFormAreNotStored) {
  // A form on which the strokes total can be edited.
  Form form({Player("Al")},
            [] { WriteWholeFile("oakstats.scn", "3\r\nx\r\nName : 01\r\nStrokes : 20\r\n"); });
  // One Enter goes from the name straight to the strokes, because MoveCursor skips fields that are
  // not on this screen.
  form.RunToEnd({kEnter, "999", kEnter, {keyF10}, kAnyKey, kEsc});
  // StoreFormIntoRecord passes over the range of the totals, so the record being saved still has
  // its 290.
  EXPECT_EQ(form.Word("Al", kTotalStrokes), 290);
}

TEST(PlayerScreenTest, AFieldIsClearedOverTheWidthOfTheLongerValueShownBefore) {
  // Game word 6 is on screen row 11 from column 27, six places wide.
  Form form({Player("Al").Set(kGameWord6, -32768), Player("Bo")});
  form.RunUntilWaiting({});
  EXPECT_EQ(form.terminal->Text(11, 27, 8), "%-32768 ");
  // This run shows Al again before paging. His "%-32768" takes seven columns, one more than the
  // field, so Bo's "  5" must be padded to seven, not six.
  form.RunUntilWaiting({{keyPgDn}});
  EXPECT_EQ(form.terminal->Text(11, 27, 8), "  5     ") << form.terminal->Dump();
}

TEST(PlayerScreenTest, PassingOverTheNameKeepsAllSixteenCharacters) {
  Form form(Players({"ABCDEFGHIJKLMNOP"}));
  // The editor cuts the name to its edit width, but an unchanged field gets its remembered text
  // back before it is stored.
  form.RunToEnd({kEnter, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(form.PlayerNames(), (std::vector<std::string>{"ABCDEFGHIJKLMNOP"}));
  // Exactly one member's bytes: the save made no second player under a shortened name.
  EXPECT_EQ(ReadWholeFile(kMemberListName).size(), static_cast<std::size_t>(kMemberBytes));
}

TEST(PlayerScreenTest, AValueTooWideForItsMaskSurvivesBeingPassedOver) {
  Form form({Player("Al").Set(kGameWord6, -10000)});
  // The field shows "%-10000", seven characters in six places. Stored as cut, "%-1000" would read
  // as -1000; the remembered text and the skipped "%" keep the value.
  form.RunToEnd({kToGameWord6, kEnter, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(form.Word("Al", kGameWord6), -10000);
}

// A code without a word is shown as its number; moving on from it needs no
// choice and keeps the code.
TEST(PlayerScreenTest, ACodeWithoutAWordIsPassedOverWithoutTheList) {
  struct Case {
    const char* what;
    Member player;
    std::vector<Keys> script;  // ends on a field where a word is typed
    int skillLevel, teeCode;
  };
  // An unchanged field is not matched against its choices, so no list opens to take the keys of
  // the following word. The 0 is stored back from its shown number.
  const Case cases[] = {
      {"Enter from a skill of 0", Player("Al").Set(kSkillLevel, 0), {kEnter, kEnter, "Pro", kEnter}, 0, 6},
      {"Down from a skill of 0", Player("Al").Set(kSkillLevel, 0), {kEnter, {keyDown}, "Pro", kEnter}, 0, 6},
      {"Up from a tee of 0", Player("Al").Set(kTeeCode, 0), {kEnter, kEnter, {keyUp}, "Novice", kEnter}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form({c.player});
    std::vector<Keys> script = c.script;
    // The same ending for each case: save, answer the prompt, leave.
    script.insert(script.end(), {{keyF10}, kAnyKey, kEsc});
    form.RunToEnd(script);
    EXPECT_EQ(form.Word("Al", kSkillLevel), c.skillLevel);
    EXPECT_EQ(form.Word("Al", kTeeCode), c.teeCode);
  }
}

// Cells outside the rectangle of the topmost window and its left shadow.
std::vector<std::pair<int, int>> ChangedOutsideTopWindow(const console::MemoryConsole& before, const Terminal& after) {
  const ui::WindowRecord& w = after.screen.TopWindow();
  std::vector<std::pair<int, int>> changed;
  for (int row = 1; row <= console::kRows; ++row) {
    for (int col = 1; col <= console::kColumns; ++col) {
      // One row below the window and two columns to its left belong to the shadow. A window at
      // column 3 with width 74 covers columns 1 to 76.
      const bool inWindow = row >= w.top && row <= w.top + w.height && col >= w.left - 2 && col < w.left + w.width;
      // Rows and columns count from 1 here, while At counts from 0.
      const console::Cell a = before.At(row - 1, col - 1);
      const console::Cell b = after.console.At(row - 1, col - 1);
      if (!inWindow && (a.ch != b.ch || a.attr != b.attr)) changed.emplace_back(row, col);
    }
  }
  return changed;
}

TEST(PlayerScreenTest, ALongChoiceTextStaysInsideItsWindow) {
  auto longChoice = [] {
    WriteWholeFile("oakstats.Cho", "2,Expert\r\n2," + std::string(300, 'x') + "\r\n2,Novice\r\n");
  };
  Form shown({Player("Al")}, longChoice);
  // Stops on the skill field without a list, which gives the picture to compare with; the other
  // form differs from it only by F8.
  shown.RunUntilWaiting({kEnter});
  Form listed({Player("Al")}, longChoice);
  listed.RunUntilWaiting({kEnter, {keyF8}});
  const ui::WindowRecord& w = listed.terminal->screen.TopWindow();
  // The text asks for 304 columns and is held to 74, so the window starts at (80 - 74) / 2 = 3 and
  // its shadow just fits in columns 1 and 2.
  EXPECT_EQ(w.left, 3);
  EXPECT_EQ(w.width, 74);
  // The long choice is the second item, and the frame takes two of the 74 columns.
  EXPECT_EQ(listed.terminal->Text(w.top + 2, w.left + 1, 72), std::string(72, 'x'));
  EXPECT_TRUE(ChangedOutsideTopWindow(shown.terminal->console, *listed.terminal).empty()) << listed.terminal->Dump();
}

TEST(PlayerScreenTest, AFieldAtTheEndOfAScreenLineIsCutAtTheFormsInnerEdge) {
  // The name's marker puts it at window column 62: 13 of its 15 places fit.
  Form form({Player("ABCDEFGHIJKLMNOP")}, [] {
    WriteWholeFile("oakstats.scn", "3\r\nx\r\n\"" + std::string(59, ' ') + ":x01\"\r\n\"Skill : 02\"\r\n");
  });
  // Leaving the name makes ShowPlayerRecord print all sixteen characters again, so the cut must
  // hold for that print as well.
  form.RunUntilWaiting({kEnter});
  EXPECT_EQ(form.terminal->Text(5, 68, 13), "ABCDEFG      ") << form.terminal->Dump();
  // A name running past the end of its line would appear at the start of this row; the six blanks
  // show that it did not.
  EXPECT_EQ(form.terminal->Text(6, 1, 14), std::string(6, ' ') + "Skill   ") << form.terminal->Dump();
}

}  // namespace
}  // namespace oak::stats
