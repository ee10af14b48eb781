// The player maintenance form, and the entry of every main menu item.
#pragma once

#include "stats/app_state.h"

namespace oak::stats {

// With state.statField > 0, shows that ranking. Otherwise runs the player
// form until Esc on an unchanged field, then rebuilds the member list.
void OpenPlayerScreen(AppContext& context);

}  // namespace oak::stats
