#include "stats/ranking_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "defs/definitions.h"
#include "stats/player_record.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace oak::stats {
namespace {

constexpr int kRankingLeft = 23;
// More players than this page through the list instead of a menu.
constexpr int kMostMenuRows = 10;

}  // namespace

void ShowRanking(ScreenContext& context, const RankedStatistic& statistic, int width) {
  defs::DatabaseDefinition& definition = context.definitions.Current();
  std::vector<std::string>& lines = context.listLines;
  lines = RankingLines(context.engine, context.definitions.currentFile, definition.FieldView(kPlayerName),
                       definition.FieldView(statistic.field), statistic.field);
  const int count = static_cast<int>(lines.size());
  const int rows = std::min(count, kMostMenuRows);
  const int top = static_cast<int>(RoundHalfEven(3 + (21 - rows) / 2.0));

  ui::Screen& screen = context.screen;
  ui::OpenWindow(screen, ui::styles::kRanking, {top, kRankingLeft, rows + 2, width}, statistic.title);
  int choice = 0;
  if (count <= kMostMenuRows) {
    int lastChoice = 0;
    ui::VerticalMenu(screen, ui::styles::kListItems, lines, count, choice, lastChoice);
  } else {
    // Ranks from 100,000 on widen a line past the window's interior; the
    // list shows what fits rather than writing over the frame.
    const auto room = static_cast<std::size_t>(std::max(0, width - 3));
    for (std::string& line : lines) {
      if (line.size() > room) line.resize(room);
    }
    ui::PickList(screen, lines, count, choice, 0, ui::styles::kListItems.barAttr);
  }
  screen.CloseWindow();
}

}  // namespace oak::stats
