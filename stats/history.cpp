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
#include "stats/history_conversion.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/stored_write.h"

namespace oak::stats {
namespace {

constexpr std::size_t kNameBytes = kKeyLength;
constexpr std::size_t kKeyOffset = 4;
constexpr std::size_t kCountOffset = kKeyOffset + kHistoryKeyLength;
constexpr std::size_t kEntriesOffset = kHistoryBucketHead;
static_assert(std::tuple_size_v<decltype(ImportedMember::key)> == kNameBytes);

using TotalsArray = std::array<std::int16_t, kHistoryTotalsCount>;

std::uint32_t StoredTime(ImportTime time) {
  return static_cast<std::uint32_t>(std::clamp<ImportTime>(time, 0, 0xFFFFFFFF));
}

bool SameTotals(const MemberTotals& a, const MemberTotals& b) { return StoredTotals(a) == StoredTotals(b); }

std::array<char, kNameBytes> PaddedKey(std::string_view name) {
  std::array<char, kNameBytes> key;
  key.fill(' ');
  name.copy(key.data(), key.size());
  return key;
}

// A bucket's key: the player key, cut or blank-padded, then the time.
std::string EntryKey(std::string_view playerKey, std::uint32_t time) {
  const std::array<char, kNameBytes> name = PaddedKey(playerKey);
  std::string key(name.begin(), name.end());
  for (std::size_t i = 0; i < kHistoryTimeBytes; ++i) key += static_cast<char>((time >> (24 - 8 * i)) & 0xFF);
  return key;
}

std::uint32_t KeyTime(std::string_view key) {
  std::uint32_t time = 0;
  for (std::size_t i = 0; i < kHistoryTimeBytes; ++i) time = time << 8 | static_cast<unsigned char>(key[kNameBytes + i]);
  return time;
}

std::size_t SlotOffset(int slot) {
  return kEntriesOffset + static_cast<std::size_t>(slot) * kHistoryEntryBytes;
}

HistoryEntry EntryIn(std::span<std::uint8_t> record, int slot) {
  const std::size_t at = SlotOffset(slot);
  HistoryEntry entry;
  entry.time = static_cast<std::uint32_t>(db::View(record, at, 4).GetInt32());
  TotalsArray totals;
  for (std::size_t t = 0; t < totals.size(); ++t) totals[t] = db::View(record, at + 4 + 2 * t, 2).GetInt16();
  entry.totals = TotalsFromStored(totals);
  return entry;
}

void PutEntryIn(std::span<std::uint8_t> record, int slot, const HistoryEntry& entry) {
  const std::size_t at = SlotOffset(slot);
  db::View(record, at, 4).SetInt32(static_cast<std::int32_t>(StoredTime(entry.time)));
  const TotalsArray array = StoredTotals(entry.totals);
  for (std::size_t t = 0; t < array.size(); ++t) db::View(record, at + 4 + 2 * t, 2).SetInt16(array[t]);
}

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

TotalsArray StoredTotals(const MemberTotals& t) {
  return {t.roundsPlayed,    t.totalStrokes, t.totalDriveDistance, t.fairwaysHit,
          t.fairwayAttempts, t.totalEagles,  t.totalBirdies,       t.greensInRegulation,
          t.puttsOnGreens,   t.gameTotal28,  t.gameTotal29};
}

MemberTotals TotalsFromStored(const TotalsArray& a) {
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

int BucketEntriesOf(int recordLength) {
  const int slots = recordLength - kHistoryBucketHead;
  if (slots < 2 * kHistoryEntryBytes || slots % kHistoryEntryBytes != 0 || recordLength > db::kMaxRecordLength) {
    return 0;
  }
  return slots / kHistoryEntryBytes;
}

HistoryFiles HistoryBeside(std::string_view databaseIndex) {
  const std::size_t slash = databaseIndex.rfind('/');
  if (slash == std::string_view::npos) return {};
  const std::string directory(databaseIndex.substr(0, slash + 1));
  return {directory + kHistoryIndexName, directory + kHistoryDataName};
}

bool HistoryExists(const HistoryFiles& files) { return FileExists(files.index) || FileExists(files.data); }

bool HistoryIsHalfMade(const HistoryFiles& files) {
  const bool indexThere = FileExists(files.index);
  if (indexThere != FileExists(files.data)) return true;
  return indexThere && ReadOnlyFile(files.index).size() < db::kPageSize;
}

struct HistoryDatabase::Bucket {
  std::string key;  // kHistoryKeyLength bytes
  std::vector<HistoryEntry> entries;
};

std::optional<HistoryDatabase> HistoryDatabase::Open(db::Engine& engine, HistoryUse use, const HistoryFiles& files,
                                                     int bucketEntries) {
  std::int16_t dataFile = 0;
  if (!HistoryExists(files)) {
    if (use != HistoryUse::kCreate) return std::nullopt;
    const int recordLength = HistoryRecordLength(bucketEntries);
    engine.DbCreate(kHistoryDatabase, dataFile, files.index, kHistoryKeyLength, kHistoryDataName,
                    static_cast<std::int16_t>(recordLength));
    if (engine.dbStatus != db::kOk) {
      const std::int16_t status = engine.dbStatus;
      engine.DbClose(kHistoryDatabase);
      Raise(errc::kBadRecordNumber,
            files.index + ": the history was not created (status " + std::to_string(status) + ")");
    }
    // The sentinels, blank after the key and empty, as every database of
    // ours holds them.
    const auto record = engine.RecordBuffer(dataFile);
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    for (char first : {'\0', '\xff'}) {
      db::View(record, 4, kHistoryKeyLength).Set(SentinelKey(first));
      // The new index takes two keys, neither of them the end key: this
      // write cannot be refused.
      engine.DbWrite(kHistoryDatabase, SentinelKey(first));
    }
    return HistoryDatabase(engine, dataFile, true, bucketEntries);
  }
  // A lone index or data file is not a history: opening would make its
  // partner empty. Reindex makes a whole history of what is left.
  if (HistoryIsHalfMade(files)) {
    Raise(errc::kBadRecordNumber,
          files.index + ", " + files.data + ": no history can be used, it is half made (run Reindex)");
  }
  if (use != HistoryUse::kRead) ConvertOldHistory(engine, files);
  std::int16_t keyLength = 0;
  std::int16_t recordLength = 0;
  engine.DbOpen(kHistoryDatabase, dataFile, files.index, keyLength, recordLength);
  const std::int16_t status = engine.dbStatus;
  if (status == db::kOk && keyLength == kHistoryKeyLength && recordLength == kOldHistoryRecordLength) {
    engine.DbClose(kHistoryDatabase);
    Raise(errc::kBadRecordNumber, files.index +
                                      ": the history is in the shape of an earlier version, one record an entry; "
                                      "the next import (oakstats, or oakdb import) converts it");
  }
  if (status != db::kOk || keyLength != kHistoryKeyLength || BucketEntriesOf(recordLength) == 0) {
    engine.DbClose(kHistoryDatabase);
    Raise(errc::kBadRecordNumber, files.index + ": the history does not open (status " + std::to_string(status) +
                                      ", key length " + std::to_string(keyLength) + ", record length " +
                                      std::to_string(recordLength) + "; run Reindex)");
  }
  return HistoryDatabase(engine, dataFile, false, BucketEntriesOf(recordLength));
}

HistoryDatabase::HistoryDatabase(HistoryDatabase&& other) noexcept
    : engine_(other.engine_),
      dataFile_(other.dataFile_),
      created_(other.created_),
      bucketEntries_(other.bucketEntries_) {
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

void HistoryDatabase::FlushEntries() { engine_->DbFlushData(kHistoryDatabase); }

HistoryDatabase::Bucket HistoryDatabase::ReadBucket(std::string_view key) const {
  const auto record = engine_->RecordBuffer(dataFile_);
  Bucket bucket{std::string(key), {}};
  // A count beyond the slots is damage; so is an entry out of time order,
  // which ends the bucket where it stands.
  const int count = CountIn(record);
  bucket.entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const HistoryEntry entry = EntryIn(record, i);
    if (!bucket.entries.empty() && entry.time <= bucket.entries.back().time) break;
    bucket.entries.push_back(entry);
  }
  return bucket;
}

int HistoryDatabase::CountIn(std::span<std::uint8_t> record) const {
  return std::clamp<int>(db::View(record, kCountOffset, 2).GetInt16(), 0, bucketEntries_);
}

void HistoryDatabase::PutBucket(const Bucket& bucket) {
  const auto record = engine_->RecordBuffer(dataFile_);
  std::fill(record.begin() + kKeyOffset, record.end(), std::uint8_t{0});
  db::View(record, kKeyOffset, kHistoryKeyLength).Set(bucket.key);
  db::View(record, kCountOffset, 2).SetInt16(static_cast<std::int16_t>(bucket.entries.size()));
  for (std::size_t i = 0; i < bucket.entries.size(); ++i) PutEntryIn(record, static_cast<int>(i), bucket.entries[i]);
  engine_->DbWrite(kHistoryDatabase, bucket.key);
}

void HistoryDatabase::WriteBucket(const Bucket& bucket) {
  PutBucket(bucket);
  RequireStored(*engine_, kHistoryDatabase, bucket.key, kHistoryIndexName);
}

std::string HistoryDatabase::TryAddBucket(const Bucket& bucket) {
  // A new record beyond the last number would be the run-time error 6.
  if (engine_->DbRecordsLeft(kHistoryDatabase) == 0) {
    return std::string(kHistoryDataName) + " has no record number left above " +
           std::to_string(db::kHighestRecord) + ": move " + kHistoryIndexName + " and " + kHistoryDataName +
           " aside to start a new history";
  }
  PutBucket(bucket);
  if (engine_->dbStatus == db::kIndexFull) {
    return std::string(kHistoryIndexName) +
           " is full (its index is at its height limit): run Reindex, which packs it, or move " +
           kHistoryIndexName + " and " + kHistoryDataName + " aside to start a new history";
  }
  RequireStored(*engine_, kHistoryDatabase, bucket.key, kHistoryIndexName);
  return {};
}

std::vector<HistoryDatabase::Bucket> HistoryDatabase::BucketsOf(std::string_view playerKey) {
  std::vector<Bucket> buckets;
  std::string key = EntryKey(playerKey, 0);
  engine_->DbReadByKey(kHistoryDatabase, key);
  bool found = engine_->dbStatus == db::kOk;
  for (;;) {
    if (found) {
      Bucket bucket = ReadBucket(key);
      if (!bucket.entries.empty()) buckets.push_back(std::move(bucket));
    }
    engine_->DbNext(kHistoryDatabase, key);
    found = engine_->dbStatus == db::kOk && SamePlayer(key, playerKey);
    if (!found) return buckets;
  }
}

std::vector<HistoryEntry> HistoryDatabase::EntriesOf(std::string_view key) {
  std::vector<HistoryEntry> entries;
  for (const Bucket& bucket : BucketsOf(PlayerKey(key))) {
    entries.insert(entries.end(), bucket.entries.begin(), bucket.entries.end());
  }
  return entries;
}

std::string HistoryDatabase::RecordEntry(std::string_view playerKey, std::uint32_t time, const MemberTotals& totals,
                                         int& written) {
  const HistoryEntry entry{time, totals};
  Bucket fresh{EntryKey(playerKey, time), {entry}};
  // A history made for this import holds no bucket to look for.
  if (created_) {
    if (std::string limit = TryAddBucket(fresh); !limit.empty()) return limit;
    ++written;
    return {};
  }
  // The bucket the entry belongs in: the player's last that begins at its
  // time or before, found by the search for its own key or by the step
  // back from where that search ended.
  std::string key = fresh.key;
  engine_->DbReadByKey(kHistoryDatabase, key);
  bool found = engine_->dbStatus == db::kOk;
  if (!found) {
    engine_->DbPrevious(kHistoryDatabase, key);
    found = engine_->dbStatus == db::kOk && SamePlayer(key, playerKey) && !IsSentinel(key);
  }
  if (!found) {
    // No bucket begins before the entry: it is the player's first. It goes
    // in front of his first bucket, the key after the one the step back
    // reached, when that has room, else in one of its own (also when the
    // step back found no key at all, before the low sentinel).
    std::string next = key;
    if (engine_->dbStatus == db::kOk) engine_->DbNext(kHistoryDatabase, next);
    std::optional<Bucket> first;
    if (engine_->dbStatus == db::kOk && SamePlayer(next, playerKey)) first = ReadBucket(next);
    const bool joins = first && first->entries.size() < static_cast<std::size_t>(bucketEntries_);
    if (joins) fresh.entries.insert(fresh.entries.end(), first->entries.begin(), first->entries.end());
    if (std::string limit = TryAddBucket(fresh); !limit.empty()) return limit;
    // The new key was stored first, so a refusal changed nothing.
    if (joins) engine_->DbDelete(kHistoryDatabase, first->key);
    ++written;
    return {};
  }
  // Most entries go after the last of a bucket with room: the entry is
  // compared with that last one and put in its slot, in the record as read.
  const auto record = engine_->RecordBuffer(dataFile_);
  if (const int count = CountIn(record); count > 0 && count < bucketEntries_) {
    const HistoryEntry last = EntryIn(record, count - 1);
    if (last.time < time) {
      if (SameTotals(last.totals, totals)) return {};
      PutEntryIn(record, count, entry);
      db::View(record, kCountOffset, 2).SetInt16(static_cast<std::int16_t>(count + 1));
      engine_->DbRewriteRead(kHistoryDatabase);
      ++written;
      return {};
    }
  }
  Bucket bucket = ReadBucket(key);
  auto& entries = bucket.entries;
  const auto at = std::lower_bound(entries.begin(), entries.end(), time,
                                   [](const HistoryEntry& e, std::uint32_t t) { return e.time < t; });
  const auto place = static_cast<std::size_t>(at - entries.begin());
  // The entry before this one: in this bucket, or the last of the bucket
  // before, when this bucket's first entry is the one at this time.
  std::optional<HistoryEntry> before;
  if (place > 0) {
    before = entries[place - 1];
  } else if (const std::optional<Bucket> previous = BucketBefore(bucket.key, playerKey)) {
    before = previous->entries.back();
  }
  const bool repeats = before && SameTotals(before->totals, totals);
  const bool replaces = at != entries.end() && at->time == time;
  if (replaces) {
    // An entry no different from the one before it is taken out.
    if (repeats) {
      entries.erase(at);
      if (entries.empty()) {
        engine_->DbDelete(kHistoryDatabase, bucket.key);
      } else {
        WriteBucket(bucket);
      }
      return {};
    }
    at->totals = totals;
    WriteBucket(bucket);
    ++written;
    return {};
  }
  if (repeats) return {};
  if (entries.size() < static_cast<std::size_t>(bucketEntries_)) {
    entries.insert(at, entry);
    WriteBucket(bucket);
    ++written;
    return {};
  }
  // A full bucket: an entry after its last starts the next bucket; one
  // among its entries splits it in two halves. The new bucket is stored
  // first, so that a refusal changes nothing.
  entries.insert(at, entry);
  const std::size_t keep = place == entries.size() - 1 ? entries.size() - 1 : entries.size() / 2;
  Bucket upper{EntryKey(playerKey, StoredTime(entries[keep].time)),
               {entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end()}};
  if (std::string limit = TryAddBucket(upper); !limit.empty()) return limit;
  if (keep < entries.size() - 1) {
    entries.resize(keep);
    WriteBucket(bucket);
  }
  ++written;
  return {};
}

std::optional<HistoryDatabase::Bucket> HistoryDatabase::BucketBefore(std::string_view bucketKey,
                                                                     std::string_view playerKey) {
  std::string key(bucketKey);
  engine_->DbReadByKey(kHistoryDatabase, key);
  if (engine_->dbStatus != db::kOk) return std::nullopt;
  engine_->DbPrevious(kHistoryDatabase, key);
  if (engine_->dbStatus != db::kOk || !SamePlayer(key, playerKey) || IsSentinel(key)) return std::nullopt;
  Bucket bucket = ReadBucket(key);
  if (bucket.entries.empty()) return std::nullopt;
  return bucket;
}

HistoryDatabase::Recorded HistoryDatabase::RecordImport(std::vector<ImportedMember> members, ImportTime time) {
  // Key order keeps the walk through the index local.
  const std::vector<SortedMember> order = KeyOrder(members);
  const std::uint32_t storedTime = StoredTime(time);
  Recorded recorded;
  bool runUnchanged = true;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Of members sharing a key the last counts.
    const ImportedMember& member = members[order[i].index];
    runUnchanged = runUnchanged && member.unchanged;
    if (i + 1 < order.size() && order[i + 1].high == order[i].high && order[i + 1].low == order[i].low) {
      continue;
    }
    const bool unchanged = std::exchange(runUnchanged, true);
    if (unchanged && !created_) continue;
    const std::string_view playerKey(member.key.data(), member.key.size());
    if (std::string limit = RecordEntry(playerKey, storedTime, member.totals, recorded.written); !limit.empty()) {
      ++recorded.refused;
      recorded.limit = std::move(limit);
    }
  }
  // The next import finds this one's entries.
  created_ = false;
  return recorded;
}

void HistoryDatabase::AddPlayerHistory(std::string_view key, std::span<const HistoryEntry> entries) {
  const std::string playerKey = PlayerKey(key);
  const auto size = static_cast<std::size_t>(bucketEntries_);
  for (std::size_t from = 0; from < entries.size(); from += size) {
    const std::span<const HistoryEntry> part = entries.subspan(from, std::min(size, entries.size() - from));
    WriteBucket(Bucket{EntryKey(playerKey, StoredTime(part.front().time)), {part.begin(), part.end()}});
  }
}

void HistoryDatabase::Rename(std::string_view from, std::string_view to) {
  const std::string fromKey = PlayerKey(from);
  const std::string toKey = PlayerKey(to);
  if (fromKey == toKey) return;
  const std::vector<Bucket> moving = BucketsOf(fromKey);
  // Every key deleted here was just read, so each deletion finds its key;
  // a damaged index (1000) the engine reports with its own message.
  for (const Bucket& dropped : BucketsOf(toKey)) engine_->DbDelete(kHistoryDatabase, dropped.key);
  for (const Bucket& bucket : moving) {
    Bucket renamed{EntryKey(toKey, KeyTime(bucket.key)), bucket.entries};
    WriteBucket(renamed);
    engine_->DbDelete(kHistoryDatabase, bucket.key);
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
    const Bucket bucket = ReadBucket(key);
    entries.insert(entries.end(), bucket.entries.begin(), bucket.entries.end());
  }
}

ImportOutcome ImportMembersWithHistory(db::Engine& engine, defs::Definitions& definitions, ImportTime time,
                                       const std::string& listName) {
  // The history is written, and its data file flushed, before the first
  // player is: a kill or a failure after it leaves totals that differ from
  // the players', so the next import, which compares with those, records
  // what is missing, and an entry already there is not repeated. The index
  // is flushed at the close, after the players: a kill or a power cut before
  // that leaves the writer's mark, and the rebuild makes the index anew
  // from the data file, which holds every entry.
  struct Recorder : MemberObserver {
    Recorder(db::Engine& e, ImportTime t) : engine(e), time(t) {}
    void Counted(std::size_t count) override { imported.reserve(count); }
    void Imported(std::string_view key, const MemberTotals& totals, const MemberTotals* before) override {
      imported.push_back({PaddedKey(key), totals, before != nullptr && SameTotals(*before, totals)});
    }
    void AllRead() override {
      history.emplace(std::move(*HistoryDatabase::Open(engine, HistoryUse::kCreate)));
      outcome.members = imported.size();
      HistoryDatabase::Recorded recorded = history->RecordImport(std::move(imported), time);
      history->FlushEntries();
      outcome.historyEntries = recorded.written;
      outcome.historyRefused = recorded.refused;
      outcome.historyLimit = std::move(recorded.limit);
    }
    db::Engine& engine;
    ImportTime time;
    std::vector<ImportedMember> imported;
    std::optional<HistoryDatabase> history;
    ImportOutcome outcome;
  } recorder(engine, time);
  ImportedList list = ImportMembers(engine, definitions, listName, &recorder);
  if (recorder.history) recorder.history->Close();
  ImportOutcome outcome = std::move(recorder.outcome);
  outcome.members += list.reservedNames.size();
  outcome.reservedNames = std::move(list.reservedNames);
  outcome.listPrint = list.print;
  return outcome;
}

void RenameInHistory(db::Engine& engine, std::string_view from, std::string_view to) {
  if (std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, HistoryUse::kWrite)) {
    history->Rename(from, to);
    history->Close();
  }
}

std::vector<HistoryEntry> ReadHistory(db::Engine& engine, std::string_view key, const HistoryFiles& files) {
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, HistoryUse::kRead, files);
  if (!history) return {};
  std::vector<HistoryEntry> entries = history->EntriesOf(key);
  history->Close();
  return entries;
}

}  // namespace oak::stats
