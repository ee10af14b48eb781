// SPDX-License-Identifier: MIT
// Rebuilding a database from its data file alone, after a run that ended
// without closing it: the data-file header and free chain are recomputed from
// the records' link fields and the index is laid out anew from the live keys,
// record numbers unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace oak::tools {

struct DatabaseShape {
  int keyLength = 0;     // K
  int recordLength = 0;  // L
  // Read from the data file's records, which the rebuild trusts over an
  // index header that names another length.
  bool fromData = false;
};

struct RebuildReport {
  std::int32_t liveRecords = 0;
  std::int32_t freeRecords = 0;
  std::int32_t pages = 0;
  int height = 0;
  // What was found and mended: a short tail, repeated keys, sentinels.
  std::vector<std::string> notices;
};

struct RebuiltDatabase {
  std::string data;   // the new data file
  std::string index;  // the new index file
  RebuildReport report;
};

// The new files of database `baseName` from the bytes of its data file.
// Records whose link field is 0 are live; of live records sharing a key the
// highest-numbered stays and the others are freed; a live record holding the
// end key cannot be indexed and is freed; missing sentinels are appended.
RebuiltDatabase RebuildFromData(std::string data, const DatabaseShape& shape, const std::string& baseName);

// K and L from baseName + ".DD" (its record length and key length items), or
// when that file is missing from a sane header of baseName + ".dbi"; the
// rebuild then holds them against the header and the data file. A shape
// outside K 1..128, L from max(16, 4 + K) to 32767 is the run-time error 5.
DatabaseShape ReadDatabaseShape(const std::string& baseName, std::vector<std::string>& notices);

// Rebuilds baseName + ".dbd" and ".dbi" in the current directory: both new
// files are written in full under temporary names and only then renamed into
// place, so a kill at any moment leaves files that a new run rebuilds with
// nothing lost. The result is checked by opening it with the engine. An
// index without a key (nor a data file) is a creation cut short: it is
// finished as an empty database.
// `beforeReplacing` runs once the new files are on the disk, before the
// first of them is renamed into place.
using BeforeReplacing = std::function<void()>;
RebuildReport RebuildDatabase(const std::string& baseName, const BeforeReplacing& beforeReplacing = {});
// The same for a database of a known shape, which `shapeSource` names (its
// definition file, or the program whose own shape it is). The shape must be
// the one in the index header, where the header is usable, and the data
// file's records must fit it (every link field 0 or a record number of the
// file); otherwise the run-time error 5 names all three and nothing changes.
RebuildReport RebuildDatabase(const std::string& baseName, const DatabaseShape& shape,
                              const std::string& shapeSource, const BeforeReplacing& beforeReplacing = {});

// The shape of the history of the imports in the current directory: the
// bucket shape its index header names, the program's own, or the shape
// before buckets, whichever its data file's records fit (fromData), the
// data file deciding over the header: a kill between the two renames of a
// conversion leaves the new data file beside the old index. Without a data
// file that fits, the header's or the program's, for the rebuild to refuse.
DatabaseShape HistoryShape();

// "oakstats: 12 records live, 1 free, 2 pages, height 1".
std::string SummaryLine(const std::string& baseName, const RebuildReport& report);

// Every database named in "Files.Dat", and the history of the imports when
// either of its files exists: notices and one summary line each to `out`,
// failures to `err`, each saying which files it had replaced already. A
// database is marked as being written while its files are replaced, and its
// mark is cleared when it was rebuilt. Returns the exit status: 0 when all
// were rebuilt.
int ReindexFileSet(std::ostream& out, std::ostream& err);

}  // namespace oak::tools
