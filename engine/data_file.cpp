// SPDX-License-Identifier: MIT
// The data file: fixed-length records, record 1 the header, freed records
// chained through their linkField and reused before the file grows.
#include <algorithm>
#include <array>

#include "engine/engine_state.h"
#include "platform/error.h"

namespace oak::db {
namespace {

// Records a file of that length holds, a short last one counted.
std::int64_t RecordsIn(std::int64_t length, int L) { return (length + L - 1) / L; }

// Whether a data-file header read from a file of `records` records can be
// worked with: every record it names lies in the file or is the one just
// past its end, no record number goes beyond the highest the engine uses, and the
// counts lie where no step of the engine overflows.
bool DataHeaderFits(const DataHeader& h, std::int64_t records) {
  const std::int64_t next = h.nextRecord;
  if (next < kFirstDataRecord || next > std::min<std::int64_t>(records, kHighestRecord) + 1) return false;
  if (h.recordCount < 0 || h.recordCount > next - kFirstDataRecord) return false;
  if (h.freeRecord == 0) return h.freeRecordLink == 0;
  return h.freeRecord >= kFirstDataRecord && h.freeRecord < next && h.freeRecordLink >= kFirstDataRecord &&
         h.freeRecordLink <= next;
}

// The highest record number the data file holds: those it held at open
// (its all-zero tail left out) and those written since.
std::int64_t HighestRecord(const DatabaseState& db) {
  return std::max<std::int64_t>(db.dataRecordsAtOpen, std::int64_t{db.dataHeader.nextRecord} - 1);
}

// A record number the index gives that names no record of the data file is
// damage to the index, as a key out of order is: the database must be
// rebuilt. Reading it would give a record of zeros; writing it would grow the
// file to reach it.
void RequireRecordInFile(const DatabaseState& db, const RandomFile& file, std::int32_t r) {
  if (r >= kFirstDataRecord && r <= HighestRecord(db)) return;
  Raise(errc::kBadRecordNumber, file.name() + ": the index names record " + std::to_string(r) + " of " +
                                    std::to_string(HighestRecord(db)) + " (the database must be rebuilt)");
}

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
  const std::int64_t length = files[number].LengthInBytes();
  if (!DataHeaderFits(db.dataHeader, RecordsIn(length, L))) {
    dbStatus = kBadHeader;
    files[number].Close();
    return;
  }
  db.dataAgrees = length == (std::int64_t{db.dataHeader.nextRecord} - 1) * L;
  // The all-zero tail of a killed writer's grown file holds no record.
  db.dataRecordsAtOpen = RecordsIn(files[number].LengthBeforeZeroTail(), L);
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

std::int64_t Engine::State::RecordsLeft(int d) const {
  const DatabaseState& db = databases[d];
  if (db.dataFile == 0) return 0;
  const DataHeader& h = db.dataHeader;
  // Free records are reused first; new ones are numbered after every record
  // the file held at open, as AllocateRecord numbers them.
  const std::int64_t next = std::max<std::int64_t>(h.nextRecord, db.dataRecordsAtOpen + 1);
  const std::int64_t free =
      h.freeRecord == 0 ? 0 : std::max<std::int64_t>(h.nextRecord - kFirstDataRecord - h.recordCount, 0);
  return free + std::max<std::int64_t>(kHighestRecord - next + 1, 0);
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
    // A writer that ended without closing leaves a header older than its
    // records: the file's own length says where the next record goes.
    const std::int64_t next = std::max<std::int64_t>(h.nextRecord, db.dataRecordsAtOpen + 1);
    if (next > kHighestRecord)
      Raise(errc::kOverflow, file.name() + ": no record number left above " + std::to_string(kHighestRecord));
    r = static_cast<std::int32_t>(next);
    file.Write(r, db.recordBuffer);
    h.nextRecord = r + 1;
  } else {
    // A free record holds the link the header took from it; a live record
    // holds 0 and is never handed out, whatever a stale header says.
    std::array<std::uint8_t, kLinkFieldBytes> link{};
    if (h.freeRecord >= kFirstDataRecord && h.freeRecord < h.nextRecord) file.Read(h.freeRecord, link);
    if (RecordLink(link) < kFirstDataRecord || RecordLink(link) != h.freeRecordLink)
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
  RequireRecordInFile(db, files[db.dataFile], r);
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
  RequireRecordInFile(db, files[db.dataFile], r);
  files[db.dataFile].Read(r, db.recordBuffer);
  db.recordRead = r;
}

void Engine::State::WriteRecord(int d, std::int32_t r) {
  DatabaseState& db = Database(d);
  if (db.dataFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  RequireRecordInFile(db, files[db.dataFile], r);
  db.changed = true;
  SetRecordLink(db.recordBuffer, 0);
  files[db.dataFile].Write(r, db.recordBuffer);
}

}  // namespace oak::db
