// SPDX-License-Identifier: MIT
// oakstats: the statistics program, run in an installation directory.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_console.h"
#include "platform/command_line.h"
#include "platform/standard_output.h"
#include "shell/program.h"
#include "shell/screen_text.h"

namespace {
constexpr std::string_view kNoMouseOption = "--no-mouse";
}  // namespace

int main(int argc, char** argv) {
  static constexpr std::string_view kOwnOptions[] = {kNoMouseOption};
  constexpr oak::ProgramDescription kProgram{
      "oakstats",
      "The statistics program: imports the game's member list \"members.lst\", ranks\n"
      "the players and lets you edit them, on the full screen of the terminal. Run it\n"
      "in an installation directory (the definition files, \"Normal.fil\" and a\n"
      "database made by oakmake).\n"
      "  --no-mouse  leaves the mouse to the terminal (so does OAKSTATS_NO_MOUSE set\n"
      "              to anything); NO_COLOR set to anything draws without colours,\n"
      "              ESCDELAY sets how many milliseconds a key's sequence may take\n"
      "Takes no other arguments.\n",
      kOwnOptions};
  // Answered before the terminal or any file of the directory is touched.
  oak::WatchStandardOutput();
  if (auto status = oak::AnswerCommandLine(argc, argv, kProgram)) return oak::FinishStandardOutput("oakstats", *status);
  const bool noMouseOption = argc == 2;
  const char* noMouseSetting = std::getenv("OAKSTATS_NO_MOUSE");
  oak::console::TerminalConsole::Options terminal;
  terminal.mouse = !noMouseOption && (noMouseSetting == nullptr || *noMouseSetting == '\0');

  // Before anything is written, while the shell still shows it: a database
  // another program holds (a second oakstats) stops the program here.
  std::vector<oak::DatabaseLock> locks;
  if (std::string refusal = oak::stats::LockInstallation(locks); !refusal.empty()) {
    std::cerr << "oakstats: " << refusal << "; nothing was changed" << std::endl;
    return 1;
  }

  std::unique_ptr<oak::console::TerminalConsole> console = oak::console::TerminalConsole::Start(terminal);
  int status = 1;
  std::vector<std::string> farewell;
  try {
    status = oak::shell::ProgramMain(*console, std::move(locks));
    farewell = oak::shell::ScreenLines(*console);
  } catch (const std::exception& e) {
    // Only a failure of the error handler itself comes this far.
    farewell = {std::string("oakstats: ") + e.what()};
  }
  // The last screen's message stays readable in the user's shell.
  console->PrintAfterRestore(farewell);
  console.reset();
  return oak::FinishStandardOutput("oakstats", status);
}
