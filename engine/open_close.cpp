// SPDX-License-Identifier: MIT
// Bringing a database (index file and data file) into use and out of it.
#include <algorithm>
#include <exception>

#include "engine/engine_state.h"
#include "platform/error.h"

namespace oak::db {
namespace {

// For an all-blank name the search yields npos, and npos + 1 wraps to 0, so the whole name is
// erased and the result is empty.
std::string WithoutTrailingBlanks(std::string name) {
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

}  // namespace

void Engine::DbCreate(std::int16_t database, std::int16_t& dataFileNumber, const std::string& indexName,
                      std::int16_t keyLength, const std::string& dataName, std::int16_t recordLength) {
  state_->RefuseWhenReadOnly("DbCreate");
  state_->CreateIndexFile(database, indexName, keyLength, dataName, recordLength, false);
  // A refused index leaves dbStatus other than kOk, and then no data file is made. The file gets
  // the full dataName, though the index header keeps only 12 characters: "playersdata.dbd" is
  // created here, but a later DbOpen looks for "playersdata.".
  if (dbStatus == kOk) state_->CreateDataFile(database, dataFileNumber, recordLength, FileBesideIndex(indexName, dataName));
}

void Engine::DbOpen(std::int16_t database, std::int16_t& dataFileNumber, const std::string& indexName,
                    std::int16_t& keyLength, std::int16_t& recordLength) {
  std::string dataName;
  bool dup = false;
  // Both lengths are results: the header's values replace whatever the caller passed in, such as
  // 16 and 106 becoming 20 and 90.
  state_->OpenIndexFile(database, indexName, keyLength, dataName, recordLength, dup);
  if (dbStatus > 0) return;
  // The header pads the name with blanks to 12 characters; they must go before it can serve as a
  // file name.
  dataName = WithoutTrailingBlanks(dataName);
  // The header must leave room for the data file's own header in record 1.
  if (recordLength < kDataHeaderBytes || !IsPlainFileName(dataName)) {
    dbStatus = kNoDataFile;
    return;
  }
  // This check, like the one above, comes before OpenDataFile because that call may create a
  // missing file.
  if (dup) {
    dbStatus = kRepeatedKeysIndex;
    return;
  }
  state_->OpenDataFile(database, dataFileNumber, recordLength, FileBesideIndex(indexName, dataName));
}

void Engine::DbClose(std::int16_t database) {
  // Both files are closed whatever fails in one; the first failure to
  // write or flush is the one reported.
  std::exception_ptr failure;
  try {
    state_->CloseIndexFile(database);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    state_->CloseDataFile(database);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  // Reached only when neither close threw; after a rethrow both fields keep their values.
  state_->Database(database).changed = false;
  state_->Database(database).recordRead = 0;
}

void Engine::DbFlushData(std::int16_t database) {
  dbStatus = kOk;
  const DatabaseState& db = state_->Database(database);
  if (db.dataFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  state_->files[db.dataFile].Flush();
}

bool Engine::HeadersAgreeWithFiles(std::int16_t database) const {
  const State& s = *state_;
  // Valid numbers run from 1 to size() - 1, and the check must precede the direct indexing below.
  if (database < 1 || database >= s.databases.size()) s.BadDatabase(database);
  const DatabaseState& db = s.databases[database];
  return db.indexFile != 0 && db.dataFile != 0 && db.indexAgrees && db.dataAgrees;
}

std::int32_t Engine::KeyCount(std::int16_t database) const {
  const State& s = *state_;
  if (database < 1 || database >= s.databases.size()) s.BadDatabase(database);
  const DatabaseState& db = s.databases[database];
  if (db.indexFile == 0) Raise(errc::kBadFileNumber, "database " + std::to_string(database) + " is not open");
  // The count comes from the header held in memory, with no file read.
  return db.indexHeader.keyCount;
}

}  // namespace oak::db
