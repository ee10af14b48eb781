// oakmake: creates the empty player database in the current directory.
#include <iostream>

#include "make/create_database.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  constexpr oak::ProgramDescription kProgram{
      "oakmake",
      "Creates the empty player database, \"oakstats.dbi\" and \"oakstats.dbd\", in the\n"
      "current directory, and prints \"Create Ended\". An existing database is never\n"
      "touched. Takes no other arguments.\n"};
  if (auto status = oak::AnswerCommandLine(argc, argv, kProgram)) return *status;
  return oak::make::RunOakmake(std::cout, std::cerr);
}
