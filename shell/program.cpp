// SPDX-License-Identifier: MIT
#include "shell/program.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "platform/error.h"
#include "platform/item_reader.h"
#include "screens/player_screen.h"
#include "screens/ranking_window.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/ranking.h"
#include "ui/key_help.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/palette.h"

namespace oak::shell {

namespace {

// Runs one session of the statistics program and turns its outcome into an exit status.
// ProgramMain calls StartUp, which checks the indexes, opens the database and loads the menu, and
// then RunMainMenu, which imports the members and loops over the menu until Esc. Both work on the
// one Program object, whose context hands the same engine, screen and list table to the screens.
// An exception from either ends in HandleRuntimeError. StartUp leaves "No" in the health flag and
// only EndNormally writes "Yes", so another kind of end is noticed at the next start.
constexpr std::int16_t kPlayersDatabase = 1;
using stats::WriteHealthFlag;

constexpr std::string_view kMainMenuHelpLines[] = {
    "Up, Down       move the bar (also the wheel)",
    "Home, End      the first item, the last item",
    "Enter          open the item under the bar",
    "A letter       open the item it begins",
    "Left click     open the item under the pointer",
    "F1, ?          this help",
    "Esc            end Oak Stats",
};
constexpr ui::KeyHelp kMainMenuHelp = {" Main menu keys ", kMainMenuHelpLines};

// Ties go to the even number: 9.5 gives 10, but 12.5 gives 12.
int RoundedHalfEven(double value) { return static_cast<int>(stats::RoundHalfEven(value)); }

void EndNormally(Program& program) {
  // The database is closed and flushed (the history was, at its last
  // close) before the marks go and the flag says so: a failure, a kill or
  // a power cut before that leaves "No" and the marks, for a rebuild.
  CloseDatabase(program.engine);
  stats::ClearMarks(program.locks);
  WriteHealthFlag("Yes");
  program.screen.ClearScreen();
  // main copies the screen's lines into the user's shell after the terminal is restored, so this
  // text is the farewell seen there.
  program.console.WriteAtCursor(kEndedText);
}

}  // namespace

// The context holds pointers to members and rebuildIndexes captures this, so a Program must stay
// where it was built: in a copy they would still point at the first object. The locks are read
// when the rebuild runs, not here, which lets ProgramMain hand them over after construction.
Program::Program(console::Console& terminal)
    : console(terminal),
      screen(terminal),
      editor(screen),
      context{engine, definitions, screen, editor, state.listLines, &memberList, &players},
      rebuildIndexes([this] { stats::RebuildIndexes(locks); }) {
  // The engine's one message goes where the program prints: at the cursor.
  engine.messageSink = [&terminal](std::string_view line) {
    terminal.WriteAtCursor(line);
    // Moving to the next row keeps a second message from overwriting the first.
    terminal.SetCursorPosition(terminal.CursorRow() + 1, 0);
  };
}

int ProgramMain(console::Console& console, std::vector<DatabaseLock> locks) {
  Program program(console);
  // Must precede the run, because a rebuild during StartUp uses these locks. They stay in program
  // until the return, past the error handler as well.
  program.locks = std::move(locks);
  return ProgramMain(program);
}

int ProgramMain(Program& program) {
  // Set before anything can fail, since the error report prints it.
  program.state.versionText = std::string(kVersionText);
  // From here on every failure, whichever layer raises it, ends in the one
  // error handler.
  try {
    StartUp(program);
    RunMainMenu(program);
    return 0;
  } catch (...) {
    // The description has to be taken inside the catch block, where the exception is still active.
    // Whatever the handler itself throws leaves this function and is caught in main.
    HandleRuntimeError(program, DescribeCurrentException());
    return 1;
  }
}

void StartUp(Program& program) {
  ui::Screen& screen = program.screen;
  screen.ClearScreen();
  screen.InitScreenFramework();
  stats::RemoveTemporariesOfKilledRuns();
  // Must come before DbInit and the opening below: the rebuild works on the index files while this
  // engine does not have them open.
  CheckDatabaseHealth(program);
  // From the first change on, the databases are marked as being written,
  // until the normal end has closed and flushed them.
  stats::MarkWriting(program.locks);
  screen.ClearScreen();
  ui::InitKeyCodes();
  program.engine.DbInit();
  // Set before the database is opened, so that the handler also closes the engine when the opening
  // fails.
  program.engineReady = true;
  stats::OpenPlayerDatabase(program.engine, program.definitions);
  LoadMenuFile(kMenuBaseName, program.state.menuLines);
  ShowTitle(screen, Today());
  // Comes last, so a start that fails earlier, for example on a missing menu file, leaves the flag
  // without this write.
  WriteHealthFlag("No");
}

void CheckDatabaseHealth(Program& program) {
  if (!stats::RebuildNeeded(program.locks)) return;
  ui::Screen& screen = program.screen;
  ui::OpenWindow(screen, ui::styles::kBusyMessage, {11, 10, 5, 60});
  screen.CenterInWindow(2, kRebuildingText);
  // A pause shows the window on the terminal while the rebuild runs.
  program.console.PauseSeconds(0);
  program.rebuildIndexes();
  // Not reached when the rebuild throws; HandleRuntimeError then takes the window away.
  screen.CloseWindow();
}

void LoadMenuFile(const std::string& baseName, std::vector<std::string>& table) {
  ItemReader reader = ItemReader::OpenFile(baseName + ".M");
  // Ten empty entries first: a shorter menu file leaves the rest empty, and ShowMenu skips those.
  table.assign(kMenuItems, std::string());
  for (int item = 1; !reader.AtEnd(); ++item) {
    // At checks the index against the table, so an eleventh item raises the error with
    // "menuLines(11)" as its detail.
    At(table, item, "menuLines", 1) = reader.ReadTextItem();
  }
}

std::string TitleDate(CalendarDate date) {
  char text[16];
  // The usual twelve characters and the terminator fit into 16; snprintf would cut a longer text
  // rather than overrun the buffer.
  std::snprintf(text, sizeof text, " %02d-%02d-%04d ", date.month, date.day, date.year);
  return text;
}

void ShowTitle(ui::Screen& screen, CalendarDate today) {
  // The backdrop goes first because the title bar lies on its top three rows. Neither is closed
  // here, so the menu and the screens open above them.
  ui::OpenWindow(screen, ui::styles::kBackdrop, {1, 1, ui::kScreenRows, ui::kScreenColumns});
  ui::OpenWindow(screen, ui::styles::kTitleBar, {1, 1, 3, ui::kScreenColumns}, kTitleText);
  screen.PutFrameText(ui::kCaptionBottomRight, ui::styles::kTitleBar.captionAttr, TitleDate(today));
}

namespace {

// The one warning of the members the database cannot hold, in a window
// until a key is pressed: the list keeps them, the screens never show them.
void WarnOfReservedNames(Program& program, const std::vector<std::string>& names) {
  ui::Screen& screen = program.screen;
  const std::string text = stats::ReservedNamesWarning(names, stats::kMemberListName);
  constexpr std::size_t kWidth = 70;
  ui::OpenWindow(screen, ui::styles::kBusyMessage, {8, 4, 8, 74}, " Warning ");
  // At most four lines are shown; text beyond them is left out.
  for (std::size_t line = 0, at = 0; line < 4 && at < text.size(); ++line) {
    std::size_t end = std::min(text.size(), at + kWidth);
    // Looks backwards from the 70th character for a blank and ends the line just after it, so a
    // line can reach 71 characters with its trailing blank. A stretch without a blank is cut at
    // 70.
    if (const std::size_t space = text.rfind(' ', end); end < text.size() && space != std::string::npos && space > at)
      end = space + 1;
    screen.CenterInWindow(2 + static_cast<int>(line), text.substr(at, end - at));
    at = end;
  }
  screen.CenterInWindow(6, "Press a key");
  char ch = 0, scan = 0;
  ui::ReadKeyOrMouse(screen, ch, scan);
  screen.CloseWindow();
}

}  // namespace

void RunMainMenu(Program& program) {
  MenuState& state = program.state;
  // The import comes before the tally and the menu: the tally must start from the players it left,
  // and the exports compare the game's list with its listPrint.
  const stats::ImportOutcome imported = stats::ImportMembersWithHistory(
      program.engine, program.definitions, std::time(nullptr), stats::kMemberListName);
  if (imported.historyRefused > 0) ShowHistoryShortfall(program, imported);
  program.memberList = imported.listPrint;
  program.players.Start(program.engine, kPlayersDatabase);
  if (!imported.reservedNames.empty()) WarnOfReservedNames(program, imported.reservedNames);
  ui::OpenWindow(program.screen, ui::styles::kHelpBar, {23, 1, 3, ui::kScreenColumns});
  program.screen.PutFrameText(ui::kCaptionBottomCentre, ui::styles::kHelpBar.captionAttr,
                              program.definitions.helpLine);
  for (;;) {
    // Set anew on each round because a ranking puts its own title here.
    state.windowTitle = std::string(kMenuTitle);
    ShowMenu(program);
    if (state.menuChoice == 0) break;
    ActOnMenuChoice(program, state.menuChoice);
    state.lastMenuChoice = state.menuChoice;
  }
  // Only Esc leads here. An exception from a screen goes straight to ProgramMain, and the flag
  // keeps its "No".
  EndNormally(program);
}

void ShowHistoryShortfall(Program& program, const stats::ImportOutcome& outcome) {
  constexpr int kWidth = 76;
  constexpr std::size_t kLine = kWidth - 6;
  std::vector<std::string> lines = {"The history could not take " + std::to_string(outcome.historyRefused) +
                                    (outcome.historyRefused == 1 ? " entry" : " entries") + " of this import:"};
  // The limit and what to do, cut at blanks into lines of the window.
  std::string_view rest = outcome.historyLimit;
  while (!rest.empty()) {
    // The search starts at index 70, so a blank right after 70 characters still allows a full
    // line.
    std::size_t cut = rest.size() <= kLine ? rest.size() : rest.rfind(' ', kLine);
    if (cut == std::string_view::npos || cut == 0) cut = std::min(rest.size(), kLine);
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(std::min(rest.size(), cut + 1));
  }
  lines.emplace_back("The players were imported. Press a key.");
  ui::Screen& screen = program.screen;
  // Two rows more for the frame. Five lines make 7 rows, which on a screen of 25 start at row 10.
  const int rows = static_cast<int>(lines.size()) + 2;
  ui::OpenWindow(screen, ui::styles::kBusyMessage, {(ui::kScreenRows - rows) / 2 + 1, 3, rows, kWidth});
  for (std::size_t i = 0; i < lines.size(); ++i) screen.PrintInWindow(static_cast<int>(i) + 1, 2, lines[i]);
  char ch = 0, scan = 0;
  ui::ReadKeyOrMouse(screen, ch, scan);
  screen.CloseWindow();
}

ui::Rect PlaceMenu(std::string_view windowTitle, int longest, int count) {
  // The 6 columns are added after the longest of title, item and the minimum of 30 is found, and
  // the screen width caps the sum. A longest item of 31 gives 37.
  int width = std::min(std::max({30, static_cast<int>(windowTitle.size()), longest}) + 6,
                       ui::kScreenColumns);
  // Dividing by 2.0 keeps the half for the rounding. Nine items give 3 + 6.5 = 9.5 and so row 10,
  // where integer division would give 9.
  return {RoundedHalfEven(3 + (22 - count) / 2.0), RoundedHalfEven((80 - width) / 2.0), count + 2,
          width};
}

void ShowMenu(Program& program) {
  MenuState& state = program.state;
  std::vector<std::string>& list = state.listLines;
  int count = 0;
  int longest = 0;
  for (int item = 1; item <= kMenuItems; ++item) {
    const std::string& text = At(state.menuLines, item, "menuLines", 1);
    if (text.empty()) continue;
    const auto slot = static_cast<std::size_t>(item);
    // The table is shared with the screens and may come back with any length. It only grows here,
    // so entries of a screen can remain behind the menu's; that is why count is passed to
    // VerticalMenu.
    if (list.size() < slot) list.resize(slot);
    list[slot - 1] = text;
    ++count;
    longest = std::max(longest, static_cast<int>(text.size()));
  }
  const ui::Rect place = PlaceMenu(state.windowTitle, longest, count);
  // Kept for ShowRanking, which ActOnMenuChoice calls after this window is closed.
  state.menuWidth = place.width;
  ui::Screen& screen = program.screen;
  ui::OpenWindow(screen, ui::styles::kMainMenu, place, state.windowTitle);
  // Needs a name: an unnamed temporary would be destroyed before VerticalMenu runs.
  ui::KeyHelpScope help(screen, kMainMenuHelp);
  ui::VerticalMenu(screen, ui::styles::kMainMenuItems, list, count, state.menuChoice, state.lastMenuChoice);
  screen.CloseWindow();
}

void ActOnMenuChoice(Program& program, int choice) {
  const std::vector<stats::RankedStatistic>& rankings = stats::RankedStatistics();
  MenuState& state = program.state;
  if (choice == 1) {
    stats::OpenPlayerScreen(program.context);
  } else if (choice >= 2 && choice < 2 + static_cast<int>(rankings.size())) {
    // Item 2 is the first ranking, so the lines of the menu file must follow the order of
    // RankedStatistics. A choice past the last ranking does nothing and the menu returns.
    const stats::RankedStatistic& ranking = rankings[static_cast<std::size_t>(choice - 2)];
    state.windowTitle = std::string(ranking.title);
    stats::ShowRanking(program.context, ranking, state.menuWidth);
  }
}

// A failure here has two outcomes: in EndNormally it stops the end before "Yes" is written, in
// HandleRuntimeError it is swallowed.
void CloseDatabase(db::Engine& engine) { engine.DbClose(kPlayersDatabase); }

void HandleRuntimeError(Program& program, const ErrorReport& report) {
  ui::Screen& screen = program.screen;
  console::Console& console = program.console;
  // The failure may have struck with windows still open, such as the rebuilding window.
  screen.CloseWindow();
  screen.CloseWindow();
  screen.ClearScreen();
  // Changes the text colour only; the background is taken from the attribute in use.
  console.SetOutputAttr(ui::styles::kErrorReportText, ui::AttrBackground(console.OutputAttr()));
  if (report.code == errc::kBadRecordNumber) {
    ShowReorganisationNotice(console);
  } else {
    ShowErrorReport(console, program.state.versionText, report);
  }
  if (program.engineReady) {
    // Nothing is resumed any more: a second failure while the engine writes
    // what it holds must not hide the report of the first.
    try {
      CloseDatabase(program.engine);
    } catch (...) {
    }
  }
  console.SetCursorPosition(console.CursorRow() + 1, 0);
  // Waits after the close, so the database is not held open while the prompt stands unanswered.
  AwaitEnter(console);
}

}  // namespace oak::shell
