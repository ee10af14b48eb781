// SPDX-License-Identifier: MIT
#include "tools/import_command.h"

#include <ostream>
#include <vector>

#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/command_line.h"
#include "platform/database_lock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/installation.h"

namespace oak::stats {

namespace {
// The player database, as oakstats opens it.
constexpr std::int16_t kPlayersDatabase = 1;
}  // namespace

int RunImportCommand(const ImportRequest& request, std::ostream& out, std::ostream& err) {
  // A list that is not there is a mistake of the caller's here, not a game
  // that has no members yet: nothing is written.
  if (!FileExists(request.listName)) {
    err << "oakdb import: " << request.listName << ": no such member list; nothing was changed" << std::endl;
    return kExitFailure;
  }
  std::vector<DatabaseLock> locks;
  if (std::string refusal = LockInstallation(locks, request.waitSeconds); !refusal.empty()) {
    err << "oakdb import: " << refusal << "; nothing was changed" << std::endl;
    return kExitFailure;
  }
  db::Engine engine;
  defs::Definitions definitions;
  bool opened = false;
  try {
    RemoveTemporariesOfKilledRuns();
    const bool rebuilt = RebuildNeeded(locks);
    if (rebuilt) {
      try {
        RebuildIndexes(locks);
      } catch (const RuntimeError& e) {
        err << "oakdb import: the rebuild of the indexes failed (" << e.detail() << "); nothing was imported"
            << std::endl;
        return kExitFailure;
      }
    }
    MarkWriting(locks);
    engine.DbInit();
    opened = true;
    OpenPlayerDatabase(engine, definitions);
    WriteHealthFlag("No");
    const ImportOutcome outcome =
        ImportMembersWithHistory(engine, definitions, request.time, request.listName);
    opened = false;
    // Closed and flushed before the marks go and the flag says so.
    engine.DbClose(kPlayersDatabase);
    ClearMarks(locks);
    WriteHealthFlag("Yes");
    if (!outcome.reservedNames.empty())
      err << "oakdb import: warning: " << ReservedNamesWarning(outcome.reservedNames, request.listName) << std::endl;
    out << (rebuilt ? "rebuilt the indexes, then imported " : "imported ") << outcome.members
        << (outcome.members == 1 ? " member" : " members") << " from " << request.listName << "; "
        << outcome.historyEntries << (outcome.historyEntries == 1 ? " history entry" : " history entries")
        << " at " << FormatImportTime(request.time) << std::endl;
    if (outcome.historyRefused > 0) {
      err << "oakdb import: the history could not take " << outcome.historyRefused
          << (outcome.historyRefused == 1 ? " entry: " : " entries: ") << outcome.historyLimit << std::endl;
      return kExitProblems;
    }
    return kExitOk;
  } catch (const RuntimeError& e) {
    // As oakstats's error handler: the database is closed, the health flag
    // left as it is, so the next start rebuilds what this run began.
    if (opened) {
      try {
        engine.DbClose(kPlayersDatabase);
      } catch (...) {
      }
    }
    err << "oakdb import: run-time error " << e.code() << " (" << e.detail() << ")" << std::endl;
    return kExitFailure;
  }
}

}  // namespace oak::stats
