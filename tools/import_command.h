// SPDX-License-Identifier: MIT
// `oakdb import [--at TIME] [FILE]`: the member import of oakstats's start,
// without a terminal, for scripts and a daily cron line. It takes the
// installation of the current directory as oakstats takes it: the same
// locks, the rebuild first when the last writer did not end normally, the
// health flag "No" while it writes and "Yes" after the clean close.
#pragma once

#include <iosfwd>
#include <string>

#include "stats/history.h"
#include "stats/member_exchange.h"

namespace oak::stats {

struct ImportRequest {
  std::string listName = kMemberListName;
  ImportTime time = 0;  // what the history records
  int waitSeconds = 0;  // for the locks another program holds
};

// Imports request.listName and prints one line of what was done. Returns
// the exit status: 0 after the clean close, kExitProblems when the players
// were imported but the full history could not take every entry (told on
// err with the limit and what to do), kExitFailure (after a message
// on err) when the list is missing, a database is another program's, the
// rebuild fails or a run-time error ends the import.
int RunImportCommand(const ImportRequest& request, std::ostream& out, std::ostream& err);

}  // namespace oak::stats
