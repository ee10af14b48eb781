// SPDX-License-Identifier: MIT
// oakstats from start to end: the start-up sequence with the database health
// check, the title screen, the main menu loop, the normal end, and the one
// place where every run-time error of the program is handled.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/command_line.h"
#include "platform/database_lock.h"
#include "platform/date.h"
#include "screens/screen_context.h"
#include "shell/error_report.h"
#include "stats/history.h"
#include "stats/installation.h"
#include "stats/member_list_print.h"
#include "stats/player_tally.h"
#include "ui/field_editor.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace oak::shell {

inline constexpr std::string_view kVersionText = kProgramVersion;
using stats::kHealthFileName;
inline constexpr const char* kMenuBaseName = "OakStats";
// Only the first ten items of the menu file have a meaning.
inline constexpr int kMenuItems = 10;
inline constexpr std::string_view kTitleText = " Oak Player Stats ";
inline constexpr std::string_view kMenuTitle = " Oak Stats Menu ";
inline constexpr std::string_view kRebuildingText = "Rebuilding DataBase Files";
inline constexpr std::string_view kEndedText = "Oak Stats Ended";

// The main menu's state across the run.
struct MenuState {
  std::string versionText;
  std::vector<std::string> menuLines;
  // Title of the window being built: the menu's, or the chosen statistic.
  std::string windowTitle;
  int menuChoice = 0;
  int lastMenuChoice = 0;
  // Width of the main menu window; the ranking window takes the same.
  int menuWidth = 0;
  // The list table the menu shares with the screens it opens.
  std::vector<std::string> listLines;
};

// Everything one run of oakstats holds, from start-up to its end.
struct Program {
  explicit Program(console::Console& terminal);

  console::Console& console;
  ui::Screen screen;
  ui::FieldEditor editor;
  db::Engine engine;
  defs::Definitions definitions;
  MenuState state;
  // The game's list as the import read it; the exports compare with it.
  stats::MemberListPrint memberList;
  // The players the import left, and the form's own saves and deletes since.
  stats::PlayerTally players;
  stats::ScreenContext context;
  // The exclusive locks of the installation's databases, held for the whole
  // run and handed to the rebuild.
  std::vector<DatabaseLock> locks;
  // Rebuilds the indexes when the last run did not end normally; a failure
  // is a run-time error.
  std::function<void()> rebuildIndexes;
  // Set once DbInit has run, so the error handler knows there is an engine
  // to close.
  bool engineReady = false;
};

// The whole run on `console`: start-up, the main menu until Esc, and the
// normal end; or the error handler. Returns the exit status: 0 after the
// normal end, 1 after the error report or notice.
int ProgramMain(console::Console& console, std::vector<DatabaseLock> locks = {});
// The same on a program built by the caller (tests replace rebuildIndexes).
int ProgramMain(Program& program);

// Start-up up to the menu: the health check, the definition files and the
// database, the menu file, the title, and "No" in the health flag.
void StartUp(Program& program);
// Reads the health flag; exactly "No", a database left marked as being
// written by a program that is gone, or a history half made shows the
// rebuilding window while the indexes are rebuilt, with "No" in the flag
// until the rebuild has succeeded. A failed rebuild is a run-time error.
void CheckDatabaseHealth(Program& program);
// Reads the items of baseName + ".M" into table entries 1, 2, ...; an item
// past the tenth is the run-time error 9.
void LoadMenuFile(const std::string& baseName, std::vector<std::string>& table);
// The background of the whole run and the title bar with today's date.
void ShowTitle(ui::Screen& screen, CalendarDate today);
// " MM-DD-YYYY ", as the title bar shows it.
std::string TitleDate(CalendarDate date);
// The member import, the bottom bar, the menu loop and the normal end.
void RunMainMenu(Program& program);
// After an import whose history was full: a window that tells how many
// entries it could not take, the limit and what to do, until a key.
void ShowHistoryShortfall(Program& program, const stats::ImportOutcome& outcome);

// Where ShowMenu puts its window for items of `longest` characters at most.
ui::Rect PlaceMenu(std::string_view windowTitle, int longest, int count);
// Shows the menu of the non-empty entries among 1 to 10 of menuLines and
// leaves the item chosen (0 for Esc) in state.menuChoice.
void ShowMenu(Program& program);
// Opens the screen of a menu item: the player form, or a ranking under its
// title (which becomes windowTitle).
void ActOnMenuChoice(Program& program, int choice);
void CloseDatabase(db::Engine& engine);

// Ends the program after a run-time error: tidies the screen, shows the
// report (or the reorganisation notice for error 63), closes the database
// and waits for Enter. "Normal.fil" is left as it is.
void HandleRuntimeError(Program& program, const ErrorReport& report);

}  // namespace oak::shell
