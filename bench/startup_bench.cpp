// Start-up of oakstats to its first menu with a member list of 10,000
// players (the import included), and the opening of each ranking on those
// players, on the memory console; beside SQLite doing the same import and
// the same nine ordered queries. The ratios oak / SQLite are printed last.
//
// Neither side waits for the disk: the engine writes through pwrite without
// syncing, so SQLite runs with synchronous=OFF, in one transaction.
#include <benchmark/benchmark.h>

#include "bench/bench_installation.h"
#include "bench/bench_support.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "make/create_database.h"
#include "platform/files.h"
#include "shell/program.h"
#include "shell/sample_members.h"
#include "stats/derived_stats.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/ranking.h"

namespace {

namespace fs = std::filesystem;
using oak::bench::Exec;
using oak::bench::OpenSqlite;
using oak::shell::Program;

constexpr int kMembers = 10000;
constexpr char kEsc[] = "\x1b";


oak::bench::Installation& TheInstallation() {
  static oak::bench::Installation installation(kMembers);
  return installation;
}

// Menu items 2 to 10 open the nine rankings.
const oak::stats::RankedStatistic& RankingOfMenuItem(int item) {
  return oak::stats::RankedStatistics()[static_cast<std::size_t>(item - 2)];
}

void BM_Oak_StartUpToMenu(benchmark::State& state) {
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
BENCHMARK(BM_Oak_StartUpToMenu)->Unit(benchmark::kMillisecond);

// One program started up on the imported players; each iteration opens the
// ranking of a menu item and leaves it with Enter.
void BM_Oak_Ranking(benchmark::State& state) {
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
BENCHMARK(BM_Oak_Ranking)->DenseRange(2, 10)->Unit(benchmark::kMillisecond);

std::int16_t Word(const std::string& list, std::size_t record, int field) {
  // Record byte = member byte + 4, both counted from 1.
  const oak::stats::FieldLayout& layout =
      oak::stats::PlayerRecordLayout()[static_cast<std::size_t>(field - 1)];
  std::size_t at = record * oak::stats::kMemberBytes + static_cast<std::size_t>(layout.firstByte - 5);
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(list[at]) |
                                   (static_cast<std::uint8_t>(list[at + 1]) << 8));
}

// The same import: every member under its name, the member block as it is
// and the ten derived statistics beside it.
void SqliteImport(const char* name) {
  std::remove(name);
  sqlite3* db = OpenSqlite(name);
  Exec(db,
       "CREATE TABLE players(name BLOB PRIMARY KEY, member BLOB, scoring REAL, fairways REAL,"
       " greens REAL, putts REAL, driving REAL, birdies INTEGER, birdiesPerRound REAL,"
       " eagles INTEGER, eaglesPerRound REAL, total29 REAL, total28 REAL, putts18 REAL)");
  std::string list = oak::ReadWholeFile(oak::stats::kMemberListName);
  std::size_t count = list.size() / oak::stats::kMemberBytes;
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO players VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                     nullptr);
  using namespace oak::stats;
  for (std::size_t r = 0; r < count; ++r) {
    MemberTotals t;
    t.roundsPlayed = Word(list, r, kRoundsPlayed);
    t.totalStrokes = Word(list, r, kTotalStrokes);
    t.totalDriveDistance = Word(list, r, kTotalDriveDistance);
    t.fairwaysHit = Word(list, r, kFairwaysHit);
    t.fairwayAttempts = Word(list, r, kFairwayAttempts);
    t.totalEagles = Word(list, r, kTotalEagles);
    t.totalBirdies = Word(list, r, kTotalBirdies);
    t.greensInRegulation = Word(list, r, kGreensInRegulation);
    t.puttsOnGreens = Word(list, r, kPuttsOnGreens);
    t.gameTotal28 = Word(list, r, kGameTotal28);
    t.gameTotal29 = Word(list, r, kGameTotal29);
    DerivedStats d = ComputeDerivedStats(t);
    const char* member = list.data() + r * kMemberBytes;
    sqlite3_bind_blob(insert, 1, member, kKeyLength, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, member, kMemberBytes, SQLITE_STATIC);
    double values[] = {d.scoringAverage, d.fairwayRatio,    d.greensRatio,    d.puttsPerGreen,
                       d.drivingDistance, double(t.totalBirdies), d.birdiesPerRound, double(t.totalEagles),
                       d.eaglesPerRound, d.total29PerRound, d.total28PerRound, d.puttsPer18};
    for (int i = 0; i < 12; ++i) sqlite3_bind_double(insert, 3 + i, values[i]);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void BM_Sqlite_StartUpToMenu(benchmark::State& state) {
  TheInstallation();
  for (auto _ : state) SqliteImport("players.sqlite");
}
BENCHMARK(BM_Sqlite_StartUpToMenu)->Unit(benchmark::kMillisecond);

// The ranking's lines from SQL: the same order as the sorted text lines
// (value, then name; both reversed for a descending ranking).
void BM_Sqlite_Ranking(benchmark::State& state) {
  TheInstallation();
  SqliteImport("players.sqlite");
  sqlite3* db = OpenSqlite("players.sqlite");
  int item = static_cast<int>(state.range(0));
  const oak::stats::RankedStatistic& statistic = RankingOfMenuItem(item);
  static const std::map<int, const char*> kColumns = {
      {oak::stats::kScoringAverage, "scoring"}, {oak::stats::kFairwayRatio, "fairways"},
      {oak::stats::kGreensRatio, "greens"},     {oak::stats::kPuttsPerGreen, "putts"},
      {oak::stats::kDrivingDistance, "driving"}, {oak::stats::kTotalBirdies, "birdies"},
      {oak::stats::kBirdiesPerRound, "birdiesPerRound"}, {oak::stats::kTotalEagles, "eagles"},
      {oak::stats::kEaglesPerRound, "eaglesPerRound"}};
  const char* order = oak::stats::RanksAscending(statistic.field) ? "ASC" : "DESC";
  std::string sql = std::string("SELECT name, ") + kColumns.at(statistic.field) + " FROM players ORDER BY " +
                    kColumns.at(statistic.field) + " " + order + ", name " + order;
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
  for (auto _ : state) {
    std::vector<std::string> lines;
    int rank = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      std::string_view name(static_cast<const char*>(sqlite3_column_blob(query, 0)),
                            static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));  // never negative
      lines.push_back(oak::stats::ShownLine(++rank, oak::stats::SortLine(sqlite3_column_double(query, 1), name)));
    }
    sqlite3_reset(query);
    benchmark::DoNotOptimize(lines);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.SetLabel(std::string(statistic.title));
}
BENCHMARK(BM_Sqlite_Ranking)->DenseRange(2, 10)->Unit(benchmark::kMillisecond);

// Keeps every run's time so the ratios can be printed at the end.
}  // namespace

int main(int argc, char** argv) { return oak::bench::RunWithRatios(argc, argv); }
