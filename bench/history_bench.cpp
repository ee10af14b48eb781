// SPDX-License-Identifier: MIT
// The history of the imports at the sizes it is built for: 100 imports of
// 1,000 players (100,000 entries), then a player's History window opened
// (read, periods, drawn on a memory console and closed), `oakdb report`,
// and the member import of 100,000 players with its history beside the
// import without it; and the report of a club of 20,000 players. The
// figures are printed last against their goals: the window under 100 ms,
// the report under 2 s (of the club, under 1 s), the import with history
// within 1.5 times the import without.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "bench/bench_installation.h"
#include "console/memory_console.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/files.h"
#include "screens/history_window.h"
#include "shell/sample_members.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "tools/history_command.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
namespace stats = oak::stats;

constexpr int kPlayers = 1000;
constexpr int kImports = 100;
constexpr int kBigImport = 100000;
constexpr stats::ImportTime kFirstImport = 1796119200;
constexpr stats::ImportTime kWeek = 7 * 24 * 3600;

void Repeated(benchmark::internal::Benchmark* benchmark) {
  benchmark->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

// Every `every`-th player plays two rounds between two imports.
void PlayAWeek(std::string& list, int week, std::size_t every = 1) {
  auto add = [&](std::size_t record, int memberByte, int amount) {
    const std::size_t at = record * stats::kMemberBytes + static_cast<std::size_t>(memberByte - 1);
    const int value = static_cast<std::int16_t>(static_cast<unsigned char>(list[at]) |
                                                static_cast<unsigned char>(list[at + 1]) << 8) +
                      amount;
    list[at] = static_cast<char>(value & 0xFF);
    list[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  const std::size_t players = list.size() / stats::kMemberBytes;
  for (std::size_t n = 0; n < players; n += every) {
    add(n, 39, 2);
    add(n, 43, 2 * (68 + static_cast<int>((n + static_cast<std::size_t>(week)) % 15)));
    add(n, 55, 20);
    add(n, 57, 34 + static_cast<int>(n % 4));
  }
}

struct PlayerDatabase {
  PlayerDatabase() {
    engine.DbInit();
    definitions.LoadDefinitions(engine);
  }
  ~PlayerDatabase() { engine.DbClose(definitions.currentFile); }
  oak::db::Engine engine;
  oak::defs::Definitions definitions;
};

void RemoveHistory() {
  fs::remove(stats::kHistoryIndexName);
  fs::remove(stats::kHistoryDataName);
}

// Weekly imports into a new installation's history, every player playing
// between two; returns its directory.
fs::path ImportWeeks(oak::bench::Installation& installation, int weeks) {
  std::string list = installation.members();
  PlayerDatabase players;
  for (int week = 0; week < weeks; ++week) {
    if (week > 0) PlayAWeek(list, week);
    oak::WriteWholeFile(stats::kMemberListName, list);
    stats::ImportMembersWithHistory(players.engine, players.definitions, kFirstImport + week * kWeek,
                                    stats::kMemberListName);
  }
  return fs::current_path();
}

// The installation of 1,000 players with its 100 imports, made once and
// made current for each benchmark that uses it.
void UseHistoryInstallation() {
  static oak::bench::Installation installation(kPlayers);
  static const fs::path directory = ImportWeeks(installation, kImports);
  fs::current_path(directory);
}

void BM_HistoryWindowOpens(benchmark::State& state) {
  UseHistoryInstallation();
  PlayerDatabase players;
  oak::console::MemoryConsole console;
  oak::ui::Screen screen(console);
  screen.InitScreenFramework();
  screen.explodeDelay = 0;
  // The player in the middle of the list.
  std::string middle = oak::shell::SampleMemberList(kPlayers).substr(kPlayers / 2 * stats::kMemberBytes, 16);
  std::size_t periods = 0;
  for (auto _ : state) {
    console.PushKeys("\x1b");
    const std::vector<stats::Period> shown = stats::PeriodsOf(stats::ReadHistory(players.engine, middle));
    stats::ShowHistoryWindow(screen, middle, stats::CareerFigures{}, shown);
    periods = shown.size();
  }
  state.counters["periods"] = static_cast<double>(periods);
  if (periods != kImports) state.SkipWithError("the player's history is not complete");
}
BENCHMARK(BM_HistoryWindowOpens)->Apply(Repeated);

// `oakdb report` of the current installation, once an iteration.
void WriteReports(benchmark::State& state) {
  for (auto _ : state) {
    std::ostringstream out, err;
    if (stats::RunReportCommand("oakstats.dbi", {"--html", "report.html"}, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size("report.html"));
}

void BM_OakdbReport(benchmark::State& state) {
  UseHistoryInstallation();
  WriteReports(state);
}
BENCHMARK(BM_OakdbReport)->Apply(Repeated);

// The report of a club of 20,000 players after three weekly imports: the
// page shows the leaders only, however many players there are.
constexpr int kClubPlayers = 20000;
void BM_OakdbReportOfAClub(benchmark::State& state) {
  static oak::bench::Installation installation(kClubPlayers);
  static const fs::path directory = ImportWeeks(installation, 3);
  fs::current_path(directory);
  WriteReports(state);
}
BENCHMARK(BM_OakdbReportOfAClub)->Apply(Repeated);

// 100,000 players into a fresh player database: a first import, then the
// one measured, after every player played (range 1) or one in ten (10).
oak::bench::Installation& UseBigInstallation() {
  static oak::bench::Installation installation(kBigImport);
  static const fs::path directory = fs::current_path();
  fs::current_path(directory);
  return installation;
}

void ImportOfAHundredThousand(benchmark::State& state, bool withHistory) {
  oak::bench::Installation& installation = UseBigInstallation();
  std::string week = installation.members();
  PlayAWeek(week, 1, static_cast<std::size_t>(state.range(0)));
  auto import = [&](oak::db::Engine& engine, oak::defs::Definitions& definitions, stats::ImportTime time) {
    if (withHistory) {
      stats::ImportMembersWithHistory(engine, definitions, time, stats::kMemberListName);
    } else {
      stats::ImportMembers(engine, definitions);
    }
  };
  for (auto _ : state) {
    state.PauseTiming();
    installation.ResetDatabase();
    RemoveHistory();
    {
      PlayerDatabase players;
      oak::WriteWholeFile(stats::kMemberListName, installation.members());
      import(players.engine, players.definitions, kFirstImport);
    }
    oak::WriteWholeFile(stats::kMemberListName, week);
    PlayerDatabase players;
    state.ResumeTiming();
    import(players.engine, players.definitions, kFirstImport + kWeek);
  }
}
void BM_ImportWithoutHistory(benchmark::State& state) { ImportOfAHundredThousand(state, false); }
void BM_ImportWithHistory(benchmark::State& state) { ImportOfAHundredThousand(state, true); }
BENCHMARK(BM_ImportWithoutHistory)->Arg(1)->Arg(10)->Apply(Repeated);
BENCHMARK(BM_ImportWithHistory)->Arg(1)->Arg(10)->Apply(Repeated);

// The first import into an empty history records every player (range 1;
// 0 is the import without history).
void BM_FirstImport(benchmark::State& state) {
  oak::bench::Installation& installation = UseBigInstallation();
  for (auto _ : state) {
    state.PauseTiming();
    installation.ResetDatabase();
    RemoveHistory();
    PlayerDatabase players;
    state.ResumeTiming();
    if (state.range(0) == 0) {
      stats::ImportMembers(players.engine, players.definitions);
    } else {
      stats::ImportMembersWithHistory(players.engine, players.definitions, kFirstImport,
                                      stats::kMemberListName);
    }
  }
}
BENCHMARK(BM_FirstImport)->Arg(0)->Arg(1)->Apply(Repeated);

// Google Benchmark's table, then the medians against their goals.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        milliseconds_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintGoals() {
    const double window = milliseconds_["BM_HistoryWindowOpens/"];
    const double report = milliseconds_["BM_OakdbReport/"];
    const double club = milliseconds_["BM_OakdbReportOfAClub/"];
    std::printf("\nmedians against the goals (%d imports of %d players in the history)\n", kImports,
                kPlayers);
    std::printf("  History window opens  %9.2f ms   goal under 100 ms    %s\n", window,
                window < 100 ? "met" : "MISSED");
    std::printf("  oakdb report          %9.2f ms   goal under 2000 ms   %s\n", report,
                report < 2000 ? "met" : "MISSED");
    std::printf("  report of %5d        %9.2f ms   goal under 1000 ms   %s\n", kClubPlayers, club,
                club < 1000 ? "met" : "MISSED");
    std::printf("  import of %d players, with history / without (goal 1.5 or less):\n", kBigImport);
    Ratio("first import, every player recorded", "BM_FirstImport/1", "BM_FirstImport/0");
    Ratio("every player played since", "BM_ImportWithHistory/1", "BM_ImportWithoutHistory/1");
    Ratio("one player in ten played since", "BM_ImportWithHistory/10", "BM_ImportWithoutHistory/10");
  }

 private:
  void Ratio(const char* what, const std::string& with, const std::string& without) {
    const double a = milliseconds_[with], b = milliseconds_[without];
    const double ratio = b > 0 ? a / b : 0;
    std::printf("    %-38s %8.1f ms / %8.1f ms = %5.2f   %s\n", what, a, b, ratio,
                ratio <= 1.5 ? "met" : "MISSED");
  }
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGoals();
  benchmark::Shutdown();
  return 0;
}
