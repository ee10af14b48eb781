// Reading and writing records by key and in key order: one index operation
// and one record operation each.
#include "engine/engine_state.h"

namespace oak::db {

void Engine::DbReadByKey(std::int16_t database, std::string_view key) {
  std::int32_t r = 0;
  std::string work(key);
  state_->FindKey(database, r, work);
  if (dbStatus == kOk) state_->ReadRecord(database, r);
}

void Engine::DbWrite(std::int16_t database, std::string_view key) {
  std::string work(key);
  state_->FindKey(database, foundRecord, work);
  if (dbStatus == kKeyNotFound || dbStatus == kNoMoreKeys) {
    state_->AllocateRecord(database, foundRecord);
    work = key;
    state_->InsertKey(database, foundRecord, work);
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
  state_->NextKey(database, foundRecord, key);
  if (dbStatus != kNoMoreKeys) state_->ReadRecord(database, foundRecord);
}

void Engine::DbPrevious(std::int16_t database, std::string& key) {
  state_->PreviousKey(database, foundRecord, key);
  if (dbStatus != kNoMoreKeys) state_->ReadRecord(database, foundRecord);
}

void Engine::DbDelete(std::int16_t database, std::string_view key) {
  state_->DeleteKey(database, foundRecord, key);
  if (dbStatus == kOk) state_->FreeRecord(database, foundRecord);
}

}  // namespace oak::db
