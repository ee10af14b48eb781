#include "screens/ranking_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "defs/definitions.h"
#include "stats/player_record.h"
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
    "F1, ?          this help",
};
constexpr ui::KeyHelp kRankingHelp = {" Ranking keys ", kRankingHelpLines};
// More players than this page through the list instead of a menu.
constexpr int kMostMenuRows = 10;
// The widest window whose left shadow stays on the screen.
constexpr int kWidestWindow = ui::kScreenColumns - 2;
// Sort lines end with two blanks and the name; the value comes before.
constexpr std::size_t kNamePart = kKeyLength + 2;

// The shown lines of a ranking, laid out so that every line is whole: the
// rank in as many places as the last rank needs (three at least, as
// "###."), and the values right-aligned in the width of the widest.
std::vector<std::string> WindowLines(const std::vector<std::string>& sortLines) {
  const std::string rankMask = std::string(std::max<std::size_t>(3, std::to_string(sortLines.size()).size()), '#') + ".";
  std::size_t valueWidth = 0;
  for (const std::string& line : sortLines) valueWidth = std::max(valueWidth, line.size() - kNamePart);
  std::vector<std::string> lines;
  lines.reserve(sortLines.size());
  for (std::size_t i = 0; i < sortLines.size(); ++i) {
    std::string line = ShownLine(static_cast<int>(i + 1), sortLines[i], rankMask);
    line.insert(rankMask.size() + kNamePart, valueWidth - (sortLines[i].size() - kNamePart), ' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

void ShowRanking(ScreenContext& context, const RankedStatistic& statistic, int menuWidth) {
  defs::DatabaseDefinition& definition = context.definitions.Current();
  std::vector<std::string>& lines = context.listLines;
  lines = WindowLines(SortedRankingLines(context.engine, context.definitions.currentFile,
                                         definition.FieldView(kPlayerName), definition.FieldView(statistic.field),
                                         statistic.field));
  const int count = static_cast<int>(lines.size());
  const int rows = std::min(count, kMostMenuRows);
  const int top = static_cast<int>(RoundHalfEven(3 + (21 - rows) / 2.0));
  // As wide as the main menu, or wider when the lines need it: a blank and
  // the frame either side. A window that would pass the screen's right edge
  // moves left.
  const int longest = lines.empty() ? 0 : static_cast<int>(lines.front().size());
  const int width = std::min(std::max(menuWidth, longest + 4), kWidestWindow);
  const int left = std::min(kRankingLeft, ui::kScreenColumns - width + 1);

  ui::Screen& screen = context.screen;
  ui::KeyHelpScope help(screen, kRankingHelp);
  ui::OpenWindow(screen, ui::styles::kRanking, {top, left, rows + 2, width}, statistic.title);
  int choice = 0;
  if (count <= kMostMenuRows) {
    int lastChoice = 0;
    ui::VerticalMenu(screen, ui::styles::kListItems, lines, count, choice, lastChoice);
  } else {
    ui::PickList(screen, lines, count, choice, 0, ui::styles::kListItems.barAttr);
  }
  screen.CloseWindow();
}

}  // namespace oak::stats
