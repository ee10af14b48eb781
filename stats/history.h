// SPDX-License-Identifier: MIT
// The history of the member imports: for every player one entry per import
// that changed his totals, kept with the engine in a database of its own
// beside the player database, and the periods between a player's entries.
// A record holds a run of one player's entries (a bucket), so that a club's
// decade of daily imports takes a few hundred thousand keys and record
// numbers rather than one of each per entry.
//
// INDEX KEY (K = 20):
//   offset  size   field
//        0  16     the player's name as in the player database, blank-padded
//       16  u32BE  the time the bucket begins: seconds since 1970 (UTC),
//                  big-endian, so that a player's buckets lie together in
//                  time order
//
// DATA RECORD (L = 26 + 26 * N; N = kHistoryBucketEntries, 64: L = 1690):
//        0  i32    the engine's link field
//        4  20     the key
//       24  i16    count: the entries held, 1 to N (0 in the two sentinels)
//       26  N*26   the entries, oldest first; entry i at 26 + 26 * i:
//                    0  u32    its import's time, seconds since 1970 (UTC)
//                    4  11*i16 the running totals, in the order of
//                              MemberTotals
//                  the slots from count on are zero
// Integers in the record are little-endian, as in the engine's own fields.
// N is read back from L, so a history made with another N opens as well.
//
// INVARIANTS: within a bucket the times ascend strictly, none before the
// bucket's key time; every entry of a bucket is earlier than the key time
// of the player's next bucket; no bucket is empty. An entry repeats none of
// the totals of the entry before it.
//
// THE SHAPE BEFORE BUCKETS (record length 46, kOldHistoryRecordLength): one
// record per entry, its key the player's name and the entry's time as
// above, then the eleven totals as i16 at 24. A writer converts such a
// history on its first open (history_conversion.h); readers refuse it.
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
inline constexpr int kHistoryEntryBytes = 4 + 2 * kHistoryTotalsCount;
inline constexpr int kHistoryBucketHead = 4 + kHistoryKeyLength + 2;
inline constexpr int kHistoryBucketEntries = 64;
constexpr int HistoryRecordLength(int bucketEntries) {
  return kHistoryBucketHead + bucketEntries * kHistoryEntryBytes;
}
inline constexpr int kHistoryRecordLength = HistoryRecordLength(kHistoryBucketEntries);
inline constexpr int kOldHistoryRecordLength = 4 + kHistoryKeyLength + 2 * kHistoryTotalsCount;
// The entries a bucket of record length L holds; 0 when L is no bucket's
// (fewer than two entries, or not 26 + 26 * N).
int BucketEntriesOf(int recordLength);

// Where a history's two files are: beside the player database, in the
// current directory unless its index is named with a directory.
struct HistoryFiles {
  std::string index = kHistoryIndexName;
  std::string data = kHistoryDataName;
};
// The history beside the index file `databaseIndex` ("DIR/x.dbi" gives
// "DIR/history.dbi").
HistoryFiles HistoryBeside(std::string_view databaseIndex);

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

// How a history is opened: to read it, to change it, or to change it and
// create it when it is missing.
enum class HistoryUse { kRead, kWrite, kCreate };

// A history database, open on database 2 of an engine while this object
// lives. Every operation reads or writes through the engine's record
// buffer of that database.
class HistoryDatabase {
 public:
  // Opens the history; creates it (with the two sentinels, and buckets of
  // `bucketEntries`) when both its files are missing and `use` is kCreate,
  // and is empty when they are missing otherwise. A history in the shape
  // before buckets is converted first by a writer and refused to a reader.
  // A history that is half made (HistoryIsHalfMade), does not open or
  // cannot be created is the run-time error 63: the history must be
  // rebuilt.
  static std::optional<HistoryDatabase> Open(db::Engine& engine, HistoryUse use, const HistoryFiles& files = {},
                                             int bucketEntries = kHistoryBucketEntries);

  HistoryDatabase(HistoryDatabase&& other) noexcept;
  HistoryDatabase& operator=(HistoryDatabase&&) = delete;
  // Closes the database, writing what the engine holds. A failure is the
  // caller's to report, so writers close explicitly.
  void Close();
  // Flushes what the data file holds to the disk, leaving the index to the
  // close: the entries are then safe, and a lost index is rebuilt from them.
  void FlushEntries();
  // Closes when Close did not run and no exception is on its way (a run that
  // fails leaves the files to the rebuild at the next start); a failure
  // here cannot be reported and is dropped.
  ~HistoryDatabase();

  // One player's entries, oldest first; key is the 16-byte player key.
  std::vector<HistoryEntry> EntriesOf(std::string_view key);
  // Records an entry for every member whose totals differ from his entry
  // before this import's time (or who has none); an entry of his at this
  // very time is replaced, and taken out when it repeats the one before.
  // Of members sharing a key the last counts. A member whose totals the
  // player database held already is passed over without a look at his
  // entries, unless this history is new: the last import recorded him. An
  // entry goes into the player's bucket of its time; one that needs a new
  // bucket the history cannot take (its index at its height limit, or no
  // record number left) changes nothing and is counted in `refused`, with
  // the limit, and the others are recorded all the same.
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
  // Stores `entries` (oldest first, no two at one time) as the entries of
  // a player who has none, in full buckets; a refusal is the run-time error
  // of RequireStored.
  void AddPlayerHistory(std::string_view key, std::span<const HistoryEntry> entries);

 private:
  struct Bucket;
  HistoryDatabase(db::Engine& engine, std::int16_t dataFile, bool created, int bucketEntries)
      : engine_(&engine), dataFile_(dataFile), created_(created), bucketEntries_(bucketEntries) {}
  // The bucket in the record buffer, its key `key`.
  Bucket ReadBucket(std::string_view key) const;
  // The count of the bucket in `record`, within the slots.
  int CountIn(std::span<std::uint8_t> record) const;
  // Fills the record buffer with the bucket and writes it, its status left
  // to read.
  void PutBucket(const Bucket& bucket);
  // The same, and a refusal is the run-time error of RequireStored.
  void WriteBucket(const Bucket& bucket);
  // Writes a bucket under a new key; a history that cannot take it changes
  // nothing and returns the limit it reached; empty when it is stored.
  std::string TryAddBucket(const Bucket& bucket);
  // Records one member's entry at `time`; the limit reached when the
  // history could not take it, empty otherwise. Adds one to `written` for
  // an entry written.
  std::string RecordEntry(std::string_view playerKey, std::uint32_t time, const MemberTotals& totals,
                          int& written);
  // Every bucket of the player, oldest first.
  std::vector<Bucket> BucketsOf(std::string_view playerKey);
  // The player's bucket before the one of `bucketKey`, when he has one.
  std::optional<Bucket> BucketBefore(std::string_view bucketKey, std::string_view playerKey);

  db::Engine* engine_;
  std::int16_t dataFile_;
  bool created_;  // by this Open, and no import recorded since
  int bucketEntries_;
};

// The eleven totals in the order the history stores them, and back.
using StoredTotalsArray = std::array<std::int16_t, kHistoryTotalsCount>;
StoredTotalsArray StoredTotals(const MemberTotals& totals);
MemberTotals TotalsFromStored(const StoredTotalsArray& stored);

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
bool HistoryExists(const HistoryFiles& files = {});
// Whether the history's files are no whole history: one of them without the
// other, or an index without its header page, as a kill while the first
// import made them leaves them.
bool HistoryIsHalfMade(const HistoryFiles& files = {});

// The member import of oakstats: an entry at `time` for every member whose
// totals changed, the history being created on first use, then
// ImportMembers. The history's data file is on the disk before the first
// player is written; its index follows at the end of the import. A history that does not open is the run-time error 63, before
// any player is written; a full history records less, and the players are
// imported all the same.
ImportOutcome ImportMembersWithHistory(db::Engine& engine, defs::Definitions& definitions, ImportTime time,
                              const std::string& listName);
// The history's part of renaming a player, when there is a history.
void RenameInHistory(db::Engine& engine, std::string_view from, std::string_view to);
// One player's entries, oldest first; none when there is no history.
std::vector<HistoryEntry> ReadHistory(db::Engine& engine, std::string_view key, const HistoryFiles& files = {});

}  // namespace oak::stats
