// The member import of a "members.lst" of 100,000 players into a fresh
// player database, and the scoring ranking over those players (every line
// formatted and sorted as the window shows it); beside SQLite inserting the
// same rows with the derived columns computed in SQL, and running the same
// ORDER BY to the same lines. The ratios oak / SQLite are printed last.
//
// Neither side waits for the disk: the engine writes through pwrite without
// syncing, so SQLite runs with synchronous=OFF, in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_installation.h"
#include "bench/bench_support.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "make/create_database.h"
#include "platform/files.h"
#include "shell/sample_members.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/ranking.h"

namespace {

namespace fs = std::filesystem;
namespace stats = oak::stats;
using oak::bench::Exec;
using oak::bench::OpenSqlite;

constexpr int kMembers = 100000;

// The machine may be busy: each side runs five times and the medians are
// compared.
void Repeated(benchmark::internal::Benchmark* benchmark) {
  benchmark->Repetitions(5)->ReportAggregatesOnly(true);
}

oak::bench::Installation& TheInstallation() {
  static oak::bench::Installation installation(kMembers);
  return installation;
}

// The engine with the player database open, as the program has it.
struct PlayerDatabase {
  PlayerDatabase() {
    engine.DbInit();
    definitions.LoadDefinitions(engine);
  }
  ~PlayerDatabase() { engine.DbClose(definitions.currentFile); }
  oak::db::Engine engine;
  oak::defs::Definitions definitions;
};

void BM_Oak_ImportMembers(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  for (auto _ : state) {
    state.PauseTiming();
    installation.ResetDatabase();
    state.ResumeTiming();
    PlayerDatabase database;
    stats::ImportMembers(database.engine, database.definitions);
  }
}
BENCHMARK(BM_Oak_ImportMembers)->Unit(benchmark::kMillisecond)->Apply(Repeated);

std::vector<std::string> OakRanking(PlayerDatabase& database) {
  oak::defs::DatabaseDefinition& record = database.definitions.Current();
  return stats::RankingLines(database.engine, database.definitions.currentFile,
                             record.FieldView(stats::kPlayerName),
                             record.FieldView(stats::kScoringAverage), stats::kScoringAverage);
}

void BM_Oak_Ranking(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  installation.ResetDatabase();
  PlayerDatabase database;
  stats::ImportMembers(database.engine, database.definitions);
  for (auto _ : state) {
    std::vector<std::string> lines = OakRanking(database);
    if (lines.size() != kMembers) state.SkipWithError("not every player ranked");
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_Oak_Ranking)->Unit(benchmark::kMillisecond)->Apply(Repeated);

// The same rows as the player database: the member block, its totals and
// the derived statistics, keyed by name.
constexpr char kCreateTable[] =
    "CREATE TABLE players(name BLOB PRIMARY KEY, member BLOB NOT NULL, playerType INTEGER,"
    " roundsPlayed INTEGER, totalStrokes INTEGER, totalDriveDistance INTEGER,"
    " fairwaysHit INTEGER, fairwayAttempts INTEGER, totalEagles INTEGER, totalBirdies INTEGER,"
    " greensInRegulation INTEGER, puttsOnGreens INTEGER, gameTotal28 INTEGER, gameTotal29 INTEGER,"
    " scoringAverage REAL, fairwayRatio REAL, greensRatio REAL, puttsPerGreen REAL,"
    " drivingDistance REAL, birdiesPerRound REAL, eaglesPerRound REAL, total29PerRound REAL,"
    " total28PerRound REAL, puttsPer18 REAL) WITHOUT ROWID";

constexpr char kInsert[] =
    "INSERT OR REPLACE INTO players VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14,"
    " CASE WHEN ?4 > 0 THEN CAST(?5 AS REAL) / ?4 ELSE 0 END,"
    " CASE WHEN ?8 > 0 THEN CAST(?7 AS REAL) / ?8 ELSE 0 END,"
    " CASE WHEN ?4 > 0 THEN CAST(?11 AS REAL) / (18 * ?4) ELSE 0 END,"
    " CASE WHEN ?11 > 0 THEN CAST(?12 AS REAL) / ?11 ELSE 0 END,"
    " CASE WHEN ?4 > 0 THEN CAST(?6 AS REAL) / (2 * ?4) ELSE 0 END,"
    " CASE WHEN ?4 > 0 THEN CAST(?10 AS REAL) / ?4 ELSE 0 END,"
    " CASE WHEN ?4 > 0 THEN CAST(?9 AS REAL) / ?4 ELSE 0 END,"
    " CASE WHEN ?4 > 0 THEN CAST(?14 AS REAL) / ?4 ELSE 0 END,"
    " CASE WHEN ?4 > 0 THEN CAST(?13 AS REAL) / ?4 ELSE 0 END,"
    " CASE WHEN ?11 > 0 THEN 18 * (CAST(?12 AS REAL) / ?11) ELSE 0 END)";

std::int16_t MemberWord(const char* member, int field) {
  // Record byte = member byte + 4, both counted from 1.
  const int at = stats::PlayerRecordLayout()[static_cast<std::size_t>(field - 1)].firstByte - 5;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(member[at]) |
                                   (static_cast<std::uint8_t>(member[at + 1]) << 8));
}

void SqliteImport(sqlite3* db) {
  const std::string list = oak::ReadWholeFile(stats::kMemberListName);
  Exec(db, kCreateTable);
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  constexpr int kTotals[] = {
      stats::kPlayerType,         stats::kRoundsPlayed, stats::kTotalStrokes,
      stats::kTotalDriveDistance, stats::kFairwaysHit,  stats::kFairwayAttempts,
      stats::kTotalEagles,        stats::kTotalBirdies, stats::kGreensInRegulation,
      stats::kPuttsOnGreens,      stats::kGameTotal28,  stats::kGameTotal29};
  for (std::size_t at = 0; at + stats::kMemberBytes <= list.size(); at += stats::kMemberBytes) {
    const char* member = list.data() + at;
    sqlite3_bind_blob(insert, 1, member, stats::kKeyLength, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, member, stats::kMemberBytes, SQLITE_STATIC);
    for (int i = 0; i < 12; ++i) sqlite3_bind_int(insert, 3 + i, MemberWord(member, kTotals[i]));
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
}

void BM_Sqlite_ImportMembers(benchmark::State& state) {
  TheInstallation();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove("import.sqlite");
    state.ResumeTiming();
    sqlite3* db = OpenSqlite("import.sqlite");
    SqliteImport(db);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_Sqlite_ImportMembers)->Unit(benchmark::kMillisecond)->Apply(Repeated);

std::vector<std::string> SqliteRanking(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, scoringAverage FROM players ORDER BY scoringAverage, name",
                     -1, &query, nullptr);
  std::vector<std::string> lines;
  while (sqlite3_step(query) == SQLITE_ROW) {
    std::string_view name(static_cast<const char*>(sqlite3_column_blob(query, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
    lines.push_back(stats::ShownLine(static_cast<int>(lines.size() + 1),
                                     stats::SortLine(sqlite3_column_double(query, 1), name)));
  }
  sqlite3_finalize(query);
  return lines;
}

void BM_Sqlite_Ranking(benchmark::State& state) {
  TheInstallation();
  fs::remove("ranking.sqlite");
  sqlite3* db = OpenSqlite("ranking.sqlite");
  SqliteImport(db);
  for (auto _ : state) {
    std::vector<std::string> lines = SqliteRanking(db);
    if (lines.size() != kMembers) state.SkipWithError("not every player ranked");
    benchmark::DoNotOptimize(lines);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_Sqlite_Ranking)->Unit(benchmark::kMillisecond)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) { return oak::bench::RunWithRatios(argc, argv); }
