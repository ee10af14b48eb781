#include <iostream>
#include <string>
#include <vector>

#include "tools/oakdb.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return oak::tools::RunOakdb(args, std::cin, std::cout, std::cerr);
}
