// SPDX-License-Identifier: MIT
#include "stats/ranking.h"

#include <algorithm>
#include <array>
#include <span>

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

namespace {

void AppendSortLine(std::string& text, double value, std::string_view playerName) {
  const std::string_view name = playerName.substr(0, kKeyLength);
  text += FormatPicture("#####.###", value);
  text += "  ";
  text += name;
  text.append(kKeyLength - name.size(), ' ');
}

// The sort lines of a ranking, made one after another into one text, and
// sorted by small keys: a line's first 16 bytes as two numbers that compare
// as the bytes do, and its place. Only lines whose first 16 bytes are equal
// are compared further, in the text. Every line has more than 16 bytes (the
// value's 9 places, the blanks and the name).
class RankingLines {
 public:
  void Add(double value, std::string_view name, int rounds) {
    AppendSortLine(text_, value, name);
    starts_.push_back(text_.size());
    rounds_.push_back(rounds);
  }

  // The lines best first (equal lines in the order they were added).
  std::vector<RankedRow> Sorted(int field) const {
    std::vector<Key> keys;
    keys.reserve(rounds_.size());
    for (std::size_t i = 0; i < rounds_.size(); ++i) {
      const std::string_view line = Line(i);
      keys.push_back({BigEndian(line.substr(0, 8)), BigEndian(line.substr(8, 8)), i});
    }
    const bool ascending = RanksAscending(field);
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const Key& a, const Key& b) { return ascending ? Before(a, b) : Before(b, a); });
    std::vector<RankedRow> rows;
    rows.reserve(keys.size());
    for (const Key& key : keys) rows.push_back(Row(key.line));
    return rows;
  }

 private:
  struct Key {
    std::uint64_t head;
    std::uint64_t next;
    std::size_t line;
  };

  static std::uint64_t BigEndian(std::string_view eightBytes) {
    std::uint64_t number = 0;
    for (char c : eightBytes) number = number << 8 | static_cast<unsigned char>(c);
    return number;
  }

  std::string_view Line(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : starts_[i - 1];
    return std::string_view(text_).substr(start, starts_[i] - start);
  }

  bool Before(const Key& a, const Key& b) const {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    return Line(a.line).substr(16) < Line(b.line).substr(16);
  }

  RankedRow Row(std::size_t i) const {
    const std::string_view line = Line(i);
    // The value's text ends in a digit or its point: only leading blanks.
    std::string_view shownValue = line.substr(0, line.size() - (kKeyLength + 2));
    shownValue.remove_prefix(std::min(shownValue.find_first_not_of(' '), shownValue.size()));
    // A value too wide for the mask is shown after "%"; the row gives the number.
    if (!shownValue.empty() && shownValue.front() == '%') shownValue.remove_prefix(1);
    return {std::string(line.substr(line.size() - kKeyLength)), std::string(shownValue), std::string(line),
            rounds_[i]};
  }

  std::string text_;
  std::vector<std::size_t> starts_;  // where each line ends and the next one starts
  std::vector<int> rounds_;
};

}  // namespace

std::string SortLine(double value, std::string_view playerName) {
  std::string line;
  AppendSortLine(line, value, playerName);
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
  RankingLines lines;
  for (const RankEntry& entry : entries) {
    if (entry.rounds < minRounds) {
      ++table.belowMinimum;
      continue;
    }
    lines.Add(entry.value, entry.name, entry.rounds);
  }
  table.rows = lines.Sorted(field);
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

GroupCodeReader::GroupCodeReader(db::Engine& engine, std::int16_t dataFile) {
  for (std::size_t i = 0; i < views_.size(); ++i)
    views_[i] = PlayerFieldView(engine, dataFile, GroupFields()[i].field);
}

std::array<std::int16_t, kGroupCount> GroupCodeReader::Codes() const {
  std::array<std::int16_t, kGroupCount> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = views_[i].GetInt16();
  return codes;
}

RankedTable RankPlayers(db::Engine& engine, std::int16_t dataFile, const RankedStatistic& statistic,
                        const RankingFilter& filter) {
  constexpr int kPlayers = 1;
  const db::View name = PlayerFieldView(engine, dataFile, kPlayerName);
  const db::View value = PlayerFieldView(engine, dataFile, statistic.field);
  const db::View rounds = PlayerFieldView(engine, dataFile, kRoundsPlayed);
  const GroupCodeReader groups(engine, dataFile);
  const bool asInteger = RanksAsInteger(statistic.field);
  RankedTable table;
  RankingLines lines;
  ForEachPlayer(engine, kPlayers, [&] {
    if (!filter.AdmitsGroups(groups.Codes())) return;
    // Totals cannot be negative: above 32767 they are read unsigned.
    const int played = static_cast<std::uint16_t>(rounds.GetInt16());
    if (played < filter.minRounds) {
      ++table.belowMinimum;
      return;
    }
    const std::span<const std::uint8_t> stored = name.bytes();
    lines.Add(asInteger ? static_cast<std::uint16_t>(value.GetInt16()) : value.GetSingle(),
              std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()), played);
  });
  table.rows = lines.Sorted(statistic.field);
  return table;
}

}  // namespace oak::stats
