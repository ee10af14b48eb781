// SPDX-License-Identifier: MIT
// The member import of a "members.lst" of 100,000 players into a fresh
// player database, and the scoring ranking over those players; beside
// SQLite inserting the same rows into the table a SQLite user would write
// (sqlite_players.h) and running the same ranking with ORDER BY. The ratios
// oak / SQLite are printed last.
//
// Both rankings end in a shown line for every player. Ours goes the way of the
// ranking window and `oakdb rank` (PlayerDatabase::RankingLines): it reads
// each player's rounds and groups too, to apply a ranking setting, and makes
// each row's value text; SQLite's query reads the name and the value only.
//
// Neither side waits for the disk: the engine writes through pwrite without
// syncing, so SQLite runs with synchronous=OFF, in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_installation.h"
#include "bench/bench_support.h"
#include "bench/sqlite_players.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/ranking.h"

namespace {

namespace fs = std::filesystem;
using oak::bench::PlayerDatabase;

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

void BM_Oak_ImportMembers(benchmark::State& state) { oak::bench::TimeOakImport(state, TheInstallation()); }
BENCHMARK(BM_Oak_ImportMembers)->Unit(benchmark::kMillisecond)->Apply(Repeated);

const oak::stats::RankedStatistic& Scoring() { return oak::stats::RankedStatistics().front(); }

void BM_Oak_Ranking(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  installation.ResetDatabase();
  PlayerDatabase database;
  oak::stats::ImportMembers(database.engine, database.definitions);
  for (auto _ : state) {
    std::vector<std::string> lines = database.RankingLines(Scoring());
    if (lines.size() != kMembers) state.SkipWithError("not every player ranked");
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_Oak_Ranking)->Unit(benchmark::kMillisecond)->Apply(Repeated);

void BM_Sqlite_ImportMembers(benchmark::State& state) {
  TheInstallation();
  oak::bench::TimeSqliteImport(state);
}
BENCHMARK(BM_Sqlite_ImportMembers)->Unit(benchmark::kMillisecond)->Apply(Repeated);

void BM_Sqlite_Ranking(benchmark::State& state) {
  TheInstallation();
  fs::remove("ranking.sqlite");
  sqlite3* db = oak::bench::OpenSqlite("ranking.sqlite");
  oak::bench::SqliteImportMembers(db);
  for (auto _ : state) {
    std::vector<std::string> lines = oak::bench::SqliteRankingLines(db, Scoring().field);
    if (lines.size() != kMembers) state.SkipWithError("not every player ranked");
    benchmark::DoNotOptimize(lines);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_Sqlite_Ranking)->Unit(benchmark::kMillisecond)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) { return oak::bench::RunWithRatios(argc, argv); }
