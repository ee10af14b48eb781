// SPDX-License-Identifier: MIT
// oakmake: creates the empty player database in the current directory; with
// --defaults, a whole new installation.
#include <iostream>
#include <string_view>

#include "make/create_database.h"
#include "make/new_installation.h"
#include "platform/command_line.h"
#include "platform/standard_output.h"

// Chooses between creating only the database and making a whole installation, after
// AnswerCommandLine has dealt with help, version and wrong words. Each path hands its status to
// FinishStandardOutput, whose result becomes the exit status.
int main(int argc, char** argv) {
  // Static, because the constexpr description below holds a span pointing at this array.
  static constexpr std::string_view kOwnOptions[] = {"--defaults"};
  constexpr oak::ProgramDescription kProgram{
      "oakmake",
      "Creates the empty player database, \"oakstats.dbi\" and \"oakstats.dbd\", in the\n"
      "current directory, and prints \"Create Ended\". An existing database is never\n"
      "touched.\n"
      "  --defaults  first copies the default installation files that are missing\n"
      "              here from the data directory beside the programs, then creates\n"
      "              the database when there is none; run again, it changes nothing\n"
      "Takes no other arguments.\n",
      kOwnOptions};
  oak::WatchStandardOutput();
  if (auto status = oak::AnswerCommandLine(argc, argv, kProgram)) return oak::FinishStandardOutput("oakmake", *status);
  // One word that got past AnswerCommandLine can only be --defaults, the sole entry in
  // kOwnOptions; a second option would need a comparison here.
  if (argc == 2) {
    return oak::FinishStandardOutput(
        "oakmake", oak::make::RunNewInstallation(oak::make::DefaultFilesDirectory(), std::cout, std::cerr));
  }
  return oak::FinishStandardOutput("oakmake", oak::make::RunOakmake(std::cout, std::cerr));
}
