// SPDX-License-Identifier: MIT
// `oakdb history NAME [--csv]` and `oakdb report --html FILE`: a player's
// periods printed, and the report page written. Both only read the
// databases.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "stats/history.h"

namespace oak::stats {

// args are the words after "history". Prints the player's periods oldest
// first (names and dates as text, or a CSV table), from the history in
// `files`. A name without entries prints nothing and gives exit status 1.
int RunHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const HistoryFiles& files = {});

// The file name that stands for standard output.
inline constexpr std::string_view kStandardOutputName = "-";

// args are the words after "report", "--html FILE". Writes the HTML page of
// the player database `indexName` and the history beside it to FILE, or to
// `out` when FILE is "-"; says so on `err`.
int RunReportCommand(const std::string& indexName, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err);

// The periods as `oakdb history` prints them.
void PrintPeriods(std::string_view key, const std::vector<Period>& periods, bool csv, std::ostream& out);

// The code page 437 name a command-line name stands for: a name in UTF-8
// whose characters code page 437 has is turned into those bytes; anything
// else is taken byte for byte.
std::string NameOfArgument(std::string_view name);

}  // namespace oak::stats
