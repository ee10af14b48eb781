// SPDX-License-Identifier: MIT
// What the screens of the statistics work with: the engine with the player
// database open, its definitions, the window framework, and the list table
// that the menus, the rankings and the choice lists all fill in turn.
#pragma once

#include <string>
#include <vector>

#include "stats/member_list_print.h"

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

class PlayerTally;

struct ScreenContext {
  db::Engine& engine;
  defs::Definitions& definitions;
  ui::Screen& screen;
  ui::FieldEditor& editor;
  // The shared list table (item i is listLines[i - 1]); it grows as needed.
  std::vector<std::string>& listLines;
  // The game's list as the import read it, for the export to tell the
  // game's changes since (nullptr: nothing to compare).
  MemberListPrint* memberList = nullptr;
  // The players the exports must find: the form counts its saves and
  // deletes here (nullptr: nothing to compare).
  PlayerTally* players = nullptr;
};

}  // namespace oak::stats
