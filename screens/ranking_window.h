// The window of a ranking: the ranked players in a list under the
// statistic's title, until Enter or Esc.
#pragma once

#include "screens/screen_context.h"
#include "stats/ranking.h"

namespace oak::stats {

// Ranks every player of the current database by `statistic` into
// context.listLines and shows them in a window as wide as the main menu
// (`menuWidth`), or wider when a rank or value needs it, until Enter or Esc.
void ShowRanking(ScreenContext& context, const RankedStatistic& statistic, int menuWidth);

}  // namespace oak::stats
