// SPDX-License-Identifier: MIT
// A record the program must keep and the index refused (a full index, or
// the end key) is a run-time error, never dropped without a word.
#pragma once

#include <cstdint>
#include <string_view>

namespace oak::db {
class Engine;
}

namespace oak::stats {

// After engine.DbWrite(database, key): the run-time error 61 (the index
// is full, status 1009) or 5 (any other refusal), naming `indexName` and
// the key, when the record was not stored.
void RequireStored(const db::Engine& engine, std::int16_t database, std::string_view key,
                   std::string_view indexName);

}  // namespace oak::stats
