#include "stats/ranking.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "console/memory_console.h"
#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/rank_command.h"
#include "stats/test_installation.h"
#include "stats/test_terminal.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Member;
using testing::MemberList;
using testing::Terminal;

TEST(RankingLineTest, SortAndShownLinesCharacterForCharacter) {
  struct Case {
    double value;
    const char* sortLine;
    const char* shownLine;
  };
  const Case cases[] = {
      {72.5, "   72.500  ANN             ", "  1.  ANN                72.500"},
      {12, "   12.000  ANN             ", "  1.  ANN                12.000"},
      {30.0f / 56.0f, "    0.536  ANN             ", "  1.  ANN                 0.536"},
  };
  for (const Case& c : cases) {
    const std::string sortLine = SortLine(c.value, "ANN");
    EXPECT_EQ(sortLine, c.sortLine);
    EXPECT_EQ(ShownLine(1, sortLine), c.shownLine);
  }
  EXPECT_EQ(ShownLine(42, SortLine(0, "A name of 16 ch.")), " 42.  A name of 16 ch.    0.000");
}

// The exchange of neighbours the ranking has always been defined by.
void BubbleSort(std::vector<std::string>& lines, bool ascending) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const bool exchange = ascending ? lines[i] > lines[i + 1] : lines[i] < lines[i + 1];
      if (exchange) {
        std::swap(lines[i], lines[i + 1]);
        swapped = true;
      }
    }
  }
}

TEST(RankingSortTest, GivesTheOrderOfTheExchangeSort) {
  std::mt19937 random(7);
  std::vector<std::string> oneWidth;
  // Few values and names with bytes above 127, so that ties and byte order
  // both matter; some lines repeat exactly.
  for (int i = 0; i < 300; ++i) {
    std::string name = {static_cast<char>('A' + random() % 3),
                        static_cast<char>(0x7E + random() % 4)};
    oneWidth.push_back(SortLine(static_cast<double>(random() % 5) / 4, name));
  }
  // A line that is the beginning of others, and one of a value too wide.
  std::vector<std::string> mixedWidths = oneWidth;
  mixedWidths.insert(mixedWidths.begin() + 10, oneWidth.front().substr(0, 20));
  mixedWidths.insert(mixedWidths.begin() + 20, SortLine(123456.5, "Wide"));
  // Only the first `count` lines are sorted; the rest stay as they are.
  const int count = 250;
  for (const std::vector<std::string>& lines : {oneWidth, mixedWidths}) {
    for (bool ascending : {true, false}) {
      std::vector<std::string> expected = lines, actual = lines;
      std::vector<std::string> head(expected.begin(), expected.begin() + count);
      BubbleSort(head, ascending);
      std::copy(head.begin(), head.end(), expected.begin());
      if (ascending) {
        SortLinesAscending(actual, count);
      } else {
        SortLinesDescending(actual, count);
      }
      EXPECT_EQ(actual, expected);
    }
  }
}

class RankingTest : public ::testing::Test {
 protected:
  void Import(const std::vector<Member>& members) {
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembers(install_.engine(), install_.definitions());
  }
  std::vector<std::string> Lines(int field) {
    defs::DatabaseDefinition& record = install_.record();
    return RankingLines(install_.engine(), 1, record.FieldView(kPlayerName),
                        record.FieldView(field), field);
  }
  static std::vector<Member> Players(int count) {
    std::vector<Member> members;
    for (int i = 0; i < count; ++i) {
      members.push_back(Member("P" + std::to_string(1000 + i))
                            .Set(kRoundsPlayed, 2)
                            .Set(kTotalStrokes, 140 + i % 17)
                            .Set(kTotalBirdies, i % 5));
    }
    return members;
  }

  Installation install_;
};

TEST_F(RankingTest, TiesGoByNameInTheSortsDirection) {
  Import({Member("BOB").Set(kRoundsPlayed, 2).Set(kTotalStrokes, 150).Set(kTotalBirdies, 3),
          Member("ANN").Set(kRoundsPlayed, 2).Set(kTotalStrokes, 150).Set(kTotalBirdies, 3),
          Member("CY").Set(kRoundsPlayed, 2).Set(kTotalStrokes, 140).Set(kTotalBirdies, 1)});
  EXPECT_EQ(Lines(kScoringAverage), (std::vector<std::string>{"  1.  CY                 70.000",
                                                              "  2.  ANN                75.000",
                                                              "  3.  BOB                75.000"}));
  EXPECT_EQ(Lines(kTotalBirdies), (std::vector<std::string>{"  1.  BOB                 3.000",
                                                            "  2.  ANN                 3.000",
                                                            "  3.  CY                  1.000"}));
}

TEST_F(RankingTest, NoRoundsRanksFirstInScoringAndLastPerRound) {
  Import({Member("Pro").Set(kRoundsPlayed, 1).Set(kTotalStrokes, 70).Set(kTotalBirdies, 2),
          Member("Newcomer")});
  EXPECT_EQ(Lines(kScoringAverage).front(), "  1.  Newcomer            0.000");
  EXPECT_EQ(Lines(kBirdiesPerRound).back(), "  2.  Newcomer            0.000");
}

TEST_F(RankingTest, EveryPlayerIsRankedWhateverTheirNumber) {
  Import(Players(150));
  const std::vector<std::string> lines = Lines(kScoringAverage);
  ASSERT_EQ(lines.size(), 150u);
  EXPECT_EQ(lines.back().substr(0, 4), "150.");
}

TEST_F(RankingTest, WindowSizeAndPlaceFollowTheCount) {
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
    terminal.state.statField = kScoringAverage;
    terminal.state.windowTitle = " Scoring ";
    // With no key to end it, the list is left on the screen as it waits.
    EXPECT_THROW(ShowRanking(terminal.context), console::InputExhausted);
    const ui::WindowRecord& window = terminal.screen.TopWindow();
    EXPECT_EQ(window.top, c.top);
    EXPECT_EQ(window.left, 23);
    EXPECT_EQ(window.height, c.height);
    EXPECT_EQ(window.width, 36);
    EXPECT_EQ(terminal.Text(c.top, 37, 9), " Scoring ");
    const std::string& first = terminal.state.listLines[0];
    if (c.paging) {
      EXPECT_EQ(terminal.Text(c.top + 1, 25, 31), first);
      EXPECT_EQ(terminal.Text(c.top + 10, 25, 31), terminal.state.listLines[9]);
      EXPECT_NE(terminal.Text(c.top + c.height - 1, 23, 36).find("[Pg Dn]"), std::string::npos);
    } else {
      // Centred: column 23 + 36 / 2 - 31 / 2.
      EXPECT_EQ(terminal.Text(c.top + 1, 26, 31), first);
      EXPECT_EQ(terminal.Attr(c.top + 1, 24), 0x70);
    }
  }
}

TEST_F(RankingTest, EnterClosesTheWindowAndClearsTheStatistic) {
  Import(Players(2));
  Terminal terminal(install_);
  const int level = terminal.screen.windowLevel();
  terminal.state.statField = kTotalBirdies;
  terminal.state.windowTitle = " Total Birdies ";
  terminal.Type("\r");
  ShowRanking(terminal.context);
  EXPECT_EQ(terminal.screen.windowLevel(), level);
  EXPECT_EQ(terminal.state.statField, 0);
}

TEST_F(RankingTest, EmptyDatabaseOpensAndClosesAtOnce) {
  Terminal terminal(install_);
  const std::vector<std::uint8_t> before = terminal.console.ReadCells(0, 0, 25, 80);
  terminal.state.statField = kScoringAverage;
  terminal.state.windowTitle = " Scoring ";
  ShowRanking(terminal.context);
  EXPECT_EQ(terminal.console.ReadCells(0, 0, 25, 80), before);
  EXPECT_EQ(terminal.screen.windowLevel(), 0);
}

class RankCommandTest : public RankingTest {
 protected:
  std::string Run(const std::vector<std::string>& args, int expectedStatus = 0) {
    std::ostringstream out, err;
    EXPECT_EQ(RunRankCommand("oakstats.dbi", 0, args, out, err), expectedStatus) << err.str();
    return out.str();
  }
};

TEST_F(RankCommandTest, PrintsTheWindowsLinesAndChangesNothing) {
  Import(Players(12));
  Terminal terminal(install_);
  terminal.state.statField = kPuttsPerGreen;
  terminal.state.windowTitle = " Putts per Green ";
  terminal.Type("\r");
  ShowRanking(terminal.context);
  std::string expected = "Putts per Green\n";
  for (const std::string& line : terminal.state.listLines) expected += line + "\n";
  install_.Close();

  const std::string index = ReadWholeFile("oakstats.dbi"), data = ReadWholeFile("oakstats.dbd");
  EXPECT_EQ(Run({"putts"}), expected);
  EXPECT_EQ(ReadWholeFile("oakstats.dbi"), index);
  EXPECT_EQ(ReadWholeFile("oakstats.dbd"), data);
}

TEST_F(RankCommandTest, CsvQuotesNamesAndShowsGlyphs) {
  Import({Member("Smith, Jo").Set(kTotalEagles, 3), Member("Say \"Hi\"").Set(kTotalEagles, 2),
          Member("M\x81ller\x01").Set(kTotalEagles, 1)});
  install_.Close();
  EXPECT_EQ(Run({"eagles", "--csv"}),
            "rank,name,value\n"
            "1,\"Smith, Jo\",3.000\n"
            "2,\"Say \"\"Hi\"\"\",2.000\n"
            "3,M\u00fcller\u263a,1.000\n");
  EXPECT_EQ(Run({"--csv", "eagles"}).substr(0, 16), "rank,name,value\n");
  EXPECT_EQ(Run({"eagles"}).substr(0, 13), "Total Eagles\n");
  EXPECT_NE(Run({"eagles"}).find("M\u00fcller\u263a"), std::string::npos);
}

TEST_F(RankCommandTest, RefusesUnknownStatisticsAndMissingDatabases) {
  install_.Close();
  Run({"handicap"}, 2);
  Run({}, 2);
  Run({"scoring", "greens"}, 2);
  std::filesystem::remove("oakstats.dbd");
  Run({"scoring"}, 3);
  EXPECT_FALSE(FileExists("oakstats.dbd"));
}

}  // namespace
}  // namespace oak::stats
