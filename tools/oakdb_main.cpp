// SPDX-License-Identifier: MIT
#include <iostream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/standard_output.h"
#include "tools/batch_input.h"
#include "tools/oakdb.h"

int main(int argc, char** argv) {
  oak::WatchStandardOutput();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Standard input in blocks, the answers flushed whenever it has no more
  // at hand; a failure to read ends the command as a run-time error.
  oak::tools::BatchInput input(0, std::cout);
  std::istream in(&input);
  in.exceptions(std::ios::badbit);
  const int status = oak::tools::RunOakdb(args, in, std::cout, std::cerr);
  return oak::FinishStandardOutput("oakdb", status, oak::kExitFailure);
}
