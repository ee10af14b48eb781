// `oakdb rank STAT [--csv]`: a ranking printed instead of shown, for sharing
// a leaderboard or for scripts. The database is only read.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace oak::stats {

// args are the words after "rank". Prints the title and the ranking's lines
// (names as UTF-8 of their code page 437 glyphs), or with --csv a
// "rank,name,value" table. Returns the program's exit status.
int RunRankCommand(const std::string& indexName, int cacheBuffers,
                   const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace oak::stats
