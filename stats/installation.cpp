// SPDX-License-Identifier: MIT
#include "stats/installation.h"

#include <algorithm>
#include <charconv>

#include "defs/definitions.h"
#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/item_reader.h"
#include "platform/process.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"

namespace oak::stats {

namespace {
constexpr std::string_view kReindexProgram = "Reindex";
// The player database, as the definitions open it.
constexpr std::int16_t kPlayers = 1;

// The names of the databases "Files.Dat" gives, the player database first;
// none without a readable file (opening the definitions reports it).
std::vector<std::string> DatabaseNames() {
  std::vector<std::string> names;
  try {
    ItemReader files = ItemReader::OpenFile("Files.Dat");
    while (!files.AtEnd()) names.push_back(files.ReadTextItem());
  } catch (const RuntimeError&) {
    return {};
  }
  return names;
}
}  // namespace

void WriteHealthFlag(std::string_view word) {
  ReplaceFileAtomically(kHealthFileName, std::string(word) + "\r\n");
}

bool PlayerIndexDamaged() {
  const std::vector<std::string> names = DatabaseNames();
  if (names.empty() || !db::IsPlainFileName(names.front())) return false;
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  std::int16_t dataFile = 0, keyLength = 0, recordLength = 0;
  engine.DbOpen(kPlayers, dataFile, names.front() + ".dbi", keyLength, recordLength);
  // What does not open, or is no player index, the opening of the
  // definitions reports as it always has.
  if (engine.dbStatus != db::kOk || keyLength != kKeyLength) {
    engine.DbClose(kPlayers);
    return false;
  }
  // The walk every reader of the players makes: keys out of order, a record
  // number outside the data file and fewer keys than the header counts are
  // all the error 63. The files were opened for reading: closing them
  // writes nothing.
  try {
    ForEachPlayer(engine, kPlayers, [] {});
  } catch (const RuntimeError& e) {
    engine.DbClose(kPlayers);
    if (e.code() != errc::kBadRecordNumber) throw;
    return true;
  }
  engine.DbClose(kPlayers);
  return false;
}

bool RebuildNeeded(std::span<const DatabaseLock> locks) {
  const bool flagSaysNo = ItemReader::OpenFile(kHealthFileName).ReadTextItem() == "No";
  return flagSaysNo || HistoryIsHalfMade() ||
         std::any_of(locks.begin(), locks.end(), [](const DatabaseLock& lock) { return lock.leftUnclean(); }) ||
         PlayerIndexDamaged();
}

std::string LockInstallation(std::vector<DatabaseLock>& locks, int waitSeconds) {
  std::vector<std::string> names = DatabaseNames();
  if (names.empty()) return {};
  // The history of the imports is written too, though no definition names it.
  names.push_back(kHistoryBaseName);
  try {
    for (const std::string& name : names) {
      // A name that leaves the directory opens nothing: the loader refuses it.
      if (!db::IsPlainFileName(name)) continue;
      if (!locks.emplace_back().Take(name, LockMode::kExclusive, waitSeconds)) return locks.back().refusal();
    }
  } catch (const RuntimeError& e) {
    return "error " + std::to_string(e.code()) + ": " + e.detail();
  }
  return {};
}

ProgramOutcome RunReindex(std::span<const DatabaseLock> locks) {
  std::string besideUs = RunningProgramDirectory();
  std::string program(kReindexProgram);
  if (!besideUs.empty() && FileExists(besideUs + "/" + program)) program = besideUs + "/" + program;
  HandedDescriptors handed{{}, kHandedLocksVariable, HandoverText(locks)};
  for (const DatabaseLock& lock : locks) {
    if (lock.held()) handed.descriptors.push_back(lock.descriptor());
  }
  return RunProgramQuietly(program, {}, CurrentDirectory(), handed);
}

void RebuildIndexes(std::span<const DatabaseLock> locks) {
  WriteHealthFlag("No");
  const ProgramOutcome outcome = RunReindex(locks);
  if (outcome.status != 0) RaiseRebuildFailure(outcome);
}

void RaiseRebuildFailure(const ProgramOutcome& outcome) {
  std::string detail;
  for (std::size_t at = 0; at < outcome.errorOutput.size();) {
    std::size_t end = std::min(outcome.errorOutput.find('\n', at), outcome.errorOutput.size());
    if (end > at) detail += (detail.empty() ? "" : "; ") + outcome.errorOutput.substr(at, end - at);
    at = end + 1;
  }
  if (outcome.status < 0 && detail.empty()) {
    Raise(errc::kFileNotFound, std::string(kReindexProgram) + ": could not be run");
  }
  if (detail.empty()) detail = std::string(kReindexProgram) + ": ended with status " + std::to_string(outcome.status);
  // The code of Reindex's first failure ("error 61: ..."), when it names
  // one of the codes a run-time error can have.
  int code = errc::kIllegalCall;
  if (std::size_t at = detail.find("error "); at != std::string::npos) {
    const char* digits = detail.data() + at + 6;
    const char* last = detail.data() + detail.size();
    int named = 0;
    auto [end, ec] = std::from_chars(digits, last, named);
    if (ec == std::errc() && end != digits && end < last && *end == ':' && named > 0 && named < 1000) code = named;
  }
  Raise(code, detail);
}

void MarkWriting(std::span<DatabaseLock> locks) {
  for (DatabaseLock& lock : locks) {
    if (lock.held()) lock.MarkWriting();
  }
}

void ClearMarks(std::span<DatabaseLock> locks) {
  for (DatabaseLock& lock : locks) {
    if (lock.held()) lock.ClearMark();
  }
}

void RemoveTemporariesOfKilledRuns() {
  for (const char* name : {kHealthFileName, kMemberListName, kHistoryBaseName}) RemoveStaleTemporaries(name);
}

void OpenPlayerDatabase(db::Engine& engine, defs::Definitions& definitions) {
  definitions.LoadDefinitions(engine);
  CheckPlayerDefinition(definitions.Current(), definitions.FileName(definitions.currentFile) + ".DD");
}

}  // namespace oak::stats
