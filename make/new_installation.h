// SPDX-License-Identifier: MIT
// `oakmake --defaults`: a new installation in the current directory, made of
// the default installation files from the data directory beside the
// programs and the empty player database. Run again, it changes nothing.
#pragma once

#include <ostream>
#include <string>

namespace oak::make {

// The default installation files of the running program: the data
// directory configured relative to the programs' directory, so that the
// build tree and any installed tree, wherever it lies, find their own.
// Empty when the program's own directory cannot be told.
std::string DefaultFilesDirectory();

// Copies each default installation file that is missing here from
// `defaultsDirectory` (kept files stay as they are, with what the user
// changed in them), then creates the empty player database when there is
// none. Says what it did on `out`, or that there was nothing to do; result 0.
// A half database (one of its two files) or a default file missing from
// `defaultsDirectory` is told on `err` with result 1, and nothing is changed.
int RunNewInstallation(const std::string& defaultsDirectory, std::ostream& out, std::ostream& err);

}  // namespace oak::make
