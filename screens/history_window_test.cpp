// SPDX-License-Identifier: MIT
#include "screens/history_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "console/memory_console.h"
#include "platform/files.h"
#include "screens/player_screen.h"
#include "screens/test_terminal.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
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

// 2026-12-01 10:00 UTC, and a day.
constexpr ImportTime kStart = 1796119200;
constexpr ImportTime kDay = 24 * 3600;

// The window's rows on the screen.
constexpr int kTitleRow = 4, kHeadingRow = 5, kCareerRow = 6, kNewestRow = 8, kChartTopRow = 16,
              kChartRows = 4, kDateRow = 20, kLegendRow = 21, kBottomRow = 22;

Member Played(std::string_view name, int rounds, int strokes) {
  return Member(name)
      .Set(kSkillLevel, 2)
      .Set(kTeeCode, 5)
      .Set(kAppearance, 1)
      .Set(kRoundsPlayed, rounds)
      .Set(kTotalStrokes, strokes)
      .Set(kGreensInRegulation, 6 * rounds)
      .Set(kPuttsOnGreens, 11 * rounds);
}

// Scores per round of ANN's ten imports: the fourth (76) is his worst
// period, the ninth (70) his best.
constexpr int kScores[] = {72, 73, 74, 76, 72, 73, 71, 72, 70, 74};

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    int strokes = 0;
    for (int i = 0; i < 10; ++i) {
      strokes += 2 * kScores[i];
      std::vector<Member> members = {Played("ANN", 2 * (i + 1), strokes)};
      if (i == 0) members.push_back(Played("BOB", 1, 80));
      WriteWholeFile(kMemberListName, MemberList(members));
      ImportMembersWithHistory(install_.engine(), install_.definitions(), kStart + i * kDay, kMemberListName);
    }
  }
  // The form on a fresh terminal, run until the script runs out.
  Terminal& RunForm(const std::vector<Keys>& script) {
    terminal_ = std::make_unique<Terminal>(install_);
    terminal_->Script(script);
    EXPECT_THROW(OpenPlayerScreen(terminal_->context), console::InputExhausted);
    return *terminal_;
  }

  Installation install_;
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(HistoryWindowTest, F5ShowsCareerThenPeriodsNewestFirstAndAChart) {
  Terminal& t = RunForm({{keyF5}});
  ASSERT_TRUE(t.ScreenShows(" History ")) << t.Dump();
  EXPECT_NE(t.Text(kTitleRow, 1, 80).find(" ANN "), std::string::npos);
  EXPECT_EQ(t.Text(kHeadingRow, 2, 38), "Period                   Rounds  Score");
  EXPECT_EQ(t.Text(kCareerRow, 2, 38), "Career                       20 72.700");
  EXPECT_EQ(t.Text(kNewestRow, 2, 38), "2026-12-09 - 2026-12-10       2 74.000");
  EXPECT_EQ(t.Text(kNewestRow + 1, 2, 38), "2026-12-08 - 2026-12-09       2 70.000");
  EXPECT_NE(t.Text(kBottomRow, 1, 80).find("Page 1/2"), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Text(kLegendRow, 2, 77),
            "Strokes, lower is better  \xFE 3+ rounds  \xF9 fewer  \xB0 before the history  \xB3 reset");
  // A fixed scale of whole strokes, the best at the top: 70 to 76 in steps
  // of two; marks newest on the left, as the table runs, two columns each.
  EXPECT_EQ(t.Text(kChartTopRow, 2, 4), " 70\xB4");
  EXPECT_EQ(t.Text(kChartTopRow + kChartRows - 1, 2, 4), " 76\xB4");
  const auto column = [](int period) { return 6 + (9 - period) * 3; };
  // The ninth period (70) is the best, green at the top; the fourth (76)
  // the worst, red at the bottom; two rounds each, the small mark.
  EXPECT_EQ(t.console.At(kChartTopRow - 1, column(8) - 1).ch, 0xF9) << t.Dump();
  EXPECT_EQ(t.Attr(kChartTopRow, column(8)), 0x1A);
  EXPECT_EQ(t.console.At(kChartTopRow + kChartRows - 2, column(3) - 1).ch, 0xF9) << t.Dump();
  EXPECT_EQ(t.Attr(kChartTopRow + kChartRows - 1, column(3)), 0x1C);
  // The oldest: the totals from before the history, shaded.
  EXPECT_EQ(t.console.At(kChartTopRow, column(0) - 1).ch, 0xB0) << t.Dump();
  // Dates on the time axis: the newest at the left, the oldest under its mark.
  EXPECT_EQ(t.Text(kDateRow, 6, 12), "\x11 2026-12-10");
  EXPECT_EQ(t.Text(kDateRow, column(0) + 1 - 11, 12), "2026-12-01 \x10");
}

TEST_F(HistoryWindowTest, PeriodsOnOneDayShowTheirTimesAndAResetBreaksTheChart) {
  // Two more imports on the last day, then a reset.
  WriteWholeFile(kMemberListName, MemberList({Played("ANN", 23, 1454 + 3 * 75)}));
  ImportMembersWithHistory(install_.engine(), install_.definitions(), kStart + 9 * kDay + 3600,
                           kMemberListName);
  WriteWholeFile(kMemberListName, MemberList({Played("ANN", 2, 150)}));
  ImportMembersWithHistory(install_.engine(), install_.definitions(), kStart + 10 * kDay, kMemberListName);
  Terminal& t = RunForm({{keyF5}});
  EXPECT_EQ(t.Text(kNewestRow, 2, 38), "reset - 2026-12-11            2 75.000") << t.Dump();
  EXPECT_EQ(t.Text(kNewestRow + 1, 2, 38), "2026-12-10 10:00 - 11:00      3 75.000") << t.Dump();
  EXPECT_EQ(t.Text(kNewestRow + 2, 2, 38), "12-09 10:00 - 12-10 10:00     2 74.000") << t.Dump();
  EXPECT_EQ(t.Text(kNewestRow + 3, 2, 38), "2026-12-08 - 2026-12-09       2 70.000") << t.Dump();
  // The reset's line stands between it and the period before, in every row.
  for (int row = 0; row < kChartRows; ++row) {
    EXPECT_EQ(t.console.At(kChartTopRow + row - 1, 6 + 2 - 1).ch, 0xB3) << t.Dump();
  }
  // Three rounds: the larger mark.
  EXPECT_NE(t.Text(kChartTopRow, 9, 2) + t.Text(kChartTopRow + 1, 9, 2) + t.Text(kChartTopRow + 2, 9, 2) +
                t.Text(kChartTopRow + 3, 9, 2),
            std::string(8, ' '));
  EXPECT_TRUE(t.ScreenShows("\xFE\xFE")) << t.Dump();
}

TEST_F(HistoryWindowTest, PgDnShowsTheOldestPeriodsAndPgUpComesBack) {
  Terminal& older = RunForm({{keyF5}, {keyPgDn}});
  EXPECT_NE(older.Text(kBottomRow, 1, 80).find("Page 2/2"), std::string::npos);
  EXPECT_EQ(older.Text(kNewestRow, 2, 38), "2026-12-02 - 2026-12-03       2 74.000");
  EXPECT_EQ(older.Text(kNewestRow + 2, 2, 38), "before the history            2 72.000");
  EXPECT_EQ(older.Text(kNewestRow + 3, 2, 78), std::string(78, ' '));
  const int beeps = older.console.beeps();
  Terminal& back = RunForm({{keyF5}, {keyPgDn}, {keyPgDn}, {keyPgUp}});
  EXPECT_EQ(back.console.beeps(), beeps + 1);  // no page after the last
  EXPECT_EQ(back.Text(kNewestRow, 2, 38), "2026-12-09 - 2026-12-10       2 74.000");
}

TEST_F(HistoryWindowTest, EscLeavesTheFormAsItWas) {
  Terminal& before = RunForm({});
  std::vector<console::Cell> cells;
  for (int row = 0; row < console::kRows; ++row) {
    for (int col = 0; col < console::kColumns; ++col) cells.push_back(before.console.At(row, col));
  }
  Terminal& after = RunForm({{keyF5}, {keyPgDn}, {keyEsc}});
  std::size_t i = 0;
  for (int row = 0; row < console::kRows; ++row) {
    for (int col = 0; col < console::kColumns; ++col, ++i) {
      ASSERT_EQ(after.console.At(row, col).ch, cells[i].ch) << row << "," << col << "\n" << after.Dump();
      ASSERT_EQ(after.console.At(row, col).attr, cells[i].attr) << row << "," << col;
    }
  }
}

TEST_F(HistoryWindowTest, APlayerWithOneEntryAndAResetAreShownSo) {
  Terminal& bob = RunForm({{keyPgDn}, {keyF5}});
  EXPECT_NE(bob.Text(kTitleRow, 1, 80).find(" BOB "), std::string::npos);
  EXPECT_EQ(bob.Text(kNewestRow, 2, 38), "before the history            1 80.000");
  EXPECT_NE(bob.Text(kBottomRow, 1, 80).find("Page 1/1"), std::string::npos);

  // The game reset ANN: one round of 71 since.
  WriteWholeFile(kMemberListName, MemberList({Played("ANN", 1, 71)}));
  ImportMembersWithHistory(install_.engine(), install_.definitions(), kStart + 20 * kDay, kMemberListName);
  Terminal& ann = RunForm({{keyF5}});
  EXPECT_EQ(ann.Text(kNewestRow, 2, 38), "reset - 2026-12-21            1 71.000");
}

TEST_F(HistoryWindowTest, ANameTypedOverTheFormsShowsThatPlayerWithHisOwnCareer) {
  // ANN on the form, BOB typed over her name: BOB's periods and BOB's career.
  Terminal& bob = RunForm({"BOB", {keyEnter}, {keyF5}});
  EXPECT_NE(bob.Text(kTitleRow, 1, 80).find(" BOB "), std::string::npos) << bob.Dump();
  EXPECT_EQ(bob.Text(kCareerRow, 2, 38), "Career                        1 80.000") << bob.Dump();
  EXPECT_EQ(bob.Text(kNewestRow, 2, 38), "before the history            1 80.000");
  // A name no player has: no career, and the history it may have kept.
  Terminal& nobody = RunForm({"CY", {keyEnter}, {keyF5}});
  EXPECT_EQ(nobody.Text(kCareerRow, 2, 38), "Career                        0  0.000") << nobody.Dump();
  EXPECT_TRUE(nobody.ScreenShows("No import has recorded this player yet.")) << nobody.Dump();
  // Esc gives the form back with ANN's record: PgDn goes on to BOB.
  Terminal& back = RunForm({"BOB", {keyEnter}, {keyF5}, {keyEsc}, {keyEsc}});
  (void)back;
  EXPECT_TRUE(install_.ReadPlayer("ANN"));
  EXPECT_EQ(install_.record().FieldView(kRoundsPlayed).GetInt16(), 20);
}

TEST_F(HistoryWindowTest, ReplaceCarriesTheHistoryToTheNewName) {
  terminal_ = std::make_unique<Terminal>(install_);
  terminal_->Script({"ANNA", {keyEnter}, {keyF7}, "r", " ", {keyEsc}});
  OpenPlayerScreen(terminal_->context);
  EXPECT_TRUE(ReadHistory(install_.engine(), PlayerKey("ANN")).empty());
  EXPECT_EQ(ReadHistory(install_.engine(), PlayerKey("ANNA")).size(), 10u);
  Terminal& t = RunForm({{keyF5}});
  EXPECT_NE(t.Text(kTitleRow, 1, 80).find(" ANNA "), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Text(kNewestRow, 2, 38), "2026-12-09 - 2026-12-10       2 74.000");
}

TEST_F(HistoryWindowTest, DeleteKeepsTheHistory) {
  terminal_ = std::make_unique<Terminal>(install_);
  terminal_->Script({{keyF4}, "d", {keyEsc}});
  OpenPlayerScreen(terminal_->context);
  EXPECT_FALSE(install_.ReadPlayer("ANN"));
  EXPECT_EQ(ReadHistory(install_.engine(), PlayerKey("ANN")).size(), 10u);
}

}  // namespace
}  // namespace oak::stats
