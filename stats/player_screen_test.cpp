/*
 * Drives the player form with scripted key presses, then checks the screen, the database or the
 * member list. Typically a member list is written and imported, keys are queued on a terminal, and
 * OpenPlayerScreen takes them until the form is left or the script runs dry. The first ending must
 * leave no key over; the second surfaces as InputExhausted and keeps the screen as it stood. The
 * form opens on the name field of the first player, so scripts count their Enter and page keys
 * from there.
 */
#include "stats/player_screen.h"

#include <gtest/gtest.h>

#include "console/memory_console.h"
#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"
#include "stats/test_installation.h"
#include "stats/test_terminal.h"
#include "ui/keys.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Keys;
using testing::Member;
using testing::MemberList;
using testing::Terminal;
using namespace ui;

// Screen position of a field of the default form: the form window starts
// at row 4, column 6.
constexpr int kNameRow = 5, kNameCol = 27;

// A player whose coded fields all have words.
Member Player(std::string_view name) {
  // Tests of refused or ignored edits expect these numbers back: 5 in kGameWord6, 290 in
  // kTotalStrokes. The skill level 2 differs from the 4, 3 and 0 that edits store, so a save that
  // did nothing cannot pass.
  return Member(name)
      .Set(kSkillLevel, 2)
      .Set(kTeeCode, 5)
      .Set(kSexCode, 0)
      .Set(kAppearance, 1)
      .Set(kGameWord6, 5)
      .Set(kRoundsPlayed, 4)
      .Set(kTotalStrokes, 290);
}

class PlayerScreenTest : public ::testing::Test {
 protected:
  void Import(const std::vector<Member>& members) {
    // The import reads the list from disk, so the file has to be written first.
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembers(install_.engine(), install_.definitions());
  }
  void Script(const std::vector<Keys>& parts) { terminal_.Script(parts); }
  // Runs the form on the script, which must end it with Esc.
  void RunToEnd(const std::vector<Keys>& parts) {
    Script(parts);
    OpenPlayerScreen(terminal_.context);
    // A key left over means the form closed earlier than the script expected, for instance because
    // a prompt never appeared.
    EXPECT_FALSE(terminal_.console.InputPending());
  }
  // Runs the form until the script runs out; the screen stays as it was.
  void RunUntilWaiting(const std::vector<Keys>& parts) {
    Script(parts);
    EXPECT_THROW(OpenPlayerScreen(terminal_.context), console::InputExhausted);
  }
  std::vector<std::string> Players() {
    std::vector<std::string> names;
    ForEachPlayer(install_.engine(), 1, [&] {
      std::string name = install_.record().FieldView(kPlayerName).Get();
      // Stored names are padded with blanks. For an all-blank name find_last_not_of gives npos,
      // and npos + 1 wraps to 0, which yields an empty string.
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    });
    return names;
  }
  std::int16_t Word(std::string_view player, int field) {
    // Reads the record again, so the word comes from the database and not from what the form left
    // in the buffer. A missing player fails the test here but does not stop it.
    EXPECT_TRUE(install_.ReadPlayer(player)) << player;
    return install_.record().FieldView(field).GetInt16();
  }

  Installation install_;
  // Built from install_, so it must stay declared after it: members are initialised in the order
  // of declaration.
  Terminal terminal_{install_};
};

const Keys kEnter = {keyEnter};
const Keys kEsc = {keyEsc};
const Keys kAnyKey = " ";
// n must not be negative: the cast would turn -1 into an enormous count.
Keys Times(int n, int key) {
  Keys keys = {};
  keys.codes.assign(static_cast<std::size_t>(n), key);
  return keys;
}

TEST_F(PlayerScreenTest, EmptyDatabaseShowsAnEmptyForm) {
  // With no keys at all, the form draws itself once and stops at its first wait for input.
  RunUntilWaiting({});
  EXPECT_EQ(terminal_.Text(kNameRow, kNameCol, 15), std::string(15, ' '));
  // Rounds played and the scoring average on the row of the first totals.
  EXPECT_EQ(terminal_.Text(15, 27, 3), "  0");
  EXPECT_TRUE(terminal_.ScreenShows("  0.000"));
  EXPECT_TRUE(terminal_.ScreenShows("Famous Golfer"));
}

TEST_F(PlayerScreenTest, EntryWordStoresItsCode) {
  Import({Player("Al")});
  // Enter leaves the name for the skill level, the word is typed and entered, F10 saves, the blank
  // answers the wait after the save, and Esc leaves.
  RunToEnd({kEnter, "Novice", kEnter, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(Word("Al", kSkillLevel), 4);
  // Leaving the form wrote the member list.
  install_.ReadPlayer("Al");
  // Al is the only member, so the whole file must equal one member block, byte for byte.
  EXPECT_EQ(
      ReadWholeFile(kMemberListName),
      std::string(reinterpret_cast<const char*>(install_.definitions().memberBlock.bytes().data()),
                  kMemberBytes));
}

TEST_F(PlayerScreenTest, TypedBeginningCompletesToItsChoice) {
  Import({Player("Al")});
  // Had the list opened, it would take the F10 and the form the rest.
  RunToEnd({kEnter, "Adv", kEnter, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(Word("Al", kSkillLevel), 3);
}

TEST_F(PlayerScreenTest, EntryWordsAreExactWithoutAChoiceList) {
  // Skill level without its choice list: the code table alone decides.
  std::string choices = ReadWholeFile("oakstats.Cho");
  std::string withoutSkill;
  // Copies the file line by line, dropping lines that begin with "2,". A last line without a
  // newline ends at the file's size. With "1,a\n2,b\n" the first pass keeps bytes 0-3 and the
  // second drops bytes 4-7.
  for (std::size_t at = 0; at < choices.size();) {
    std::size_t end = choices.find('\n', at);
    end = end == std::string::npos ? choices.size() : end + 1;
    if (choices.compare(at, 2, "2,") != 0) withoutSkill += choices.substr(at, end - at);
    at = end;
  }
  WriteWholeFile("oakstats.Cho", withoutSkill);
  install_.Close();
  struct Case {
    const char* typed;
    int skillLevel;
  };
  // Without the list, case matters: "Novice" is in the code table and stores 4, while "novice" is
  // not and stores 0. Each import sets the level back to 2, so neither result can be left over
  // from before.
  for (const Case& c : {Case{"Novice", 4}, Case{"novice", 0}}) {
    SCOPED_TRACE(c.typed);
    Import({Player("Al")});
    Terminal terminal(install_);
    terminal.Script({kEnter, c.typed, kEnter, {keyF10}, kAnyKey, kEsc});
    OpenPlayerScreen(terminal.context);
    EXPECT_EQ(Word("Al", kSkillLevel), c.skillLevel);
  }
}

TEST_F(PlayerScreenTest, ListKeyOnAFieldWithoutAListKeepsItsValue) {
  Import({Player("Al")});
  // Five Enters lead from the name to kGameWord6. F8 must neither open a window there nor swallow
  // the F10 after it.
  RunToEnd({Times(5, keyEnter), {keyF8}, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(Word("Al", kGameWord6), 5);
}

TEST_F(PlayerScreenTest, ChoiceListStartsOnTheMatchingItem) {
  struct Case {
    Keys keys;
    int skillLevel;
    int highlightedItem;
  };
  // Codes 2, 3 and 4 are items 1, 2 and 3, so F8 on a stored 4 starts on item 3. "X" matches no
  // choice, and the list opens on item 1.
  const Case cases[] = {
      {"X", 2, 1},
      {{keyF8}, 4, 3},
      {{keyF8}, 3, 2},
  };
  for (const Case& c : cases) {
    Installation fresh;
    Terminal terminal(fresh);
    WriteWholeFile(kMemberListName, Player("Al").Set(kSkillLevel, c.skillLevel).Bytes());
    ImportMembers(fresh.engine(), fresh.definitions());
    terminal.Key(keyEnter);
    terminal.Script({c.keys});
    // F8 opens the list at once, but typed text is only compared with the choices when Enter ends
    // the field.
    if (c.keys.codes.front() != keyF8) terminal.Key(keyEnter);
    EXPECT_THROW(OpenPlayerScreen(terminal.context), console::InputExhausted);
    // Three choices in a list window 28 wide: rows 12-16, columns 26-53.
    EXPECT_EQ(terminal.Text(12, 35, 10), " Choose : ") << terminal.Dump();
    for (int item = 1; item <= 3; ++item) {
      // Comparing the two truths checks every row: the expected item must be highlighted and the
      // other two must not be.
      EXPECT_EQ(terminal.Attr(12 + item, 27) == 0x70, item == c.highlightedItem) << "item " << item;
    }
  }
}

TEST_F(PlayerScreenTest, ChangedFieldEndsTheEditBeforeACommand) {
  struct Case {
    const char* what;
    std::vector<Keys> script;
    int gameWord6;
  };
  const Keys toGameWord6 = Times(5, keyEnter);
  // The first F10 or Esc after typing only ends the edit of the field. In the second case the
  // single F10 has therefore saved nothing, Esc asks, and "c" drops the 77, leaving the 5.
  const Case cases[] = {
      {"F10 ends the edit, the next F10 saves",
       {toGameWord6, "77", {keyF10}, {keyF10}, kAnyKey, kEsc},
       77},
      {"F10 ends the edit only", {toGameWord6, "77", {keyF10}, kEsc, "c"}, 5},
      {"Esc ends the edit, the next Esc offers to save",
       {toGameWord6, "77", kEsc, kEsc, "y", kAnyKey},
       77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation fresh;
    Terminal terminal(fresh);
    WriteWholeFile(kMemberListName, Player("Al").Bytes());
    ImportMembers(fresh.engine(), fresh.definitions());
    terminal.Script(c.script);
    OpenPlayerScreen(terminal.context);
    EXPECT_FALSE(terminal.console.InputPending());
    ASSERT_TRUE(fresh.ReadPlayer("Al"));
    EXPECT_EQ(fresh.record().FieldView(kGameWord6).GetInt16(), c.gameWord6);
  }
}

TEST_F(PlayerScreenTest, LeavingWithPendingEditsAsks) {
  Import({Player("Al")});
  // The first Esc ends the edit and the second brings up the question. The script stops there, so
  // the question is still on the screen.
  RunUntilWaiting({Times(5, keyEnter), "77", kEsc, kEsc});
  EXPECT_TRUE(terminal_.ScreenShows("Record Not Saved - Press [C] to Continue without saving"));
}

TEST_F(PlayerScreenTest, FindShowsTheNameOrTheNextOrTheLast) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  // "Bo" is found exactly, "B" falls through to the next name, and "Zz" lies after every name, so
  // the last player is shown.
  for (const Case& c : {Case{"Bo", "Bo"}, Case{"B", "Bo"}, Case{"Zz", "Cy"}}) {
    SCOPED_TRACE(c.typed);
    Installation fresh;
    Terminal terminal(fresh);
    WriteWholeFile(kMemberListName, MemberList({Player("Al"), Player("Bo"), Player("Cy")}));
    ImportMembers(fresh.engine(), fresh.definitions());
    terminal.Type(c.typed);
    terminal.Key(keyEnter);
    terminal.Key(keyF2);
    EXPECT_THROW(OpenPlayerScreen(terminal.context), console::InputExhausted);
    // The blank after the two letters makes sure that no longer name is shown.
    EXPECT_EQ(terminal.Text(kNameRow, kNameCol, 3), std::string(c.shown) + " ");
  }
}

TEST_F(PlayerScreenTest, ReplaceRenamesAndSaveKeepsBoth) {
  struct Case {
    const char* what;
    std::vector<Keys> script;
    std::vector<std::string> players;
  };
  // Page down goes from Al to Bo, whose name is then typed over with Bob. The record is still
  // stored under Bo until F7 or F10 acts.
  const Keys renameBo = {keyPgDn, 'B', 'o', 'b', keyEnter};
  const Case cases[] = {
      {"replace", {renameBo, {keyF7}, "r", kAnyKey, kEsc}, {"Al", "Bob"}},
      {"replace refused", {renameBo, {keyF7}, "n", kEsc, "c"}, {"Al", "Bo"}},
      {"save", {renameBo, {keyF10}, kAnyKey, kEsc}, {"Al", "Bo", "Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation fresh;
    Terminal terminal(fresh);
    WriteWholeFile(kMemberListName, MemberList({Player("Al"), Player("Bo")}));
    ImportMembers(fresh.engine(), fresh.definitions());
    terminal.Script(c.script);
    OpenPlayerScreen(terminal.context);
    EXPECT_FALSE(terminal.console.InputPending());
    std::vector<std::string> names;
    ForEachPlayer(fresh.engine(), 1, [&] {
      std::string name = fresh.record().FieldView(kPlayerName).Get();
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    });
    EXPECT_EQ(names, c.players);
  }
}

TEST_F(PlayerScreenTest, ReplaceOnANewPlayerOnlySaves) {
  Import({Player("Al"), Player("Bo")});
  // F9 starts a new player, so there is no old record for the replace to remove, and Al, shown
  // before, must survive.
  RunToEnd({{keyF9}, "Cy", kEnter, {keyF7}, "r", kAnyKey, kEsc});
  EXPECT_EQ(Players(), (std::vector<std::string>{"Al", "Bo", "Cy"}));
}

TEST_F(PlayerScreenTest, DeleteAfterConfirmationShowsTheNextPlayer) {
  Import({Player("Al"), Player("Bo"), Player("Cy")});
  // The script ends right after "d", so the screen shows which player the form moved to once Bo
  // was gone.
  RunUntilWaiting({{keyPgDn}, {keyF4}, "d"});
  EXPECT_EQ(terminal_.Text(kNameRow, kNameCol, 3), "Cy ");
  EXPECT_EQ(Players(), (std::vector<std::string>{"Al", "Cy"}));
}

TEST_F(PlayerScreenTest, DeleteRefusedKeepsThePlayer) {
  Import({Player("Al"), Player("Bo")});
  // Any answer but the confirming key is tried here with "x". Nothing was edited, so one Esc
  // leaves without a question.
  RunToEnd({{keyPgDn}, {keyF4}, "x", kEsc});
  EXPECT_EQ(Players(), (std::vector<std::string>{"Al", "Bo"}));
}

TEST_F(PlayerScreenTest, PagingStopsAtBothEnds) {
  Import({Player("Al"), Player("Bo")});
  // If paging wrapped round, these four keys would go to Bo, Al, Bo and Al, and the check for Bo
  // would fail.
  RunUntilWaiting({{keyPgUp}, {keyPgDn}, {keyPgDn}, {keyPgDn}});
  EXPECT_EQ(terminal_.Text(kNameRow, kNameCol, 3), "Bo ");
}

TEST_F(PlayerScreenTest, GameTotalsEditedOnTheFormAreNotStored) {
  // A form on which the strokes total can be edited.
  WriteWholeFile("oakstats.scn", "3\r\nx\r\nName : 01\r\nStrokes : 20\r\n");
  Import({Player("Al")});
  // On this form one Enter leads from the name to the strokes. The save goes through, yet the
  // total must still be the imported 290.
  RunToEnd({kEnter, "999", kEnter, {keyF10}, kAnyKey, kEsc});
  EXPECT_EQ(Word("Al", kTotalStrokes), 290);
}

}  // namespace
}  // namespace oak::stats
