// SPDX-License-Identifier: MIT
// A season: what each player played between two moments, from the history
// of the imports, ranked as the career figures are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stats/history.h"
#include "stats/ranking.h"

namespace oak::stats {

// The totals of some periods added up, as counted: past the 16 bits of the
// game's counters too.
CareerTotals SumOfPeriods(std::span<const Period> periods);

// The totals of the periods that end within the filter's season (after
// `after`, up to `upTo`): the totals at the last entry up to `upTo` less
// those at the last entry up to `after`, a reset starting the count anew.
CareerTotals SeasonTotals(std::span<const Period> periods, ImportTime after, ImportTime upTo);

// A player's recent form: his last periods that add up to at least a
// minimum of rounds, beside his record before them in the same series.
struct RecentForm {
  std::size_t firstPeriod = 0;  // the oldest of the recent periods
  CareerTotals recent, before;
  DerivedStats recentFigures, beforeFigures;
  // Recent scoring average less the one before, in thousandths of a stroke:
  // below zero he scores better lately.
  long scoringChange = 0;
};
// Nothing when his periods since the last reset have fewer rounds than
// `minRounds` (at least 1) or none before the recent ones: there is nothing to
// compare.
std::optional<RecentForm> RecentFormOf(std::span<const Period> periods, int minRounds);

// The players of the open player database (database 1, its data file
// `dataFile`) the filter admits, ranked by `statistic` over the rounds of
// the filter's season; players without a round in it are left out.
RankedTable RankSeason(db::Engine& engine, std::int16_t dataFile, HistoryDatabase& history,
                       const RankedStatistic& statistic, const RankingFilter& filter);

}  // namespace oak::stats
