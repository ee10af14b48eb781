// SPDX-License-Identifier: MIT
// The window of a ranking: the ranked players in a list under the
// statistic's title, until Enter or Esc.
#pragma once

#include "screens/screen_context.h"
#include "stats/ranking.h"

namespace oak::stats {

// Ranks every player of the current database by `statistic` into
// context.listLines and shows them in a window as wide as the main menu
// (`menuWidth`), or wider when a rank, a value or the title needs it, until
// Enter or Esc. The ranking is limited as the installation's ranking
// setting says (the title tells how, the bottom line how many players a
// minimum leaves out); F3 opens the setting's form, and what F10 applies
// there ranks again and is kept for the next run.
void ShowRanking(ScreenContext& context, const RankedStatistic& statistic, int menuWidth);

}  // namespace oak::stats
