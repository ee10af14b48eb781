// SPDX-License-Identifier: MIT
#include "make/create_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/database.h"
#include "engine/test_support.h"
#include "platform/database_lock.h"

namespace oak::make {
namespace {

using db::testing::CheckDatabaseFiles;
using db::testing::FileBytes;
using db::testing::ScratchDirectory;

// Runs RunOakmake inside a fresh ScratchDirectory and judges it by its result code, its two output
// texts and the files it leaves. RunIt supplies string streams and gathers one run into an
// Outcome. One test compares both new files with images built byte by byte, another reads the
// database back through the engine, and the others set up a refusal and check that nothing was
// created or changed. The ScratchDirectory must exist before RunIt is called, because the file
// names are relative to the current directory.
struct Outcome {
  int result;
  std::string out, err;
};

Outcome RunIt() {
  std::ostringstream out, err;
  int result = RunOakmake(out, err);
  return {result, out.str(), err.str()};
}

// Record 1 is the header over the tail of the high sentinel, the last
// content of the record buffer; records 2 and 3 are the two sentinels.
std::vector<std::uint8_t> ExpectedDataFile() {
  // Three records of 106 bytes make 318; the blanks also stand for the 15 padding bytes after each
  // sentinel's first key byte.
  std::vector<std::uint8_t> file(318, ' ');
  for (std::size_t record = 0; record < 3; ++record) db::PutLe32(file, record * 106, 0);
  db::PutLe32(file, 4, 0);
  // Two live records and next record number 4 fit the checker's sum: 4 - 2 - 0 free = 2.
  db::PutLe32(file, 8, 2);
  db::PutLe32(file, 12, 4);
  file[106 + 4] = 0;
  file[212 + 4] = 255;
  return file;
}

TEST(Oakmake, CreatesTheEmptyPlayerDatabase) {
  ScratchDirectory dir;
  Outcome run = RunIt();
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.out, "Create Ended\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FileBytes("oakstats.dbd"), ExpectedDataFile());

  std::vector<std::uint8_t> index(1024, ' ');
  db::PutLe32(index, 0, 0);
  db::PutLe32(index, 4, 1);
  db::PutLe32(index, 8, 3);
  db::PutLe32(index, 12, 2);
  db::PutLe32(index, 16, 2);
  index[20] = 16;
  index[21] = 1;
  // The zero bytes are added as single characters, since a literal holding one would be cut there
  // on conversion to std::string.
  std::string descriptor = std::string("oakstats.dbi") + '\0' + "j" + '\0' + " oakstats.dbd";
  std::copy(descriptor.begin(), descriptor.end(), index.begin() + 22);
  // Nine bytes precede the entries, the last being the entry count: two sentinels and the end
  // entry. Each entry is a 16-byte key and a 4-byte record number, so the page uses 9 + 3 * 20 =
  // 69 bytes.
  std::vector<std::uint8_t> root(9, 0);
  root[8] = 3;
  for (auto [first, record] : {std::pair<int, int>{0, 2}, {255, 3}}) {
    root.push_back(static_cast<std::uint8_t>(first));
    root.insert(root.end(), 15, ' ');
    root.resize(root.size() + 4);
    db::PutLe32(root, root.size() - 4, record);
  }
  // The end entry, all 0xff with pointer 0, sorts after the high sentinel, whose second byte is a
  // blank.
  root.insert(root.end(), 16, 0xff);
  root.insert(root.end(), 4, 0);
  std::copy(root.begin(), root.end(), index.begin() + 512);
  EXPECT_EQ(FileBytes("oakstats.dbi"), index);
  EXPECT_EQ(CheckDatabaseFiles("oakstats.dbi", "oakstats.dbd", 2), "");
}

TEST(Oakmake, ResultOpensWithTheSentinelsInOrder) {
  ScratchDirectory dir;
  ASSERT_EQ(RunIt().result, 0);
  db::Engine engine;
  engine.DbInit();
  std::int16_t f = 0, k = 0, l = 0;
  engine.DbOpen(1, f, "oakstats.dbi", k, l);
  ASSERT_EQ(engine.dbStatus, db::kOk);
  EXPECT_EQ(k, 16);
  EXPECT_EQ(l, 106);
  engine.DbReadByKey(1, std::string(1, '\0'));
  EXPECT_EQ(engine.dbStatus, db::kOk);
  std::string key;
  engine.DbNext(1, key);
  EXPECT_EQ(engine.dbStatus, db::kOk);
  EXPECT_EQ(engine.foundRecord, 3);
  EXPECT_EQ(key, std::string(1, '\xff') + std::string(15, ' '));
  engine.DbClose(1);
}

// An existing file of either name: a message naming it, a non-zero result,
// and nothing on disk changed or added.
TEST(Oakmake, NeverTouchesAnExistingDatabase) {
  for (const char* existing : {kIndexFileName, kDataFileName}) {
    ScratchDirectory dir;
    WriteWholeFile(existing, "keep me");
    Outcome run = RunIt();
    EXPECT_NE(run.result, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(existing), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(existing), "keep me");
    // One side is made a std::string so that the texts are compared, not the pointers.
    std::string other = existing == std::string(kIndexFileName) ? kDataFileName : kIndexFileName;
    EXPECT_FALSE(FileExists(other));
  }
}

// A link planted under either name, to a missing file: nothing is made
// where it leads, and nothing beside it.
TEST(Oakmake, NeverCreatesTheDatabaseThroughALink) {
  for (const char* planted : {kIndexFileName, kDataFileName}) {
    ScratchDirectory dir;
    std::filesystem::create_symlink("elsewhere.bin", planted);
    Outcome run = RunIt();
    EXPECT_NE(run.result, 0);
    EXPECT_NE(run.err.find(planted), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists("elsewhere.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_FALSE(FileExists(planted == std::string(kIndexFileName) ? kDataFileName : kIndexFileName));
  }
}

TEST(Oakmake, SecondRunChangesNothing) {
  ScratchDirectory dir;
  ASSERT_EQ(RunIt().result, 0);
  auto index = FileBytes(kIndexFileName);
  auto data = FileBytes(kDataFileName);
  Outcome run = RunIt();
  EXPECT_NE(run.result, 0);
  EXPECT_EQ(run.out.find("Create Ended"), std::string::npos);
  EXPECT_EQ(FileBytes(kIndexFileName), index);
  EXPECT_EQ(FileBytes(kDataFileName), data);
}

TEST(Oakmake, LeavesADatabaseAnotherProgramHoldsAlone) {
  ScratchDirectory dir;
  DatabaseLock other;
  // The lock must stay held through RunIt; the name without its extension has to lead to the same
  // lock as "oakstats.dbi".
  ASSERT_TRUE(other.Take("oakstats", LockMode::kExclusive));
  Outcome run = RunIt();
  EXPECT_NE(run.result, 0);
  EXPECT_NE(run.err.find("the database oakstats.dbi is in use"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(kIndexFileName));
  EXPECT_FALSE(FileExists(kDataFileName));
}

}  // namespace
}  // namespace oak::make
