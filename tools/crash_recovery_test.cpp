// SPDX-License-Identifier: MIT
// A batch process killed with SIGKILL at a random point, then Reindex: the
// database passes the check and holds every put whose result was printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "tools/hex.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

constexpr int kKey = 16;
constexpr int kRecord = 106;

struct Operation {
  bool put;
  std::string key;   // K bytes
  std::string data;  // application bytes, for a put
  std::string line;
};

std::string HexOf(const std::string& bytes) {
  return ToHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class CrashRecovery : public testing::InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    ::signal(SIGPIPE, SIG_IGN);  // a batch process gone early fails the test, not the runner
    testing::WriteDefinitions("oakstats", kKey, kRecord);
    testing::EngineSession session;
    session.Create("oakstats.dbi", kKey, "oakstats.dbd", kRecord);
    session.Put(std::string(1, '\0'));
    session.Put(std::string(1, '\xff'));
    session.Close();
  }

  std::vector<Operation> RandomOperations(int count) {
    std::vector<Operation> operations;
    std::uniform_int_distribution<int> keyNumber(0, 3999);
    for (int i = 0; i < count; ++i) {
      Operation op;
      op.put = random_() % 5 != 0;
      op.key = "player " + std::to_string(keyNumber(random_));
      op.key.resize(kKey, ' ');
      if (op.put) {
        op.data = op.key;
        while (op.data.size() < kRecord - 4) op.data.push_back(static_cast<char>(random_()));
        op.line = "put " + HexOf(op.data) + "\n";
      } else {
        op.line = "del " + HexOf(op.key) + "\n";
      }
      operations.push_back(op);
    }
    return operations;
  }

  std::mt19937 random_{2024};
  std::map<std::string, std::string> stored_;  // key -> application bytes
};

TEST_F(CrashRecovery, KilledBatchLosesNoPrintedPut) {
  const std::string oakdb = testing::ProgramPath("oakdb");
  int roundsWithReservedTail = 0;
  for (int round = 0; round < 5; ++round) {
    std::vector<Operation> operations = RandomOperations(3000);
    const std::size_t killAfter = 1 + random_() % (operations.size() - 100);

    // A few commands ahead of the answers, never the end of input: the
    // process is killed in the middle of its work, its database open.
    testing::BatchProcess batch(oakdb);
    constexpr std::size_t kAhead = 40;
    std::size_t sent = 0;
    for (; sent < kAhead; ++sent) batch.Send(operations[sent].line);
    std::size_t answered = 0;
    while (answered < killAfter) {
      std::optional<std::string> line = batch.ReadLine();
      ASSERT_TRUE(line) << "the batch ended early in round " << round;
      const Operation& op = operations[answered];
      if (op.put) {
        ASSERT_TRUE(line->starts_with("0 ") || line->starts_with("1008 ")) << *line;
        stored_[op.key] = op.data;
      } else if (*line == "1005") {
        ASSERT_EQ(stored_.count(op.key), 0u) << "a stored key was not found";
      } else {
        ASSERT_TRUE(line->starts_with("0 ")) << *line;
        stored_.erase(op.key);
      }
      ++answered;
      if (sent < operations.size()) batch.Send(operations[sent++].line);
    }
    batch.Kill();
    // The writer grows its data file ahead of its records: the kill leaves
    // the reserved zeros after the last record for Reindex to cut.
    const std::string killed = ReadWholeFile("oakstats.dbd");
    if (killed.size() % kRecord != 0 || killed.ends_with(std::string(kRecord, '\0'))) ++roundsWithReservedTail;

    auto reindex = testing::RunProgram(testing::ProgramPath("Reindex"), {});
    ASSERT_EQ(reindex.exitStatus, 0) << reindex.err;
    auto check = testing::RunProgram(oakdb, {"check"});
    ASSERT_EQ(check.exitStatus, 0) << "round " << round << ":\n" << check.out;

    // Keys that an unanswered command touched may hold either state: take
    // what the database holds; every other key must be as answered.
    std::set<std::string> uncertain;
    for (std::size_t i = answered; i < sent; ++i) uncertain.insert(operations[i].key);
    testing::EngineSession session;
    session.Open("oakstats.dbi");
    for (const std::string& key : uncertain) {
      std::string found = session.Get(key);
      if (found.empty()) {
        stored_.erase(key);
      } else {
        stored_[key] = found;
      }
    }
    for (const auto& [key, data] : stored_) {
      ASSERT_EQ(HexOf(session.Get(key)), HexOf(data)) << "round " << round << " key " << key;
    }
    session.Close();
  }
#ifdef __linux__
  EXPECT_GT(roundsWithReservedTail, 0);
#endif
}

}  // namespace
}  // namespace oak::tools
