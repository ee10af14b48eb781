// SPDX-License-Identifier: MIT
// Imports with their history killed at a random point, then Reindex: both
// the player database and the history pass the check, and the history holds
// every import that was reported done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"
#include "tools/check.h"
#include "tools/reindex.h"

namespace oak::tools {
namespace {

using stats::testing::Installation;
using stats::testing::Member;

constexpr int kPlayers = 300;

std::string PlayerName(int n) { return "player " + std::to_string(n); }

// Import i gives every player i rounds.
std::string MemberListOfImport(int i) {
  std::vector<Member> members;
  for (int n = 0; n < kPlayers; ++n) {
    Member m(PlayerName(n));
    m.Set(stats::kRoundsPlayed, i).Set(stats::kTotalStrokes, 72 * i + n % 7);
    members.push_back(m);
  }
  return stats::testing::MemberList(members);
}

TEST(HistoryReindex, KilledImportsAreRebuiltWithEveryReportedImport) {
  std::mt19937 random(16);
  for (int round = 0; round < 3; ++round) {
    Installation install;
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(done[0]);
      for (int i = 1;; ++i) {
        WriteWholeFile(stats::kMemberListName, MemberListOfImport(i));
        stats::ImportMembersWithHistory(install.engine(), install.definitions(), i, stats::kMemberListName);
        const std::string line = std::to_string(i) + "\n";
        if (::write(done[1], line.data(), line.size()) < 0) ::_exit(1);
      }
    }
    ::close(done[1]);
    FILE* reports = ::fdopen(done[0], "r");
    const int waitFor = 2 + static_cast<int>(random() % 4);
    char line[32];
    int reported = 0;
    while (reported < waitFor && std::fgets(line, sizeof line, reports)) ++reported;
    ::usleep(static_cast<useconds_t>(random() % 3000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    while (std::fgets(line, sizeof line, reports)) ++reported;
    std::fclose(reports);

    std::ostringstream out, err;
    ASSERT_EQ(ReindexFileSet(out, err), 0) << err.str();
    EXPECT_NE(out.str().find("history: "), std::string::npos) << out.str();
    for (const char* index : {"oakstats.dbi", stats::kHistoryIndexName}) {
      const CheckResult check = CheckDatabaseFiles(index);
      EXPECT_TRUE(check.ok()) << index << ": " << (check.problems.empty() ? "" : check.problems[0]);
    }

    // The parent's engine never used the files: open them afresh.
    db::Engine engine;
    engine.readOnly = true;
    engine.DbInit();
    std::optional<stats::HistoryDatabase> history = stats::HistoryDatabase::Open(engine, stats::HistoryUse::kRead);
    ASSERT_TRUE(history);
    for (int n = 0; n < kPlayers; n += 37) {
      const std::vector<stats::HistoryEntry> entries = history->EntriesOf(PlayerName(n));
      ASSERT_GE(static_cast<int>(entries.size()), reported) << PlayerName(n);
      ASSERT_LE(static_cast<int>(entries.size()), reported + 1) << PlayerName(n);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].time, static_cast<stats::ImportTime>(i + 1));
        EXPECT_EQ(entries[i].totals.roundsPlayed, static_cast<std::int16_t>(i + 1));
      }
    }
    history->Close();
  }
}

}  // namespace
}  // namespace oak::tools
