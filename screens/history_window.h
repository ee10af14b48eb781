// SPDX-License-Identifier: MIT
// The " History " window of the player form: the player's career figures,
// one line per period newest first, and a bar chart of the scoring average
// per period, so that his best and worst periods show at a glance.
#pragma once

#include <string_view>
#include <vector>

#include "stats/derived_stats.h"
#include "stats/history.h"

namespace oak::ui {
class Screen;
}

namespace oak::stats {

struct CareerFigures {
  int rounds = 0;
  DerivedStats figures;
};

// Lines of periods one page of the window holds.
inline constexpr int kHistoryPageLines = 7;

// Shows the window of the player `key` (16 bytes) over whatever is on the
// screen; PgUp and PgDn page through the periods, Esc closes the window
// and the screen is as it was.
void ShowHistoryWindow(ui::Screen& screen, std::string_view key, const CareerFigures& career,
                       const std::vector<Period>& periods);

}  // namespace oak::stats
