// SPDX-License-Identifier: MIT
// The batch protocol of oakdb: one command per input line against an open
// database, one result line per command, records and keys in hex.
//
//   put HEX     the record's bytes 5 to L      -> STATUS RECNO
//   get HEXKEY                                 -> STATUS [RECNO HEX]
//   del HEXKEY                                 -> STATUS [RECNO]
//   next, prev                                 -> STATUS [RECNO HEX]
//
// A line that is no valid command is answered "error REASON" and changes
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

#include "engine/database.h"

namespace oak::tools {

struct OpenDatabase {
  db::Engine& engine;
  std::int16_t database = 1;
  std::int16_t dataFileNumber = 0;
  int keyLength = 0;
  int recordLength = 0;
};

enum class BatchOutcome {
  kAllValid,
  kInvalidLines,  // some line was no valid command
  kStopped,       // the database could not be opened for writing, or the answers could not be written
};

// Opens the database again to be written, before the first put or del;
// returns it, or nullptr when it may not be written (having said why).
using OpenForWriting = std::function<const OpenDatabase*()>;

// Runs every line of `in` on `db` opened to be read, writing each result
// line to `out` after its command's change is made. `out` is flushed at the
// end and, when `in` reads through a BatchInput tied to `out`, whenever no
// more input is at hand. When `out` fails the batch stops at once: changes
// whose answers were lost with it may be in the file. The first put or del
// asks `openForWriting` for the database to write, and when it refuses the
// batch stops before that line.
BatchOutcome RunBatch(const OpenDatabase& db, std::istream& in, std::ostream& out,
                      const OpenForWriting& openForWriting);

}  // namespace oak::tools
