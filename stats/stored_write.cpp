// SPDX-License-Identifier: MIT
#include "stats/stored_write.h"

#include <string>

#include "engine/database.h"
#include "engine/status.h"
#include "platform/error.h"
#include "stats/player_record.h"

namespace oak::stats {

// Returns when the engine reports the key as stored. Otherwise dbStatus, which must still be the
// one the write left, picks the error: a full index raises disk full, any other status an illegal
// call.
void RequireStored(const db::Engine& engine, std::int16_t database, std::string_view key,
                   std::string_view indexName) {
  if (engine.DbWriteStored(database, key)) return;
  Raise(engine.dbStatus == db::kIndexFull ? errc::kDiskFull : errc::kIllegalCall,
        std::string(indexName) + ": the index refused the key \"" + std::string(WithoutTrailingBlanks(key)) +
            "\" (status " + std::to_string(engine.dbStatus) + ")");
}

}  // namespace oak::stats
