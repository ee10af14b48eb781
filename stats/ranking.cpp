// SPDX-License-Identifier: MIT
#include "stats/ranking.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>

#include "engine/database.h"
#include "platform/error.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"

namespace oak::stats {
namespace {

// Lines compare byte by byte as unsigned values, a beginning before the
// longer text; a stable sort keeps equal lines in their order, as an
// exchange of neighbours only when they differ does.
void StableSortLines(std::vector<std::string>& lines, int count, bool ascending) {
  const auto end = lines.begin() + count;
  // Ranking lines are all of one width: sorted as fixed-size records they
  // stay in contiguous memory, and the order is the same.
  constexpr std::size_t kFixedWidth = 32;
  const std::size_t width = count > 0 ? lines.front().size() : 0;
  const bool oneWidth =
      width <= kFixedWidth && std::all_of(lines.begin(), end, [width](const std::string& line) {
        return line.size() == width;
      });
  if (!oneWidth) {
    if (ascending) {
      std::stable_sort(lines.begin(), end);
    } else {
      std::stable_sort(lines.begin(), end, std::greater<>());
    }
    return;
  }
  using FixedLine = std::array<char, kFixedWidth>;
  std::vector<FixedLine> fixed(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < fixed.size(); ++i) std::memcpy(fixed[i].data(), lines[i].data(), width);
  std::stable_sort(fixed.begin(), fixed.end(),
                   [width, ascending](const FixedLine& a, const FixedLine& b) {
                     const int order = std::memcmp(a.data(), b.data(), width);
                     return ascending ? order < 0 : order > 0;
                   });
  for (std::size_t i = 0; i < fixed.size(); ++i) lines[i].assign(fixed[i].data(), width);
}

}  // namespace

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

void SortLinesAscending(std::vector<std::string>& lines, int count) {
  StableSortLines(lines, count, true);
}

void SortLinesDescending(std::vector<std::string>& lines, int count) {
  StableSortLines(lines, count, false);
}

std::vector<std::string> SortedRankingLines(db::Engine& engine, int database,
                                            const db::View& playerName, const db::View& value,
                                            int field) {
  std::vector<std::string> lines;
  const bool asInteger = RanksAsInteger(field);
  const std::string_view name(reinterpret_cast<const char*>(playerName.bytes().data()),
                              playerName.width());
  ForEachPlayer(engine, database, [&] {
    // A total cannot be negative: above 32767 it is read unsigned.
    const double v = asInteger ? static_cast<std::uint16_t>(value.GetInt16()) : value.GetSingle();
    lines.push_back(SortLine(v, name));
  });
  const int count = static_cast<int>(lines.size());
  if (RanksAscending(field)) {
    SortLinesAscending(lines, count);
  } else {
    SortLinesDescending(lines, count);
  }
  return lines;
}

std::vector<std::string> RankingLines(db::Engine& engine, int database, const db::View& playerName,
                                      const db::View& value, int field) {
  std::vector<std::string> lines = SortedRankingLines(engine, database, playerName, value, field);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i] = ShownLine(static_cast<int>(i + 1), lines[i]);
  }
  return lines;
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
