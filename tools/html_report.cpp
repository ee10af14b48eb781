#include "tools/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "console/cp437.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"

namespace oak::stats {
namespace {

constexpr std::int16_t kPlayers = 1;

// The last period that had a round in it, or nullptr.
const Period* LastPlayedPeriod(const ReportPlayer& player) {
  for (auto p = player.periods.rbegin(); p != player.periods.rend(); ++p) {
    if (p->played.roundsPlayed > 0) return &*p;
  }
  return nullptr;
}

// The page keeps to one column on a phone and lays the cards side by side
// on a wider screen; wide tables scroll inside their card.
constexpr std::string_view kStyle = R"(
:root{--ink:#1c2a1f;--green:#2e6b3a;--pale:#eef5ee;--line:#cddccd;--blue:#2458a6}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:var(--ink);background:#f6f9f6}
header{background:var(--green);color:#fff;padding:.9rem 1rem}
header h1{margin:0;font-size:1.4rem}
header p{margin:.2rem 0 0;opacity:.9}
main{max-width:82rem;margin:0 auto;padding:0 .75rem 2rem}
h2{margin:1.6rem 0 .6rem;font-size:1.2rem}
h3{margin:.2rem 0 .4rem;font-size:1rem}
.grid{display:grid;gap:.9rem;grid-template-columns:repeat(auto-fill,minmax(17rem,1fr))}
.card{background:#fff;border:1px solid var(--line);border-radius:8px;padding:.6rem .75rem;overflow-x:auto}
.ranking-card{max-height:26rem;overflow-y:auto}
.trends{grid-template-columns:repeat(auto-fill,minmax(13rem,1fr))}
#recent .card{max-height:32rem;overflow-y:auto}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:.18rem .4rem;text-align:right;white-space:nowrap}
th{font-weight:600;border-bottom:1px solid var(--line)}
.name{text-align:left;white-space:pre}
tbody tr:nth-child(even) td{background:var(--pale)}
.up{color:#17792c}.down{color:#a42d2d}
.legend{font-size:.85rem;margin:.2rem 0 0}
.legend .s{color:var(--green)}.legend .p{color:var(--blue)}
svg{display:block;width:100%;height:auto}
.empty{color:#667}
)";

std::string Cell(std::string_view text, std::string_view cssClass = {}) {
  std::string cell = cssClass.empty() ? "<td>" : "<td class=\"" + std::string(cssClass) + "\">";
  return cell + std::string(text) + "</td>";
}

void RankingCard(std::string& html, const ReportRanking& ranking) {
  html += "<div class=\"card ranking-card\"><h3>" + HtmlText(ranking.title) + "</h3>";
  html += "<table class=\"ranking\" data-stat=\"" + ranking.name +
          "\"><thead><tr><th>#</th><th class=\"name\">Player</th><th>Value</th></tr></thead><tbody>";
  for (std::size_t i = 0; i < ranking.rows.size(); ++i) {
    html += "<tr>" + Cell(std::to_string(i + 1)) + Cell(HtmlText(ranking.rows[i].name), "name") +
            Cell(ranking.rows[i].value) + "</tr>";
  }
  if (ranking.rows.empty()) html += "<tr><td colspan=\"3\" class=\"empty\">No players</td></tr>";
  html += "</tbody></table></div>\n";
}

// Career average minus the last period's: above zero he scores better lately.
double Improvement(const ReportPlayer& player, const Period& last) {
  return static_cast<double>(player.career.scoringAverage) - last.figures.scoringAverage;
}

void RecentFormTable(std::string& html, const Report& report) {
  struct Row {
    const ReportPlayer* player;
    const Period* last;
  };
  std::vector<Row> rows;
  for (const ReportPlayer& player : report.players) {
    if (const Period* last = LastPlayedPeriod(player)) rows.push_back({&player, last});
  }
  // Most improved first; players are in name order, which breaks ties.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return Improvement(*a.player, *a.last) > Improvement(*b.player, *b.last);
  });
  html +=
      "<div class=\"card\"><table id=\"recent-form\"><thead><tr><th class=\"name\">Player</th>"
      "<th>Scoring</th><th>Career</th><th>Change</th><th>Rounds</th>"
      "<th>Putts/green</th><th>Career</th><th>Fairways</th><th>Career</th><th>Greens</th>"
      "<th>Career</th><th>Driving</th><th>Career</th><th>Period to</th></tr></thead><tbody>";
  for (const Row& row : rows) {
    const DerivedStats& recent = row.last->figures;
    const DerivedStats& career = row.player->career;
    const double change = -Improvement(*row.player, *row.last);
    // The scoring figures first: on a phone they show without scrolling.
    html += "<tr>" + Cell(HtmlText(row.player->key), "name") + Cell(Figure(recent.scoringAverage)) +
            Cell(Figure(career.scoringAverage)) +
            Cell((change > 0 ? "+" : "") + Figure(change), change < 0   ? "up"
                                                           : change > 0 ? "down"
                                                                        : "") +
            Cell(std::to_string(row.last->played.roundsPlayed)) + Cell(Figure(recent.puttsPerGreen)) +
            Cell(Figure(career.puttsPerGreen)) + Cell(Figure(recent.fairwayRatio)) +
            Cell(Figure(career.fairwayRatio)) + Cell(Figure(recent.greensRatio)) +
            Cell(Figure(career.greensRatio)) + Cell(Figure(recent.drivingDistance)) +
            Cell(Figure(career.drivingDistance)) + Cell(FormatImportTime(row.last->to)) + "</tr>";
  }
  if (rows.empty()) {
    html += "<tr><td colspan=\"14\" class=\"empty\">No imports recorded yet</td></tr>";
  }
  html += "</tbody></table></div>\n";
}

// One line of the chart: the values of the periods that had rounds, each
// scaled into the plot between its own lowest and highest value.
std::string Polyline(const std::vector<double>& values, double top, double height, double left, double width,
                     std::string_view colour) {
  if (values.empty()) return {};
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double span = *high - *low;
  std::string points;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = values.size() == 1
                         ? left + width / 2
                         : left + width * static_cast<double>(i) / static_cast<double>(values.size() - 1);
    const double y = span > 0 ? top + height * (*high - values[i]) / span : top + height / 2;
    char point[48];
    std::snprintf(point, sizeof point, "%s%.1f,%.1f", points.empty() ? "" : " ", x, y);
    points += point;
  }
  std::string svg = "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
                    "\" stroke-width=\"2\" points=\"" + points + "\"/>";
  if (values.size() == 1) {
    svg += "<circle r=\"3\" fill=\"" + std::string(colour) + "\" cx=\"" + points.substr(0, points.find(',')) +
           "\" cy=\"" + points.substr(points.find(',') + 1) + "\"/>";
  }
  return svg;
}

void TrendCard(std::string& html, const ReportPlayer& player) {
  std::vector<double> scoring, putts;
  for (const Period& p : player.periods) {
    if (p.played.roundsPlayed > 0) scoring.push_back(p.figures.scoringAverage);
    if (p.played.greensInRegulation > 0) putts.push_back(p.figures.puttsPerGreen);
  }
  const std::string name = HtmlText(player.key);
  html += "<div class=\"card\"><h3 class=\"name\">" + name + "</h3>";
  if (scoring.empty() && putts.empty()) {
    html += "<p class=\"empty\">No rounds recorded</p></div>\n";
    return;
  }
  // Scoring above, putts per green below; lower is better for both, so a
  // falling line is a player getting better.
  html += "<svg viewBox=\"0 0 300 130\" role=\"img\" aria-label=\"Trend of " + name +
          "\"><rect x=\"0\" y=\"0\" width=\"300\" height=\"130\" fill=\"#fbfdfb\"/>"
          "<line x1=\"10\" y1=\"65\" x2=\"290\" y2=\"65\" stroke=\"#cddccd\"/>" +
          Polyline(scoring, 10, 45, 10, 280, "#2e6b3a") + Polyline(putts, 75, 45, 10, 280, "#2458a6") +
          "</svg>";
  auto range = [](const std::vector<double>& values) -> std::string {
    if (values.empty()) return "none";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Figure(*low) + " to " + Figure(*high);
  };
  html += "<p class=\"legend\"><span class=\"s\">&#9632; Scoring average " + range(scoring) +
          "</span><br><span class=\"p\">&#9632; Putts per green " + range(putts) + "</span><br>" +
          std::to_string(player.periods.size()) + " periods</p></div>\n";
}

}  // namespace

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string HtmlText(std::string_view cp437) {
  std::string html;
  for (char c : console::Cp437ToUtf8(WithoutTrailingBlanks(cp437))) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

Report GatherReport(db::Engine& engine, std::int16_t dataFile, HistoryDatabase* history) {
  Report report;
  for (const RankedStatistic& statistic : RankedStatistics()) {
    report.rankings.push_back({std::string(WithoutTrailingBlanks(statistic.title.substr(1))),
                               std::string(statistic.name), RankPlayers(engine, dataFile, statistic)});
  }
  if (history == nullptr) return report;

  auto view = [&](int field) { return PlayerFieldView(engine, dataFile, field); };
  const db::View name = view(kPlayerName);
  std::map<std::string, ReportPlayer> players;
  ForEachPlayer(engine, kPlayers, [&] {
    ReportPlayer& p = players[name.Get()];
    p.key = name.Get();
    p.careerRounds = view(kRoundsPlayed).GetInt16();
    p.career.scoringAverage = view(kScoringAverage).GetSingle();
    p.career.fairwayRatio = view(kFairwayRatio).GetSingle();
    p.career.greensRatio = view(kGreensRatio).GetSingle();
    p.career.puttsPerGreen = view(kPuttsPerGreen).GetSingle();
    p.career.drivingDistance = view(kDrivingDistance).GetSingle();
    p.career.birdiesPerRound = view(kBirdiesPerRound).GetSingle();
    p.career.eaglesPerRound = view(kEaglesPerRound).GetSingle();
  });
  history->ForEachPlayerHistory([&](const std::string& key, const std::vector<HistoryEntry>& entries) {
    for (const HistoryEntry& e : entries) report.lastImport = std::max(report.lastImport, e.time);
    // A deleted player keeps his entries, but the report shows the players
    // of today.
    auto player = players.find(key);
    if (player == players.end()) return;
    player->second.periods = PeriodsOf(entries);
    report.players.push_back(std::move(player->second));
  });
  return report;
}

std::string RenderHtmlReport(const Report& report) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Oak Player Stats</title><style>";
  html += kStyle;
  html += "</style></head><body><header><h1>Oak Player Stats</h1><p>";
  html += report.lastImport > 0 ? "Imports up to " + FormatImportTime(report.lastImport)
                                : std::string("No imports recorded yet");
  // How each player plays lately comes first; the rankings of the whole
  // career follow.
  html += "</p></header><main>\n<section id=\"recent\"><h2>Recent form</h2>\n";
  RecentFormTable(html, report);
  html += "</section>\n<section id=\"trends\"><h2>Trends</h2><div class=\"grid trends\">\n";
  for (const ReportPlayer& player : report.players) TrendCard(html, player);
  html += "</div></section>\n<section id=\"rankings\"><h2>Rankings</h2><div class=\"grid\">\n";
  for (const ReportRanking& ranking : report.rankings) RankingCard(html, ranking);
  html += "</div></section>\n</main></body></html>\n";
  return html;
}

}  // namespace oak::stats
