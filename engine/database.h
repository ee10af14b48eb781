// SPDX-License-Identifier: MIT
// The database engine: keyed records of fixed length in a data file, with a
// B+-tree index of 512-byte pages and a small write-back page cache shared by
// all open databases. Every condition is reported in dbStatus (status.h);
// only failures of the files themselves are run-time errors.
//
// Calling order: DbInit once; DbCreate or DbOpen per database number (1-17);
// then DbReadByKey, DbWrite, DbNext, DbPrevious, DbDelete in any order;
// DbClose at the end, which writes both headers and the changed pages when
// the database changed since it was opened, and nothing otherwise; a file
// written to is then flushed to the disk (one flush per file and close),
// and a failure to write or flush is a run-time error. Until DbClose what
// was written survives the end of the process, but not a power cut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "engine/view.h"

namespace oak::db {

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Settings the application may give before DbInit; 0 keeps the default
  // (10, that is 11 cache buffers; 5 levels; file numbers from 3). The cache
  // keeps at least depthLimit + 3 buffers, which an insertion or a deletion
  // needs at once; a smaller lastCacheBuffer is raised to that.
  std::int16_t lastCacheBuffer = 0;
  std::int16_t depthLimit = 0;
  std::int16_t firstFileNumber = 0;
  // Read-only: DbOpen opens both files for reading only and creates no file
  // (a missing data file is status 1003, as one without a valid header);
  // nothing is ever written, so the files may be read-only or lie on a
  // read-only file system. DbCreate, DbWrite and DbDelete are then the
  // run-time error 70 (permission denied).
  bool readOnly = false;

  // Where the engine writes its one message, "INDEX FILE CORRUPTION", shown
  // when a deletion finds the index damaged (status 1000). The engine knows
  // nothing of screens: the application points this at its console. The
  // default writes the line to stderr.
  std::function<void(std::string_view line)> messageSink;

  // The shared results of the last operation.
  std::int16_t dbStatus = 0;
  std::int32_t foundRecord = 0;

  void DbInit();
  void DbCreate(std::int16_t database, std::int16_t& dataFileNumber, const std::string& indexName,
                std::int16_t keyLength, const std::string& dataName, std::int16_t recordLength);
  // keyLength and recordLength receive the index header's values once the
  // header has passed its root-page check. Either header is status 1003
  // when its counts and next numbers are more than its file's length can
  // back (a page or record named beyond the one just past the end, a count
  // below 0 or above what the pages or records can hold, a record number
  // above 1,999,999), so that no later step writes far past the end of a
  // file or overflows.
  void DbOpen(std::int16_t database, std::int16_t& dataFileNumber, const std::string& indexName,
              std::int16_t& keyLength, std::int16_t& recordLength);
  // Status 0, or 1007 when the database was not open (so a close after a
  // failed DbCreate or DbOpen, or a second close, is harmless); a failure
  // to write the files back is a run-time error. A caller has no refusal
  // to read after it.
  void DbClose(std::int16_t database);

  // Flushes the records the data file holds to the disk, leaving its
  // header and the index to DbClose: a process that ends after it leaves a
  // data file from which the whole database can be rebuilt. A failure to
  // flush is a run-time error; a database that is not open is status 1007.
  void DbFlushData(std::int16_t database);

  // Whether both files, as DbOpen found them, are exactly as long as their
  // headers say (the data file nextRecord - 1 records, the index file
  // nextPage - 1 pages), as a DbClose leaves them. A process that ends
  // without DbClose leaves headers from the last close: when it grew a file
  // (new records, or pages written back from the cache) that file is longer
  // than its header says and the answer is false; the database must then be
  // rebuilt before it is written to, and what it answers may be stale. A
  // run that grew neither file leaves lengths that agree; only the program's
  // own record of an unclean end tells of it. True after DbCreate; false
  // when the database is not open.
  bool HeadersAgreeWithFiles(std::int16_t database) const;

  // The keys the index header counts (the end entry not counted): a walk
  // over the whole index that is given fewer has met a damaged index. The
  // run-time error 52 when the database is not open.
  std::int32_t KeyCount(std::int16_t database) const;

  // Keys shorter than K are taken as blank-padded, longer ones cut to K.
  void DbReadByKey(std::int16_t database, std::string_view key);
  // Stores the record buffer under the key (new record, or over the record
  // of an existing key with status 1008). When the index refuses a new key
  // (1009, or 1008 for the end key) its record goes back on the free chain.
  // A new key for a database whose data file is not open (left so by a
  // failed DbCreate or DbOpen) is the run-time error 52. A new record is
  // numbered after every record the data file held at open, whatever a
  // stale nextRecord says; a free record to be reused that does not hold
  // the free chain's link (a live one, after a run without a close) is the
  // run-time error 63; a record number above 1,999,999 is the run-time
  // error 6. Counts without room for one more key are status 1009.
  void DbWrite(std::int16_t database, std::string_view key);
  // Writes the record buffer over the record that the last DbReadByKey,
  // DbNext or DbPrevious of this database read, without the search DbWrite
  // makes: status 1008, as DbWrite of its key gives. The buffer must still
  // hold that key at 4 (as every database of this system keeps it), and no
  // DbWrite or DbDelete may have come between; otherwise the run-time
  // error 5, and nothing is written.
  void DbRewriteRead(std::int16_t database);
  // Whether the DbWrite of `key` just made stored the record buffer: status
  // 0, or 1008 for a key other than the end key (K bytes of 255), which the
  // index refuses with the same 1008.
  bool DbWriteStored(std::int16_t database, std::string_view key) const;
  // How many new records the data file can still take before DbWrite of a
  // new key would be the run-time error 6 (no record number left): its free
  // records and the numbers up to 1,999,999. 0 when it is not open.
  std::int64_t DbRecordsLeft(std::int16_t database) const;
  // Every operation that reads, rewrites or frees the record of a key found
  // in the index refuses a record number the data file does not hold (below
  // 2, or above its records): the index is damaged, the run-time error 63,
  // and no file grows to reach it.
  // Step in key order and read the record; `key` receives the key found
  // (K blanks from DbNext at the end; unchanged from DbPrevious at the start).
  // A forward step onto a key not greater than the position's, or a step
  // back onto one not smaller, finds the index damaged: the run-time error
  // 63 (the database must be rebuilt). No damaged byte makes a walk endless.
  void DbNext(std::int16_t database, std::string& key);
  void DbPrevious(std::int16_t database, std::string& key);
  void DbDelete(std::int16_t database, std::string_view key);

  // The record buffer of the open data file with that file number: exactly
  // L bytes, at one address from the file's opening until its closing. A
  // file number that is not open is the run-time error 52 (bad file number).
  std::span<std::uint8_t> RecordBuffer(std::int16_t dataFileNumber);
  View RecordView(std::int16_t dataFileNumber, std::size_t offset, std::size_t width) {
    return View(RecordBuffer(dataFileNumber), offset, width);
  }

 private:
  friend class EngineProbe;  // read-only view of the internals for tests
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace oak::db
