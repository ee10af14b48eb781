#include "stats/player_walk.h"

#include "engine/database.h"
#include "stats/player_record.h"

namespace oak::stats {

std::string LowSentinelKey() {
  std::string key(kKeyLength, ' ');
  key[0] = kLowSentinelByte;
  return key;
}

void ForEachPlayer(db::Engine& engine, int database, const std::function<void()>& visit) {
  const auto d = static_cast<std::int16_t>(database);
  std::string key = LowSentinelKey();
  // Only places the position: found or not, the low sentinel's key is where
  // the next step starts.
  engine.DbReadByKey(d, key);
  for (;;) {
    engine.DbNext(d, key);
    if (engine.dbStatus != db::kOk || key.empty() || key[0] == kHighSentinelByte) return;
    visit();
  }
}

}  // namespace oak::stats
