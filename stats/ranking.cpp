// SPDX-License-Identifier: MIT
#include "stats/ranking.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "engine/database.h"
#include "platform/error.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"

namespace oak::stats {

const std::vector<RankedStatistic>& RankedStatistics() {
  static const std::vector<RankedStatistic> statistics = {
      {"scoring", kScoringAverage, " Scoring "},
      {"fairways", kFairwayRatio, " Fairways Hit "},
      {"greens", kGreensRatio, " Greens in Regulation "},
      {"putts", kPuttsPerGreen, " Putts per Green "},
      {"driving", kDrivingDistance, " Driving Distance "},
      {"birdies", kTotalBirdies, " Total Birdies "},
      {"birdies-per-round", kBirdiesPerRound, " Birdies per Round "},
      {"eagles", kTotalEagles, " Total Eagles "},
      {"eagles-per-round", kEaglesPerRound, " Eagles per Round "},
  };
  return statistics;
}

std::optional<RankedStatistic> FindRankedStatistic(std::string_view name) {
  for (const RankedStatistic& statistic : RankedStatistics()) {
    if (statistic.name == name) return statistic;
  }
  return std::nullopt;
}

bool RanksAsInteger(int field) { return field == kTotalEagles || field == kTotalBirdies; }

bool RanksAscending(int field) { return field == kScoringAverage || field == kPuttsPerGreen; }

std::string SortLine(double value, std::string_view playerName) {
  const std::string_view name = playerName.substr(0, kKeyLength);
  std::string line = FormatPicture("#####.###", value);
  line.reserve(line.size() + 2 + kKeyLength);
  line += "  ";
  line += name;
  line.append(kKeyLength - name.size(), ' ');
  return line;
}

std::string ShownLine(int rank, const std::string& sortLine, std::string_view rankMask) {
  // The value is the mask's width unless it was too wide for it; the name
  // part is always the last 18 characters.
  const std::size_t valueWidth = sortLine.size() - (kKeyLength + 2);
  std::string line = FormatPicture(rankMask, rank);
  line.reserve(line.size() + sortLine.size());
  line.append(sortLine, valueWidth);
  line.append(sortLine, 0, valueWidth);
  return line;
}

db::View PlayerFieldView(db::Engine& engine, std::int16_t dataFile, int field) {
  const FieldLayout& layout = LayoutOfField(field);
  return engine.RecordView(dataFile, static_cast<std::size_t>(layout.firstByte - 1),
                           static_cast<std::size_t>(layout.width));
}

RankedTable RankEntries(const std::vector<RankEntry>& entries, int field, int minRounds) {
  RankedTable table;
  std::vector<std::string> lines;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].rounds < minRounds) {
      ++table.belowMinimum;
      continue;
    }
    order.push_back(i);
    lines.push_back(SortLine(entries[i].value, entries[i].name));
  }
  std::vector<std::size_t> place(order.size());
  std::iota(place.begin(), place.end(), std::size_t{0});
  const bool ascending = RanksAscending(field);
  std::stable_sort(place.begin(), place.end(), [&](std::size_t a, std::size_t b) {
    return ascending ? lines[a] < lines[b] : lines[a] > lines[b];
  });
  table.rows.reserve(place.size());
  for (std::size_t at : place) {
    const std::string& line = lines[at];
    const std::string_view valuePart = std::string_view(line).substr(0, line.size() - kKeyLength);
    std::string_view shownValue = WithoutTrailingBlanks(valuePart);
    shownValue.remove_prefix(std::min(shownValue.find_first_not_of(' '), shownValue.size()));
    // A value too wide for the mask is shown after "%"; the row gives the number.
    if (!shownValue.empty() && shownValue.front() == '%') shownValue.remove_prefix(1);
    table.rows.push_back(
        {line.substr(line.size() - kKeyLength), std::string(shownValue), line, entries[order[at]].rounds});
  }
  return table;
}

double StatisticValue(int field, const CareerTotals& totals, const DerivedStats& figures) {
  switch (field) {
    case kScoringAverage: return figures.scoringAverage;
    case kFairwayRatio: return figures.fairwayRatio;
    case kGreensRatio: return figures.greensRatio;
    case kPuttsPerGreen: return figures.puttsPerGreen;
    case kDrivingDistance: return figures.drivingDistance;
    case kTotalBirdies: return totals.totalBirdies;
    case kBirdiesPerRound: return figures.birdiesPerRound;
    case kTotalEagles: return totals.totalEagles;
    case kEaglesPerRound: return figures.eaglesPerRound;
  }
  Raise(errc::kSubscriptOutOfRange, "no ranking of field " + std::to_string(field));
}

std::array<std::int16_t, kGroupCount> GroupCodes(db::Engine& engine, std::int16_t dataFile) {
  std::array<std::int16_t, kGroupCount> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    codes[i] = PlayerFieldView(engine, dataFile, GroupFields()[i].field).GetInt16();
  }
  return codes;
}

RankedTable RankPlayers(db::Engine& engine, std::int16_t dataFile, const RankedStatistic& statistic,
                        const RankingFilter& filter) {
  constexpr int kPlayers = 1;
  const db::View name = PlayerFieldView(engine, dataFile, kPlayerName);
  const db::View value = PlayerFieldView(engine, dataFile, statistic.field);
  const db::View rounds = PlayerFieldView(engine, dataFile, kRoundsPlayed);
  const bool asInteger = RanksAsInteger(statistic.field);
  std::vector<RankEntry> entries;
  ForEachPlayer(engine, kPlayers, [&] {
    if (!filter.AdmitsGroups(GroupCodes(engine, dataFile))) return;
    // Totals cannot be negative: above 32767 they are read unsigned.
    entries.push_back({name.Get(),
                       asInteger ? static_cast<std::uint16_t>(value.GetInt16()) : value.GetSingle(),
                       static_cast<std::uint16_t>(rounds.GetInt16())});
  });
  return RankEntries(entries, statistic.field, filter.minRounds);
}

}  // namespace oak::stats
