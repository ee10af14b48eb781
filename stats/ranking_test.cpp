// SPDX-License-Identifier: MIT
#include "stats/ranking.h"

#include <gtest/gtest.h>

#include <random>

#include "stats/player_record.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

using testing::Member;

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

class RankingTest : public testing::ImportedPlayersTest {
 protected:
  std::vector<std::string> Lines(int field) {
    defs::DatabaseDefinition& record = install_.record();
    return RankingLines(install_.engine(), 1, record.FieldView(kPlayerName),
                        record.FieldView(field), field);
  }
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

}  // namespace
}  // namespace oak::stats
