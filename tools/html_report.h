// The report to share: one self-contained HTML page (inline CSS and SVG,
// nothing fetched) with the nine rankings, every player's recent form
// beside his career figures, and a small chart per player of his scoring
// average and putts per green over the periods.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/derived_stats.h"
#include "stats/history.h"
#include "stats/ranking.h"

namespace oak::stats {

struct ReportRanking {
  std::string title;  // as the menu item, without its blanks
  std::string name;   // the word of `oakdb rank`
  std::vector<RankedRow> rows;
};

struct ReportPlayer {
  std::string key;  // 16 bytes as stored
  int careerRounds = 0;
  DerivedStats career;  // as the player database holds them
  std::vector<Period> periods;
};

struct Report {
  std::vector<ReportRanking> rankings;
  // Players of the player database with a history, in name order.
  std::vector<ReportPlayer> players;
  ImportTime lastImport = 0;  // 0 without a history
};

// Everything the report shows, from the open player database (database 1,
// its data file `dataFile`) and the history, when there is one.
Report GatherReport(db::Engine& engine, std::int16_t dataFile, HistoryDatabase* history);

std::string RenderHtmlReport(const Report& report);

// Code page 437 text (trailing blanks dropped) as UTF-8, escaped for HTML
// text and attribute values.
std::string HtmlText(std::string_view cp437);

// A figure as every output of ours prints it: three decimals.
std::string Figure(double value);

}  // namespace oak::stats
