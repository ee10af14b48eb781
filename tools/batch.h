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

// Runs every line of `in`, flushing each result line. Returns true when every
// line was a valid command.
bool RunBatch(const OpenDatabase& db, std::istream& in, std::ostream& out);

}  // namespace oak::tools
