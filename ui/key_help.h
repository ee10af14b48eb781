// SPDX-License-Identifier: MIT
// The help window of a screen: the keys it takes, one line each, opened by
// F1 (and by ? where no field is being edited) over whatever the screen
// shows; Esc closes it and leaves the screen as it was. A screen names its
// help for as long as it runs with a KeyHelpScope; the controls it runs
// (menus, pick lists) open the help of the innermost scope.
#pragma once

#include <span>
#include <string_view>

#include "ui/screen.h"

namespace oak::ui {

struct KeyHelp {
  std::string_view title;                   // the screen's name, in the top frame line
  std::span<const std::string_view> lines;  // "Enter          open the item", ...
};

class KeyHelpScope {
 public:
  KeyHelpScope(Screen& screen, const KeyHelp& help) : screen_(screen), outer_(screen.keyHelp) {
    screen.keyHelp = &help;
  }
  ~KeyHelpScope() { screen_.keyHelp = outer_; }
  KeyHelpScope(const KeyHelpScope&) = delete;
  KeyHelpScope& operator=(const KeyHelpScope&) = delete;

 private:
  Screen& screen_;
  const KeyHelp* outer_;
};

// Whether a key as the console gives it asks for help: F1, or ? when no
// field is being edited.
bool AsksForHelp(std::string_view key, bool editing = false);

// Shows the help in scope until Esc (or F1 again, or a right click) and
// puts back what it covered; false, and nothing shown, when no help is in
// scope.
bool ShowKeyHelp(Screen& screen);

}  // namespace oak::ui
