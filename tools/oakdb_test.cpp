#include "tools/oakdb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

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

TEST_F(OakdbTool, CreateRefusesAnExistingDatabase) {
  Outcome again = Oakdb({"--index", "s.dbi", "create", "4", "16"});
  EXPECT_EQ(again.status, kExitFailure);
  EXPECT_NE(again.err.find("status 1001"), std::string::npos) << again.err;
}

TEST_F(OakdbTool, UsageMistakesGiveStatusTwo) {
  const std::vector<std::vector<std::string>> mistakes = {
      {},
      {"frobnicate"},
      {"--index"},
      {"--colour"},
      {"--colour", "red", "check"},
      {"--cache", "1", "check"},
      {"--cache", "x", "check"},
      {"check", "extra"},
      {"create", "0", "16"},
      {"create", "16", "19"},
      {"create", "4", "16", "a-name-too-long.dbd"},
  };
  for (const auto& args : mistakes) {
    Outcome run = Oakdb(args);
    EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
    EXPECT_NE(run.err.find("usage: oakdb"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_NE(Oakdb({"--colour"}).err.find("unknown option --colour"), std::string::npos);
  Outcome help = Oakdb({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  for (const char* command : {"check", "dump", "create", "batch"}) {
    EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
  }
}

TEST_F(OakdbTool, AMissingDatabaseIsAFailure) {
  Outcome run = Oakdb({"--index", "none.dbi", "dump"});
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_NE(run.err.find("none.dbi does not open: status 1000"), std::string::npos) << run.err;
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

}  // namespace
}  // namespace oak::tools
