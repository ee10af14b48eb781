// SPDX-License-Identifier: MIT
#include "stats/history_conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/view.h"
#include "platform/error.h"
#include "platform/files.h"

namespace oak::stats {
namespace {

// The old history is open beside the new one while the entries move: on
// the highest database number, which no definition of this system uses.
constexpr std::int16_t kOldHistory = 17;
constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kOldTotalsOffset = 4 + kHistoryKeyLength;

HistoryEntry OldEntry(std::span<std::uint8_t> record, std::string_view key) {
  HistoryEntry entry;
  std::uint32_t time = 0;
  for (std::size_t i = kNameBytes; i < kNameBytes + kHistoryTimeBytes; ++i) {
    time = time << 8 | static_cast<unsigned char>(key[i]);
  }
  entry.time = time;
  StoredTotalsArray totals;
  for (std::size_t i = 0; i < totals.size(); ++i) {
    totals[i] = db::View(record, kOldTotalsOffset + 2 * i, 2).GetInt16();
  }
  entry.totals = TotalsFromStored(totals);
  return entry;
}

bool IsSentinel(std::string_view key) {
  return (key[0] == '\0' || key[0] == '\xff') && key.find_first_not_of(' ', 1) == std::string_view::npos;
}

// Every entry of the old history, in key order, a player at a time into
// the new one.
void CopyEntries(db::Engine& engine, std::int16_t oldData, HistoryDatabase& fresh) {
  std::string key(kHistoryKeyLength, '\0');
  engine.DbReadByKey(kOldHistory, key);
  if (engine.dbStatus == db::kOk) engine.DbPrevious(kOldHistory, key);
  std::string player;
  std::vector<HistoryEntry> entries;
  for (;;) {
    engine.DbNext(kOldHistory, key);
    const bool atEnd = engine.dbStatus != db::kOk;
    if (atEnd || key.compare(0, kNameBytes, player) != 0) {
      if (!entries.empty()) fresh.AddPlayerHistory(player, entries);
      entries.clear();
      if (atEnd) return;
      player = key.substr(0, kNameBytes);
    }
    if (!IsSentinel(key)) entries.push_back(OldEntry(engine.RecordBuffer(oldData), key));
  }
}

std::string DirectoryPart(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void RemoveQuietly(const HistoryFiles& built, const std::string& directory) {
  ::unlink(built.index.c_str());
  ::unlink(built.data.c_str());
  ::rmdir(directory.c_str());
}

}  // namespace

void ConvertOldHistory(db::Engine& engine, const HistoryFiles& files) {
  std::int16_t oldData = 0, keyLength = 0, recordLength = 0;
  engine.DbOpen(kOldHistory, oldData, files.index, keyLength, recordLength);
  if (engine.dbStatus != db::kOk || keyLength != kHistoryKeyLength || recordLength != kOldHistoryRecordLength) {
    // Not the old shape: the history's own open says what it is.
    engine.DbClose(kOldHistory);
    return;
  }
  const std::string directory = TemporaryNameOf(DirectoryPart(files.index) + kHistoryBaseName);
  if (::mkdir(directory.c_str(), 0777) != 0) {
    engine.DbClose(kOldHistory);
    RaiseSystemError(directory);
  }
  const HistoryFiles built{directory + "/" + kHistoryIndexName, directory + "/" + kHistoryDataName};
  try {
    {
      std::optional<HistoryDatabase> fresh = HistoryDatabase::Open(engine, HistoryUse::kCreate, built);
      CopyEntries(engine, oldData, *fresh);
      // Flushed, both files and the directory that holds them.
      fresh->Close();
    }
    engine.DbClose(kOldHistory);
    RenameFile(built.data, files.data);
    RenameFile(built.index, files.index);
    SyncDirectoryOf(files.index);
    ::rmdir(directory.c_str());
  } catch (...) {
    // What failed is reported; the old history, or the data file already
    // renamed, is left to the rebuild.
    for (std::int16_t database : {kHistoryDatabase, kOldHistory}) {
      try {
        engine.DbClose(database);
      } catch (...) {
      }
    }
    RemoveQuietly(built, directory);
    throw;
  }
}

}  // namespace oak::stats
