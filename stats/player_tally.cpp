// SPDX-License-Identifier: MIT
#include "stats/player_tally.h"

#include "engine/database.h"
#include "platform/error.h"
#include "stats/stored_write.h"

namespace oak::stats {

void PlayerTally::Start(const db::Engine& engine, std::int16_t database) {
  // Clears the edit counts too, so a later import starts afresh. The key count includes sentinels,
  // as does the count a walk returns, so the two can be compared.
  started_ = true;
  imported_ = engine.KeyCount(database);
  added_ = 0;
  removed_ = 0;
}

void PlayerTally::Store(db::Engine& engine, std::int16_t database, std::string_view key,
                        std::string_view indexName) {
  engine.DbWrite(database, key);
  RequireStored(engine, database, key, indexName);
  // Status 1008 is a record written over; 0 a key the index takes anew.
  if (engine.dbStatus == db::kOk) ++added_;
}

void PlayerTally::Delete(db::Engine& engine, std::int16_t database, std::string_view key) {
  // A key the index does not hold gives another status and is not counted, so expected is not
  // lowered for it.
  engine.DbDelete(database, key);
  if (engine.dbStatus == db::kOk) ++removed_;
}

void PlayerTally::RequireNoneLost(std::int64_t keysMet, const std::string& indexName,
                                  const std::string& listName) const {
  // With 20 keys imported, renaming one player onto an existing name removes 1 and adds 0, since
  // the write only replaces a record: 19 are expected.
  const std::int64_t expected = imported_ - removed_ + added_;
  if (!started_ || keysMet >= expected) return;
  const std::int64_t lost = expected - keysMet;
  Raise(errc::kInputPastEndOfFile,
        indexName + ": " + std::to_string(lost) + (lost == 1 ? " player" : " players") +
            " fewer than the import and this session's edits leave (" + std::to_string(removed_) +
            " deleted, " + std::to_string(added_) + " added); " + listName + " was not written");
}

}  // namespace oak::stats
