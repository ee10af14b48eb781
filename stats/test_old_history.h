// SPDX-License-Identifier: MIT
// A history in the shape before buckets, as the version before them wrote
// it: one record of 46 bytes an entry, its key the player's name and the
// entry's time (big-endian), then the eleven totals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/view.h"
#include "stats/history.h"

namespace oak::stats::testing {

using PlayerHistories = std::map<std::string, std::vector<HistoryEntry>>;

// Writes `players` (keyed by 16-byte player key) as "history.dbi" and
// "history.dbd" of the current directory, with the two sentinels.
inline void WriteOldShapeHistory(const PlayerHistories& players) {
  db::Engine engine;
  engine.DbInit();
  std::int16_t dataFile = 0;
  engine.DbCreate(kHistoryDatabase, dataFile, kHistoryIndexName, kHistoryKeyLength, kHistoryDataName,
                  kOldHistoryRecordLength);
  const auto record = engine.RecordBuffer(dataFile);
  auto put = [&](const std::string& key, const MemberTotals& t) {
    std::fill(record.begin(), record.end(), std::uint8_t{' '});
    db::View(record, 4, kHistoryKeyLength).Set(key);
    const StoredTotalsArray totals = StoredTotals(t);
    for (std::size_t i = 0; i < totals.size(); ++i) db::View(record, 24 + 2 * i, 2).SetInt16(totals[i]);
    engine.DbWrite(kHistoryDatabase, key);
  };
  for (char first : {'\0', '\xff'}) {
    std::string sentinel(kHistoryKeyLength, ' ');
    sentinel[0] = first;
    std::fill(record.begin(), record.end(), std::uint8_t{' '});
    db::View(record, 4, kHistoryKeyLength).Set(sentinel);
    engine.DbWrite(kHistoryDatabase, sentinel);
  }
  for (const auto& [player, entries] : players) {
    for (const HistoryEntry& e : entries) {
      std::string key = player;
      const auto time = static_cast<std::uint32_t>(e.time);
      for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((time >> shift) & 0xFF);
      put(key, e.totals);
    }
  }
  engine.DbClose(kHistoryDatabase);
}

// A player's entries for the fixture: `count` of them, `step` seconds
// apart from `first`, his rounds growing by one, his strokes by `strokes`.
inline std::vector<HistoryEntry> GrowingEntries(int count, ImportTime first, ImportTime step, int strokes) {
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < count; ++i) {
    HistoryEntry& e = entries.emplace_back();
    e.time = first + i * step;
    e.totals.roundsPlayed = static_cast<std::int16_t>(i + 1);
    e.totals.totalStrokes = static_cast<std::int16_t>((i + 1) * strokes);
    e.totals.gameTotal29 = static_cast<std::int16_t>(i);
  }
  return entries;
}

}  // namespace oak::stats::testing
