// The data file: fixed-length records, record 1 the header, freed records
// chained through their linkField and reused before the file grows.
#include <array>

#include "engine/engine_state.h"
#include "platform/error.h"

namespace oak::db {
namespace {

// A record number above this is taken for damage, not for a record: no data
// file of the system comes near two million records, and ReadRecord reads
// the first data record instead of reaching far beyond the file's end.
constexpr std::int32_t kHighestRecordRead = 1999999;

}  // namespace

int Engine::State::FreeFileNumber() {
  for (int i = firstFileNumber; i <= lastFileNumber; ++i)
    if (fileOwner[i] == 0) return i;
  return 0;
}

void Engine::State::AttachDataFile(int d, std::int16_t& f, int L, const std::string& name) {
  DatabaseState& db = Database(d);
  int number = FreeFileNumber();
  if (number == 0) {
    dbStatus = kNoFileNumber;
    return;
  }
  files[number].Open(name, L, FileAccess());
  f = static_cast<std::int16_t>(number);
  dbStatus = kOk;
  db.recordBuffer.assign(static_cast<std::size_t>(L), 0);
}

void Engine::State::CreateDataFile(int d, std::int16_t& f, int L, const std::string& name) {
  dbStatus = kOk;
  if (L < kDataHeaderBytes) {
    dbStatus = kNegativeRecordLength;
    return;
  }
  if (oak::FileExists(name)) {
    dbStatus = kFileExists;
    return;
  }
  std::int16_t number = 0;
  AttachDataFile(d, number, L, name);
  if (dbStatus > 0) return;
  DatabaseState& db = Database(d);
  db.dataHeader = DataHeader{};
  db.dataAgrees = true;
  db.dataRecordsAtOpen = 0;
  fileOwner[number] = static_cast<std::int16_t>(d);
  db.dataFile = number;
  f = number;
}

void Engine::State::OpenDataFile(int d, std::int16_t& f, int L, const std::string& name) {
  dbStatus = kOk;
  // Read-only, a missing data file is not created: it fails like an empty one.
  if (readOnly && !oak::FileExists(name)) {
    dbStatus = kBadHeader;
    return;
  }
  std::int16_t number = 0;
  AttachDataFile(d, number, L, name);
  if (dbStatus > 0) return;
  DatabaseState& db = Database(d);
  files[number].Read(1, db.recordBuffer);
  db.dataHeader = DecodeDataHeader(db.recordBuffer);
  if (db.dataHeader.nextRecord < kFirstDataRecord) {
    dbStatus = kBadHeader;
    files[number].Close();
    return;
  }
  const std::int64_t length = files[number].LengthInBytes();
  db.dataAgrees = length == (std::int64_t{db.dataHeader.nextRecord} - 1) * L;
  db.dataRecordsAtOpen = (length + L - 1) / L;
  fileOwner[number] = static_cast<std::int16_t>(d);
  db.dataFile = number;
  f = number;
}

void Engine::State::CloseDataFile(int d) {
  dbStatus = kOk;
  DatabaseState& db = Database(d);
  if (db.dataFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  RandomFile& file = files[db.dataFile];
  if (db.changed) {
    EncodeDataHeader(db.dataHeader, db.recordBuffer);
    file.Write(1, db.recordBuffer);
  }
  fileOwner[db.dataFile] = 0;
  db.dataFile = 0;
  file.Close();
}

void Engine::State::AllocateRecord(int d, std::int32_t& r) {
  DatabaseState& db = Database(d);
  if (db.dataFile == 0) Raise(errc::kBadFileNumber, "data file of database " + std::to_string(d) + " is not open");
  dbStatus = kOk;
  db.changed = true;
  DataHeader& h = db.dataHeader;
  RandomFile& file = files[db.dataFile];
  SetRecordLink(db.recordBuffer, 0);
  if (h.freeRecord == 0) {
    r = h.nextRecord;
    file.Write(r, db.recordBuffer);
    h.nextRecord += 1;
  } else {
    if (h.freeRecord < kFirstDataRecord || h.freeRecord >= h.nextRecord)
      Raise(errc::kBadRecordNumber, file.name() + ": free record " + std::to_string(h.freeRecord) +
                                        " (the database must be rebuilt)");
    r = h.freeRecord;
    file.Write(r, db.recordBuffer);
    if (h.freeRecordLink == h.nextRecord) {
      h.freeRecord = 0;
      h.freeRecordLink = 0;
    } else {
      // Only the link of the next free record is needed; the buffer keeps
      // the record just stored.
      std::array<std::uint8_t, kLinkFieldBytes> link{};
      file.Read(h.freeRecordLink, link);
      h.freeRecord = h.freeRecordLink;
      h.freeRecordLink = RecordLink(link);
    }
  }
  h.recordCount += 1;
}

void Engine::State::FreeRecord(int d, std::int32_t r) {
  DatabaseState& db = Database(d);
  if (db.dataFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  db.changed = true;
  DataHeader& h = db.dataHeader;
  h.freeRecordLink = h.freeRecord == 0 ? h.nextRecord : h.freeRecord;
  SetRecordLink(db.recordBuffer, h.freeRecordLink);
  files[db.dataFile].Write(r, db.recordBuffer);
  h.freeRecord = r;
  h.recordCount -= 1;
}

void Engine::State::ReadRecord(int d, std::int32_t& r) {
  DatabaseState& db = Database(d);
  if (db.dataFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  dbStatus = kOk;
  if (r > kHighestRecordRead) r = kFirstDataRecord;
  files[db.dataFile].Read(r, db.recordBuffer);
}

void Engine::State::WriteRecord(int d, std::int32_t r) {
  DatabaseState& db = Database(d);
  if (db.dataFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  db.changed = true;
  SetRecordLink(db.recordBuffer, 0);
  files[db.dataFile].Write(r, db.recordBuffer);
}

}  // namespace oak::db
