// SPDX-License-Identifier: MIT
// Reindex of a player database of 200,000 records beside SQLite on the same
// rows. The sides do different amounts of work, and the run says which:
// - ours reads the data file, rebuilds its header and free chain, lays the
//   index out anew, writes both files under temporary names, syncs them,
//   renames them into place and opens the result;
// - SQLite's REINDEX and CREATE INDEX rebuild the index alone;
// - SQLite's VACUUM rewrites the whole database, table and index, as ours
//   rewrites both files: the like-with-like comparison.
// SQLite keeps its default journal and synchronous setting, so it syncs what
// it writes as ours does. The ratios oak / SQLite are printed last.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/reindex.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 200000;
constexpr int kKey = 16;
constexpr int kRecord = 106;

// The rows of both sides: a 16-byte key and the 86 bytes after it; every
// twentieth record of the data file is free.
struct Rows {
  std::vector<std::string> keys;
  std::vector<std::string> rests;
};

class Installation {
 public:
  Installation() {
    char pattern[] = "/tmp/oak_reindex_bench_XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    fs::current_path(dir_);
    std::mt19937 random(42);
    std::string data(kRecord, '\0');  // a stale header, as after an unclean end
    for (int i = 0; i < kRecords; ++i) {
      // Distinct keys in an order unlike the records' order.
      std::string key = "pl " + std::to_string((i + 1) * 48271LL % 2147483647LL);
      key.resize(kKey, ' ');
      std::string rest(kRecord - 4 - kKey, ' ');
      for (char& c : rest) c = static_cast<char>('a' + random() % 26);
      const bool free = i % 20 == 19;
      std::string link(4, '\0');
      if (free) link[0] = 5;
      data += link + key + rest;
      if (!free) {
        rows_.keys.push_back(key);
        rows_.rests.push_back(rest);
      }
    }
    oak::WriteWholeFile("Files.Dat", "bench\r\n");
    oak::WriteWholeFile("bench.DD", "Bench\r\n106\r\n16\r\nKey,A,16\r\nRest,A,86\r\n");
    oak::WriteWholeFile("bench.dbd", data);
    MakeSqliteTable();
  }
  ~Installation() {
    fs::current_path("/");
    fs::remove_all(dir_);
  }
  const Rows& rows() const { return rows_; }

 private:
  void MakeSqliteTable() {
    sqlite3* db = nullptr;
    sqlite3_open("bench.sqlite", &db);
    sqlite3_exec(db, "CREATE TABLE players(key BLOB NOT NULL, rest BLOB NOT NULL);", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO players VALUES(?, ?)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < rows_.keys.size(); ++i) {
      sqlite3_bind_blob(insert, 1, rows_.keys[i].data(), kKey, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, rows_.rests[i].data(), static_cast<int>(rows_.rests[i].size()),
                        SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; CREATE UNIQUE INDEX players_key ON players(key);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  fs::path dir_;
  Rows rows_;
};

Installation& TheInstallation() {
  static Installation installation;
  return installation;
}

void BM_Oak_Reindex(benchmark::State& state) {
  TheInstallation();
  for (auto _ : state) {
    oak::tools::RebuildReport report = oak::tools::RebuildDatabase("bench");
    if (report.liveRecords != kRecords - kRecords / 20 + 2) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_Oak_Reindex)->Unit(benchmark::kMillisecond);

void RunSqlite(benchmark::State& state, const char* statement) {
  TheInstallation();
  sqlite3* db = nullptr;
  sqlite3_open("bench.sqlite", &db);
  for (auto _ : state) {
    if (sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
  }
  sqlite3_close(db);
}

void BM_Sqlite_Reindex(benchmark::State& state) { RunSqlite(state, "REINDEX players_key;"); }
BENCHMARK(BM_Sqlite_Reindex)->Unit(benchmark::kMillisecond);

void BM_Sqlite_CreateIndex(benchmark::State& state) {
  RunSqlite(state, "BEGIN; DROP INDEX players_key; CREATE UNIQUE INDEX players_key ON players(key); COMMIT;");
}
BENCHMARK(BM_Sqlite_CreateIndex)->Unit(benchmark::kMillisecond);

void BM_Sqlite_Vacuum(benchmark::State& state) { RunSqlite(state, "VACUUM;"); }
BENCHMARK(BM_Sqlite_Vacuum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf(
      "Oak_Reindex          rewrites and syncs the data file and the index (both under new names)\n"
      "Sqlite_Reindex       REINDEX: rebuilds the index alone, journalled and synced\n"
      "Sqlite_CreateIndex   drops and creates the index alone in one transaction, synced\n"
      "Sqlite_Vacuum        VACUUM: rewrites the table and the index, synced (like with like)\n\n");
  oak::bench::RatioReporter reporter({{"BM_Oak_Reindex", "BM_Sqlite_CreateIndex"}, {"BM_Oak_Reindex", "BM_Sqlite_Vacuum"}});
  return oak::bench::RunWithRatios(argc, argv, reporter);
}
