#include "stats/ranking.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "engine/database.h"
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
    const double v = asInteger ? value.GetInt16() : value.GetSingle();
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

std::vector<RankedRow> RankPlayers(db::Engine& engine, std::int16_t dataFile,
                                   const RankedStatistic& statistic) {
  constexpr int kPlayers = 1;
  const db::View name = PlayerFieldView(engine, dataFile, kPlayerName);
  const db::View value = PlayerFieldView(engine, dataFile, statistic.field);
  std::vector<RankedRow> rows;
  for (const std::string& line : SortedRankingLines(engine, kPlayers, name, value, statistic.field)) {
    const std::string_view valuePart = std::string_view(line).substr(0, line.size() - kKeyLength);
    std::string_view shownValue = WithoutTrailingBlanks(valuePart);
    shownValue.remove_prefix(std::min(shownValue.find_first_not_of(' '), shownValue.size()));
    // A value too wide for the mask is shown after "%"; the row gives the number.
    if (!shownValue.empty() && shownValue.front() == '%') shownValue.remove_prefix(1);
    rows.push_back({line.substr(line.size() - kKeyLength), std::string(shownValue), line});
  }
  return rows;
}

}  // namespace oak::stats
