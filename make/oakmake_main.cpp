// oakmake: creates the empty player database in the current directory.
#include <iostream>

#include "make/create_database.h"

int main() { return oak::make::RunOakmake(std::cout, std::cerr); }
