// SPDX-License-Identifier: MIT
// Reading and writing records by key and in key order: one index operation
// and one record operation each.
#include <algorithm>

#include "engine/engine_state.h"
#include "platform/error.h"

namespace oak::db {
void Engine::State::PrefetchAhead(int d, std::span<const std::uint8_t> leaf) {
  DatabaseState& db = databases[d];
  if (db.dataFile == 0 || leaf.empty()) return;
  const RandomFile& data = files[db.dataFile];
  const int K = db.K(), E = db.E();
  const int n = std::min(EntryCount(leaf), PageCapacity(K));
  // Offsets, not entry numbers: a step costs no division.
  const int o = db.cursorOffset;
  if (o == kFirstEntryOffset) {
    // Coming into a leaf: the steps through the one before started loading
    // its first records, unless they came from elsewhere.
    if (db.leafLoading != db.cursorPage) {
      for (int i = 1; i < std::min(n, kRecordsAhead); ++i)
        data.Prefetch(PointerAt(leaf, EntryOffset(i, E), K));
    }
    db.leafLoading = PeekLeafAfter(d);
    std::span<const std::uint8_t> next = PeekPage(d, db.leafLoading);
    for (std::size_t at = 0; at < next.size(); at += 64) __builtin_prefetch(next.data() + at);
  }
  const int ahead = o + kRecordsAhead * E;
  const int end = EntryOffset(n, E);
  if (ahead < end) {
    data.Prefetch(PointerAt(leaf, ahead, K));
    return;
  }
  if (o == EntryOffset(std::max(0, n - kRecordsAhead), E)) {
    // The first records of the next leaf, whose page has had the time of
    // the steps since coming into this one to arrive.
    db.recordsAhead.fill(0);
    std::span<const std::uint8_t> next = PeekPage(d, db.leafLoading);
    const int count = next.empty() ? 0 : std::min({EntryCount(next), PageCapacity(K), kRecordsAhead});
    for (int i = 0; i < count; ++i)
      db.recordsAhead[static_cast<std::size_t>(i)] = PointerAt(next, EntryOffset(i, E), K);
  }
  const int into = (ahead - end) / E;  // entries into the next leaf
  if (into < kRecordsAhead) data.Prefetch(db.recordsAhead[static_cast<std::size_t>(into)]);
}

void Engine::DbReadByKey(std::int16_t database, std::string_view key) {
  std::int32_t r = 0;
  state_->workKey.assign(key);
  state_->FindKey(database, r, state_->workKey, PageUse::read);
  if (dbStatus == kOk) state_->ReadRecord(database, r);
}

void Engine::DbWrite(std::int16_t database, std::string_view key) {
  state_->RefuseWhenReadOnly("DbWrite");
  state_->Database(database).recordRead = 0;
  state_->workKey.assign(key);
  LeafPlace place = state_->FindKey(database, foundRecord, state_->workKey, PageUse::change);
  if (dbStatus == kKeyNotFound || dbStatus == kNoMoreKeys) {
    state_->AllocateRecord(database, foundRecord);
    // Storing the record touched only the data file, so the search's
    // descent is the one the insertion would make.
    KeyBytes k(key, state_->Database(database).K());
    state_->InsertKeyAt(database, foundRecord, k, place);
    if (dbStatus != kOk) {
      // The index refused the key: the record just stored must not stay
      // behind without one.
      std::int16_t refused = dbStatus;
      state_->FreeRecord(database, foundRecord);
      dbStatus = refused;
    }
  } else if (dbStatus == kOk) {
    dbStatus = kKeyReplaced;
    state_->WriteRecord(database, foundRecord);
  }
}

bool Engine::DbWriteStored(std::int16_t database, std::string_view key) const {
  if (dbStatus == kOk) return true;
  if (dbStatus != kKeyReplaced) return false;
  const State& s = *state_;
  if (database < 1 || database >= s.databases.size()) s.BadDatabase(database);
  // 1008 is also the index's refusal of the end key, which its last entry holds.
  const KeyBytes k(key, s.databases[database].K());
  return !std::all_of(k.view().begin(), k.view().end(),
                      [](char c) { return c == static_cast<char>(kEndKeyByte); });
}

std::int64_t Engine::DbRecordsLeft(std::int16_t database) const {
  const State& s = *state_;
  if (database < 1 || database >= s.databases.size()) s.BadDatabase(database);
  return s.RecordsLeft(database);
}

void Engine::DbNext(std::int16_t database, std::string& key) {
  std::span<const std::uint8_t> leaf = state_->NextKey(database, foundRecord, key);
  if (dbStatus != kNoMoreKeys) state_->ReadRecord(database, foundRecord);
  if (dbStatus == kOk) state_->PrefetchAhead(database, leaf);
}

void Engine::DbPrevious(std::int16_t database, std::string& key) {
  state_->PreviousKey(database, foundRecord, key);
  if (dbStatus != kNoMoreKeys) state_->ReadRecord(database, foundRecord);
}

void Engine::DbRewriteRead(std::int16_t database) {
  state_->RefuseWhenReadOnly("DbRewriteRead");
  DatabaseState& db = state_->Database(database);
  const auto K = static_cast<std::size_t>(db.K());
  const bool keyKept = db.recordRead != 0 && db.cursorKey.size() == K && db.recordBuffer.size() >= 4 + K &&
                       std::equal(db.cursorKey.begin(), db.cursorKey.end(), db.recordBuffer.begin() + 4,
                                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  if (!keyKept) {
    Raise(errc::kIllegalCall, "DbRewriteRead of database " + std::to_string(database) +
                                  ": no record was read under the key the record buffer holds");
  }
  state_->WriteRecord(database, db.recordRead);
  dbStatus = kKeyReplaced;
}

void Engine::DbDelete(std::int16_t database, std::string_view key) {
  state_->RefuseWhenReadOnly("DbDelete");
  state_->Database(database).recordRead = 0;
  state_->DeleteKey(database, foundRecord, key);
  if (dbStatus == kOk) state_->FreeRecord(database, foundRecord);
}

}  // namespace oak::db
