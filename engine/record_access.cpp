// Reading and writing records by key and in key order: one index operation
// and one record operation each.
#include "engine/engine_state.h"

namespace oak::db {
namespace {

// How many entries ahead a forward step starts loading records: enough to
// cover the memory latency of a record that is not in the processor's cache.
constexpr int kScanPrefetchDistance = 2;

}  // namespace

void Engine::State::PrefetchRecordAhead(int d, std::span<const std::uint8_t> leaf, int ahead) {
  const DatabaseState& db = databases[d];
  if (db.dataFile == 0 || leaf.empty()) return;
  int o = db.cursorOffset + ahead * db.E();
  if (o > EntryOffset(EntryCount(leaf) - 1, db.E())) return;
  std::int32_t r = PointerAt(leaf, o, db.K());
  if (r >= kFirstDataRecord) files[db.dataFile].Prefetch(r);
}

void Engine::DbReadByKey(std::int16_t database, std::string_view key) {
  std::int32_t r = 0;
  state_->workKey.assign(key);
  state_->FindKey(database, r, state_->workKey, PageUse::read);
  if (dbStatus == kOk) state_->ReadRecord(database, r);
}

void Engine::DbWrite(std::int16_t database, std::string_view key) {
  state_->RefuseWhenReadOnly("DbWrite");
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

void Engine::DbNext(std::int16_t database, std::string& key) {
  std::span<const std::uint8_t> leaf = state_->NextKey(database, foundRecord, key);
  if (dbStatus != kNoMoreKeys) state_->ReadRecord(database, foundRecord);
  if (dbStatus == kOk) state_->PrefetchRecordAhead(database, leaf, kScanPrefetchDistance);
}

void Engine::DbPrevious(std::int16_t database, std::string& key) {
  state_->PreviousKey(database, foundRecord, key);
  if (dbStatus != kNoMoreKeys) state_->ReadRecord(database, foundRecord);
}

void Engine::DbDelete(std::int16_t database, std::string_view key) {
  state_->RefuseWhenReadOnly("DbDelete");
  state_->DeleteKey(database, foundRecord, key);
  if (dbStatus == kOk) state_->FreeRecord(database, foundRecord);
}

}  // namespace oak::db
