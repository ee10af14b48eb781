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

using Sum = std::array<long, kHistoryTotalsCount>;

void Add(Sum& sum, const MemberTotals& t) {
  const std::int16_t values[] = {t.roundsPlayed, t.totalStrokes,       t.totalDriveDistance,
                                 t.fairwaysHit,  t.fairwayAttempts,    t.totalEagles,
                                 t.totalBirdies, t.greensInRegulation, t.puttsOnGreens,
                                 t.gameTotal28,  t.gameTotal29};
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += values[i];
}

std::int16_t Held(long value) { return static_cast<std::int16_t>(std::clamp<long>(value, 0, 32767)); }

}  // namespace

MemberTotals SeasonTotals(std::span<const Period> periods, ImportTime after, ImportTime upTo) {
  // Periods are in time order: those of the season lie together.
  const auto first =
      std::find_if(periods.begin(), periods.end(), [&](const Period& p) { return p.to > after; });
  const auto end = std::find_if(first, periods.end(), [&](const Period& p) { return p.to > upTo; });
  return SumOfPeriods({first, end});
}

MemberTotals SumOfPeriods(std::span<const Period> periods) {
  Sum sum{};
  for (const Period& p : periods) Add(sum, p.played);
  MemberTotals t;
  t.roundsPlayed = Held(sum[0]);
  t.totalStrokes = Held(sum[1]);
  t.totalDriveDistance = Held(sum[2]);
  t.fairwaysHit = Held(sum[3]);
  t.fairwayAttempts = Held(sum[4]);
  t.totalEagles = Held(sum[5]);
  t.totalBirdies = Held(sum[6]);
  t.greensInRegulation = Held(sum[7]);
  t.puttsOnGreens = Held(sum[8]);
  t.gameTotal28 = Held(sum[9]);
  t.gameTotal29 = Held(sum[10]);
  return t;
}

std::optional<RecentForm> RecentFormOf(std::span<const Period> periods, int minRounds) {
  minRounds = std::max(minRounds, 1);
  long rounds = 0;
  for (std::size_t i = periods.size(); i-- > 0;) {
    const Period& p = periods[i];
    rounds += p.played.roundsPlayed;
    // A series begins at the first entry or a reset: nothing before it compares.
    if (p.start != Period::Start::kNext) return std::nullopt;
    if (rounds < minRounds) continue;
    std::size_t seriesStart = i;
    while (periods[seriesStart].start == Period::Start::kNext) --seriesStart;
    RecentForm form;
    form.firstPeriod = i;
    form.recent = SumOfPeriods(periods.subspan(i));
    form.before = SumOfPeriods(periods.subspan(seriesStart, i - seriesStart));
    if (form.before.roundsPlayed <= 0) return std::nullopt;
    form.recentFigures = ComputeDerivedStats(form.recent);
    form.beforeFigures = ComputeDerivedStats(form.before);
    // Both averages are singles: their difference is exact in a double,
    // and is rounded once, so that a change of nothing shows as 0.000.
    const double change =
        static_cast<double>(form.recentFigures.scoringAverage) - form.beforeFigures.scoringAverage;
    form.scoringChange = std::lround(change * 1000);
    return form;
  }
  return std::nullopt;
}

RankedTable RankSeason(db::Engine& engine, std::int16_t dataFile, HistoryDatabase& history,
                       const RankedStatistic& statistic, const RankingFilter& filter) {
  std::map<std::string, MemberTotals> played;
  history.ForEachPlayerHistory([&](const std::string& key, const std::vector<HistoryEntry>& entries) {
    const std::vector<Period> periods = PeriodsOf(entries);
    const MemberTotals totals = SeasonTotals(periods, filter.after, filter.upTo);
    if (totals.roundsPlayed > 0) played[key] = totals;
  });
  constexpr int kPlayers = 1;
  const db::View name = PlayerFieldView(engine, dataFile, kPlayerName);
  std::vector<RankEntry> entries;
  ForEachPlayer(engine, kPlayers, [&] {
    const auto season = played.find(name.Get());
    if (season == played.end() || !filter.AdmitsGroups(GroupCodes(engine, dataFile))) return;
    const MemberTotals& t = season->second;
    entries.push_back(
        {name.Get(), StatisticValue(statistic.field, t, ComputeDerivedStats(t)), t.roundsPlayed});
  });
  return RankEntries(entries, statistic.field, filter.minRounds);
}

}  // namespace oak::stats
