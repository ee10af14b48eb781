// SPDX-License-Identifier: MIT
// For the screen tests of this folder: the memory console with the window
// framework on it and the list table, bundled as the screens take them.
#pragma once

#include <string>
#include <vector>

#include "console/memory_console.h"
#include "screens/screen_context.h"
#include "stats/test_installation.h"
#include "ui/field_editor.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace oak::stats::testing {

// A piece of a key script: ordinary keys as their characters, extended keys
// as their key codes.
struct Keys {
  std::vector<int> codes;
  Keys(std::initializer_list<int> list) : codes(list) {}
  Keys(std::string_view text) {
    for (char c : text) codes.push_back(static_cast<unsigned char>(c));
  }
  Keys(const char* text) : Keys(std::string_view(text)) {}
};

class Terminal {
 public:
  explicit Terminal(Installation& install)
      : context{install.engine(), install.definitions(), screen, editor, listLines} {
    screen.InitScreenFramework();
  }

  // The main menu's width for a window title of 30 characters or less.
  static constexpr int kMenuWidth = 36;

  void Type(std::string_view chars) { console.PushKeys(chars); }
  // A key by its key code: an ordinary key or an extended one.
  void Key(int keyCode) {
    if (keyCode > ui::noKey) {
      console.PushExtendedKey(keyCode - ui::noKey);
    } else {
      console.PushKeys(std::string(1, static_cast<char>(keyCode)));
    }
  }

  void Script(const std::vector<Keys>& parts) {
    for (const Keys& part : parts) {
      for (int code : part.codes) Key(code);
    }
  }
  // The whole screen, a line per row, for failure messages.
  std::string Dump() const {
    std::string text;
    for (int row = 0; row < console::kRows; ++row) text += console.RowText(row) + "\n";
    return text;
  }

  // Row and column 1-based, as the framework counts.
  std::string Text(int row, int col, int length) const {
    return console.RowText(row - 1).substr(static_cast<std::size_t>(col - 1),
                                           static_cast<std::size_t>(length));
  }
  std::uint8_t Attr(int row, int col) const { return console.At(row - 1, col - 1).attr; }
  bool ScreenShows(std::string_view text) const {
    for (int row = 0; row < console::kRows; ++row) {
      if (console.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  console::MemoryConsole console;
  ui::Screen screen{console};
  ui::FieldEditor editor{screen};
  std::vector<std::string> listLines;
  ScreenContext context;
};

}  // namespace oak::stats::testing
