// SPDX-License-Identifier: MIT
// The nine rankings: every player's value of one statistic, sorted best
// first and numbered (screens/ranking_window.h shows them).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/view.h"
#include "stats/derived_stats.h"
#include "stats/ranking_setting.h"

namespace oak::db {
class Engine;
}

namespace oak::stats {

struct RankedStatistic {
  std::string_view name;   // the word of `oakdb rank`
  int field;               // field of the player record
  std::string_view title;  // the menu item and window title
};

// The nine statistics in menu order (items 2 to 10 of the main menu).
const std::vector<RankedStatistic>& RankedStatistics();
std::optional<RankedStatistic> FindRankedStatistic(std::string_view name);

// Fields 24 and 25 are counts, every other ranked field a single.
bool RanksAsInteger(int field);
// Scoring and putts rank lowest first, everything else highest first.
bool RanksAscending(int field);

// The value in "#####.###", two blanks and the 16-character name.
std::string SortLine(double value, std::string_view playerName);
// Rank in "###." (or a wider mask), the two blanks and the name, then the value.
std::string ShownLine(int rank, const std::string& sortLine, std::string_view rankMask = "###.");

// The view of a field of the player record in the record buffer of the
// data file `dataFile`.
db::View PlayerFieldView(db::Engine& engine, std::int16_t dataFile, int field);

// One line of a ranking: the name as stored (16 bytes) and the value as the
// ranking shows it, without its blanks (and without the "%" of a value too
// wide for the mask), and the rounds behind it.
struct RankedRow {
  std::string name;
  std::string value;
  std::string sortLine;  // as SortLine builds it
  int rounds = 0;
};
struct RankedTable {
  std::vector<RankedRow> rows;  // best first
  int belowMinimum = 0;         // players of the groups left out for too few rounds
};

// A player's part in a ranking before it is sorted.
struct RankEntry {
  std::string name;  // 16 bytes as stored
  double value = 0;
  int rounds = 0;
};
// The entries with at least `minRounds` rounds, best first by `field`, as
// the ranking window sorts its lines (equal lines in the entries' order).
RankedTable RankEntries(const std::vector<RankEntry>& entries, int field, int minRounds);

// The value of a ranked field for the totals of some rounds and their figures.
double StatisticValue(int field, const CareerTotals& totals, const DerivedStats& figures);

// Every player of the open player database (database 1, its data file
// `dataFile`) that the filter's groups and minimum admit, ranked by
// `statistic`, best first; the filter's season is not looked at here.
RankedTable RankPlayers(db::Engine& engine, std::int16_t dataFile, const RankedStatistic& statistic,
                        const RankingFilter& filter = {});

// The player's codes of the group fields (GroupFields order) in the record
// buffer of the player database's data file; the views are made once, for
// a whole walk over the players.
class GroupCodeReader {
 public:
  GroupCodeReader(db::Engine& engine, std::int16_t dataFile);
  std::array<std::int16_t, kGroupCount> Codes() const;

 private:
  std::array<db::View, kGroupCount> views_;
};

}  // namespace oak::stats
