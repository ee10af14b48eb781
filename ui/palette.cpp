// SPDX-License-Identifier: MIT
#include "ui/palette.h"

#include <algorithm>

#include "ui/menu.h"

namespace oak::ui {

// Unpacks a named style into the plain numbers that Screen::OpenWindow and the longer VerticalMenu
// take. The window has to be open before its title is written, because PutFrameText draws in the
// frame of the topmost window.
void OpenWindow(Screen& screen, const WindowStyle& style, const Rect& place, std::string_view title) {
  screen.OpenWindow(place.top, place.left, place.height, place.width, style.textAttr, style.frameAttr,
                    style.frameStyle, style.shadowAttr, style.shadowType, style.explode);
  if (!title.empty()) screen.PutFrameText(kCaptionTopCentre, style.captionAttr, title);
}

std::string EveryItemEnabled(int count) {
  // A negative count is raised to zero first; converted to an unsigned size it would ask for an
  // enormous string.
  return std::string(static_cast<std::size_t>(std::max(count, 0)), '1');
}

void VerticalMenu(Screen& screen, const MenuStyle& style, const std::vector<std::string>& items, int count,
                  int& choice, int& lastChoice, char leaveScan) {
  VerticalMenu(screen, items, EveryItemEnabled(count), count, choice, lastChoice, style.barAttr,
               style.hotAttr, style.disabledAttr, style.highlightStyle, style.hotLetters, style.rightClickIsEsc,
               leaveScan);
}

}  // namespace oak::ui
