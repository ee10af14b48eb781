// SPDX-License-Identifier: MIT
#include "screens/ranking_window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "defs/definitions.h"
#include "screens/ranking_setting_form.h"
#include "stats/history.h"
#include "stats/player_record.h"
#include "stats/season.h"
#include "ui/key_help.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace oak::stats {
namespace {

constexpr int kRankingLeft = 23;
constexpr std::string_view kRankingHelpLines[] = {
    "Up, Down       move the bar (up to ten players)",
    "PgUp, PgDn     the page before, the next page",
    "Home, End      the first page, the last page",
    "Wheel          move the bar, or scroll a longer ranking",
    "Enter, Esc     back to the menu (also a click)",
    "F3             who is ranked: a minimum, a group, a season",
    "F1, ?          this help",
};
constexpr ui::KeyHelp kRankingHelp = {" Ranking keys ", kRankingHelpLines};
// More players than this page through the list instead of a menu.
constexpr int kMostMenuRows = 10;
// The widest window whose left shadow stays on the screen.
constexpr int kWidestWindow = ui::kScreenColumns - 2;
// Sort lines end with two blanks and the name; the value comes before.
constexpr std::size_t kNamePart = kKeyLength + 2;
// The keys a paging list shows in the middle of its bottom line.
constexpr int kPagingKeysWidth = 25;
// The line of a limited ranking that no player passes.
constexpr std::string_view kNoPlayer = "No player";

// The shown lines of a ranking, laid out so that every line is whole: the
// rank in as many places as the last rank needs (three at least, as
// "###."), and the values right-aligned in the width of the widest.
std::vector<std::string> WindowLines(const std::vector<RankedRow>& rows) {
  const std::string rankMask =
      std::string(std::max<std::size_t>(3, std::to_string(rows.size()).size()), '#') + ".";
  std::size_t valueWidth = 0;
  for (const RankedRow& row : rows) valueWidth = std::max(valueWidth, row.sortLine.size() - kNamePart);
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& sortLine = rows[i].sortLine;
    std::string line = ShownLine(static_cast<int>(i + 1), sortLine, rankMask);
    line.insert(rankMask.size() + kNamePart, valueWidth - (sortLine.size() - kNamePart), ' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

// The ranking as the setting limits it; a season without a history has
// no player.
RankedTable RankedBySetting(ScreenContext& context, const RankedStatistic& statistic,
                            const RankingSetting& setting) {
  const std::int16_t dataFile = context.definitions.Current().dataFileNumber;
  const RankingFilter filter = FilterOf(setting);
  if (!filter.season) return RankPlayers(context.engine, dataFile, statistic, filter);
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(context.engine, HistoryUse::kRead);
  if (!history) return {};
  RankedTable table = RankSeason(context.engine, dataFile, *history, statistic, filter);
  history->Close();
  return table;
}

// Shows the ranking once; true when F3 asked for the setting's form.
bool ShowOnce(ScreenContext& context, const RankedStatistic& statistic, int menuWidth,
              const RankingSetting& setting) {
  const RankedTable table = RankedBySetting(context, statistic, setting);
  std::vector<std::string>& lines = context.listLines;
  lines = WindowLines(table.rows);
  const bool limited = setting != RankingSetting();
  // A limited ranking that leaves no one still opens, so that F3 can widen it.
  if (lines.empty() && limited) lines.emplace_back(kNoPlayer);
  const int count = static_cast<int>(lines.size());
  const int rows = std::min(count, kMostMenuRows);
  const int top = static_cast<int>(RoundHalfEven(3 + (21 - rows) / 2.0));
  // The title and what the setting applies, apart by middle dots.
  const std::string applied = DescribeSetting(setting, kSettingSeparator);
  const std::string title = applied.empty() ? std::string(statistic.title)
                                            : std::string(WithoutTrailingBlanks(statistic.title)) +
                                                  std::string(kSettingSeparator) + applied + " ";
  const std::string below = table.belowMinimum > 0
                                ? " " + BelowMinimumText(table.belowMinimum, setting.minRounds) + " "
                                : std::string();
  // As wide as the main menu, or wider when the lines, the title or the
  // bottom line need it: a blank and the frame either side. A window that
  // would pass the screen's right edge moves left.
  // A list that pages shows its keys in the middle of the bottom line: the
  // note at the left keeps clear of them.
  const int longest = lines.empty() ? 0 : static_cast<int>(lines.front().size());
  const int belowWidth = below.empty()           ? 0
                         : count > kMostMenuRows ? 2 * (static_cast<int>(below.size()) + 3) + kPagingKeysWidth
                                                 : static_cast<int>(below.size()) + 4;
  const int needed = std::max({longest + 4, static_cast<int>(title.size()) + 4, belowWidth});
  const int width = std::min(std::max(menuWidth, needed), kWidestWindow);
  const int left = std::min(kRankingLeft, ui::kScreenColumns - width + 1);

  ui::Screen& screen = context.screen;
  ui::KeyHelpScope help(screen, kRankingHelp);
  ui::OpenWindow(screen, ui::styles::kRanking, {top, left, rows + 2, width}, title);
  if (!below.empty()) screen.PutFrameText(ui::kCaptionBottomLeft, ui::styles::kRanking.captionAttr, below);
  int choice = 0;
  constexpr char kSettingKey = console::scan::kF3;
  if (count <= kMostMenuRows) {
    int lastChoice = 0;
    ui::VerticalMenu(screen, ui::styles::kListItems, lines, count, choice, lastChoice, kSettingKey);
  } else {
    ui::PickList(screen, lines, count, choice, 0, ui::styles::kListItems.barAttr, kSettingKey);
  }
  screen.CloseWindow();
  return choice == ui::kLeftByKey;
}

}  // namespace

void ShowRanking(ScreenContext& context, const RankedStatistic& statistic, int menuWidth) {
  RankingSetting setting = LoadRankingSetting(context.definitions.Current());
  while (ShowOnce(context, statistic, menuWidth, setting)) {
    if (EditRankingSetting(context, setting)) SaveRankingSetting(setting);
  }
}

}  // namespace oak::stats
