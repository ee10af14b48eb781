// SPDX-License-Identifier: MIT
#include "ui/keys.h"

namespace oak::ui {

void InitKeyCodes() {}

}  // namespace oak::ui
