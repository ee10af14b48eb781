// SPDX-License-Identifier: MIT
#include "stats/history.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <exception>
#include <numeric>
#include <utility>

#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/read_only_file.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/stored_write.h"

namespace oak::stats {
namespace {

constexpr std::size_t kNameBytes = kKeyLength;
constexpr std::size_t kTimeOffset = 4 + kNameBytes;
constexpr std::size_t kTotalsOffset = 4 + kHistoryKeyLength;
static_assert(std::tuple_size_v<decltype(ImportedMember::key)> == kNameBytes);

using TotalsArray = std::array<std::int16_t, kHistoryTotalsCount>;

// The totals in record order, so that one loop reads, writes and compares them.
TotalsArray ToArray(const MemberTotals& t) {
  return {t.roundsPlayed,    t.totalStrokes, t.totalDriveDistance, t.fairwaysHit,
          t.fairwayAttempts, t.totalEagles,  t.totalBirdies,       t.greensInRegulation,
          t.puttsOnGreens,   t.gameTotal28,  t.gameTotal29};
}

MemberTotals FromArray(const TotalsArray& a) {
  MemberTotals t;
  t.roundsPlayed = a[0];
  t.totalStrokes = a[1];
  t.totalDriveDistance = a[2];
  t.fairwaysHit = a[3];
  t.fairwayAttempts = a[4];
  t.totalEagles = a[5];
  t.totalBirdies = a[6];
  t.greensInRegulation = a[7];
  t.puttsOnGreens = a[8];
  t.gameTotal28 = a[9];
  t.gameTotal29 = a[10];
  return t;
}

std::uint32_t StoredTime(ImportTime time) {
  return static_cast<std::uint32_t>(std::clamp<ImportTime>(time, 0, 0xFFFFFFFF));
}

bool SameTotals(const MemberTotals& a, const MemberTotals& b) { return ToArray(a) == ToArray(b); }

std::array<char, kNameBytes> PaddedKey(std::string_view name) {
  std::array<char, kNameBytes> key;
  key.fill(' ');
  name.copy(key.data(), key.size());
  return key;
}

// An entry's key: the player key, cut or blank-padded, then the time. It
// is built in place, as an import builds one for every member.
class EntryKey {
 public:
  EntryKey(std::string_view playerKey, std::uint32_t time) {
    const std::array<char, kNameBytes> name = PaddedKey(playerKey);
    std::copy(name.begin(), name.end(), bytes_.begin());
    for (std::size_t i = 0; i < kHistoryTimeBytes; ++i) {
      bytes_[kNameBytes + i] = static_cast<char>((time >> (24 - 8 * i)) & 0xFF);
    }
  }
  operator std::string_view() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::array<char, kHistoryKeyLength> bytes_;
};

// A member's place in the import's key order: his key as two big-endian
// numbers, which compare as the bytes do.
struct SortedMember {
  std::uint64_t high;
  std::uint64_t low;
  std::size_t index;  // in the list
};

std::uint64_t BigEndianAt(const std::array<char, kNameBytes>& key, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = at; i < at + 8; ++i) value = value << 8 | static_cast<unsigned char>(key[i]);
  return value;
}

// The members in key order, of equal keys in list order: a radix sort on
// 16-bit digits, lowest first, each pass keeping the order of equal digits.
// For 100,000 members it takes a third of the time of a comparison sort.
std::vector<SortedMember> KeyOrder(const std::vector<ImportedMember>& members) {
  std::vector<SortedMember> order;
  order.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    order.push_back({BigEndianAt(members[i].key, 0), BigEndianAt(members[i].key, 8), i});
  }
  constexpr int kDigitBits = 16;
  constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;
  std::vector<SortedMember> spare(order.size());
  std::vector<std::size_t> place(kDigitValues + 1);
  for (int digit = 0; digit < 128 / kDigitBits; ++digit) {
    const bool inHigh = digit >= 64 / kDigitBits;
    const int shift = digit * kDigitBits % 64;
    auto digitOf = [&](const SortedMember& m) {
      return static_cast<std::size_t>(((inHigh ? m.high : m.low) >> shift) & (kDigitValues - 1));
    };
    std::fill(place.begin(), place.end(), 0);
    for (const SortedMember& m : order) ++place[digitOf(m) + 1];
    // A digit every member shares changes nothing.
    if (std::find(place.begin(), place.end(), order.size()) != place.end()) continue;
    std::partial_sum(place.begin(), place.end(), place.begin());
    for (const SortedMember& m : order) spare[place[digitOf(m)]++] = m;
    order.swap(spare);
  }
  return order;
}

std::string SentinelKey(char first) {
  std::string key(kHistoryKeyLength, ' ');
  key[0] = first;
  return key;
}

bool IsSentinel(std::string_view key) {
  return key.size() == kHistoryKeyLength && (key[0] == '\0' || key[0] == '\xff') &&
         key.find_first_not_of(' ', 1) == std::string_view::npos;
}

bool SamePlayer(std::string_view entryKey, std::string_view playerKey) {
  return entryKey.size() >= kNameBytes && entryKey.substr(0, kNameBytes) == playerKey;
}

}  // namespace

std::string PlayerKey(std::string_view name) {
  const std::array<char, kNameBytes> key = PaddedKey(name);
  return {key.begin(), key.end()};
}

std::vector<Period> PeriodsOf(std::span<const HistoryEntry> entries) {
  std::vector<Period> periods;
  periods.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Period p;
    p.to = entries[i].time;
    std::optional<CareerTotals> played;
    if (i > 0) {
      p.from = entries[i - 1].time;
      played = PlayedBetween(entries[i - 1].totals, entries[i].totals);
      p.start = played ? Period::Start::kNext : Period::Start::kReset;
    }
    p.played = played ? *played : CountedTotals(entries[i].totals);
    p.figures = ComputeDerivedStats(p.played);
    periods.push_back(p);
  }
  return periods;
}

std::string FormatImportTime(ImportTime time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::to_string(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

bool HistoryExists() { return FileExists(kHistoryIndexName) || FileExists(kHistoryDataName); }

bool HistoryIsHalfMade() {
  const bool indexThere = FileExists(kHistoryIndexName);
  if (indexThere != FileExists(kHistoryDataName)) return true;
  return indexThere && ReadOnlyFile(kHistoryIndexName).size() < db::kPageSize;
}

std::optional<HistoryDatabase> HistoryDatabase::Open(db::Engine& engine, bool createWhenMissing) {
  std::int16_t dataFile = 0;
  if (!HistoryExists()) {
    if (!createWhenMissing) return std::nullopt;
    engine.DbCreate(kHistoryDatabase, dataFile, kHistoryIndexName, kHistoryKeyLength, kHistoryDataName,
                    kHistoryRecordLength);
    if (engine.dbStatus != db::kOk) {
      const std::int16_t status = engine.dbStatus;
      engine.DbClose(kHistoryDatabase);
      Raise(errc::kBadRecordNumber, std::string(kHistoryIndexName) + ": the history was not created (status " +
                                        std::to_string(status) + ")");
    }
    // The sentinels, blank after the key, as every database of ours holds.
    db::View record = engine.RecordView(dataFile, 4, kHistoryRecordLength - 4);
    for (char first : {'\0', '\xff'}) {
      record.Set(SentinelKey(first));
      // The new index takes two keys, neither of them the end key: this
      // write cannot be refused.
      engine.DbWrite(kHistoryDatabase, SentinelKey(first));
    }
    return HistoryDatabase(engine, dataFile, true);
  }
  // A lone index or data file is not a history: opening would make its
  // partner empty. Reindex makes a whole history of what is left.
  if (HistoryIsHalfMade()) {
    Raise(errc::kBadRecordNumber, std::string(kHistoryIndexName) + ", " + kHistoryDataName +
                                      ": no history can be used, it is half made (run Reindex)");
  }
  std::int16_t keyLength = 0;
  std::int16_t recordLength = 0;
  engine.DbOpen(kHistoryDatabase, dataFile, kHistoryIndexName, keyLength, recordLength);
  if (engine.dbStatus != db::kOk || keyLength != kHistoryKeyLength || recordLength != kHistoryRecordLength) {
    const std::int16_t status = engine.dbStatus;
    engine.DbClose(kHistoryDatabase);
    Raise(errc::kBadRecordNumber, std::string(kHistoryIndexName) + ": the history does not open (status " +
                                      std::to_string(status) + ", key length " + std::to_string(keyLength) +
                                      ", record length " + std::to_string(recordLength) + "; run Reindex)");
  }
  return HistoryDatabase(engine, dataFile, false);
}

HistoryDatabase::HistoryDatabase(HistoryDatabase&& other) noexcept
    : engine_(other.engine_), dataFile_(other.dataFile_), created_(other.created_) {
  other.engine_ = nullptr;
}

HistoryDatabase::~HistoryDatabase() {
  if (engine_ == nullptr || std::uncaught_exceptions() > 0) return;
  try {
    engine_->DbClose(kHistoryDatabase);
  } catch (...) {
  }
}

void HistoryDatabase::Close() {
  db::Engine* engine = std::exchange(engine_, nullptr);
  if (engine != nullptr) engine->DbClose(kHistoryDatabase);
}

void HistoryDatabase::ReadEntry(HistoryEntry& entry) const {
  const auto record = engine_->RecordBuffer(dataFile_);
  std::uint32_t time = 0;
  for (std::size_t i = 0; i < kHistoryTimeBytes; ++i) time = time << 8 | record[kTimeOffset + i];
  entry.time = time;
  TotalsArray totals;
  for (std::size_t t = 0; t < totals.size(); ++t) {
    totals[t] = db::View(record, kTotalsOffset + 2 * t, 2).GetInt16();
  }
  entry.totals = FromArray(totals);
}

void HistoryDatabase::WriteEntry(std::string_view entryKey, const MemberTotals& totals) {
  PutEntry(entryKey, totals);
  RequireStored(*engine_, kHistoryDatabase, entryKey, kHistoryIndexName);
}

std::string HistoryDatabase::TryWriteEntry(std::string_view entryKey, const MemberTotals& totals) {
  // A new record beyond the last number would be the run-time error 6; a
  // replaced entry needs none, but a history this full takes nothing more.
  if (engine_->DbRecordsLeft(kHistoryDatabase) == 0) {
    return std::string(kHistoryDataName) + " has no record number left above " +
           std::to_string(db::kHighestRecord) + ": move " + kHistoryIndexName + " and " + kHistoryDataName +
           " aside to start a new history";
  }
  PutEntry(entryKey, totals);
  if (engine_->dbStatus == db::kIndexFull) {
    return std::string(kHistoryIndexName) +
           " is full (its index is at its height limit): run Reindex, which packs it, or move " +
           kHistoryIndexName + " and " + kHistoryDataName + " aside to start a new history";
  }
  RequireStored(*engine_, kHistoryDatabase, entryKey, kHistoryIndexName);
  return {};
}

void HistoryDatabase::PutEntry(std::string_view entryKey, const MemberTotals& totals) {
  const auto record = engine_->RecordBuffer(dataFile_);
  db::View(record, 4, kHistoryKeyLength).Set(entryKey);
  const TotalsArray array = ToArray(totals);
  for (std::size_t t = 0; t < array.size(); ++t) {
    db::View(record, kTotalsOffset + 2 * t, 2).SetInt16(array[t]);
  }
  engine_->DbWrite(kHistoryDatabase, entryKey);
}

std::vector<HistoryEntry> HistoryDatabase::CollectFrom(std::string_view playerKey, std::string& nextKey) {
  std::vector<HistoryEntry> entries;
  for (;;) {
    engine_->DbNext(kHistoryDatabase, nextKey);
    if (engine_->dbStatus != db::kOk || !SamePlayer(nextKey, playerKey)) return entries;
    if (!IsSentinel(nextKey)) ReadEntry(entries.emplace_back());
  }
}

std::vector<HistoryEntry> HistoryDatabase::EntriesOf(std::string_view key) {
  const std::string playerKey = PlayerKey(key);
  const EntryKey first(playerKey, 0);
  engine_->DbReadByKey(kHistoryDatabase, first);
  std::vector<HistoryEntry> entries;
  if (engine_->dbStatus == db::kOk) ReadEntry(entries.emplace_back());
  std::string next(kHistoryKeyLength, ' ');
  std::vector<HistoryEntry> rest = CollectFrom(playerKey, next);
  entries.insert(entries.end(), rest.begin(), rest.end());
  return entries;
}

HistoryDatabase::Recorded HistoryDatabase::RecordImport(std::vector<ImportedMember> members, ImportTime time) {
  // Key order keeps the walk through the index local.
  const std::vector<SortedMember> order = KeyOrder(members);
  const std::uint32_t storedTime = StoredTime(time);
  Recorded recorded;
  HistoryEntry last;
  std::string previous(kHistoryKeyLength, ' ');
  bool runUnchanged = true;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // A repeated name compares with the record the one before it wrote.
    const ImportedMember& member = members[order[i].index];
    runUnchanged = runUnchanged && member.unchanged;
    if (i + 1 < order.size() && order[i + 1].high == order[i].high && order[i + 1].low == order[i].low) {
      continue;
    }
    const bool unchanged = std::exchange(runUnchanged, true);
    if (unchanged && !created_) continue;
    const std::string_view playerKey(member.key.data(), member.key.size());
    const EntryKey key(playerKey, storedTime);
    // The entry goes in first: the step back from it, which an insertion
    // leaves possible without a second search, lands on the entry before
    // it, and an entry no different from that one is taken out again. A
    // history created for this import holds no entry to compare with.
    if (std::string limit = TryWriteEntry(key, member.totals); !limit.empty()) {
      ++recorded.refused;
      recorded.limit = std::move(limit);
      continue;
    }
    if (!created_) {
      // A sentinel's key may fall among the entries of a name that starts
      // with its byte; it is stepped over.
      bool known;
      do {
        engine_->DbPrevious(kHistoryDatabase, previous);
        known = engine_->dbStatus == db::kOk && SamePlayer(previous, playerKey);
      } while (known && IsSentinel(previous));
      if (known) ReadEntry(last);
      if (known && SameTotals(last.totals, member.totals)) {
        // The entry was just written, so the deletion finds it; a damaged
        // index (1000) the engine reports with its own message, and the
        // entry left behind only repeats the one before it.
        engine_->DbDelete(kHistoryDatabase, key);
        continue;
      }
    }
    ++recorded.written;
  }
  return recorded;
}

void HistoryDatabase::Rename(std::string_view from, std::string_view to) {
  const std::string fromKey = PlayerKey(from);
  const std::string toKey = PlayerKey(to);
  if (fromKey == toKey) return;
  const std::vector<HistoryEntry> moving = EntriesOf(fromKey);
  // Every key deleted here was just read, so each deletion finds its key;
  // a damaged index (1000) the engine reports with its own message.
  for (const HistoryEntry& dropped : EntriesOf(toKey)) {
    engine_->DbDelete(kHistoryDatabase, EntryKey(toKey, StoredTime(dropped.time)));
  }
  for (const HistoryEntry& entry : moving) {
    WriteEntry(EntryKey(toKey, StoredTime(entry.time)), entry.totals);
    engine_->DbDelete(kHistoryDatabase, EntryKey(fromKey, StoredTime(entry.time)));
  }
}

void HistoryDatabase::ForEachPlayerHistory(
    const std::function<void(const std::string& key, const std::vector<HistoryEntry>&)>& visit) {
  // From before the lowest possible key: names may sort before the low
  // sentinel and after the high one.
  std::string key(kHistoryKeyLength, '\0');
  engine_->DbReadByKey(kHistoryDatabase, key);
  // The step back only places the position before the key found, for the
  // first DbNext to read it.
  if (engine_->dbStatus == db::kOk) engine_->DbPrevious(kHistoryDatabase, key);
  std::string playerKey;
  std::vector<HistoryEntry> entries;
  for (;;) {
    engine_->DbNext(kHistoryDatabase, key);
    const bool atEnd = engine_->dbStatus != db::kOk;
    if (atEnd || !SamePlayer(key, playerKey)) {
      if (!entries.empty()) visit(playerKey, entries);
      entries.clear();
      if (atEnd) return;
      playerKey = key.substr(0, kNameBytes);
    }
    if (!IsSentinel(key)) ReadEntry(entries.emplace_back());
  }
}

ImportOutcome ImportMembersWithHistory(db::Engine& engine, defs::Definitions& definitions, ImportTime time,
                                       const std::string& listName) {
  // The history is written and flushed before the first player is: a kill
  // or a failure after it leaves totals that differ from the players', so
  // the next import, which compares with those, records what is missing,
  // and an entry already there is not repeated.
  struct Recorder : MemberObserver {
    Recorder(db::Engine& e, ImportTime t) : engine(e), time(t) {}
    void Counted(std::size_t count) override { imported.reserve(count); }
    void Imported(std::string_view key, const MemberTotals& totals, const MemberTotals* before) override {
      imported.push_back({PaddedKey(key), totals, before != nullptr && SameTotals(*before, totals)});
    }
    void AllRead() override {
      std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, true);
      outcome.members = imported.size();
      HistoryDatabase::Recorded recorded = history->RecordImport(std::move(imported), time);
      history->Close();
      outcome.historyEntries = recorded.written;
      outcome.historyRefused = recorded.refused;
      outcome.historyLimit = std::move(recorded.limit);
    }
    db::Engine& engine;
    ImportTime time;
    std::vector<ImportedMember> imported;
    ImportOutcome outcome;
  } recorder(engine, time);
  ImportedList list = ImportMembers(engine, definitions, listName, &recorder);
  ImportOutcome outcome = std::move(recorder.outcome);
  outcome.members += list.reservedNames.size();
  outcome.reservedNames = std::move(list.reservedNames);
  outcome.listPrint = list.print;
  return outcome;
}

void RenameInHistory(db::Engine& engine, std::string_view from, std::string_view to) {
  if (std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, false)) {
    history->Rename(from, to);
    history->Close();
  }
}

std::vector<HistoryEntry> ReadHistory(db::Engine& engine, std::string_view key) {
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, false);
  if (!history) return {};
  std::vector<HistoryEntry> entries = history->EntriesOf(key);
  history->Close();
  return entries;
}

}  // namespace oak::stats
