// SPDX-License-Identifier: MIT
// Reindex: rebuilds every database of the file set in "Files.Dat" in the
// current directory. oakstats runs it after a run that did not end normally.
#include <iostream>

#include "platform/command_line.h"
#include "platform/standard_output.h"
#include "tools/reindex.h"

int main(int argc, char** argv) {
  constexpr oak::ProgramDescription kProgram{
      "Reindex",
      "Rebuilds the index of every database that \"Files.Dat\" in the current directory\n"
      "names, from its data file. oakstats runs it when its last run did not end\n"
      "normally. Takes no other arguments.\n"};
  oak::WatchStandardOutput();
  if (auto status = oak::AnswerCommandLine(argc, argv, kProgram)) return oak::FinishStandardOutput("Reindex", *status);
  return oak::FinishStandardOutput("Reindex", oak::tools::ReindexFileSet(std::cout, std::cerr));
}
