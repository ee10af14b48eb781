// SPDX-License-Identifier: MIT
#include "stats/installation.h"

#include "defs/definitions.h"
#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/item_reader.h"
#include "platform/process.h"
#include "stats/history.h"
#include "stats/player_record.h"

namespace oak::stats {

namespace {
constexpr std::string_view kReindexProgram = "Reindex";
}  // namespace

void WriteHealthFlag(std::string_view word) {
  ReplaceFileAtomically(kHealthFileName, std::string(word) + "\r\n");
}

bool RebuildNeeded() { return ItemReader::OpenFile(kHealthFileName).ReadTextItem() == "No"; }

std::string LockInstallation(std::vector<DatabaseLock>& locks, int waitSeconds) {
  std::vector<std::string> names;
  try {
    ItemReader files = ItemReader::OpenFile("Files.Dat");
    while (!files.AtEnd()) names.push_back(files.ReadTextItem());
  } catch (const RuntimeError&) {
    return {};
  }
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

int RunReindex(std::span<const DatabaseLock> locks) {
  std::string besideUs = RunningProgramDirectory();
  std::string program(kReindexProgram);
  if (!besideUs.empty() && FileExists(besideUs + "/" + program)) program = besideUs + "/" + program;
  HandedDescriptors handed{{}, kHandedLocksVariable, HandoverText(locks)};
  for (const DatabaseLock& lock : locks) {
    if (lock.held()) handed.descriptors.push_back(lock.descriptor());
  }
  return RunProgramQuietly(program, {}, CurrentDirectory(), handed);
}

void OpenPlayerDatabase(db::Engine& engine, defs::Definitions& definitions) {
  definitions.LoadDefinitions(engine);
  CheckPlayerDefinition(definitions.Current(), definitions.FileName(definitions.currentFile) + ".DD");
}

}  // namespace oak::stats
