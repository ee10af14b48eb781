// SPDX-License-Identifier: MIT
// The players as a SQLite user would keep them beside our player database:
// an ordinary rowid table with a unique index on the name, holding the
// member block as it is, the two ranked counts and the derived statistics,
// which are computed in C by the same function as ours. Filled with plain
// INSERTs in one transaction; ranked by ORDER BY.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "stats/derived_stats.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/ranking.h"

namespace oak::bench {

// A 16-bit total of the member block at `member`, at the place of its field
// (record byte = member byte + 4, both counted from 1).
inline std::int16_t MemberWord(const char* member, int field) {
  const int at = stats::PlayerRecordLayout()[static_cast<std::size_t>(field - 1)].firstByte - 5;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(member[at]) |
                                   (static_cast<std::uint8_t>(member[at + 1]) << 8));
}

// The ranked fields and their columns.
struct PlayerColumn {
  int field;
  const char* name;
};
inline constexpr std::array<PlayerColumn, 12> kPlayerColumns = {{
    {stats::kTotalEagles, "totalEagles"},
    {stats::kTotalBirdies, "totalBirdies"},
    {stats::kScoringAverage, "scoringAverage"},
    {stats::kFairwayRatio, "fairwayRatio"},
    {stats::kGreensRatio, "greensRatio"},
    {stats::kPuttsPerGreen, "puttsPerGreen"},
    {stats::kDrivingDistance, "drivingDistance"},
    {stats::kBirdiesPerRound, "birdiesPerRound"},
    {stats::kEaglesPerRound, "eaglesPerRound"},
    {stats::kTotal29PerRound, "total29PerRound"},
    {stats::kTotal28PerRound, "total28PerRound"},
    {stats::kPuttsPer18, "puttsPer18"},
}};

inline const char* PlayerColumnOf(int field) {
  for (const PlayerColumn& column : kPlayerColumns)
    if (column.field == field) return column.name;
  std::abort();
}

// Creates the table in `db` and inserts every member of the member list.
inline void SqliteImportMembers(sqlite3* db) {
  std::string create = "CREATE TABLE players(name BLOB NOT NULL, member BLOB NOT NULL";
  std::string insert = "INSERT INTO players VALUES(?, ?";
  for (const PlayerColumn& column : kPlayerColumns) {
    create += std::string(", ") + column.name + (column.field < stats::kFirstDerivedField ? " INTEGER" : " REAL");
    insert += ", ?";
  }
  Exec(db, (create + "); CREATE UNIQUE INDEX players_name ON players(name);").c_str());
  const std::string list = ReadWholeFile(stats::kMemberListName);
  Exec(db, "BEGIN");
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
  for (std::size_t at = 0; at + stats::kMemberBytes <= list.size(); at += stats::kMemberBytes) {
    const char* member = list.data() + at;
    stats::MemberTotals t;
    t.roundsPlayed = MemberWord(member, stats::kRoundsPlayed);
    t.totalStrokes = MemberWord(member, stats::kTotalStrokes);
    t.totalDriveDistance = MemberWord(member, stats::kTotalDriveDistance);
    t.fairwaysHit = MemberWord(member, stats::kFairwaysHit);
    t.fairwayAttempts = MemberWord(member, stats::kFairwayAttempts);
    t.totalEagles = MemberWord(member, stats::kTotalEagles);
    t.totalBirdies = MemberWord(member, stats::kTotalBirdies);
    t.greensInRegulation = MemberWord(member, stats::kGreensInRegulation);
    t.puttsOnGreens = MemberWord(member, stats::kPuttsOnGreens);
    t.gameTotal28 = MemberWord(member, stats::kGameTotal28);
    t.gameTotal29 = MemberWord(member, stats::kGameTotal29);
    const stats::DerivedStats d = stats::ComputeDerivedStats(t);
    sqlite3_bind_blob(statement, 1, member, stats::kKeyLength, SQLITE_STATIC);
    sqlite3_bind_blob(statement, 2, member, stats::kMemberBytes, SQLITE_STATIC);
    sqlite3_bind_int(statement, 3, t.totalEagles);
    sqlite3_bind_int(statement, 4, t.totalBirdies);
    const float derived[] = {d.scoringAverage,  d.fairwayRatio,    d.greensRatio,     d.puttsPerGreen,
                             d.drivingDistance, d.birdiesPerRound, d.eaglesPerRound,  d.total29PerRound,
                             d.total28PerRound, d.puttsPer18};
    for (int i = 0; i < 10; ++i) sqlite3_bind_double(statement, 5 + i, derived[i]);
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  Exec(db, "COMMIT");
}

// The shown lines of the ranking by `field`, in the order of our sorted
// lines: value, then name, both reversed for a descending ranking.
inline std::vector<std::string> SqliteRankingLines(sqlite3* db, int field) {
  const char* order = stats::RanksAscending(field) ? " ASC" : " DESC";
  const std::string column = PlayerColumnOf(field);
  const std::string sql =
      "SELECT name, " + column + " FROM players ORDER BY " + column + order + ", name" + order;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) std::abort();
  std::vector<std::string> lines;
  while (sqlite3_step(query) == SQLITE_ROW) {
    std::string_view name(static_cast<const char*>(sqlite3_column_blob(query, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));  // never negative
    lines.push_back(stats::ShownLine(static_cast<int>(lines.size() + 1),
                                     stats::SortLine(sqlite3_column_double(query, 1), name)));
  }
  sqlite3_finalize(query);
  return lines;
}

// The import benchmark of the SQLite side: each iteration imports the member
// list into a new file.
inline void TimeSqliteImport(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::remove("import.sqlite");
    state.ResumeTiming();
    sqlite3* db = OpenSqlite("import.sqlite");
    SqliteImportMembers(db);
    sqlite3_close(db);
  }
}

}  // namespace oak::bench
