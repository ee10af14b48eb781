// SPDX-License-Identifier: MIT
// With a member list of 10,000 players, on the memory console:
// - like against like beside SQLite: the member import into a fresh player
//   database against SQLite's import into the table a SQLite user would
//   write (sqlite_players.h), and each of the nine rankings as its lines
//   against the same ORDER BY; the ratios oak / SQLite are printed last
//   (ours ranks as the ranking window and `oakdb rank` do, reading each
//   player's rounds and groups as well, where SQLite reads the name and the
//   value: see stats_bench.cpp);
// - figures of our own: the whole start-up of oakstats to its first menu
//   (the definitions, the database, the import and the menu drawn), and the
//   opening of each ranking's window from the menu; and the check of the
//   player index that each start makes, on 20,000 players.
//
// Neither side waits for the disk: the engine writes through pwrite without
// syncing, so SQLite runs with synchronous=OFF, in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_installation.h"
#include "bench/bench_support.h"
#include "bench/sqlite_players.h"
#include "console/memory_console.h"
#include "platform/files.h"
#include "shell/program.h"
#include "shell/sample_members.h"
#include "stats/installation.h"
#include "stats/member_exchange.h"
#include "stats/ranking.h"

namespace {

using oak::bench::PlayerDatabase;
using oak::shell::Program;

constexpr int kMembers = 10000;
constexpr int kCheckedPlayers = 20000;
constexpr char kEsc[] = "\x1b";

oak::bench::Installation& TheInstallation() {
  static oak::bench::Installation installation(kMembers);
  return installation;
}

// Menu items 2 to 10 open the nine rankings.
const oak::stats::RankedStatistic& RankingOfMenuItem(int item) {
  return oak::stats::RankedStatistics()[static_cast<std::size_t>(item - 2)];
}

void BM_StartUpToMenu(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  for (auto _ : state) {
    state.PauseTiming();
    installation.ResetDatabase();
    oak::console::MemoryConsole console;
    console.PushKeys(kEsc);
    Program program(console);
    program.rebuildIndexes = [] {};
    state.ResumeTiming();
    if (oak::shell::ProgramMain(program) != 0) state.SkipWithError("oakstats did not end normally");
  }
}
BENCHMARK(BM_StartUpToMenu)->Unit(benchmark::kMillisecond);

// One program started up on the imported players; each iteration opens the
// ranking of a menu item and leaves it with Enter.
void BM_OpenRankingWindow(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  installation.ResetDatabase();
  oak::console::MemoryConsole console;
  Program program(console);
  program.rebuildIndexes = [] {};
  oak::shell::StartUp(program);
  oak::stats::ImportMembers(program.engine, program.definitions);
  program.state.menuWidth = 36;
  int item = static_cast<int>(state.range(0));
  for (auto _ : state) {
    console.PushKeys("\r");
    oak::shell::ActOnMenuChoice(program, item);
  }
  oak::shell::CloseDatabase(program.engine);
  state.SetLabel(std::string(RankingOfMenuItem(item).title));
}
BENCHMARK(BM_OpenRankingWindow)->DenseRange(2, 10)->Unit(benchmark::kMillisecond);

void BM_Oak_Import(benchmark::State& state) { oak::bench::TimeOakImport(state, TheInstallation()); }
BENCHMARK(BM_Oak_Import)->Unit(benchmark::kMillisecond);

void BM_Sqlite_Import(benchmark::State& state) {
  TheInstallation();
  oak::bench::TimeSqliteImport(state);
}
BENCHMARK(BM_Sqlite_Import)->Unit(benchmark::kMillisecond);

void BM_Oak_Ranking(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  installation.ResetDatabase();
  PlayerDatabase database;
  oak::stats::ImportMembers(database.engine, database.definitions);
  const oak::stats::RankedStatistic& statistic = RankingOfMenuItem(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> lines = database.RankingLines(statistic);
    if (lines.size() != kMembers) state.SkipWithError("not every player ranked");
    benchmark::DoNotOptimize(lines);
  }
  state.SetLabel(std::string(statistic.title));
}
BENCHMARK(BM_Oak_Ranking)->DenseRange(2, 10)->Unit(benchmark::kMillisecond);

void BM_Sqlite_Ranking(benchmark::State& state) {
  TheInstallation();
  std::remove("ranking.sqlite");
  sqlite3* db = oak::bench::OpenSqlite("ranking.sqlite");
  oak::bench::SqliteImportMembers(db);
  const oak::stats::RankedStatistic& statistic = RankingOfMenuItem(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> lines = oak::bench::SqliteRankingLines(db, statistic.field);
    if (lines.size() != kMembers) state.SkipWithError("not every player ranked");
    benchmark::DoNotOptimize(lines);
  }
  sqlite3_close(db);
  state.SetLabel(std::string(statistic.title));
}
BENCHMARK(BM_Sqlite_Ranking)->DenseRange(2, 10)->Unit(benchmark::kMillisecond);

// The check of the player index that every start makes before its import
// (a walk of the index opened for reading), on a database of 20,000 players.
void BM_PlayerIndexCheck(benchmark::State& state) {
  oak::bench::Installation& installation = TheInstallation();
  installation.ResetDatabase();
  oak::WriteWholeFile(oak::stats::kMemberListName, oak::shell::SampleMemberList(kCheckedPlayers));
  {
    PlayerDatabase database;
    oak::stats::ImportMembers(database.engine, database.definitions);
  }
  for (auto _ : state) {
    if (oak::stats::PlayerIndexDamaged()) state.SkipWithError("the sound index was found damaged");
  }
  oak::WriteWholeFile(oak::stats::kMemberListName, installation.members());
  state.SetLabel(std::to_string(kCheckedPlayers) + " players");
}
BENCHMARK(BM_PlayerIndexCheck)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return oak::bench::RunWithRatios(argc, argv); }
