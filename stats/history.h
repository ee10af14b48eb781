// SPDX-License-Identifier: MIT
// The history of the member imports: for every player one entry per import
// that changed his totals, kept with the engine in a database of its own
// beside the player database, and the periods between a player's entries.
//
// Key (20 bytes): the player's name as in the player database (16 bytes,
// blank-padded), then the import's time as seconds since 1970 (UTC), 4
// bytes big-endian, so that a player's entries lie together in time order.
// Record (46 bytes): the engine's link field (4), the key (20), then the
// eleven running totals as 16-bit little-endian integers, in the order of
// MemberTotals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/derived_stats.h"
#include "stats/member_list_print.h"

namespace oak::db {
class Engine;
}
namespace oak::defs {
class Definitions;
}

namespace oak::stats {

inline constexpr const char* kHistoryBaseName = "history";
inline constexpr const char* kHistoryIndexName = "history.dbi";
inline constexpr const char* kHistoryDataName = "history.dbd";
// The player database is number 1; the history is opened beside it.
inline constexpr std::int16_t kHistoryDatabase = 2;
inline constexpr int kHistoryTimeBytes = 4;
inline constexpr int kHistoryKeyLength = 16 + kHistoryTimeBytes;
inline constexpr int kHistoryTotalsCount = 11;
inline constexpr int kHistoryRecordLength = 4 + kHistoryKeyLength + 2 * kHistoryTotalsCount;

// Seconds since 1970, UTC.
using ImportTime = std::int64_t;

struct HistoryEntry {
  ImportTime time = 0;
  MemberTotals totals;
};

// What one import brought for one player: his key and totals.
struct ImportedMember {
  std::array<char, 16> key;  // blank-padded, as PlayerKey makes it
  MemberTotals totals;
  // The player database held these totals before the import.
  bool unchanged = false;
};

struct Period {
  enum class Start {
    kFirst,  // the player's first entry: the totals as they stood
    kNext,   // the difference from the entry before
    kReset,  // the totals went down: a new series, the totals as they stand
  };
  Start start = Start::kFirst;
  ImportTime from = 0;  // the entry before; 0 for the first entry
  ImportTime to = 0;
  CareerTotals played;  // the totals of the period
  DerivedStats figures;
};

// The periods of a player's entries (oldest first), oldest first: what was
// played between two entries as PlayedBetween counts it, so that a total
// that passes 32767 or wraps past 65535 between two imports still gives
// what was played; totals that went down are a reset.
std::vector<Period> PeriodsOf(std::span<const HistoryEntry> entries);

// "YYYY-MM-DD HH:MM" in local time.
std::string FormatImportTime(ImportTime time);

// The history database of the current directory, open on database 2 of an
// engine while this object lives. Every operation reads or writes through
// the engine's record buffer of that database.
class HistoryDatabase {
 public:
  // Opens the history; creates it (with the two sentinels) when both its
  // files are missing and `createWhenMissing`, and is empty when they are
  // missing otherwise. A history that is half made (HistoryIsHalfMade), does
  // not open or cannot be created is the run-time error 63: the history
  // must be rebuilt.
  static std::optional<HistoryDatabase> Open(db::Engine& engine, bool createWhenMissing);

  HistoryDatabase(HistoryDatabase&& other) noexcept;
  HistoryDatabase& operator=(HistoryDatabase&&) = delete;
  // Closes the database, writing what the engine holds. A failure is the
  // caller's to report, so writers close explicitly.
  void Close();
  // Closes when Close did not run and no exception is on its way (a run that
  // fails leaves the files to the rebuild at the next start); a failure
  // here cannot be reported and is dropped.
  ~HistoryDatabase();

  // One player's entries, oldest first; key is the 16-byte player key.
  std::vector<HistoryEntry> EntriesOf(std::string_view key);
  // Records an entry for every member whose totals differ from his entry
  // before this import's time (or who has none); an entry of his at this
  // very time is replaced. Of members sharing a key the last counts.
  // A member whose totals the player database held already is passed over
  // without a look at his entries, unless this history is new: the last
  // import recorded him. An entry the history cannot take (its index at its
  // height limit, or no record number left) changes nothing and is counted
  // in `refused`, with the limit, and the others are recorded all the same.
  struct Recorded {
    int written = 0;
    int refused = 0;
    std::string limit;  // which limit and what to do; empty when none was refused
  };
  Recorded RecordImport(std::vector<ImportedMember> members, ImportTime time);
  // Moves every entry of `from` to `to`; the entries `to` had are dropped,
  // as his player record is replaced by the renamed one.
  void Rename(std::string_view from, std::string_view to);
  // Every player with entries, in key order, with his entries.
  void ForEachPlayerHistory(
      const std::function<void(const std::string& key, const std::vector<HistoryEntry>&)>& visit);

 private:
  HistoryDatabase(db::Engine& engine, std::int16_t dataFile, bool created)
      : engine_(&engine), dataFile_(dataFile), created_(created) {}
  void ReadEntry(HistoryEntry& entry) const;
  // Writes the entry of the 20-byte key; a refusal is the run-time error of
  // RequireStored.
  void WriteEntry(std::string_view entryKey, const MemberTotals& totals);
  // The same, but a history that cannot take the entry leaves it out and
  // returns the limit it reached; empty when the entry is stored.
  std::string TryWriteEntry(std::string_view entryKey, const MemberTotals& totals);
  // The record buffer filled and DbWrite made, its status left to read.
  void PutEntry(std::string_view entryKey, const MemberTotals& totals);
  // The entries from the current position on while their key starts with
  // `key`; the current position is left after them.
  std::vector<HistoryEntry> CollectFrom(std::string_view key, std::string& nextKey);

  db::Engine* engine_;
  std::int16_t dataFile_;
  bool created_;  // by this Open
};

// The 16-byte player key of a name: cut or blank-padded.
std::string PlayerKey(std::string_view name);

// What one member import did.
struct ImportOutcome {
  std::size_t members = 0;  // read from the list
  int historyEntries = 0;   // written to the history
  int historyRefused = 0;   // entries the full history could not take
  std::string historyLimit;  // the limit it reached and what to do
  // Of those, the names the database cannot hold (IsReservedName), kept in
  // the list only.
  std::vector<std::string> reservedNames;
  // The list as the import read it, for the export to compare.
  MemberListPrint listPrint;
};

// Whether either file of the history is there.
bool HistoryExists();
// Whether the history's files are no whole history: one of them without the
// other, or an index without its header page, as a kill while the first
// import made them leaves them.
bool HistoryIsHalfMade();

// The member import of oakstats: an entry at `time` for every member whose
// totals changed, the history being created on first use, then
// ImportMembers. The history is on the disk before the first player is
// written. A history that does not open is the run-time error 63, before
// any player is written; a full history records less, and the players are
// imported all the same.
ImportOutcome ImportMembersWithHistory(db::Engine& engine, defs::Definitions& definitions, ImportTime time,
                              const std::string& listName);
// The history's part of renaming a player, when there is a history.
void RenameInHistory(db::Engine& engine, std::string_view from, std::string_view to);
// One player's entries, oldest first; none when there is no history.
std::vector<HistoryEntry> ReadHistory(db::Engine& engine, std::string_view key);

}  // namespace oak::stats
