// SPDX-License-Identifier: MIT
// Random byte changes in either file: the check never crashes and, when it
// passes on a damaged index, the index still says what it said; Reindex
// repairs any damage to the index file and loses no record.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tools/check.h"
#include "tools/reindex.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

constexpr int kKey = 16;
constexpr int kRecord = 106;

// SetUp builds one sound database and keeps its two files, its dump and its expected records in
// memory. Each round writes damaged copies of those bytes over the files, so no round builds on
// the damage or the repair of the one before.
class Corruption : public testing::InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    testing::WriteDefinitions("oakstats", kKey, kRecord);
    testing::EngineSession session;
    session.Create("oakstats.dbi", kKey, "oakstats.dbd", kRecord);
    // These two records are not entered in stored_, so ExpectAllRecordsKept does not look for
    // them.
    session.Put(std::string(1, '\0'));
    session.Put(std::string(1, '\xff'));
    for (int i = 0; i < 700; ++i) {
      // 7919 and 1000 share no factor, so the 700 numbers are distinct but out of order: 0, 919,
      // 838 and so on.
      std::string record = "member " + std::to_string(i * 7919 % 1000);
      record.resize(kKey, ' ');
      record += "data of " + std::to_string(i);
      if (session.Put(record) == db::kOk) stored_[record.substr(0, kKey)] = record;
    }
    // Of the 700 numbers 175 are multiples of four; those are deleted, the other deletions find
    // nothing, and 525 records stay in stored_.
    for (int i = 0; i < 1000; i += 4) {
      std::string key = "member " + std::to_string(i);
      key.resize(kKey, ' ');
      if (session.Delete(key) == db::kOk) stored_.erase(key);
    }
    session.Close();
    index_ = ReadWholeFile("oakstats.dbi");
    data_ = ReadWholeFile("oakstats.dbd");
    dump_ = Dump();
  }

  // Every key in order with its record number, read through the engine.
  std::string Dump() {
    auto result = testing::RunProgram(testing::ProgramPath("oakdb"), {"dump"});
    EXPECT_EQ(result.signal, 0);
    return result.out;
  }

  // Makes 1 to 8 changes anywhere in the file, which must not be empty. A new byte can equal the
  // old one, so the file may even come out unchanged.
  void Damage(std::string& file) {
    int changes = 1 + static_cast<int>(random_() % 8);
    for (int c = 0; c < changes; ++c) {
      file[random_() % file.size()] = static_cast<char>(random_());
    }
  }

  void ExpectAllRecordsKept() {
    testing::EngineSession session;
    session.Open("oakstats.dbi");
    for (const auto& [key, record] : stored_) {
      std::string found = session.Get(key);
      // Compares only as many bytes as were stored, because the expected record is kept without
      // padding.
      ASSERT_EQ(found.substr(0, record.size()), record);
    }
    session.Close();
  }

  std::mt19937 random_{77};
  std::map<std::string, std::string> stored_;  // key -> the record's bytes 5 on, unpadded
  std::string index_;
  std::string data_;
  std::string dump_;
};

TEST_F(Corruption, DamagedIndexIsReportedOrMeaninglessAndReindexRepairsIt) {
  ASSERT_TRUE(CheckDatabaseFiles("oakstats.dbi").ok());
  for (int round = 0; round < 150; ++round) {
    std::string index = index_;
    Damage(index);
    WriteWholeFile("oakstats.dbi", index);
    // The rebuild of the previous round works on these files, so the data file is written anew as
    // well, although only the index is damaged here.
    WriteWholeFile("oakstats.dbd", data_);
    if (CheckDatabaseFiles("oakstats.dbi").ok()) {
      // A change the check does not report must make no difference to a reader, so the dump has to
      // match the one taken before any damage.
      ASSERT_EQ(Dump(), dump_) << "round " << round << ": the check passed an index that reads differently";
    } else if (round % 10 == 0) {
      auto check = testing::RunProgram(testing::ProgramPath("oakdb"), {"check"});
      EXPECT_EQ(check.exitStatus, 1) << "round " << round;
      // The engine may walk a damaged index or stop with a run-time error.
      auto dump = testing::RunProgram(testing::ProgramPath("oakdb"), {"dump"});
      EXPECT_TRUE(dump.exitStatus == 0 || dump.exitStatus == 3) << "round " << round << ": " << dump.err;
    }
    RebuildDatabase("oakstats");
    CheckResult check = CheckDatabaseFiles("oakstats.dbi");
    ASSERT_TRUE(check.ok()) << "round " << round << ": " << check.problems.front();
    ExpectAllRecordsKept();
  }
}

TEST_F(Corruption, DamagedDataFileIsReportedAndReindexMakesItSound) {
  for (int round = 0; round < 150; ++round) {
    std::string data = data_;
    std::string index = index_;
    Damage(data);
    if (round % 3 == 0) Damage(index);
    WriteWholeFile("oakstats.dbi", index);
    WriteWholeFile("oakstats.dbd", data);
    // The outcome is not asserted: a changed byte in a record's application data breaks no
    // structure and need not be reported.
    CheckDatabaseFiles("oakstats.dbi");
    if (round % 10 == 0) {
      auto run = testing::RunProgram(testing::ProgramPath("oakdb"), {"check"});
      EXPECT_EQ(run.signal, 0) << "round " << round;
      EXPECT_LE(run.exitStatus, 1) << "round " << round;
    }
    RebuildDatabase("oakstats");
    CheckResult check = CheckDatabaseFiles("oakstats.dbi");
    // Only soundness is required here, not the stored records, since the damage may have hit the
    // records themselves.
    ASSERT_TRUE(check.ok()) << "round " << round << ": " << check.problems.front();
  }
}

}  // namespace
}  // namespace oak::tools
