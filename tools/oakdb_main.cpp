#include <iostream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/standard_output.h"
#include "tools/oakdb.h"

int main(int argc, char** argv) {
  oak::WatchStandardOutput();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = oak::tools::RunOakdb(args, std::cin, std::cout, std::cerr);
  return oak::FinishStandardOutput("oakdb", status, oak::kExitFailure);
}
