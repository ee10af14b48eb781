// SPDX-License-Identifier: MIT
// The report to share: one self-contained HTML page (inline CSS and SVG,
// nothing fetched) with the recent form of the players, a chart of the
// scoring average over the periods for the most improved, and the nine
// rankings, all limited as the ranking setting says. However large the
// club, the page shows the leaders: the full tables are `oakdb rank --csv`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/derived_stats.h"
#include "stats/history.h"
#include "stats/ranking.h"
#include "stats/ranking_setting.h"
#include "stats/season.h"

namespace oak::stats {

// The rows of a ranking and of the recent form the page shows, and the
// players whose trend it draws.
inline constexpr std::size_t kReportRows = 100;
// A player's recent form needs at least this many rounds unless the
// setting has a minimum of its own.
inline constexpr int kRecentFormRounds = 3;
// The rounds the recent form of a setting needs.
int RecentFormRounds(const RankingSetting& setting);

struct ReportRanking {
  std::string title;  // as the menu item, without its blanks
  std::string name;   // the word of `oakdb rank`
  RankedTable table;
};

struct ReportPlayer {
  std::string key;  // 16 bytes as stored
  std::vector<Period> periods;
  RecentForm form;
};

struct Report {
  RankingSetting setting;
  std::vector<ReportRanking> rankings;
  // The players of the player database the setting admits with a recent
  // form, the most improved first (name order breaks ties).
  std::vector<ReportPlayer> players;
  ImportTime firstImport = 0;  // of the history; 0 without one
  ImportTime lastImport = 0;
};

// Everything the report shows, from the open player database (database 1,
// its data file `dataFile`) and the history, when there is one.
Report GatherReport(db::Engine& engine, std::int16_t dataFile, HistoryDatabase* history,
                    const RankingSetting& setting);

std::string RenderHtmlReport(const Report& report);

// Code page 437 text (trailing blanks dropped) as UTF-8, escaped for HTML
// text and attribute values.
std::string HtmlText(std::string_view cp437);

// A figure as every output of ours prints it: three decimals.
std::string Figure(double value);

}  // namespace oak::stats
