// SPDX-License-Identifier: MIT
// Shared by the benchmarks that run our code and SQLite on the same work in
// one run: opening SQLite, running a statement, and a reporter that prints
// Google Benchmark's table followed by the ratio of each of our benchmarks to
// its SQLite counterpart.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace oak::bench {

// A database file with synchronous=OFF: our engine does not sync either.
inline sqlite3* OpenSqlite(const char* name) {
  sqlite3* db = nullptr;
  if (sqlite3_open(name, &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  return db;
}

inline void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error);
    std::abort();
  }
}

// Pairs "BM_Oak_<name>" with "BM_Sqlite_<name>" (arguments included), and
// any further pairs given, by real time; with repetitions the median counts.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> extraPairs = {})
      : extraPairs_(std::move(extraPairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.str();
      if (!times_.count(name)) order_.push_back(name);
      times_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\noak / SQLite (real time; below 1 is faster than SQLite)\n");
    const std::string ours = "BM_Oak_";
    for (const std::string& name : order_) {
      if (name.rfind(ours, 0) == 0) Print(name, "BM_Sqlite_" + name.substr(ours.size()));
    }
    for (const auto& [oak, sqlite] : extraPairs_) Print(oak, sqlite);
  }

 private:
  void Print(const std::string& oak, const std::string& sqlite) const {
    auto a = times_.find(oak);
    auto b = times_.find(sqlite);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("  %-32s vs %-28s %8.2f\n", oak.c_str() + 7, sqlite.c_str() + 10, a->second / b->second);
  }

  std::vector<std::pair<std::string, std::string>> extraPairs_;
  std::vector<std::string> order_;
  std::map<std::string, double> times_;
};

inline int RunWithRatios(int argc, char** argv, RatioReporter reporter = RatioReporter()) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace oak::bench
