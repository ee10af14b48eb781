// SPDX-License-Identifier: MIT
// The text of the screen as it was last shown, for printing into the user's
// shell after the terminal has been given back, so that the last message
// ("Oak Stats Ended", an error report and its prompt) stays readable.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace oak::shell {

// The rows (code page 437) down to the last one that is not blank, trailing
// blanks removed.
std::vector<std::string> ScreenLines(const console::Console& console);

}  // namespace oak::shell
