// oakstats: the statistics program, run in an installation directory.
#include <exception>
#include <string>
#include <vector>

#include "console/terminal_console.h"
#include "shell/program.h"
#include "shell/screen_text.h"

int main() {
  std::unique_ptr<oak::console::TerminalConsole> console = oak::console::TerminalConsole::Start();
  int status = 1;
  std::vector<std::string> farewell;
  try {
    status = oak::shell::ProgramMain(*console);
    farewell = oak::shell::ScreenLines(*console);
  } catch (const std::exception& e) {
    // Only a failure of the error handler itself comes this far.
    farewell = {std::string("oakstats: ") + e.what()};
  }
  // The last screen's message stays readable in the user's shell.
  console->PrintAfterRestore(farewell);
  return status;
}
