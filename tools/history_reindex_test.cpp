// SPDX-License-Identifier: MIT
// Imports with their history killed at a random point, then Reindex: both
// the player database and the history pass the check, and the history holds
// every import that was reported done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/files.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/history_conversion.h"
#include "stats/installation.h"
#include "stats/test_installation.h"
#include "stats/test_old_history.h"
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

// The old-shape history of the tests below: kPlayers players of 40 entries.
stats::testing::PlayerHistories OldHistory() {
  stats::testing::PlayerHistories old;
  for (int n = 0; n < kPlayers; ++n) {
    old[stats::PlayerKey(PlayerName(n))] = stats::testing::GrowingEntries(40, 100 + n, 1000, 70 + n % 9);
  }
  return old;
}

// Every entry of `expected` is the player's, in order, and nothing else
// is his but entries after `after`.
void ExpectEveryEntry(const stats::testing::PlayerHistories& expected, stats::ImportTime after) {
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  std::optional<stats::HistoryDatabase> history = stats::HistoryDatabase::Open(engine, stats::HistoryUse::kRead);
  ASSERT_TRUE(history);
  for (const auto& [key, entries] : expected) {
    const std::vector<stats::HistoryEntry> found = history->EntriesOf(key);
    ASSERT_GE(found.size(), entries.size()) << key;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (i >= entries.size()) {
        EXPECT_GT(found[i].time, after) << key;
        continue;
      }
      ASSERT_EQ(found[i].time, entries[i].time) << key << " " << i;
      ASSERT_EQ(found[i].totals.totalStrokes, entries[i].totals.totalStrokes) << key << " " << i;
    }
  }
  history->Close();
}

std::int16_t HistoryRecordLength() {
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  std::int16_t dataFile = 0, keyLength = 0, recordLength = 0;
  engine.DbOpen(1, dataFile, stats::kHistoryIndexName, keyLength, recordLength);
  engine.DbClose(1);
  return recordLength;
}

std::string Rebuilt() {
  std::ostringstream out, err;
  EXPECT_EQ(ReindexFileSet(out, err), 0) << err.str();
  const CheckResult check = CheckDatabaseFiles(stats::kHistoryIndexName);
  EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems[0]);
  return out.str();
}

// Reindex rebuilds the history in either shape, and keeps the shape it
// found: the old one for its first writer to convert.
TEST(HistoryReindex, BothShapesAreRebuiltAsTheyAre) {
  Installation install;
  install.Close();
  const stats::testing::PlayerHistories old = OldHistory();
  stats::testing::WriteOldShapeHistory(old);
  const int entries = kPlayers * 40;
  EXPECT_NE(Rebuilt().find("history: " + std::to_string(entries + 2) + " records live"), std::string::npos);
  EXPECT_EQ(HistoryRecordLength(), stats::kOldHistoryRecordLength);
  {
    db::Engine engine;
    engine.DbInit();
    stats::ConvertOldHistory(engine, {});
  }
  EXPECT_EQ(HistoryRecordLength(), stats::kHistoryRecordLength);
  // 40 entries a player: one bucket each.
  EXPECT_NE(Rebuilt().find("history: " + std::to_string(kPlayers + 2) + " records live"), std::string::npos);
  EXPECT_EQ(HistoryRecordLength(), stats::kHistoryRecordLength);
  ExpectEveryEntry(old, 0);
}

// Between the two renames of a conversion the new data file lies beside
// the old index: the rebuild goes by the data file, and nothing is lost.
TEST(HistoryReindex, ANewDataFileBesideTheOldIndexIsRebuiltFromTheDataFile) {
  Installation install;
  install.Close();
  const stats::testing::PlayerHistories old = OldHistory();
  stats::testing::WriteOldShapeHistory(old);
  std::filesystem::create_directory("copy");
  for (const char* name : {stats::kHistoryIndexName, stats::kHistoryDataName}) {
    std::filesystem::copy_file(name, std::string("copy/") + name);
  }
  {
    db::Engine engine;
    engine.DbInit();
    stats::ConvertOldHistory(engine, {"copy/history.dbi", "copy/history.dbd"});
  }
  std::filesystem::copy_file("copy/history.dbd", stats::kHistoryDataName,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_NE(Rebuilt().find("history: " + std::to_string(kPlayers + 2) + " records live"), std::string::npos);
  EXPECT_EQ(HistoryRecordLength(), stats::kHistoryRecordLength);
  ExpectEveryEntry(old, 0);
}

// The import of "members.lst" as a program of its own makes it.
void ImportWithAnEngineOfItsOwn(stats::ImportTime time) {
  db::Engine engine;
  engine.DbInit();
  defs::Definitions definitions;
  definitions.LoadDefinitions(engine);
  stats::ImportMembersWithHistory(engine, definitions, time, stats::kMemberListName);
  engine.DbClose(definitions.currentFile);
}

// An import that converts an old history killed at a random point, then the
// next normal run (the temporaries of killed runs removed, the rebuild the
// writer's mark calls for, the import): every old entry is there, and the
// import's own entries.
TEST(HistoryReindex, AConversionKilledAnywhereLosesNoEntry) {
  std::mt19937 random(12);
  for (int round = 0; round < 6; ++round) {
    Installation install;
    install.Close();
    const stats::testing::PlayerHistories old = OldHistory();
    stats::testing::WriteOldShapeHistory(old);
    // After the old entries: every player 100 rounds.
    constexpr stats::ImportTime kImport = 1000000;
    WriteWholeFile(stats::kMemberListName, MemberListOfImport(100));
    const pid_t child = ::fork();
    if (child == 0) {
      ImportWithAnEngineOfItsOwn(kImport);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(round == 0 ? 0 : random() % (4000u << round)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    stats::RemoveTemporariesOfKilledRuns();
    Rebuilt();
    ImportWithAnEngineOfItsOwn(kImport);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("history.tmp")) << entry.path();
    }
    EXPECT_EQ(HistoryRecordLength(), stats::kHistoryRecordLength) << round;
    ExpectEveryEntry(old, 0);
    db::Engine engine;
    engine.readOnly = true;
    engine.DbInit();
    for (int n = 0; n < kPlayers; n += 37) {
      const std::vector<stats::HistoryEntry> entries = stats::ReadHistory(engine, stats::PlayerKey(PlayerName(n)));
      ASSERT_EQ(entries.size(), 41u) << round << " " << PlayerName(n);
      EXPECT_EQ(entries.back().time, kImport);
      EXPECT_EQ(entries.back().totals.roundsPlayed, 100);
    }
  }
}

}  // namespace
}  // namespace oak::tools
