// SPDX-License-Identifier: MIT
#include "ui/window_animation.h"

#include <algorithm>

namespace oak::ui {

std::vector<Box> ExplodeSteps(const Box& final) {
  int centreCol = final.right - (final.right - final.left) / 2;
  int centreRow = final.bottom - (final.bottom - final.top) / 2;
  Box box{centreRow - 1, centreCol - 1, centreRow + 1, centreCol + 1};
  // Each edge moves only towards its final place, so a box smaller than the
  // start box still ends on its final rectangle.
  auto approach = [](int edge, int target, int step) {
    return edge > target ? std::max(edge - step, target) : std::min(edge + step, target);
  };
  std::vector<Box> steps;
  do {
    box.left = approach(box.left, final.left, 3);
    box.right = approach(box.right, final.right, 3);
    box.top = approach(box.top, final.top, 1);
    box.bottom = approach(box.bottom, final.bottom, 1);
    steps.push_back(box);
  } while (box != final);
  return steps;
}

}  // namespace oak::ui
