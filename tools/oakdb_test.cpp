// SPDX-License-Identifier: MIT
#include "tools/oakdb.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"
#include "tools/batch_input.h"
#include "tools/reindex.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome Oakdb(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = RunOakdb(args, in, out, err);
  return {status, out.str(), err.str()};
}

class OakdbTool : public testing::InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    ASSERT_EQ(Oakdb({"--index", "s.dbi", "create", "4", "16"}).status, kExitOk);
  }
  Outcome Batch(const std::string& input) { return Oakdb({"--index", "s.dbi", "batch"}, input); }
};

TEST_F(OakdbTool, BatchAnswersEveryLine) {
  Outcome run = Batch(
      "put 00000001"
      "aaaaaaaaaaaaaaaa\n"
      "put FFFFFF01"
      "bbbbbbbbbbbbbbbb\n"
      "put 00000001"
      "cccccccccccccccc\r\n"
      "get 00000001\n"
      "get 0000\n"
      "next\n"
      "next\n"
      "prev\n"
      "prev\n"
      "del 00000001\n"
      "del 00000001\n"
      "get ffffff01\n");
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.out,
            "0 2\n"
            "0 3\n"
            "1008 2\n"
            "0 2 00000001cccccccccccccccc\n"
            "1005\n"
            "0 3 ffffff01bbbbbbbbbbbbbbbb\n"
            "1006\n"
            "0 3 ffffff01bbbbbbbbbbbbbbbb\n"
            "0 2 00000001cccccccccccccccc\n"
            "0 2\n"
            "1005\n"
            "0 3 ffffff01bbbbbbbbbbbbbbbb\n");
}

TEST_F(OakdbTool, BatchRefusesBadLinesAndGoesOn) {
  Outcome run = Batch(
      "put 0001\n"
      "put 0000000g"
      "aaaaaaaaaaaaaaaa\n"
      "get 000\n"
      "get 0000000000\n"
      "next 1\n"
      "fly\n"
      "\n"
      "get\n"
      "put 00000002"
      "dddddddddddddddd\n");
  EXPECT_EQ(run.status, kExitProblems);
  std::istringstream lines(run.out);
  std::string line;
  int errors = 0;
  while (std::getline(lines, line) && line.starts_with("error ")) ++errors;
  EXPECT_EQ(errors, 8) << run.out;
  EXPECT_EQ(line, "0 2");
  EXPECT_EQ(Oakdb({"--index", "s.dbi", "dump"}).out, "00000002 2\n");
}

TEST_F(OakdbTool, DumpListsKeysInOrderFromTheLowest) {
  Batch(
      "put 41000000"
      "0000000000000000\n"
      "put 00000000"
      "0000000000000000\n"
      "put 20202020"
      "0000000000000000\n"
      "put 00ff0000"
      "0000000000000000\n");
  Outcome dump = Oakdb({"--index", "s.dbi", "dump"});
  EXPECT_EQ(dump.status, kExitOk);
  EXPECT_EQ(dump.out, "00000000 3\n00ff0000 5\n20202020 4\n41000000 2\n");
  Outcome check = Oakdb({"--index", "s.dbi", "--cache", "3", "check"});
  EXPECT_EQ(check.status, kExitOk);
  EXPECT_EQ(check.out, "ok\n4 keys, 1 pages, height 1, 0 free pages; 4 live records, 0 free\n");
}

// Random puts and deletes, against a model: the database passes the check
// and dumps exactly the keys the model holds. Short keys through a cache of
// two buffers; long keys, whose trees grow to the depth limit, through the
// smallest cache the engine takes.
TEST_F(OakdbTool, RandomBatchesLeaveASoundDatabase) {
  struct Case {
    int keyLength, cacheBuffers, distinctKeys;
    bool reachesDepthLimit;
  };
  for (const Case& c : {Case{4, 2, 1500, false}, Case{100, 8, 3000, true}}) {
    SCOPED_TRACE(c.keyLength);
    const std::string index = "r" + std::to_string(c.keyLength) + ".dbi";
    ASSERT_EQ(Oakdb({"--index", index, "create", std::to_string(c.keyLength),
                     std::to_string(c.keyLength + 12)})
                  .status,
              kExitOk);
    std::mt19937 random(9);
    std::vector<std::pair<bool, std::string>> steps;  // (put, key in hex)
    std::string script;
    for (int i = 0; i < 4000; ++i) {
      char word[9];
      std::snprintf(word, sizeof word, "%08x",
                    static_cast<unsigned>(random() % static_cast<unsigned>(c.distinctKeys)) * 2654435761u);
      // The distinguishing bytes first, so that long keys share no prefix.
      std::string key = std::string(word) + std::string(static_cast<std::size_t>(2 * c.keyLength - 8), 'a');
      bool put = random() % 3 != 0;
      script += put ? "put " + key + "0102030405060708\n" : "del " + key + "\n";
      steps.emplace_back(put, key);
    }
    const std::string cache = std::to_string(c.cacheBuffers);
    Outcome run = Oakdb({"--index", index, "--cache", cache, "batch"}, script);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    // A tree at its depth limit refuses a new key (1009) and the batch goes
    // on: the model follows the answers.
    std::set<std::string> model;
    std::istringstream answers(run.out);
    std::string answer;
    bool refused = false;
    for (const auto& [put, key] : steps) {
      ASSERT_TRUE(std::getline(answers, answer));
      bool full = answer.rfind("1009", 0) == 0;
      refused = refused || full;
      if (!put) model.erase(key);
      else if (!full) model.insert(key);
    }
    EXPECT_EQ(refused, c.reachesDepthLimit);
    Outcome check = Oakdb({"--index", index, "check"});
    ASSERT_EQ(check.status, kExitOk) << check.out;
    std::string keys;
    std::istringstream dump(Oakdb({"--index", index, "dump"}).out);
    for (std::string line; std::getline(dump, line);) keys += line.substr(0, line.find(' ')) + " ";
    std::string expected;
    for (const std::string& key : model) expected += key + " ";
    EXPECT_EQ(keys, expected);
  }
}

TEST_F(OakdbTool, CheckListsProblemsWithStatusOne) {
  std::string data = ReadWholeFile("s.dbd");
  data[8] = 7;  // recordCount
  WriteWholeFile("s.dbd", data);
  Outcome check = Oakdb({"--index", "s.dbi", "check"});
  EXPECT_EQ(check.status, kExitProblems);
  EXPECT_NE(check.out.find("recordCount 7"), std::string::npos) << check.out;
}

TEST_F(OakdbTool, ARunTimeErrorEndsWithItsCodeAndStatusThree) {
  Batch(
      "put 61616161"
      "0000000000000000\n");
  std::string index = ReadWholeFile("s.dbi");
  index.replace(512 + 9 + 4, 4, std::string(4, '\0'));  // the leaf entry's record number
  WriteWholeFile("s.dbi", index);
  Outcome run = Batch("get 61616161\n");
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_NE(run.err.find("oakdb: error 63"), std::string::npos) << run.err;
}

// A usage mistake is one line that says what is wrong, then the pointer to
// --help; nothing on standard output.
struct CommandLineCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // the whole of standard output, or its start when it ends with "..."
  std::string err;  // for status 2 the message alone; otherwise the whole of standard error
};

const CommandLineCase kCommandLineCases[] = {
    // The value of an option joined by "=" or in the next word, the option
    // before or after the command, a unique beginning of its name.
    {{"--index=s.dbi", "dump"}, kExitOk, "", ""},
    {{"--index", "s.dbi", "dump"}, kExitOk, "", ""},
    {{"dump", "--index", "s.dbi"}, kExitOk, "", ""},
    {{"dump", "--index=s.dbi", "--cache=4"}, kExitOk, "", ""},
    {{"--ind=s.dbi", "--wa", "0", "check"}, kExitOk, "ok\n...", ""},
    {{"create", "--index=t.dbi", "4", "16"}, kExitOk, "", "oakdb: created t.dbi and t.dbd\n"},
    // "--" ends the options: what follows is the command or its arguments.
    {{"--index=s.dbi", "--", "dump"}, kExitOk, "", ""},
    {{"--index=s.dbi", "dump", "--", "--cache=4"}, kExitUsage, "", "wrong arguments for dump"},
    {{"--", "--index=s.dbi", "dump"}, kExitUsage, "", "unknown command --index=s.dbi"},
    // Help and version wherever they stand.
    {{"-h"}, kExitOk, "usage: oakdb [OPTION]... COMMAND [ARG]...\n...", ""},
    {{"check", "--help"}, kExitOk, "usage: oakdb...", ""},
    {{"dump", "--version"}, kExitOk, "oakdb 1.00\n", ""},
    // Mistakes.
    {{}, kExitUsage, "", "no command given"},
    {{"frobnicate"}, kExitUsage, "", "unknown command frobnicate"},
    {{"--index"}, kExitUsage, "", "option --index needs a value"},
    {{"check", "--index"}, kExitUsage, "", "option --index needs a value"},
    {{"--help=now"}, kExitUsage, "", "option --help takes no value"},
    {{"--colour", "check"}, kExitUsage, "", "unknown option --colour"},
    {{"--colour=red", "check"}, kExitUsage, "", "unknown option --colour"},
    {{"-x", "check"}, kExitUsage, "", "unknown option -x"},
    {{"--index=s.dbi", "-xh", "check"}, kExitUsage, "", "unknown option -x"},
    {{"--c=2", "check"}, kExitUsage, "", "option --c is ambiguous: --cache, --csv"},
    {{"--cache", "1", "check"}, kExitUsage, "", "--cache must be a number from 2 to 32767, not \"1\""},
    {{"--cache=x", "check"}, kExitUsage, "", "--cache must be a number from 2 to 32767, not \"x\""},
    {{"--index=s.dbi", "check", "--csv"}, kExitUsage, "", "--csv is not an option of check"},
    {{"--html=page.html", "dump"}, kExitUsage, "", "--html is not an option of dump"},
    {{"check", "extra"}, kExitUsage, "", "wrong arguments for check"},
    {{"create", "0", "16"}, kExitUsage, "", "K must be a number from 1 to 128, not \"0\""},
    {{"create", "16", "19"}, kExitUsage, "", "L must be a number from 20 to 32767, not \"19\""},
    {{"create", "4", "16", "a-name-too-long.dbd"},
     kExitUsage,
     "",
     "the data file name \"a-name-too-long.dbd\" is longer than the 12 characters an index holds"},
    // Statuses by their meaning.
    {{"--index=none.dbi", "dump"},
     kExitFailure,
     "",
     "oakdb: none.dbi does not open: the index file is missing or damaged\n"},
    {{"--index=s.dbi", "create", "4", "16"},
     kExitFailure,
     "",
     "oakdb: s.dbi not created: the file exists already\n"},
};

void ExpectAnswer(const CommandLineCase& c, const Outcome& run) {
  SCOPED_TRACE(::testing::PrintToString(c.args));
  EXPECT_EQ(run.status, c.status);
  if (c.out.ends_with("...")) {
    EXPECT_EQ(run.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3)) << run.out;
  } else {
    EXPECT_EQ(run.out, c.out);
  }
  if (c.status == kExitUsage) {
    EXPECT_EQ(run.err, "oakdb: " + c.err + "\nTry 'oakdb --help' for more information.\n");
  } else {
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(OakdbTool, CommandLines) {
  for (const CommandLineCase& c : kCommandLineCases) ExpectAnswer(c, Oakdb(c.args));
}

// The options of rank, history and report where they stand, and the
// report's page on standard output with its message on standard error.
class OakdbOnPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int week = 1; week <= 2; ++week) {
      WriteWholeFile(stats::kMemberListName,
                     stats::testing::MemberList({stats::testing::Member("Ann")
                                                     .Set(stats::kRoundsPlayed, 2 * week)
                                                     .Set(stats::kTotalStrokes, 150 * week)}));
      stats::ImportMembersWithHistory(install_.engine(), install_.definitions(), week * 604800,
                                      stats::kMemberListName);
    }
    install_.Close();
  }
  stats::testing::Installation install_;
};

// The real programs: three imports with their dates by `oakdb import
// --at`, the game resetting BOB's totals before the third, then the
// season's table.
TEST(OakdbSeason, ThreeImportsWithAResetGiveTheSeasonsTable) {
  stats::testing::Installation install;
  ::setenv("TZ", "UTC", 1);
  const std::string oakdb = testing::ProgramPath("oakdb");
  const auto member = [](const char* name, int rounds, int strokes) {
    return stats::testing::Member(name).Set(stats::kRoundsPlayed, rounds).Set(stats::kTotalStrokes, strokes);
  };
  const std::pair<const char*, std::vector<stats::testing::Member>> imports[] = {
      {"2026-03-01 10:00", {member("ANN", 10, 800), member("BOB", 10, 700)}},
      {"2026-03-08 10:00", {member("ANN", 12, 944), member("BOB", 14, 980)}},
      {"2026-03-15 10:00", {member("ANN", 15, 1157), member("BOB", 2, 150)}},
  };
  for (const auto& [time, members] : imports) {
    WriteWholeFile("week.lst", stats::testing::MemberList(members));
    const testing::ProgramResult run = testing::RunProgram(oakdb, {"import", "--at", time, "week.lst"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  }
  // After March 1: ANN 2 rounds of 72, 3 of 71; BOB 4 of 70, then 2 of 75
  // counted anew after the reset.
  testing::ProgramResult run =
      testing::RunProgram(oakdb, {"season", "--from=2026-03-02", "--to=2026-03-31", "scoring", "--csv"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "rank,name,value,rounds\n1,ANN,71.400,5\n2,BOB,71.667,6\n");
  run = testing::RunProgram(oakdb, {"season", "scoring", "--from", "2026-03-02", "--to", "2026-03-08"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "Scoring \u00b7 2026-03-02 to 2026-03-08\n"
            "  1.  BOB                70.000     4\n"
            "  2.  ANN                72.000     2\n");
  run = testing::RunProgram(
      oakdb, {"season", "scoring", "--from", "2026-03-02", "--to", "2026-03-31", "--min-rounds=6"});
  EXPECT_EQ(run.out,
            "Scoring \u00b7 2026-03-02 to 2026-03-31 \u00b7 6+ rounds\n  1.  BOB                71.667     "
            "6\n1 below 6 rounds\n");
}

// A player database named with a directory brings the history beside it,
// wherever the command runs: an empty directory here has none.
TEST_F(OakdbOnPlayers, TheHistoryIsReadBesideTheIndexNamed) {
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  const Outcome history = Oakdb({"--index", "../oakstats.dbi", "history", "Ann", "--csv"});
  EXPECT_EQ(history.status, kExitOk) << history.err;
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;
  const Outcome report = Oakdb({"--index", "../oakstats.dbi", "report", "--html", "-"});
  EXPECT_EQ(report.status, kExitOk) << report.err;
  EXPECT_EQ(report.err.find("there is no history"), std::string::npos) << report.err;
  const Outcome season =
      Oakdb({"--index", "../oakstats.dbi", "season", "--from=1970-01-11", "--to=1970-12-31", "scoring", "--csv"});
  EXPECT_EQ(season.status, kExitOk) << season.err;
  EXPECT_EQ(season.out, "rank,name,value,rounds\n1,Ann,75.000,2\n");
  EXPECT_TRUE(std::filesystem::is_empty("."));
  std::filesystem::current_path("..");
}

TEST_F(OakdbOnPlayers, CommandOptionsAnywhere) {
  const std::string csvRanking = "rank,name,value,rounds\n1,Ann,75.000,4\n";
  const CommandLineCase cases[] = {
      {{"rank", "scoring", "--csv"}, kExitOk, csvRanking, ""},
      {{"--csv", "rank", "scoring"}, kExitOk, csvRanking, ""},
      {{"rank", "--csv", "scoring"}, kExitOk, csvRanking, ""},
      {{"rank", "scoring"}, kExitOk, "Scoring\n...", ""},
      {{"rank", "handicap"},
       kExitUsage,
       "",
       "unknown statistic handicap (one of scoring, fairways, greens, putts, driving, birdies, "
       "birdies-per-round, eagles, eagles-per-round)"},
      {{"rank"}, kExitUsage, "", "wrong arguments for rank"},
      {{"history", "--csv", "Ann"}, kExitOk, "from,to,rounds,...", ""},
      {{"history", "Ann", "Bob"}, kExitUsage, "", "wrong arguments for history"},
      {{"history", "--", "-Ann"},
       kExitProblems,
       "",
       "oakdb history: no player \"-Ann\" in the history; the closest: Ann\n"},
      {{"report"}, kExitUsage, "", "report needs --html FILE"},
      {{"report", "--html"}, kExitUsage, "", "option --html needs a value"},
      {{"report", "--html=page.html", "now"}, kExitUsage, "", "wrong arguments for report"},
      {{"report", "--html=page.html"},
       kExitOk,
       "",
       "oakdb report: wrote page.html: 1 player ranked, 0 with a recent form\n"},
      {{"report", "--html", "-"},
       kExitOk,
       "<!DOCTYPE html>...",
       "oakdb report: wrote the page to standard output: 1 player ranked, 0 with a recent form\n"},
      {{"rank", "scoring", "--min-rounds=5", "--csv"}, kExitOk, "rank,name,value,rounds\n", ""},
      {{"--tee", "l", "rank", "scoring"}, kExitOk, "Scoring \u00b7 Ladies\n", ""},
      {{"season", "--from=1970-01-02", "scoring", "--to", "2099-12-31", "--csv"}, kExitOk, csvRanking, ""},
      {{"season", "scoring", "--from=2026-01-01"}, kExitUsage, "", "season needs --from DATE and --to DATE"},
      {{"rank", "scoring", "--from=2026-01-01"}, kExitUsage, "", "--from is not an option of rank"},
      {{"history", "Ann", "--min-rounds=3"}, kExitUsage, "", "--min-rounds is not an option of history"},
  };
  for (const CommandLineCase& c : cases) ExpectAnswer(c, Oakdb(c.args));
  EXPECT_EQ(Oakdb({"report", "--html=-"}).out, ReadWholeFile("page.html"));
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// The page is refused onto any file of the installation, by whatever name
// it is reached, and nothing is written.
TEST_F(OakdbOnPlayers, ReportNeverReplacesAFileOfTheInstallation) {
  std::filesystem::create_symlink(stats::kMemberListName, "link-to-members");
  std::filesystem::create_directory("elsewhere");
  for (const char* name : {"members.lst", "oakstats.dbd", "oakstats.dbi", "history.dbd", "history.dbi",
                                 "oakstats.lock", "history.lock", "oakstats.DD", "Files.Dat", "link-to-members",
                                 "./elsewhere/../oakstats.dbd"}) {
    const bool existed = std::filesystem::exists(name);
    const std::string before = existed ? ReadWholeFile(name) : "";
    const testing::ProgramResult run =
        testing::RunProgram(testing::ProgramPath("oakdb"), {"report", "--html", name});
    EXPECT_EQ(run.exitStatus, kExitFailure) << name;
    EXPECT_NE(run.err.find("oakdb: " + std::string(name) + " is "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(std::filesystem::exists(name), existed) << name;
    if (existed) {
      EXPECT_EQ(ReadWholeFile(name), before) << name;
    }
  }
}

// A database named with a directory is that directory's: its data file and
// its lock are looked for beside its index, never in the current directory,
// whose own database of the same names stays as it was.
TEST_F(OakdbTool, AnIndexElsewhereIsPairedWithTheDataFileBesideIt) {
  std::filesystem::create_directory("A");
  const std::string oakdb = testing::ProgramPath("oakdb");
  ASSERT_EQ(testing::RunProgram(oakdb, {"--index", "A/s.dbi", "create", "4", "16"}).exitStatus, kExitOk);
  EXPECT_TRUE(std::filesystem::exists("A/s.dbd"));
  const std::string ours = ReadWholeFile("s.dbd") + ReadWholeFile("s.dbi");
  testing::ProgramResult put =
      testing::RunProgram(oakdb, {"--index", "A/s.dbi", "batch"}, "put 41414141" + std::string(16, '6') + "\n");
  EXPECT_EQ(put.exitStatus, kExitOk) << put.err;
  EXPECT_TRUE(std::filesystem::exists("A/s.lock"));
  EXPECT_EQ(ReadWholeFile("s.dbd") + ReadWholeFile("s.dbi"), ours);
  std::filesystem::create_directory("B");
  std::filesystem::current_path("B");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--index", "../A/s.dbi", "check"}, {"--index", "../A/s.dbi", "dump"}}) {
    testing::ProgramResult run = testing::RunProgram(oakdb, args);
    EXPECT_EQ(run.exitStatus, kExitOk) << args.back() << ": " << run.out << run.err;
  }
  EXPECT_EQ(testing::RunProgram(oakdb, {"--index", "../A/s.dbi", "dump"}).out, "41414141 2\n");
  EXPECT_FALSE(std::filesystem::exists("s.dbd"));
  std::filesystem::current_path("..");
}

// A leaf in the middle of the index overwritten by a copy of the last: the walk
// meets the end entry early, without a key out of order, and misses the
// players of every leaf after it. The reading commands say the index is
// damaged and fail, and the report writes no page of the players they did
// reach.
TEST(OakdbOnADamagedIndex, ReadingCommandsThatMissKeysSaySoAndFail) {
  stats::testing::Installation install;
  std::vector<stats::testing::Member> members;
  for (int n = 0; n < 300; ++n) members.push_back(stats::testing::Member("P" + std::to_string(1000 + n)));
  WriteWholeFile(stats::kMemberListName, stats::testing::MemberList(members));
  stats::ImportMembers(install.engine(), install.definitions());
  install.Close();
  std::string index = ReadWholeFile("oakstats.dbi");
  const auto header = std::span(reinterpret_cast<const std::uint8_t*>(index.data()), db::kPageSize);
  ASSERT_EQ(db::DecodeIndexHeader(header).treeHeight, 2);
  const std::int32_t root = db::DecodeIndexHeader(header).rootPage;
  ASSERT_NE(root, 2);
  const auto rootPage = std::span(reinterpret_cast<const std::uint8_t*>(index.data()) + (root - 1) * db::kPageSize,
                                  db::kPageSize);
  const int entries = rootPage[db::kEntryCountAt];
  const std::int32_t lastLeaf = db::GetLe32(rootPage, static_cast<std::size_t>(db::EntryOffset(entries - 1, 20) + 16));
  const std::int32_t middleLeaf = db::GetLe32(rootPage, static_cast<std::size_t>(db::EntryOffset(entries / 2, 20) + 16));
  ASSERT_NE(lastLeaf, middleLeaf);
  const std::size_t page = db::kPageSize;
  index.replace(static_cast<std::size_t>(middleLeaf - 1) * page, page,
                index.substr(static_cast<std::size_t>(lastLeaf - 1) * page, page));
  WriteWholeFile("oakstats.dbi", index);

  const std::string oakdb = testing::ProgramPath("oakdb");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"rank", "scoring"},
                                               {"rank", "putts", "--csv"}, {"dump"}, {"report", "--html", "r.html"}}) {
    const testing::ProgramResult run = testing::RunProgram(oakdb, args);
    EXPECT_EQ(run.exitStatus, kExitFailure) << args.front() << ": " << run.err;
    EXPECT_TRUE(run.err.find("must be rebuilt") != std::string::npos ||
                run.err.find("the index is damaged") != std::string::npos)
        << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists("r.html"));
}

// POSIXLY_CORRECT stops many programs' options at the first other word;
// here options after the command still count.
TEST_F(OakdbTool, OptionsAfterTheCommandWhatEverPosixlyCorrectSays) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  const Outcome run = Oakdb({"dump", "--index=s.dbi"});
  ::unsetenv("POSIXLY_CORRECT");
  ExpectAnswer({{"dump", "--index=s.dbi"}, kExitOk, "", ""}, run);
}

// Every line of the options and the commands has its help in one column,
// the lines that continue a help too, and fits a terminal of 80 columns.
TEST_F(OakdbTool, HelpLinesAreAligned) {
  const Outcome help = Oakdb({"--help"});
  ASSERT_EQ(help.status, kExitOk);
  std::istringstream lines(help.out);
  std::set<std::size_t> columns;
  std::size_t entries = 0;
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line == "options:" || line == "commands:") {
      inTable = true;
    } else if (!line.starts_with("  ")) {
      inTable = false;
    } else if (inTable) {
      const std::size_t gap = line[2] == ' ' ? 0 : line.find("  ", 2);
      ASSERT_NE(gap, std::string::npos) << line;
      columns.insert(line.find_first_not_of(' ', gap));
      entries += line[2] != ' ';
    }
  }
  EXPECT_EQ(entries, 24u) << help.out;
  EXPECT_EQ(columns.size(), 1u) << help.out;
  for (const char* command :
       {"check", "dump", "create", "batch", "rank", "season", "history", "report", "import"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + command), std::string::npos) << command;
  }
}

TEST_F(OakdbTool, ProgramExitStatuses) {
  const std::string oakdb = testing::ProgramPath("oakdb");
  EXPECT_EQ(testing::RunProgram(oakdb, {"--help"}).exitStatus, 0);
  EXPECT_EQ(testing::RunProgram(oakdb, {"nonsense"}).exitStatus, 2);
  auto batch = testing::RunProgram(oakdb, {"--index", "s.dbi", "batch"},
                                   "put 61626364"
                                   "3132333435363738\nget 61626364\n");
  EXPECT_EQ(batch.exitStatus, 0);
  EXPECT_EQ(batch.out, "0 2\n0 2 616263643132333435363738\n");
}

std::string PutLine(const std::string& key4, const std::string& rest8) {
  return "put " + key4 + rest8 + "\n";
}

// A caller that waits for each answer before it sends the next line: every
// answer comes while the input stays open, also the one to a line that came
// with the first piece of the next, which arrives in two pieces.
TEST_F(OakdbTool, AnInteractiveBatchAnswersEachLineBeforeTheNextIsSent) {
  testing::BatchProcess batch(testing::ProgramPath("oakdb"), {"--index", "s.dbi", "batch"});
  const std::pair<std::string, std::string> exchanges[] = {
      {PutLine("61616161", "3131313131313131"), "0 2"},
      {"get 61616161\n", "0 2 616161613131313131313131"},
      {"prev\n", "1006"},
      {"nonsense\n", "error unknown command nonsense"},
      {PutLine("62626262", "3232323232323232") + "get 6262", "0 3"},
      {"6262\n", "0 3 626262623232323232323232"},
      {"del 61616161\r\n", "0 2"},
  };
  for (const auto& [sent, answer] : exchanges) {
    batch.Send(sent);
    ASSERT_EQ(batch.ReadLine(10), answer) << "after " << sent;
  }
  EXPECT_EQ(batch.Wait(), kExitProblems);
}

// Answers that cannot be written end the batch at once, with a failure
// that names standard output. The changes made before it stay whole (their
// answers may have been lost with the rest), none is made after it, and the
// database is closed cleanly: it checks, and the next writer may write.
TEST_F(OakdbTool, ABatchWhoseAnswersCannotBeWrittenStopsAtOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  constexpr int kPuts = 3000;  // answers enough for several writes
  std::string puts, gets;
  char key[9];
  for (int i = 0; i < kPuts; ++i) {
    std::snprintf(key, sizeof key, "%08x", i);
    puts += PutLine(key, "3131313131313131");
    gets += "get " + std::string(key) + "\n";
  }
  const std::string oakdb = testing::ProgramPath("oakdb");
  auto run = testing::RunProgram("/bin/sh", {"-c", "'" + oakdb + "' --index s.dbi batch > /dev/full"}, puts);
  EXPECT_EQ(run.exitStatus, kExitFailure);
  EXPECT_NE(run.err.find("oakdb: standard output: write error: No space left on device"), std::string::npos)
      << run.err;

  std::istringstream answers(Batch(gets).out);
  std::string answer;
  int stored = 0;
  for (int i = 0; i < kPuts && std::getline(answers, answer); ++i) {
    if (answer.rfind("0 ", 0) != 0) continue;
    std::snprintf(key, sizeof key, "%08x", i);
    EXPECT_EQ(i, stored) << "stored after a put that was not: " << answer;
    EXPECT_EQ(answer.substr(answer.rfind(' ') + 1), std::string(key) + "3131313131313131");
    ++stored;
  }
  EXPECT_LT(stored, kPuts) << "the batch ran on after its answers failed";
  Outcome check = Oakdb({"--index", "s.dbi", "check"});
  EXPECT_EQ(check.status, kExitOk) << check.out << check.err;
  EXPECT_EQ(Batch(PutLine("ffffffff", "3232323232323232")).status, kExitOk);
}

// Once the answers cannot be delivered no more input is read: a caller
// waiting for an answer is not left with a batch waiting for his next line.
TEST(BatchInput, NoLineIsReadOnceTheAnswersCannotBeDelivered) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(::write(pipe[1], "get 61\n", 7), 7);
  std::ostringstream answers;
  answers.setstate(std::ios::badbit);
  BatchInput input(pipe[0], answers);
  std::istream in(&input);
  std::string line;
  EXPECT_FALSE(std::getline(in, line)) << line;
  ::close(pipe[0]);
  ::close(pipe[1]);
}

// A failure to read standard input is a run-time error, not an end of input.
TEST(BatchInput, AFailedReadIsARunTimeError) {
  std::ostringstream answers;
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  BatchInput input(directory, answers);
  std::istream in(&input);
  in.exceptions(std::ios::badbit);
  std::string line;
  try {
    std::getline(in, line);
    ADD_FAILURE() << "a directory read as input";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kDeviceIo);
    EXPECT_NE(e.detail().find("standard input"), std::string::npos) << e.detail();
  }
  ::close(directory);
}

// Two writers at once: the second is refused at its first put, naming the
// first, and changes nothing; every put the first acknowledged is kept.
TEST_F(OakdbTool, ASecondWriterIsRefusedAndNothingIsLost) {
  const std::string oakdb = testing::ProgramPath("oakdb");
  testing::BatchProcess first(oakdb, {"--index", "s.dbi", "batch"});
  first.Send(PutLine("61616161", "3131313131313131"));
  ASSERT_EQ(first.ReadLine(), "0 2");
  testing::BatchProcess second(oakdb, {"--index", "s.dbi", "batch"}, "second.err");
  second.Send("get 61616161\n");
  // A reader beside the writer is refused too: the writer's pages are not
  // yet in the files.
  EXPECT_EQ(second.ReadLine(), std::nullopt);
  EXPECT_EQ(second.Wait(), kExitFailure);
  EXPECT_NE(ReadWholeFile("second.err").find("the database s.dbi is in use: process"), std::string::npos)
      << ReadWholeFile("second.err");
  Outcome refused = Batch(PutLine("62626262", "3232323232323232"));
  EXPECT_EQ(refused.status, kExitFailure);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("has it open to change it; nothing was changed"), std::string::npos) << refused.err;
  for (int i = 0; i < 50; ++i) {
    char key[9];
    std::snprintf(key, sizeof key, "%08x", 0x63000000 + i);
    first.Send(PutLine(key, "3333333333333333"));
    ASSERT_EQ(first.ReadLine(), "0 " + std::to_string(3 + i));
  }
  EXPECT_EQ(first.Wait(), kExitOk);
  Outcome dump = Oakdb({"--index", "s.dbi", "dump"});
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 51);
  EXPECT_EQ(dump.out.find("62626262"), std::string::npos);
  EXPECT_EQ(Oakdb({"--index", "s.dbi", "check"}).status, kExitOk);
}

// While a reader holds the database a writer is refused; a reader never
// writes, so a writer after it finds its own headers.
TEST_F(OakdbTool, AWriterWaitsForReaders) {
  const std::string oakdb = testing::ProgramPath("oakdb");
  ASSERT_EQ(Batch(PutLine("61616161", "3131313131313131")).status, kExitOk);
  {
    testing::BatchProcess reader(oakdb, {"--index", "s.dbi", "batch"});
    reader.Send("get 61616161\n");
    ASSERT_EQ(reader.ReadLine(), "0 2 616161613131313131313131");
    Outcome refused = Batch(PutLine("62626262", "3232323232323232"));
    EXPECT_EQ(refused.status, kExitFailure);
    EXPECT_NE(refused.err.find("another program is reading it"), std::string::npos) << refused.err;
    // A second reader is welcome.
    EXPECT_EQ(Oakdb({"--index", "s.dbi", "dump"}).status, kExitOk);
    EXPECT_EQ(reader.Wait(), kExitOk);
  }
  Outcome writer = Oakdb({"--index", "s.dbi", "--wait", "30", "batch"}, PutLine("62626262", "3232323232323232"));
  EXPECT_EQ(writer.status, kExitOk) << writer.err;
  EXPECT_EQ(writer.out, "0 3\n");
  EXPECT_EQ(Oakdb({"--index", "s.dbi", "check"}).status, kExitOk);
}

// Files a killed writer left: writes are refused until Reindex has run,
// reads go on with a warning.
TEST_F(OakdbTool, StaleHeadersStopWritesAndMakeReadsWarn) {
  const std::string oakdb = testing::ProgramPath("oakdb");
  {
    testing::BatchProcess writer(oakdb, {"--index", "s.dbi", "batch"});
    writer.Send(PutLine("61616161", "3131313131313131"));
    ASSERT_EQ(writer.ReadLine(), "0 2");
    writer.Kill();
  }
  const std::string data = ReadWholeFile("s.dbd");
  const std::string index = ReadWholeFile("s.dbi");
  Outcome put = Batch(PutLine("62626262", "3232323232323232"));
  EXPECT_EQ(put.status, kExitFailure);
  EXPECT_NE(put.err.find("do not agree with the files' lengths"), std::string::npos) << put.err;
  EXPECT_NE(put.err.find("run Reindex before writing; nothing was changed"), std::string::npos) << put.err;
  EXPECT_EQ(ReadWholeFile("s.dbd"), data);
  EXPECT_EQ(ReadWholeFile("s.dbi"), index);
  Outcome get = Batch("get 61616161\n");
  EXPECT_EQ(get.status, kExitOk);
  EXPECT_NE(get.err.find("warning"), std::string::npos) << get.err;
  EXPECT_NE(get.err.find("the answers may be stale"), std::string::npos) << get.err;
  Outcome dump = Oakdb({"--index", "s.dbi", "dump"});
  EXPECT_EQ(dump.status, kExitOk);
  EXPECT_NE(dump.err.find("may be stale"), std::string::npos) << dump.err;
  EXPECT_EQ(ReadWholeFile("s.dbd"), data);
  EXPECT_EQ(ReadWholeFile("s.dbi"), index);
}

// A killed batch that only reused a freed record leaves files exactly as
// long as their headers say: only the mark in the lock file tells of it.
// The next writer is refused all the same, a reader is warned, and the
// acknowledged put is kept until Reindex has rebuilt the database.
TEST_F(OakdbTool, ASecondWriterAfterAKillIsRefusedWhenTheLengthsMatch) {
  ASSERT_EQ(Batch(PutLine("61616161", "3131313131313131") + "del 61616161\n").status, kExitOk);
  const std::string oakdb = testing::ProgramPath("oakdb");
  {
    testing::BatchProcess writer(oakdb, {"--index", "s.dbi", "batch"});
    writer.Send(PutLine("62626262", "3232323232323232"));
    ASSERT_EQ(writer.ReadLine(), "0 2") << "the freed record is reused";
    writer.Kill();
  }
  const std::string data = ReadWholeFile("s.dbd");
  const std::string index = ReadWholeFile("s.dbi");
  ASSERT_EQ(data.size(), 2u * 16) << "the lengths agree with the stale headers";
  Outcome put = Batch(PutLine("63636363", "3333333333333333"));
  EXPECT_EQ(put.status, kExitFailure);
  EXPECT_NE(put.err.find("was being written by a program that did not end normally; run Reindex before writing; "
                         "nothing was changed"),
            std::string::npos)
      << put.err;
  EXPECT_EQ(put.err.find("do not agree"), std::string::npos) << put.err;
  EXPECT_EQ(ReadWholeFile("s.dbd"), data);
  EXPECT_EQ(ReadWholeFile("s.dbi"), index);
  Outcome get = Batch("get 62626262\n");
  EXPECT_NE(get.err.find("warning"), std::string::npos) << get.err;
  Outcome check = Oakdb({"--index", "s.dbi", "check"});
  EXPECT_NE(check.err.find("warning: s.dbi was being written"), std::string::npos) << check.err;
  RebuildDatabase("s", DatabaseShape{4, 16}, "oakdb create");
  EXPECT_EQ(Batch("get 62626262\n").out, "0 2 626262623232323232323232\n");
}

// Commands that only read change no byte, make no file, and work on files
// no one may write.
TEST_F(OakdbTool, ReadingWritesNothing) {
  ASSERT_EQ(Oakdb({"--index", "s.dbi", "batch"}, PutLine("61616161", "3131313131313131")).status, kExitOk);
  namespace fs = std::filesystem;
  for (const char* name : {"s.dbi", "s.dbd", "s.lock"}) fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto snapshot = [] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator("."))
      files.emplace_back(entry.path().filename().string(), ReadWholeFile(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = snapshot();
  const auto modified = fs::last_write_time("s.dbi");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"dump"}, {"check"}, {"batch"}}) {
    std::vector<std::string> args = {"--index", "s.dbi"};
    args.insert(args.end(), command.begin(), command.end());
    Outcome run = Oakdb(args, "get 61616161\nnext\nprev\n");
    EXPECT_EQ(run.status, kExitOk) << command[0] << ": " << run.err;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(fs::last_write_time("s.dbi"), modified);
  // Without a lock file a reader makes none.
  fs::remove("s.lock");
  EXPECT_EQ(Oakdb({"--index", "s.dbi", "dump"}).status, kExitOk);
  EXPECT_FALSE(fs::exists("s.lock"));
}

// On a file system mounted read-only, where not even root may write, the
// reading commands work and a write is refused with the system's reason.
// Needs a mount namespace of its own (root); skipped where that is refused.
TEST_F(OakdbTool, ReadingWorksOnAReadOnlyFileSystem) {
  std::filesystem::create_directory("ro");
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    std::string failures;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "ro", "tmpfs", 0, "size=4m") != 0) {
      ::_exit(77);
    }
    std::filesystem::current_path("ro");
    Oakdb({"--index", "s.dbi", "create", "4", "16"});
    Oakdb({"--index", "s.dbi", "batch"}, PutLine("61616161", "3131313131313131"));
    std::filesystem::current_path("..");
    if (::mount("tmpfs", "ro", "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
    std::filesystem::current_path("ro");
    for (const char* command : {"dump", "check", "batch"}) {
      Outcome run = Oakdb({"--index", "s.dbi", command}, "get 61616161\n");
      if (run.status != kExitOk) failures += std::string(command) + ": " + run.err + "\n";
    }
    Outcome put = Oakdb({"--index", "s.dbi", "batch"}, PutLine("62626262", "3232323232323232"));
    if (put.status != kExitFailure || put.err.find("Read-only file system") == std::string::npos)
      failures += "put: " + put.err + "\n";
    [[maybe_unused]] ssize_t w = ::write(report[1], failures.data(), failures.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failures;
  char buffer[512];
  for (ssize_t r; (r = ::read(report[0], buffer, sizeof buffer)) > 0;) failures.append(buffer, static_cast<std::size_t>(r));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures, "");
}

TEST_F(OakdbTool, CreateTakesOnlyAPlainDataFileName) {
  for (const char* name : {"../x.dbd", "/tmp/x.dbd", "d/x.dbd", ".."}) {
    Outcome run = Oakdb({"--index", "n.dbi", "create", "4", "16", name});
    EXPECT_EQ(run.status, kExitUsage) << name;
    EXPECT_NE(run.err.find("must be a plain file name"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists("n.dbi"));
  EXPECT_FALSE(std::filesystem::exists("../x.dbd"));
}

}  // namespace
}  // namespace oak::tools
