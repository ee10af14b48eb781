// SPDX-License-Identifier: MIT
#include "stats/player_walk.h"

#include "engine/database.h"
#include "platform/error.h"
#include "stats/player_record.h"

namespace oak::stats {

std::string LowSentinelKey() {
  std::string key(kKeyLength, ' ');
  key[0] = kLowSentinelByte;
  return key;
}

std::int64_t ForEachPlayer(db::Engine& engine, int database, const std::function<void()>& visit) {
  const auto d = static_cast<std::int16_t>(database);
  const std::string lowSentinel = LowSentinelKey();
  // Before every key: found or not, the next step gives the key after it.
  std::string key(kKeyLength, '\0');
  engine.DbReadByKey(d, key);
  // A hit on the starting key is counted here because DbNext only gives the keys after it.
  std::int64_t keysSeen = engine.dbStatus == db::kOk ? 1 : 0;
  bool pastThePlayers = false;
  for (;;) {
    engine.DbNext(d, key);
    if (engine.dbStatus != db::kOk || key.empty()) break;
    ++keysSeen;
    // Stays true once set: keys from the high sentinel on are counted but never visited.
    pastThePlayers = pastThePlayers || key[0] == kHighSentinelByte;
    // Strings compare their bytes as unsigned, so letters sort above the low sentinel's zero byte.
    if (!pastThePlayers && key > lowSentinel) visit();
  }
  // Checked after the loop, so visit has already run for the players reached when this raises.
  if (const std::int32_t counted = engine.KeyCount(d); keysSeen < counted) {
    Raise(errc::kBadRecordNumber, "the index gave " + std::to_string(keysSeen) + " of the " +
                                      std::to_string(counted) + " keys its header counts (the database must be rebuilt)");
  }
  return keysSeen;
}

}  // namespace oak::stats
