// SPDX-License-Identifier: MIT
#include "screens/ranking_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "console/memory_console.h"
#include "platform/files.h"
#include "screens/test_terminal.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::MemberList;
using testing::Terminal;

class RankingWindowTest : public testing::ImportedPlayersTest {};

TEST_F(RankingWindowTest, WindowSizeAndPlaceFollowTheCount) {
  struct Case {
    int players;
    int top, height;
    bool paging;
  };
  // Top row 3 + (21 - rows) / 2, rounded half to even: 12 for 3 rows, 8.5
  // giving 8 for 10.
  for (const Case& c : {Case{3, 12, 5, false}, Case{11, 8, 12, true}}) {
    SCOPED_TRACE(c.players);
    Installation fresh;
    WriteWholeFile(kMemberListName, MemberList(Players(c.players)));
    ImportMembers(fresh.engine(), fresh.definitions());
    Terminal terminal(fresh);
    // With no key to end it, the list is left on the screen as it waits.
    EXPECT_THROW(ShowRanking(terminal.context, *FindRankedStatistic("scoring"), Terminal::kMenuWidth),
                 console::InputExhausted);
    const ui::WindowRecord& window = terminal.screen.TopWindow();
    EXPECT_EQ(window.top, c.top);
    EXPECT_EQ(window.left, 23);
    EXPECT_EQ(window.height, c.height);
    EXPECT_EQ(window.width, 36);
    EXPECT_EQ(terminal.Text(c.top, 37, 9), " Scoring ");
    const std::string& first = terminal.listLines[0];
    if (c.paging) {
      EXPECT_EQ(terminal.Text(c.top + 1, 25, 31), first);
      EXPECT_EQ(terminal.Text(c.top + 10, 25, 31), terminal.listLines[9]);
      EXPECT_NE(terminal.Text(c.top + c.height - 1, 23, 36).find("[Pg Dn]"), std::string::npos);
    } else {
      // Centred: column 23 + 36 / 2 - 31 / 2.
      EXPECT_EQ(terminal.Text(c.top + 1, 26, 31), first);
      EXPECT_EQ(terminal.Attr(c.top + 1, 24), 0x70);
    }
  }
}

TEST_F(RankingWindowTest, EnterClosesTheWindow) {
  Import(Players(2));
  Terminal terminal(install_);
  const int level = terminal.screen.windowLevel();
  terminal.Type("\r");
  ShowRanking(terminal.context, *FindRankedStatistic("birdies"), Terminal::kMenuWidth);
  EXPECT_EQ(terminal.screen.windowLevel(), level);
}

TEST_F(RankingWindowTest, EmptyDatabaseOpensAndClosesAtOnce) {
  Terminal terminal(install_);
  const std::vector<std::uint8_t> before = terminal.console.ReadCells(0, 0, 25, 80);
  ShowRanking(terminal.context, *FindRankedStatistic("scoring"), Terminal::kMenuWidth);
  EXPECT_EQ(terminal.console.ReadCells(0, 0, 25, 80), before);
  EXPECT_EQ(terminal.screen.windowLevel(), 0);
}

// From rank 1,000 and 10,000 on, the rank takes one more place and the
// window grows to hold it: the last line is whole, inside the frame.
TEST_F(RankingWindowTest, LargeRanksAndTheirValuesStayWholeInsideTheFrame) {
  struct Case {
    int players;
    const char* lastRank;
    int width;
  };
  for (const Case& c : {Case{1000, "1000.", 36}, Case{10000, "10000.", 37}}) {
    SCOPED_TRACE(c.players);
    Installation fresh;
    WriteWholeFile(kMemberListName, MemberList(Players(c.players)));
    ImportMembers(fresh.engine(), fresh.definitions());
    Terminal terminal(fresh);
    terminal.Key(ui::keyEnd);
    EXPECT_THROW(ShowRanking(terminal.context, *FindRankedStatistic("scoring"), Terminal::kMenuWidth),
                 console::InputExhausted);
    const ui::WindowRecord& window = terminal.screen.TopWindow();
    EXPECT_EQ(window.width, c.width);
    EXPECT_EQ(window.left, 23);
    const std::string& last = terminal.listLines.back();
    EXPECT_EQ(last.substr(0, std::string(c.lastRank).size()), c.lastRank);
    EXPECT_EQ(last.substr(last.size() - 9), "   78.000");  // 156 strokes in two rounds, the most
    EXPECT_EQ(terminal.Text(window.top + 10, window.left + 2, static_cast<int>(last.size())), last) << terminal.Dump();
    EXPECT_EQ(terminal.console.At(window.top + 9, window.left + window.width - 2).ch, 0xBA);  // the frame
    // Every line has the same length, so that the values line up.
    for (const std::string& line : terminal.listLines) ASSERT_EQ(line.size(), last.size()) << line;
  }
}

// Computer and human players, one of them with a single round.
class RankingSettingWindowTest : public testing::ImportedPlayersTest {
 protected:
  void SetUp() override {
    Import({testing::Member("ANN", 1).Set(kRoundsPlayed, 4).Set(kTotalStrokes, 288),
            testing::Member("BOB", 0).Set(kRoundsPlayed, 4).Set(kTotalStrokes, 300),
            testing::Member("ONE", 1).Set(kRoundsPlayed, 1).Set(kTotalStrokes, 64),
            testing::Member("ZERO", 1)});
  }
  // The ranking's window after the keys, left on the screen as it waits.
  const ui::WindowRecord& RankingAfter(Terminal& terminal, const std::vector<testing::Keys>& keys) {
    terminal.Script(keys);
    EXPECT_THROW(ShowRanking(terminal.context, *FindRankedStatistic("scoring"), Terminal::kMenuWidth),
                 console::InputExhausted);
    return terminal.screen.TopWindow();
  }
};

TEST_F(RankingSettingWindowTest, F3SetsAMinimumAndAGroupAndTheNextRunKeepsThem) {
  {
    Terminal terminal(install_);
    // The minimum, then the type by a beginning in small letters; F10 on a
    // field left as it was applies.
    const ui::WindowRecord& window = RankingAfter(terminal, {{ui::keyF3}, "3\r", "hu\r", {ui::keyF10}});
    EXPECT_EQ(terminal.listLines, (std::vector<std::string>{"  1.  ANN                72.000"}))
        << terminal.Dump();
    // Code page 437's middle dot between the parts.
    EXPECT_NE(
        terminal.Text(window.top, window.left, window.width).find(" Scoring \xFA 3+ rounds \xFA Human "),
        std::string::npos)
        << terminal.Dump();
    EXPECT_NE(
        terminal.Text(window.top + window.height - 1, window.left, window.width).find(" 2 below 3 rounds "),
        std::string::npos)
        << terminal.Dump();
  }
  EXPECT_NE(ReadWholeFile(kRankingSettingName).find("type=Human\n"), std::string::npos);
  Terminal again(install_);
  RankingAfter(again, {});
  EXPECT_EQ(again.listLines, (std::vector<std::string>{"  1.  ANN                72.000"}));
}

TEST_F(RankingSettingWindowTest, F8ListsTheChoicesAndEscLeavesTheSettingAsItWas) {
  Terminal terminal(install_);
  // Down to the player type, F8, the second choice after "(everyone)".
  RankingAfter(terminal, {{ui::keyF3}, {ui::keyDown}, {ui::keyF8}, {ui::keyDown}, "\r", {ui::keyF10}});
  EXPECT_EQ(terminal.listLines, (std::vector<std::string>{"  1.  BOB                75.000"}))
      << terminal.Dump();
  EXPECT_TRUE(terminal.ScreenShows(" Scoring \xFA Computer ")) << terminal.Dump();

  Terminal other(install_);
  // A word that is no choice is refused: F10 beeps and stays; Esc cancels.
  RankingAfter(other, {{ui::keyF3}, {ui::keyDown}, {ui::keyDown}, "Robot\r", {ui::keyF10}, {ui::keyEsc}});
  EXPECT_EQ(other.listLines, (std::vector<std::string>{"  1.  BOB                75.000"})) << other.Dump();
  EXPECT_EQ(other.console.beeps(), 1);
}

TEST_F(RankingSettingWindowTest, ALimitThatLeavesNoOneStillOpensTheWindow) {
  Terminal terminal(install_);
  RankingAfter(terminal, {{ui::keyF3}, "9\r", {ui::keyF10}});
  EXPECT_EQ(terminal.listLines, (std::vector<std::string>{"No player"}));
  EXPECT_TRUE(terminal.ScreenShows(" 4 below 9 rounds ")) << terminal.Dump();
  // Back to everyone: the minimum emptied. As on the player form, the key
  // that ends a change moves on as Enter does; the next F10 applies.
  Terminal back(install_);
  RankingAfter(back, {{ui::keyF3}, {ui::keyBackspace}, {ui::keyF10}, {ui::keyF10}});
  EXPECT_EQ(back.listLines.size(), 4u) << back.Dump();
}

TEST_F(RankingSettingWindowTest, ASeasonRanksTheRoundsBetweenItsDates) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  constexpr ImportTime kDecemberFirst = 1796119200;  // 10:00 UTC
  const auto importAt = [&](const std::vector<testing::Member>& members, ImportTime time) {
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembersWithHistory(install_.engine(), install_.definitions(), time, kMemberListName);
  };
  importAt({testing::Member("ANN", 1).Set(kRoundsPlayed, 4).Set(kTotalStrokes, 288),
            testing::Member("BOB", 0).Set(kRoundsPlayed, 4).Set(kTotalStrokes, 300)},
           kDecemberFirst);
  // Since: ANN 2 rounds of 80, BOB 1 of 70.
  importAt({testing::Member("ANN", 1).Set(kRoundsPlayed, 6).Set(kTotalStrokes, 448),
            testing::Member("BOB", 0).Set(kRoundsPlayed, 5).Set(kTotalStrokes, 370)},
           kDecemberFirst + 86400);
  Terminal terminal(install_);
  RankingAfter(terminal, {{ui::keyF3},
                          {ui::keyDown},
                          {ui::keyDown},
                          {ui::keyDown},
                          {ui::keyDown},
                          {ui::keyDown},
                          "2026-12-02\r",
                          {ui::keyF10}});
  EXPECT_EQ(terminal.listLines,
            (std::vector<std::string>{"  1.  BOB                70.000", "  2.  ANN                80.000"}))
      << terminal.Dump();
  EXPECT_TRUE(terminal.ScreenShows(" Scoring \xFA 2026-12-02 to now ")) << terminal.Dump();
}

}  // namespace
}  // namespace oak::stats
