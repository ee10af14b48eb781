// SPDX-License-Identifier: MIT
// oakmake: creates the empty player database in the current directory, the
// index "oakstats.dbi" and the data file "oakstats.dbd", holding only the low
// and the high sentinel records.
#pragma once

#include <ostream>

namespace oak::make {

inline constexpr const char* kIndexFileName = "oakstats.dbi";
inline constexpr const char* kDataFileName = "oakstats.dbd";

// The whole program: "Create Ended" on `out` when the database was made;
// otherwise a message on `err` and a non-zero result. An existing database
// is never touched: both files are checked before either is created.
int RunOakmake(std::ostream& out, std::ostream& err);

}  // namespace oak::make
