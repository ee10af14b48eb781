// The program-wide state of oakstats, shared by the main menu and the
// screens it opens, and the context that hands those screens what they
// work with.
#pragma once

#include <string>
#include <vector>

namespace oak::db {
class Engine;
}
namespace oak::defs {
class Definitions;
}
namespace oak::ui {
class Screen;
class FieldEditor;
}  // namespace oak::ui

namespace oak::stats {

struct AppState {
  std::string versionText;
  // The exit keys of every field edit on the player form.
  std::string entryKeys;
  std::vector<std::string> menuLines;
  // Title of the window being built: the menu's, or the chosen statistic.
  std::string windowTitle;
  // Field of the player record to rank; 0 opens the player form.
  int statField = 0;
  int menuChoice = 0;
  int lastMenuChoice = 0;
  // Width of the main menu window; the ranking window takes the same.
  int menuWidth = 0;
  // The shared list table of the menus, rankings and choice lists (item i
  // is listLines[i - 1]); it grows as needed.
  std::vector<std::string> listLines;
};

struct AppContext {
  db::Engine& engine;
  defs::Definitions& definitions;
  ui::Screen& screen;
  ui::FieldEditor& editor;
  AppState& state;
};

// The exit-key list of the player form: Esc, Enter, then Home, End, Up,
// Down, F1 to F10, PgUp and PgDn as a zero byte and their scan codes.
std::string StandardEntryKeys();

}  // namespace oak::stats
