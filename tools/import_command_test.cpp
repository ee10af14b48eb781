// SPDX-License-Identifier: MIT
// `oakdb import` run as a keeper's script runs it: a series of member lists
// imported at the times given, in the installation of the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/database_lock.h"
#include "platform/files.h"
#include "stats/history.h"
#include "stats/installation.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"
#include "tests/damaged_index.h"
#include "tools/test_support.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Member;
using testing::MemberList;
using tools::testing::ProgramPath;
using tools::testing::ProgramResult;
using tools::testing::RunProgram;

Member Played(std::string_view name, int rounds) {
  Member m(name);
  m.Set(kRoundsPlayed, rounds).Set(kTotalStrokes, 72 * rounds).Set(kTotalDriveDistance, 500 * rounds);
  return m;
}

class ImportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The times given and printed are local: the tests fix the zone.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    WriteWholeFile(kHealthFileName, "Yes\r\n");
  }
  static ProgramResult Oakdb(const std::vector<std::string>& args) {
    return RunProgram(ProgramPath("oakdb"), args);
  }
  static ProgramResult Import(const std::string& file, const std::vector<Member>& members,
                              const std::string& at) {
    WriteWholeFile(file, MemberList(members));
    std::vector<std::string> args = {"import", "--at=" + at};
    if (file != kMemberListName) args.push_back(file);
    return Oakdb(args);
  }
  static std::string HistoryCsv(const std::string& name) { return Oakdb({"history", name, "--csv"}).out; }

  Installation install_;
};

TEST_F(ImportCommandTest, ASeriesOfListsBecomesAHistoryAtTheTimesGiven) {
  struct Step {
    const char* file;
    std::vector<Member> members;
    const char* at;
    const char* line;
  };
  const Step steps[] = {
      {kMemberListName,
       {Played("ANN", 4), Played("BOB", 2)},
       "2026-12-01 10:00",
       "imported 2 members from members.lst; 2 history entries at 2026-12-01 10:00\n"},
      // Only ANN played; seconds are taken and not shown.
      {kMemberListName,
       {Played("ANN", 6), Played("BOB", 2)},
       "2026-12-02 10:00:30",
       "imported 2 members from members.lst; 1 history entry at 2026-12-02 10:00\n"},
      // A backup of a list from before the first import, added with its date.
      {"old.lst",
       {Played("ANN", 1)},
       "2026-11-20 09:15",
       "imported 1 member from old.lst; 1 history entry at 2026-11-20 09:15\n"},
      {kMemberListName,
       {Played("ANN", 6), Played("BOB", 2)},
       "2026-12-03 10:00",
       "imported 2 members from members.lst; 0 history entries at 2026-12-03 10:00\n"},
  };
  for (const Step& step : steps) {
    const ProgramResult r = Import(step.file, step.members, step.at);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, step.line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  }
  EXPECT_EQ(HistoryCsv("ANN").substr(HistoryCsv("ANN").find('\n') + 1),
            ",2026-11-20 09:15,1,72.000,0.000,0.000,0.000,250.000,0.000,0.000\n"
            "2026-11-20 09:15,2026-12-01 10:00,3,72.000,0.000,0.000,0.000,250.000,0.000,0.000\n"
            "2026-12-01 10:00,2026-12-02 10:00,2,72.000,0.000,0.000,0.000,250.000,0.000,0.000\n");
  EXPECT_NE(HistoryCsv("BOB").find("\n,2026-12-01 10:00,2,"), std::string::npos);
  // The players are those of the last list, as oakstats would show them.
  ASSERT_TRUE(install_.ReadPlayer(PlayerKey("ANN")));
  EXPECT_EQ(install_.record().FieldView(kRoundsPlayed).GetInt16(), 6);
}

TEST_F(ImportCommandTest, AfterAnUncleanEndTheIndexesAreRebuiltFirst) {
  ASSERT_EQ(Import(kMemberListName, {Played("ANN", 4)}, "2026-12-01 10:00").exitStatus, 0);
  WriteWholeFile(kHealthFileName, "No\r\n");
  // A stale header, as a writer killed before its close leaves it: without
  // the rebuild the next record would take a live record's number.
  const std::string data = ReadWholeFile("oakstats.dbd");
  WriteWholeFile("oakstats.dbd", data + std::string(kRecordLength, ' '));
  const ProgramResult r = Import(kMemberListName, {Played("ANN", 5), Played("BOB", 1)}, "2026-12-02 10:00");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "rebuilt the indexes, then imported 2 members from members.lst; 2 history entries at 2026-12-02 "
            "10:00\n");
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  EXPECT_EQ(Oakdb({"check"}).exitStatus, 0);
}

// A leaf of the player index overwritten by a copy of another, "Normal.fil"
// saying "Yes": the import finds the damage before it reads the list,
// rebuilds first and then imports into an index that holds every player.
TEST_F(ImportCommandTest, ADamagedPlayerIndexIsRebuiltFirst) {
  std::vector<Member> members;
  for (int n = 0; n < 300; ++n) members.push_back(Played("P" + std::to_string(1000 + n), 2));
  ASSERT_EQ(Import(kMemberListName, members, "2026-12-01 10:00").exitStatus, 0);
  const std::string damaged = oak::testing::WithLeafCopied(ReadWholeFile("oakstats.dbi"), -1, 0);
  ASSERT_FALSE(damaged.empty());
  WriteWholeFile("oakstats.dbi", damaged);
  ASSERT_NE(Oakdb({"check"}).exitStatus, 0);

  members.push_back(Played("Q1", 1));
  const ProgramResult r = Import(kMemberListName, members, "2026-12-02 10:00");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "rebuilt the indexes, then imported 301 members from members.lst; 1 history entry at 2026-12-02 10:00\n");
  EXPECT_EQ(Oakdb({"check"}).exitStatus, 0);
  const ProgramResult dump = Oakdb({"dump"});
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 301 + 2) << dump.err;
}

TEST_F(ImportCommandTest, FailuresExitNonZeroAndChangeNothing) {
  ASSERT_EQ(Import(kMemberListName, {Played("ANN", 4)}, "2026-12-01 10:00").exitStatus, 0);
  const char* files[] = {"oakstats.dbi", "oakstats.dbd", kHistoryIndexName, kHistoryDataName,
                         kHealthFileName};
  std::vector<std::string> before;
  for (const char* file : files) before.push_back(ReadWholeFile(file));
  WriteWholeFile("next.lst", MemberList({Played("ANN", 9)}));

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"import", "missing.lst"}, 3, "missing.lst: no such member list; nothing was changed"},
      {{"import", "--at", "2026-02-30 10:00", "next.lst"}, 2, "--at takes a local time"},
      {{"import", "--at", "1969-12-31 23:59", "next.lst"}, 2, "--at takes a local time"},
      {{"import", "--at"}, 2, "option --at needs a value"},
      {{"import", "--csv", "next.lst"}, 2, "--csv is not an option of import"},
      {{"import", "next.lst", "other.lst"}, 2, "wrong arguments for import"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = Oakdb(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(FileExists("missing.lst"));

  // oakstats (or any writer) holding the history keeps the import out.
  {
    DatabaseLock held;
    ASSERT_TRUE(held.Take(kHistoryBaseName, LockMode::kExclusive));
    const ProgramResult r = Oakdb({"import", "next.lst"});
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_NE(r.err.find("; nothing was changed"), std::string::npos) << r.err;
  }
  // A rebuild that fails stops the import before it writes.
  WriteWholeFile(kHealthFileName, "No\r\n");
  before.back() = "No\r\n";
  WriteWholeFile("oakstats.DD", "broken\r\n");
  const ProgramResult r = Oakdb({"import", "next.lst"});
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_NE(r.err.find("the rebuild of the indexes failed"), std::string::npos) << r.err;
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(ReadWholeFile(files[i]), before[i]) << files[i];
}

// A history with no record number left: the players are imported, the
// import says what the history missed and exits 1, and oakdb check tells it.
TEST_F(ImportCommandTest, AFullHistoryIsToldAndThePlayersAreImported) {
  ASSERT_EQ(Import(kMemberListName, {Played("ANN", 4)}, "2026-12-01 10:00").exitStatus, 0);
  // Every record number used, in a sparse file as long as that.
  std::string data = ReadWholeFile(kHistoryDataName);
  constexpr std::int32_t kNext = 2000000;
  for (int i = 0; i < 4; ++i) data[12 + static_cast<std::size_t>(i)] = static_cast<char>(kNext >> (8 * i));
  WriteWholeFile(kHistoryDataName, data);
  std::filesystem::resize_file(kHistoryDataName, std::uintmax_t{kNext - 1} * kHistoryRecordLength);

  // ANN's entry joins his bucket; BOB's would need a record of its own.
  const ProgramResult r = Import(kMemberListName, {Played("ANN", 5), Played("BOB", 1)}, "2026-12-02 10:00");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "imported 2 members from members.lst; 1 history entry at 2026-12-02 10:00\n");
  EXPECT_NE(r.err.find("the history could not take 1 entry: history.dbd has no record number left"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  ASSERT_TRUE(install_.ReadPlayer(PlayerKey("BOB")));

  const ProgramResult check = Oakdb({"check"});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  // The sparse file is no history check can read through; a real one full
  // of records is told by its count (CapacityWarningsTest).
  EXPECT_NE(check.out.find("\nwarning: history.dbi"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace oak::stats
