// `oakdb rank STAT [--csv]`: a ranking printed instead of shown, for sharing
// a leaderboard or for scripts. The database is only read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "stats/ranking.h"

namespace oak::db {
class Engine;
}

namespace oak::stats {

// Opens the player database `indexName` as database 1 of `engine` for
// reading. Returns its data file number, or 0 after telling `err` (as
// "oakdb COMMAND: ...") why it cannot be read. The caller lets the engine
// go without closing, so that the files stay as they were found.
std::int16_t OpenPlayersForReading(db::Engine& engine, const std::string& indexName, std::string_view command,
                                   std::ostream& err);

// A CSV field: quoted when it holds a comma, a quote, a line end or blanks
// at either end.
std::string CsvField(const std::string& text);

// args are the words after "rank". Prints the title and the ranking's lines
// (names as UTF-8 of their code page 437 glyphs), or with --csv a
// "rank,name,value" table. Returns the program's exit status.
int RunRankCommand(const std::string& indexName, int cacheBuffers,
                   const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace oak::stats
