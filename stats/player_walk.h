// SPDX-License-Identifier: MIT
// The walk over every player of a database in name order: from the low
// sentinel (key byte 0) up to the high sentinel (key byte 255), neither of
// which is a player.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace oak::db {
class Engine;
}

namespace oak::stats {

// The key of the low sentinel, and the first bytes of the sentinels' keys.
std::string LowSentinelKey();
inline constexpr char kLowSentinelByte = '\0';
inline constexpr char kHighSentinelByte = '\xff';

// Calls `visit` with each player's record in the record buffer. The walk
// also ends where the database has no next key, so a database without its
// high sentinel cannot loop forever. It steps over every key of the index,
// the sentinels and the keys beyond them included, and a walk given fewer
// keys than the index header counts has met a damaged index (a page that
// holds a copy of another, say): the run-time error 63, which asks for a
// rebuild, after the players it did reach, so that no caller takes a part
// of the players for all of them. Returns the keys it met, the sentinels
// included.
std::int64_t ForEachPlayer(db::Engine& engine, int database, const std::function<void()>& visit);

}  // namespace oak::stats
