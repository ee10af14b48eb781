// SPDX-License-Identifier: MIT
#include "tools/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "console/cp437.h"
#include "engine/database.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"

namespace oak::stats {
namespace {

// Builds the shareable report in two steps: gathering reads the player database and the optional
// history into a plain Report value, and rendering turns that value into HTML without touching a
// database. Gathering fills the rankings first, then notes which of today's players the setting
// admits, then walks the history to cut their entries into periods and keep those with a recent
// form. Rendering appends to one string that the table, card and chart helpers share by reference,
// so the page comes out in the order of the calls. Names are escaped as they are written, not when
// they are gathered.
constexpr std::int16_t kPlayers = 1;

// A number with `decimals` places, as to_chars writes it (no locale, no
// printf); a value that rounds to zero is written without a sign.
std::string Fixed(double value, int decimals) {
  // A value too long for the buffer makes to_chars report an error, and the result is then an
  // empty string instead of half a number.
  char text[48];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string result(text, ec == std::errc() ? end : text);
  // -0.0004 at three places comes out as "-0.000", which holds nothing but '-', '0' and '.', so
  // the sign is dropped. -0.5 has a 5 in it and keeps its sign.
  if (result.starts_with('-') && result.find_first_not_of("-0.") == std::string::npos) result.erase(0, 1);
  return result;
}

// The page keeps to one column on a phone and lays the cards side by side
// on a wider screen; wide tables scroll inside their card, the name and
// the first figures stay in view.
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
.note{margin:.2rem 0 .6rem;font-size:.9rem;color:#445}
.grid{display:grid;gap:.9rem;grid-template-columns:repeat(auto-fill,minmax(17rem,1fr))}
.card{background:#fff;border:1px solid var(--line);border-radius:8px;padding:.6rem .75rem;overflow-x:auto}
.ranking-card{max-height:26rem;overflow-y:auto}
.trends{grid-template-columns:repeat(auto-fill,minmax(16rem,1fr))}
#recent .card{max-height:32rem;overflow-y:auto}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:.18rem .4rem;text-align:right;white-space:nowrap}
th{font-weight:600;border-bottom:1px solid var(--line)}
.name{text-align:left;white-space:pre}
tbody tr:nth-child(even) td{background:var(--pale)}
.up{color:#17792c}.down{color:#a42d2d}
.legend{font-size:.85rem;margin:.2rem 0 0}
svg{display:block;width:100%;height:auto;font:10px system-ui,sans-serif}
.empty{color:#667}
@media (max-width:30rem){table{font-size:.82rem}.name{max-width:7.5rem;overflow:hidden;text-overflow:ellipsis}th,td{padding:.18rem .2rem}}
)";

// The text goes in as it is: a caller with a player's name must pass it through HtmlText first.
void Cell(std::string& html, std::string_view text, std::string_view cssClass = {}) {
  html += cssClass.empty() ? "<td>" : "<td class=\"" + std::string(cssClass) + "\">";
  html += text;
  html += "</td>";
}

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Takes the setting's own minimum, which may be 0, not the one raised for the recent form. The
// number column is the place in the list, so equal values still get different numbers.
void RankingCard(std::string& html, const ReportRanking& ranking, int minRounds) {
  const std::vector<RankedRow>& rows = ranking.table.rows;
  html += "<div class=\"card ranking-card\"><h3>" + HtmlText(ranking.title) + "</h3>";
  if (rows.size() > kReportRows) {
    html += "<p class=\"note\">The first " + std::to_string(kReportRows) + " of " +
            std::to_string(rows.size()) + "; every row: <code>oakdb rank " + ranking.name +
            " --csv</code></p>";
  }
  html += "<table class=\"ranking\" data-stat=\"" + ranking.name +
          "\"><thead><tr><th>#</th><th class=\"name\">Player</th><th>Value</th><th>Rounds</th></tr></thead>"
          "<tbody>";
  for (std::size_t i = 0; i < std::min(rows.size(), kReportRows); ++i) {
    html += "<tr>";
    Cell(html, std::to_string(i + 1));
    Cell(html, HtmlText(rows[i].name), "name");
    Cell(html, rows[i].value);
    Cell(html, std::to_string(rows[i].rounds));
    html += "</tr>";
  }
  // Also what a season ranking shows when there is no history, as its table was left empty.
  if (rows.empty()) html += "<tr><td colspan=\"4\" class=\"empty\">No players</td></tr>";
  html += "</tbody></table>";
  if (ranking.table.belowMinimum > 0) {
    html += "<p class=\"note\">" + BelowMinimumText(ranking.table.belowMinimum, minRounds) + " left out</p>";
  }
  html += "</div>\n";
}

// "before the history" for a player's first period when it began with the
// history itself: it holds everything he played until then.
bool BeforeTheHistory(const Period& p, ImportTime firstImport) {
  // A player who first turns up in a later import also has a kFirst period, but it ends after
  // firstImport and so does not count here.
  return p.start == Period::Start::kFirst && p.to == firstImport;
}

// `period` must be an index into the player's own periods. Only a kNext period has its start taken
// from `from`; a first or reset period is named by the import that ended it.
std::string PeriodStart(const ReportPlayer& player, std::size_t period, ImportTime firstImport) {
  const Period& p = player.periods[period];
  if (BeforeTheHistory(p, firstImport)) return "before the history";
  if (p.start != Period::Start::kNext) return "since " + FormatImportTime(p.to);
  return FormatImportTime(p.from);
}

// `minRounds` is the effective minimum from RecentFormRounds, so the sentence states the limit the
// players were chosen by. The rows keep the order of report.players, already sorted by
// improvement.
void RecentFormTable(std::string& html, const Report& report, int minRounds) {
  html += "<p class=\"note\">Each player's last periods that add up to " + std::to_string(minRounds) +
          " rounds or more, beside his record before them; players without them are left out. "
          "Lower scoring is better.";
  if (report.players.size() > kReportRows) {
    html += " The " + std::to_string(kReportRows) + " most improved of " +
            std::to_string(report.players.size()) + ".";
  }
  html +=
      "</p><div class=\"card\"><table id=\"recent-form\"><thead><tr><th class=\"name\">Player</th>"
      "<th>Rounds</th><th>Scoring</th><th>Before</th><th>Change</th>"
      "<th>Putts/green</th><th>Before</th><th>Fairways</th><th>Before</th><th>Greens</th>"
      "<th>Before</th><th>Driving</th><th>Before</th><th>Recent since</th></tr></thead><tbody>";
  for (std::size_t i = 0; i < std::min(report.players.size(), kReportRows); ++i) {
    const ReportPlayer& player = report.players[i];
    const RecentForm& f = player.form;
    const DerivedStats& recent = f.recentFigures;
    const DerivedStats& before = f.beforeFigures;
    // scoringChange counts thousandths of a stroke: -1250 prints as "-1.250", 500 as "+0.500".
    // Fixed writes no plus sign, so it is added here.
    const std::string change =
        (f.scoringChange > 0 ? "+" : "") + Fixed(static_cast<double>(f.scoringChange) / 1000, 3);
    // The rounds and the scoring figures first: on a phone they show
    // without scrolling.
    html += "<tr>";
    Cell(html, HtmlText(player.key), "name");
    Cell(html, std::to_string(f.recent.roundsPlayed));
    Cell(html, Figure(recent.scoringAverage));
    Cell(html, Figure(before.scoringAverage));
    // The class follows the play, not the number: a negative change is fewer strokes, so it gets
    // "up". No change gets no class.
    Cell(html, change, f.scoringChange < 0 ? "up" : f.scoringChange > 0 ? "down" : "");
    // The order must match the column heads above, each figure giving a recent and a before cell.
    // With the five cells before and the one after, that makes 14, the colspan of the empty row.
    for (auto figure : {&DerivedStats::puttsPerGreen, &DerivedStats::fairwayRatio, &DerivedStats::greensRatio,
                        &DerivedStats::drivingDistance}) {
      Cell(html, Figure(recent.*figure));
      Cell(html, Figure(before.*figure));
    }
    Cell(html, PeriodStart(player, f.firstPeriod, report.firstImport));
    html += "</tr>";
  }
  if (report.players.empty()) {
    html += "<tr><td colspan=\"14\" class=\"empty\">No player has enough recorded rounds yet</td></tr>";
  }
  html += "</tbody></table></div>\n";
}

// The chart of a player's scoring average over his periods: whole strokes
// up the side (lower is better, so the best is at the top), dates along the
// bottom at their place in time, a point per period as large as its rounds,
// and the line broken where the game reset his totals.
class TrendChart {
 public:
  // Keeps a reference to the player, who must outlive the chart. The ranges gathered by Svg stay
  // in the members, so use a new chart for each drawing.
  TrendChart(const ReportPlayer& player, ImportTime firstImport)
      : player_(player), firstImport_(firstImport) {}

  std::string Svg() {
    for (const Period& p : player_.periods) {
      // A period without rounds has no average to plot and must not stretch either axis. Points
      // skips the same periods.
      if (p.played.roundsPlayed <= 0) continue;
      low_ = std::min(low_, static_cast<double>(p.figures.scoringAverage));
      high_ = std::max(high_, static_cast<double>(p.figures.scoringAverage));
      first_ = std::min(first_, p.to);
      last_ = std::max(last_, p.to);
    }
    // Still the inverted starting values, so no period had rounds: there is no chart, and the card
    // goes without one.
    if (low_ > high_) return {};
    // Whole strokes around the values, at least four of them: a tenth of a
    // stroke stays a tenth of a stroke high.
    low_ = std::floor(low_);
    high_ = std::ceil(high_);
    // Averages from 71.2 to 72.6 round out to 71 and 73, two strokes short of four: low_ drops by
    // one to 70 and high_ becomes 74. An odd shortage puts the extra stroke at the high end. The
    // least span also keeps Y from dividing by zero.
    if (high_ - low_ < kLeastStrokes) {
      low_ -= std::floor((kLeastStrokes - (high_ - low_)) / 2);
      high_ = low_ + kLeastStrokes;
    }
    svg_ = "<svg viewBox=\"0 0 " + Fixed(kWidth, 0) + " " + Fixed(kHeight, 0) +
           "\" role=\"img\" aria-label=\"Scoring average of " + HtmlText(player_.key) + " per period\">";
    Axes();
    Points();
    return svg_ + "</svg>";
  }

 private:
  static constexpr double kWidth = 320, kHeight = 172;
  static constexpr double kLeft = 34, kRight = 306, kTop = 22, kBottom = 128;
  static constexpr double kLeastStrokes = 4;

  // With a single point in time there is no span to divide by, so it goes in the middle, at 170.
  double X(ImportTime t) const {
    if (last_ == first_) return (kLeft + kRight) / 2;
    return kLeft + (kRight - kLeft) * static_cast<double>(t - first_) / static_cast<double>(last_ - first_);
  }
  // SVG's y grows downwards, so the lowest average lands at kTop. On a scale of 70 to 74, 70 is at
  // 22, 72 at 75 and 74 at 128.
  double Y(double strokes) const { return kTop + (kBottom - kTop) * (strokes - low_) / (high_ - low_); }

  // `y` is the baseline of the text. `extra` is pasted in right after a closing quote, so it must
  // bring its own leading blank.
  void Text(double x, double y, std::string_view anchor, const std::string& text,
            std::string_view extra = {}) {
    svg_ += "<text x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" text-anchor=\"" + std::string(anchor) +
            "\"" + std::string(extra) + ">" + text + "</text>";
  }
  void Line(double x1, double y1, double x2, double y2, std::string_view style) {
    svg_ += "<line x1=\"" + Fixed(x1, 1) + "\" y1=\"" + Fixed(y1, 1) + "\" x2=\"" + Fixed(x2, 1) +
            "\" y2=\"" + Fixed(y2, 1) + "\" " + std::string(style) + "/>";
  }

  void Axes() {
    Text(kLeft, 12, "start", "Scoring average, strokes (lower is better)", " font-weight=\"600\"");
    const int strokes = static_cast<int>(high_ - low_);
    // Keeps the grid lines apart: 70 to 84 is 14 strokes, so a line every 2. With a step of 5 the
    // last line can fall short of high_, as 65 to 88 ends at 85.
    const int step = strokes <= 8 ? 1 : strokes <= 16 ? 2 : 5;
    for (double s = low_; s <= high_; s += step) {
      Line(kLeft, Y(s), kRight, Y(s), "stroke=\"#e3ece3\"");
      // The 3.5 lowers the baseline so that the 10-pixel figures sit centred on their grid line.
      Text(kLeft - 4, Y(s) + 3.5, "end", Fixed(s, 0), " class=\"tick\"");
    }
    Line(kLeft, kTop, kLeft, kBottom, "stroke=\"#889\"");
    Line(kLeft, kBottom, kRight, kBottom, "stroke=\"#889\"");
    // Dates: the first and the last, with the time when both fall on one day.
    const std::string firstText = FormatImportTime(first_), lastText = FormatImportTime(last_);
    // Relies on FormatImportTime putting the date in its first ten characters.
    const bool oneDay = firstText.substr(0, 10) == lastText.substr(0, 10);
    const auto shown = [&](const std::string& t) { return oneDay ? t : t.substr(0, 10); };
    if (first_ == last_) {
      Text(X(first_), kBottom + 13, "middle", shown(firstText), " class=\"date\"");
    } else {
      Text(kLeft, kBottom + 13, "start", shown(firstText), " class=\"date\"");
      Text(kRight, kBottom + 13, "end", shown(lastText), " class=\"date\"");
    }
  }

  void Points() {
    // SVG paints in the order of the text, so dots and notes are kept back and added after the
    // lines, which would otherwise run over them.
    std::string line, dots, notes;
    const auto flush = [&] {
      if (!line.empty()) {
        svg_ += "<polyline fill=\"none\" stroke=\"#2e6b3a\" stroke-width=\"1.5\" points=\"" + line + "\"/>";
      }
      line.clear();
    };
    for (const Period& p : player_.periods) {
      // Tested before the rounds are: a reset period without rounds must still break the line, or
      // the old and the new series would be joined.
      if (p.start == Period::Start::kReset) {
        // A new series: the line stops and a mark shows where.
        flush();
        // Four units left of the period's own place, so that the mark does not run through its
        // dot.
        Line(X(p.to) - 4, kTop, X(p.to) - 4, kBottom, "stroke=\"#a42d2d\" stroke-dasharray=\"3 2\"");
        notes += "<text x=\"" + Fixed(X(p.to) - 6, 1) + "\" y=\"" + Fixed(kTop + 8, 1) +
                 "\" text-anchor=\"end\" fill=\"#a42d2d\">reset</text>";
      }
      if (p.played.roundsPlayed <= 0) continue;
      const double x = X(p.to), y = Y(p.figures.scoringAverage);
      line += (line.empty() ? "" : " ") + Fixed(x, 1) + "," + Fixed(y, 1);
      // The root keeps big periods from swamping the chart: 1 round gives radius 3, 9 give 5, and
      // from 25 on it stays at 7.
      const double radius = std::min(7.0, 2 + std::sqrt(static_cast<double>(p.played.roundsPlayed)));
      const bool before = BeforeTheHistory(p, firstImport_);
      // For a hollow dot the inserted text closes the fill attribute and opens a stroke attribute,
      // whose closing quote is the one that follows. The title element is what a browser shows as
      // a tooltip.
      dots += "<circle cx=\"" + Fixed(x, 1) + "\" cy=\"" + Fixed(y, 1) + "\" r=\"" + Fixed(radius, 1) +
              "\" fill=\"" + (before ? "#fff\" stroke=\"#2e6b3a" : "#2e6b3a") + "\"><title>" +
              (before ? "before the history, to " : "") + FormatImportTime(p.to) + ": " +
              Count(static_cast<std::size_t>(p.played.roundsPlayed), "round", "rounds") + ", " +
              Figure(p.figures.scoringAverage) + "</title></circle>";
      if (before) {
        notes += "<text x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(kBottom + 25, 1) +
                 "\" text-anchor=\"start\" fill=\"#556\">\xE2\x97\x8B before the history</text>";
      }
    }
    // Writes the last stretch, which no reset has ended.
    flush();
    svg_ += dots + notes;
    Text(kRight, kBottom + 38, "end", "point size: rounds in the period", " fill=\"#556\"");
  }

  const ReportPlayer& player_;
  ImportTime firstImport_;
  // Start inverted, so that the first plotted period sets both ends of each range.
  double low_ = 1e9, high_ = -1e9;
  ImportTime first_ = INT64_MAX, last_ = 0;
  std::string svg_;
};

// The count takes in periods without rounds, so it can be higher than the number of dots.
void TrendCard(std::string& html, const ReportPlayer& player, ImportTime firstImport) {
  const std::string name = HtmlText(player.key);
  html += "<div class=\"card\"><h3 class=\"name\">" + name + "</h3>";
  html += TrendChart(player, firstImport).Svg();
  html += "<p class=\"legend\">" + Count(player.periods.size(), "period", "periods") + "</p></div>\n";
}

}  // namespace

std::string Figure(double value) { return Fixed(value, 3); }

int RecentFormRounds(const RankingSetting& setting) {
  return setting.minRounds > 0 ? setting.minRounds : kRecentFormRounds;
}

// Escaping byte by byte after the conversion works because the bytes of a multi-byte UTF-8
// character are all 0x80 or above and never match these five. Call it once per text: a second pass
// would turn "&amp;" into "&amp;amp;".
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

// A null history is allowed: the report then has rankings only, no players, and both import times
// stay 0.
Report GatherReport(db::Engine& engine, std::int16_t dataFile, HistoryDatabase* history,
                    const RankingSetting& setting) {
  Report report;
  report.setting = setting;
  const RankingFilter filter = FilterOf(setting);
  for (const RankedStatistic& statistic : RankedStatistics()) {
    ReportRanking ranking{
        std::string(WithoutTrailingBlanks(statistic.title.substr(1))), std::string(statistic.name), {}};
    // Without a season the totals of today are ranked. A season needs the history; without one the
    // table stays empty, but its card is still on the page.
    if (!filter.season) {
      ranking.table = RankPlayers(engine, dataFile, statistic, filter);
    } else if (history != nullptr) {
      ranking.table = RankSeason(engine, dataFile, *history, statistic, filter);
    }
    report.rankings.push_back(std::move(ranking));
  }
  if (history == nullptr) return report;

  // The players of today the setting's groups admit.
  const db::View name = PlayerFieldView(engine, dataFile, kPlayerName);
  const GroupCodeReader groups(engine, dataFile);
  std::map<std::string, bool> admitted;
  // The view and the group reader are read anew at each player of the walk. Players the setting
  // turns away are stored as false.
  ForEachPlayer(engine, kPlayers, [&] { admitted[name.Get()] = filter.AdmitsGroups(groups.Codes()); });
  const int minRounds = RecentFormRounds(setting);
  report.firstImport = INT64_MAX;
  history->ForEachPlayerHistory([&](const std::string& key, const std::vector<HistoryEntry>& entries) {
    // Done before any player is left out: the span is that of the whole history, and "before the
    // history" is judged by its first import, not by the first of the players shown.
    for (const HistoryEntry& e : entries) {
      report.firstImport = std::min(report.firstImport, e.time);
      report.lastImport = std::max(report.lastImport, e.time);
    }
    // A deleted player keeps his entries, but the report shows the players
    // of today.
    const auto player = admitted.find(key);
    if (player == admitted.end() || !player->second) return;
    std::vector<Period> periods = PeriodsOf(entries);
    if (std::optional<RecentForm> form = RecentFormOf(periods, minRounds)) {
      // The form refers to its periods by index, so moving the vector does not upset it.
      report.players.push_back({key, std::move(periods), *form});
    }
  });
  // An empty history leaves firstImport at INT64_MAX; 0 is what stands for no imports.
  if (report.lastImport == 0) report.firstImport = 0;
  // Ascending, so -1500 comes before -200 and 300 last. Stable, so that equal changes keep the
  // order in which the history gave the players.
  std::stable_sort(report.players.begin(), report.players.end(),
                   [](const ReportPlayer& a, const ReportPlayer& b) {
                     return a.form.scoringChange < b.form.scoringChange;
                   });
  return report;
}

std::string RenderHtmlReport(const Report& report) {
  const int minRounds = RecentFormRounds(report.setting);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Oak Player Stats</title><style>";
  html += kStyle;
  html += "</style></head><body><header><h1>Oak Player Stats</h1><p>";
  html += report.lastImport > 0 ? "Imports " + FormatImportTime(report.firstImport) + " to " +
                                      FormatImportTime(report.lastImport)
                                : std::string("No imports recorded yet");
  const std::string applied = DescribeSetting(report.setting, kSettingSeparator);
  // The separator is joined on first, so that it too goes through the code page conversion.
  if (!applied.empty()) html += HtmlText(std::string(kSettingSeparator) + applied);
  // How each player plays lately comes first; the rankings follow.
  html += "</p></header><main>\n<section id=\"recent\"><h2>Recent form</h2>\n";
  RecentFormTable(html, report, minRounds);
  html +=
      "</section>\n<section id=\"trends\"><h2>Trends</h2><p class=\"note\">The scoring average of each "
      "period";
  if (report.players.size() > kReportRows)
    html += ", for the " + std::to_string(kReportRows) + " most improved";
  html += ".</p><div class=\"grid trends\">\n";
  // The same first players as in the recent form table, since both stop at kReportRows of one
  // sorted list.
  for (std::size_t i = 0; i < std::min(report.players.size(), kReportRows); ++i) {
    TrendCard(html, report.players[i], report.firstImport);
  }
  html += "</div></section>\n<section id=\"rankings\"><h2>Rankings</h2><div class=\"grid\">\n";
  for (const ReportRanking& ranking : report.rankings) RankingCard(html, ranking, report.setting.minRounds);
  html += "</div></section>\n</main></body></html>\n";
  return html;
}

}  // namespace oak::stats
