// SPDX-License-Identifier: MIT
// The opening animation of a window: the box grows from the centre of its
// final rectangle, three columns per side and one row per side each step.
#pragma once

#include <vector>

namespace oak::ui {

struct Box {
  int top, left, bottom, right;  // inclusive edges
  bool operator==(const Box&) const = default;
};

// The boxes drawn one after another; the last is `final` itself.
std::vector<Box> ExplodeSteps(const Box& final);

}  // namespace oak::ui
