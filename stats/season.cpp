// SPDX-License-Identifier: MIT
#include "stats/season.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "engine/database.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"

namespace oak::stats {
namespace {

// Every total of `from` added to `to`.
void Add(CareerTotals& to, const CareerTotals& from) {
  // Each total is named singly, so one added to CareerTotals must be added here too, or the sums
  // would leave it at its initial value.
  to.roundsPlayed += from.roundsPlayed;
  to.totalStrokes += from.totalStrokes;
  to.totalDriveDistance += from.totalDriveDistance;
  to.fairwaysHit += from.fairwaysHit;
  to.fairwayAttempts += from.fairwayAttempts;
  to.totalEagles += from.totalEagles;
  to.totalBirdies += from.totalBirdies;
  to.greensInRegulation += from.greensInRegulation;
  to.puttsOnGreens += from.puttsOnGreens;
  to.gameTotal28 += from.gameTotal28;
  to.gameTotal29 += from.gameTotal29;
}

}  // namespace

// A period counts whole, by the second it ends: later than `after` and no later than `upTo`. One
// that began before the season but ended in it brings all its rounds.
CareerTotals SeasonTotals(std::span<const Period> periods, ImportTime after, ImportTime upTo) {
  // Periods are in time order: those of the season lie together.
  const auto first =
      std::find_if(periods.begin(), periods.end(), [&](const Period& p) { return p.to > after; });
  // Searching on from `first` keeps the range in order. With `upTo` before `after` the search
  // stops at once and the totals are those of no periods.
  const auto end = std::find_if(first, periods.end(), [&](const Period& p) { return p.to > upTo; });
  return SumOfPeriods({first, end});
}

CareerTotals SumOfPeriods(std::span<const Period> periods) {
  CareerTotals sum;
  for (const Period& p : periods) Add(sum, p.played);
  return sum;
}

// Walks back from the newest period until at least `minRounds` rounds are gathered, then compares
// them with the rest of the same series. With periods of 5, 2 and 3 rounds and a minimum of 4, the
// last two are the recent form (5 rounds) and the first is what came before.
std::optional<RecentForm> RecentFormOf(std::span<const Period> periods, int minRounds) {
  // With a minimum of 0, a newest period without rounds would pass as recent form.
  minRounds = std::max(minRounds, 1);
  long rounds = 0;
  for (std::size_t i = periods.size(); i-- > 0;) {
    const Period& p = periods[i];
    rounds += p.played.roundsPlayed;
    // A series begins at the first entry or a reset: nothing before it compares.
    if (p.start != Period::Start::kNext) return std::nullopt;
    if (rounds < minRounds) continue;
    // Goes back to the period that opened the series. The loop has no other stop, so it relies on
    // the first period of all not being kNext.
    std::size_t seriesStart = i;
    while (periods[seriesStart].start == Period::Start::kNext) --seriesStart;
    RecentForm form;
    form.firstPeriod = i;
    form.recent = SumOfPeriods(periods.subspan(i));
    form.before = SumOfPeriods(periods.subspan(seriesStart, i - seriesStart));
    // Without earlier rounds there is no average to compare with.
    if (form.before.roundsPlayed <= 0) return std::nullopt;
    form.recentFigures = ComputeDerivedStats(form.recent);
    form.beforeFigures = ComputeDerivedStats(form.before);
    // Both averages are singles: their difference is exact in a double,
    // and is rounded once, so that a change of nothing shows as 0.000.
    const double change =
        static_cast<double>(form.recentFigures.scoringAverage) - form.beforeFigures.scoringAverage;
    // In thousandths of a stroke: from 72.000 to 71.250 is -750, so a negative change means fewer
    // strokes.
    form.scoringChange = std::lround(change * 1000);
    return form;
  }
  return std::nullopt;
}

// Works in two passes: the histories give each player's totals for the season, then the walk over
// the player database picks those who are still in it and belong to the filter's groups.
RankedTable RankSeason(db::Engine& engine, std::int16_t dataFile, HistoryDatabase& history,
                       const RankedStatistic& statistic, const RankingFilter& filter) {
  std::map<std::string, CareerTotals> played;
  history.ForEachPlayerHistory([&](const std::string& key, const std::vector<HistoryEntry>& entries) {
    const std::vector<Period> periods = PeriodsOf(entries);
    const CareerTotals totals = SeasonTotals(periods, filter.after, filter.upTo);
    // A player without rounds in the season gets no entry, and so is not counted among those below
    // the minimum either.
    if (totals.roundsPlayed > 0) played[key] = totals;
  });
  constexpr int kPlayers = 1;
  // The views are made once and read anew at each player of the walk.
  const db::View name = PlayerFieldView(engine, dataFile, kPlayerName);
  const GroupCodeReader groups(engine, dataFile);
  std::vector<RankEntry> entries;
  ForEachPlayer(engine, kPlayers, [&] {
    // The history's key must equal the stored name byte for byte, its blanks included.
    const auto season = played.find(name.Get());
    if (season == played.end() || !filter.AdmitsGroups(groups.Codes())) return;
    const CareerTotals& t = season->second;
    entries.push_back(
        {name.Get(), StatisticValue(statistic.field, t, ComputeDerivedStats(t)), t.roundsPlayed});
  });
  // The minimum is held against the rounds of the season, not those of the career.
  return RankEntries(entries, statistic.field, filter.minRounds);
}

}  // namespace oak::stats
