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
constexpr int kTitleRow = 4, kHeadingRow = 5, kCareerRow = 6, kNewestRow = 8, kLegendRow = 21,
              kBottomRow = 22, kChartRows = 5;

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
  EXPECT_EQ(t.Text(kHeadingRow, 2, 27), "From       To        Rounds");
  EXPECT_EQ(t.Text(kCareerRow, 2, 35), "Career                   20  72.700");
  EXPECT_EQ(t.Text(kNewestRow, 2, 35), "2026-12-09 2026-12-10     2  74.000");
  EXPECT_EQ(t.Text(kNewestRow + 1, 2, 35), "2026-12-08 2026-12-09     2  70.000");
  EXPECT_NE(t.Text(kBottomRow, 1, 80).find("Page 1/2"), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Text(kLegendRow, 2, 70),
            "Scoring average   best 70.000 (2026-12-09)   worst 76.000 (2026-12-04)");
  // Bars two columns wide, oldest left: the worst is the tallest and red,
  // the best the shortest and green.
  const int worstCol = 2 + 3 * 3, bestCol = 2 + 8 * 3;
  EXPECT_EQ(t.console.At(kLegendRow - kChartRows - 1, worstCol - 1).ch, 0xDB) << t.Dump();
  EXPECT_EQ(t.Attr(kLegendRow - 1, worstCol), 0x1C);
  EXPECT_EQ(t.console.At(kLegendRow - 1 - 1, bestCol - 1).ch, 0xDC);
  EXPECT_EQ(t.Attr(kLegendRow - 1, bestCol), 0x1A);
  EXPECT_EQ(t.console.At(kLegendRow - 2 - 1, bestCol - 1).ch, ' ');
}

TEST_F(HistoryWindowTest, PgDnShowsTheOldestPeriodsAndPgUpComesBack) {
  Terminal& older = RunForm({{keyF5}, {keyPgDn}});
  EXPECT_NE(older.Text(kBottomRow, 1, 80).find("Page 2/2"), std::string::npos);
  EXPECT_EQ(older.Text(kNewestRow, 2, 35), "2026-12-02 2026-12-03     2  74.000");
  EXPECT_EQ(older.Text(kNewestRow + 2, 2, 35), "           2026-12-01     2  72.000");
  EXPECT_EQ(older.Text(kNewestRow + 3, 2, 78), std::string(78, ' '));
  const int beeps = older.console.beeps();
  Terminal& back = RunForm({{keyF5}, {keyPgDn}, {keyPgDn}, {keyPgUp}});
  EXPECT_EQ(back.console.beeps(), beeps + 1);  // no page after the last
  EXPECT_EQ(back.Text(kNewestRow, 2, 35), "2026-12-09 2026-12-10     2  74.000");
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
  EXPECT_EQ(bob.Text(kNewestRow, 2, 35), "           2026-12-01     1  80.000");
  EXPECT_NE(bob.Text(kBottomRow, 1, 80).find("Page 1/1"), std::string::npos);

  // The game reset ANN: one round of 71 since.
  WriteWholeFile(kMemberListName, MemberList({Played("ANN", 1, 71)}));
  ImportMembersWithHistory(install_.engine(), install_.definitions(), kStart + 20 * kDay, kMemberListName);
  Terminal& ann = RunForm({{keyF5}});
  EXPECT_EQ(ann.Text(kNewestRow, 2, 35), "reset      2026-12-21     1  71.000");
}

TEST_F(HistoryWindowTest, ReplaceCarriesTheHistoryToTheNewName) {
  terminal_ = std::make_unique<Terminal>(install_);
  terminal_->Script({"ANNA", {keyEnter}, {keyF7}, "r", " ", {keyEsc}});
  OpenPlayerScreen(terminal_->context);
  EXPECT_TRUE(ReadHistory(install_.engine(), PlayerKey("ANN")).empty());
  EXPECT_EQ(ReadHistory(install_.engine(), PlayerKey("ANNA")).size(), 10u);
  Terminal& t = RunForm({{keyF5}});
  EXPECT_NE(t.Text(kTitleRow, 1, 80).find(" ANNA "), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Text(kNewestRow, 2, 35), "2026-12-09 2026-12-10     2  74.000");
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
