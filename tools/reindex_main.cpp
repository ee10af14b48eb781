// Reindex: rebuilds every database of the file set in "Files.Dat" in the
// current directory. oakstats runs it after a run that did not end normally.
#include <iostream>

#include "tools/reindex.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::cerr << "usage: Reindex (no arguments; run in the installation directory)\n";
    return 2;
  }
  return oak::tools::ReindexFileSet(std::cout, std::cerr);
}
