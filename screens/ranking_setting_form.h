// SPDX-License-Identifier: MIT
// The small form behind F3 in a ranking window: the minimum of rounds, the
// groups of the coded fields (with their choice lists on F8) and a season's
// dates.
#pragma once

#include "screens/screen_context.h"
#include "stats/ranking_setting.h"

namespace oak::stats {

// Shows `setting` in the form over the screen until F10 or Esc. F10 takes
// what the form holds when every field reads (a minimum from 0 to 32767, a
// choice word or its beginning in any case, a date "YYYY-MM-DD" or
// "YYYY-MM-DD HH:MM", or nothing) and returns true; a field that does not
// read beeps and is edited again. Esc returns false and leaves `setting`.
bool EditRankingSetting(ScreenContext& context, RankingSetting& setting);

}  // namespace oak::stats
