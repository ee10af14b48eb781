// SPDX-License-Identifier: MIT
#include "stats/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <utility>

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

// A name as stored: 16 bytes, blank-padded.
std::string Stored(std::string name) {
  name.resize(kKeyLength, ' ');
  return name;
}

// A ranked line and the rounds of its entry, which tell equal lines apart.
using LineAndRounds = std::pair<std::string, int>;

// The exchange of neighbours the ranking has always been defined by: lines
// are exchanged only when they differ, so equal lines keep their order.
void BubbleSort(std::vector<LineAndRounds>& lines, bool ascending) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& a = lines[i].first;
      const std::string& b = lines[i + 1].first;
      if (ascending ? a > b : a < b) {
        std::swap(lines[i], lines[i + 1]);
        swapped = true;
      }
    }
  }
}

// RankEntries ranks the entries by each of `fields` as the exchange sort
// orders their lines.
void ExpectTheExchangeSortsOrder(const std::vector<RankEntry>& entries, std::initializer_list<int> fields) {
  for (int field : fields) {
    std::vector<LineAndRounds> expected;
    for (const RankEntry& entry : entries)
      expected.emplace_back(SortLine(entry.value, entry.name), entry.rounds);
    BubbleSort(expected, RanksAscending(field));
    std::vector<LineAndRounds> actual;
    for (const RankedRow& row : RankEntries(entries, field, 0).rows)
      actual.emplace_back(row.sortLine, row.rounds);
    EXPECT_EQ(actual, expected) << "field " << field;
  }
}

TEST(RankEntriesTest, GivesTheOrderOfTheExchangeSort) {
  std::mt19937 random(7);
  std::vector<RankEntry> entries;
  // Few values and names with bytes above 127, so that ties and byte order
  // both matter; some lines repeat exactly, and their rounds (the order of
  // reading) tell them apart.
  for (int i = 0; i < 300; ++i) {
    const std::string name = {static_cast<char>('A' + random() % 3), static_cast<char>(0x7E + random() % 4)};
    entries.push_back({Stored(name), static_cast<double>(random() % 5) / 4, i});
  }
  // A value too wide for the mask makes a longer line.
  entries.insert(entries.begin() + 20, {Stored("Wide"), 123456.5, 300});
  ExpectTheExchangeSortsOrder(entries, {kScoringAverage, kTotalBirdies});
}

TEST(RankEntriesTest, NamesAlikeInTheirFirstLettersAreOrderedByTheirLast) {
  std::mt19937 random(9);
  std::vector<RankEntry> entries;
  // The value and the first five letters fill the first 16 bytes of a line:
  // these names differ only further on, down to the last byte.
  for (int i = 0; i < 300; ++i) {
    std::string name = "SMITH" + std::string(11, 'A');
    name[5 + random() % 11] = static_cast<char>(0x7E + random() % 4);
    entries.push_back({name, static_cast<double>(random() % 3), i});
  }
  ExpectTheExchangeSortsOrder(entries, {kPuttsPerGreen, kTotalEagles});
}

TEST(RankEntriesTest, LeavesOutTooFewRoundsAndGivesTheValueWithoutBlanks) {
  const std::vector<RankEntry> entries = {
      {Stored("ANN"), 72.5, 4}, {Stored("BOB"), 123456.5, 3}, {Stored("CY"), 70, 2}, {Stored("DI"), 71, 0}};
  const RankedTable table = RankEntries(entries, kScoringAverage, 3);
  EXPECT_EQ(table.belowMinimum, 2);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].name, Stored("ANN"));
  EXPECT_EQ(table.rows[0].value, "72.500");
  EXPECT_EQ(table.rows[0].rounds, 4);
  EXPECT_EQ(table.rows[0].sortLine, SortLine(72.5, "ANN"));
  // Too wide for the mask: the row gives the number without its "%".
  EXPECT_EQ(table.rows[1].name, Stored("BOB"));
  EXPECT_EQ(table.rows[1].value, "123456.500");
  EXPECT_EQ(table.rows[1].rounds, 3);
}

// The rankings of an imported player database, as `oakdb rank` lists them.
class RankingTest : public testing::ImportedPlayersTest {
 protected:
  std::vector<std::string> Lines(int field) {
    const RankedStatistic& statistic =
        *std::find_if(RankedStatistics().begin(), RankedStatistics().end(),
                      [field](const RankedStatistic& s) { return s.field == field; });
    const RankedTable table = RankPlayers(install_.engine(), install_.record().dataFileNumber, statistic);
    std::vector<std::string> lines;
    for (const RankedRow& row : table.rows)
      lines.push_back(ShownLine(static_cast<int>(lines.size() + 1), row.sortLine));
    return lines;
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
