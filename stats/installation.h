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
// health flag reads exactly "No". A missing flag is the run-time error 53.
bool RebuildNeeded();

// Takes the exclusive lock of every database "Files.Dat" names and of the
// history of the imports, before anything is written, waiting up to
// waitSeconds for each. Returns why not when another program holds one, or
// a lock cannot be taken; empty otherwise. Without a readable "Files.Dat"
// nothing is locked: opening the definitions reports it.
std::string LockInstallation(std::vector<DatabaseLock>& locks, int waitSeconds = 0);

// Starts the Reindex program beside the running program (or on PATH) in the
// current directory, with its output off the screen, hands it `locks` and
// waits for it. Returns its exit status, or -1 when it could not be run.
int RunReindex(std::span<const DatabaseLock> locks);

// On an engine after DbInit: the definition files, with the player database
// opened, and the check of the player record's definition.
void OpenPlayerDatabase(db::Engine& engine, defs::Definitions& definitions);

}  // namespace oak::stats
