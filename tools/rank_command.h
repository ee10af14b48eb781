// SPDX-License-Identifier: MIT
// `oakdb rank STAT [--csv]`: a ranking printed instead of shown, for sharing
// a leaderboard or for scripts. The database is only read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "stats/ranking.h"
#include "stats/ranking_setting.h"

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

// The ranking options of a command, taken out of `args`: --min-rounds N,
// --type, --tee, --sex and --skill WORD (a choice word of the installation's
// choice list `choiceFile`, in any case, or the beginning of only one), and
// for a season --from and --to DATE. They start from `setting`. False with
// `problem` set when one does not read.
bool TakeRankingOptions(std::vector<std::string>& args, const std::string& choiceFile, bool season,
                        RankingSetting& setting, std::string& problem);

// The choice list of the player database `indexName`: its base name and ".Cho".
std::string ChoiceFileOf(const std::string& indexName);

// The title of a ranking and what its setting applies, apart by " · ", in UTF-8.
std::string RankingTitle(const RankedStatistic& statistic, const RankingSetting& setting);

// args are the words after "rank". Prints the title and the ranking's lines
// as the ranking window shows them (names as UTF-8 of their code page 437
// glyphs) and a last line for the players left out below the minimum, or
// with --csv a "rank,name,value,rounds" table. Returns the program's exit
// status.
int RunRankCommand(const std::string& indexName, int cacheBuffers,
                   const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// args are the words after "season": "--from DATE --to DATE STAT" and the
// options of rank. The ranking over the rounds played in the season, from
// the history beside the database, each line with its rounds.
int RunSeasonCommand(const std::string& indexName, int cacheBuffers, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

}  // namespace oak::stats
