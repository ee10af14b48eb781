// Reindex of a player database of 200,000 records (the data file read, its
// header and free chain rebuilt, the index laid out anew, both files written
// under temporary names, synced and renamed, the result opened), beside
// SQLite rebuilding the index of the same rows with REINDEX and with CREATE
// INDEX. Both sides sync what they write: SQLite keeps its default
// synchronous setting. The ratios oak / SQLite are printed last.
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

// Keeps every run's time so the ratios can be printed at the end.
}  // namespace

int main(int argc, char** argv) {
  // Reindex against both ways SQLite rebuilds an index.
  oak::bench::RatioReporter reporter({std::pair<std::string, std::string>("BM_Oak_Reindex", "BM_Sqlite_CreateIndex")});
  return oak::bench::RunWithRatios(argc, argv, reporter);
}
