// SPDX-License-Identifier: MIT
// An installation directory for a benchmark, current for the whole run: the
// default data files, an empty player database made by oakmake (a copy kept
// aside to start again from) and a sample member list; and the player
// database opened in it as the program opens it.
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "defs/definitions.h"
#include "engine/database.h"
#include "make/create_database.h"
#include "platform/files.h"
#include "shell/program.h"
#include "shell/sample_members.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/ranking.h"

namespace oak::bench {

class Installation {
 public:
  explicit Installation(int members) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/oak_bench_XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    const char* source = std::getenv("OAK_SOURCE_DIR");
    fs::path data =
        (source ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path()) / "data";
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path().extension() != ".txt" && entry.path().filename() != "CMakeLists.txt") {
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
      }
    }
    fs::current_path(dir_);
    std::ostringstream quiet;
    if (make::RunOakmake(quiet, quiet) != 0) std::abort();
    fs::copy_file("oakstats.dbi", "empty.dbi");
    fs::copy_file("oakstats.dbd", "empty.dbd");
    members_ = shell::SampleMemberList(members);
    WriteWholeFile(stats::kMemberListName, members_);
  }
  ~Installation() {
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir_);
  }

  // The database as oakmake left it, and a clean last end.
  void ResetDatabase() {
    namespace fs = std::filesystem;
    fs::copy_file("empty.dbi", "oakstats.dbi", fs::copy_options::overwrite_existing);
    fs::copy_file("empty.dbd", "oakstats.dbd", fs::copy_options::overwrite_existing);
    WriteWholeFile(shell::kHealthFileName, "Yes\r\n");
  }

  const std::string& members() const { return members_; }

 private:
  std::filesystem::path dir_;
  std::string members_;
};

// The engine with the player database open, as the program has it.
struct PlayerDatabase {
  PlayerDatabase() {
    engine.DbInit();
    definitions.LoadDefinitions(engine);
  }
  ~PlayerDatabase() { engine.DbClose(definitions.currentFile); }
  PlayerDatabase(const PlayerDatabase&) = delete;
  PlayerDatabase& operator=(const PlayerDatabase&) = delete;

  // The ranking by `statistic` as `oakdb rank` lists it, through the path
  // of the ranking window and `oakdb rank` (RankPlayers): every player read
  // in key order with his name, value, rounds and group codes, the groups
  // checked against the open setting, the entries ranked (RankEntries: the
  // sort lines made and stably sorted, each row given its value's text),
  // then each row's shown line.
  std::vector<std::string> RankingLines(const stats::RankedStatistic& statistic) {
    const stats::RankedTable table =
        stats::RankPlayers(engine, definitions.Current().dataFileNumber, statistic);
    std::vector<std::string> lines;
    lines.reserve(table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      lines.push_back(stats::ShownLine(static_cast<int>(i + 1), table.rows[i].sortLine));
    }
    return lines;
  }

  db::Engine engine;
  defs::Definitions definitions;
};

// The import benchmark of our side: each iteration imports the member list
// into a new, empty player database.
inline void TimeOakImport(benchmark::State& state, Installation& installation) {
  for (auto _ : state) {
    state.PauseTiming();
    installation.ResetDatabase();
    state.ResumeTiming();
    PlayerDatabase database;
    stats::ImportMembers(database.engine, database.definitions);
  }
}

}  // namespace oak::bench
