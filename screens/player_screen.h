// SPDX-License-Identifier: MIT
// The player maintenance form.
#pragma once

#include "screens/screen_context.h"

namespace oak::stats {

// Runs the player form until Esc on an unchanged field, then rebuilds the
// member list.
void OpenPlayerScreen(ScreenContext& context);

}  // namespace oak::stats
