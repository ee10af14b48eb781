// SPDX-License-Identifier: MIT
// An installation as every program that changes it takes it up: the
// exclusive locks of its databases, the health flag that tells whether the
// last writer ended normally, the rebuild of the indexes after it did not,
// and the player database opened with its definitions. oakstats does this
// at its start, oakdb import the same without a terminal.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database_lock.h"
#include "platform/process.h"

namespace oak::db {
class Engine;
}
namespace oak::defs {
class Definitions;
}

namespace oak::stats {

// The health flag: "No" while a program changes the databases or after it
// stopped without its normal end, "Yes" after the normal end.
inline constexpr const char* kHealthFileName = "Normal.fil";

// Replaces the health flag whole, so that a kill while it is written leaves
// the old flag rather than an empty file.
void WriteHealthFlag(std::string_view word);

// Whether the indexes must be rebuilt before the databases are opened: the
// health flag reads exactly "No", a database of `locks` was left marked as
// being written by a writer that is gone (whatever the flag says), the
// history is half made, or the player index is damaged. A missing flag is
// the run-time error 53.
bool RebuildNeeded(std::span<const DatabaseLock> locks);

// Whether the player index, opened for reading only, fails the walk over
// the players (ForEachPlayer): a key out of order, a record number the data
// file does not hold, or fewer keys than its header counts, as a page
// overwritten by a copy of another leaves it. An index that does not open
// is no answer here: the opening of the definitions reports it.
bool PlayerIndexDamaged();

// Takes the exclusive lock of every database "Files.Dat" names and of the
// history of the imports, before anything is written, waiting up to
// waitSeconds for each. Returns why not when another program holds one, or
// a lock cannot be taken; empty otherwise. Without a readable "Files.Dat"
// nothing is locked: opening the definitions reports it.
std::string LockInstallation(std::vector<DatabaseLock>& locks, int waitSeconds = 0);

// Starts the Reindex program beside the running program (or on PATH) in the
// current directory, with its output off the screen, hands it `locks` and
// waits for it. Returns how it ended, with what it wrote on standard error.
ProgramOutcome RunReindex(std::span<const DatabaseLock> locks);
// RunReindex with "No" in the health flag first, so that a rebuild that
// does not succeed is tried again at the next start. A Reindex that fails or
// cannot be run is a run-time error (RaiseRebuildFailure).
void RebuildIndexes(std::span<const DatabaseLock> locks);
// The run-time error of a failed rebuild: Reindex's messages on one line as
// the detail, with the code of the first error they name (5 when none); a
// Reindex that could not be run is the error 53.
[[noreturn]] void RaiseRebuildFailure(const ProgramOutcome& outcome);

// The marks of a writer (DatabaseLock::MarkWriting) on every database of
// `locks`: set after the rebuild and before the first change, cleared after
// the clean close that flushed them.
void MarkWriting(std::span<DatabaseLock> locks);
void ClearMarks(std::span<DatabaseLock> locks);

// Removes what a killed run left half written of the health flag and of the
// member list (their temporaries), and of a conversion of the history (its
// directory).
void RemoveTemporariesOfKilledRuns();

// On an engine after DbInit: the definition files, with the player database
// opened, and the check of the player record's definition.
void OpenPlayerDatabase(db::Engine& engine, defs::Definitions& definitions);

}  // namespace oak::stats
