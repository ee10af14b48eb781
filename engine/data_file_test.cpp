// SPDX-License-Identifier: MIT
#include <array>

#include "engine/engine_probe.h"
#include "engine/test_support.h"
#include "platform/error.h"

namespace oak::db {
namespace {

using testing::EndsAfter;
using testing::FileBytes;
using testing::PutFileBytes;
using testing::RuntimeErrorOf;
using testing::TestDatabase;

std::int32_t LinkOf(const std::vector<std::uint8_t>& file, int L, int record) {
  return GetLe32(file, static_cast<std::size_t>((record - 1) * L));
}

TEST(DataFile, StaysEmptyUntilTheFirstRecordAndGetsItsHeaderAtClose) {
  TestDatabase db(16, 40);
  EXPECT_EQ(FileBytes("t.dbd").size(), 0u);
  EXPECT_EQ(db.Put("a"), kOk);
  EXPECT_EQ(db.engine.foundRecord, 2);
  auto file = FileBytes("t.dbd");
  ASSERT_TRUE(EndsAfter(file, 80u));  // record 2 at offset L; record 1 not yet written
  db.Close();
  file = FileBytes("t.dbd");
  ASSERT_EQ(file.size(), 80u);
  DataHeader h = DecodeDataHeader(file);
  EXPECT_EQ(h.freeRecord, 0);
  EXPECT_EQ(h.freeRecordLink, 0);
  EXPECT_EQ(h.recordCount, 1);
  EXPECT_EQ(h.nextRecord, 3);
}

// Records 2, 3, 4 live: freeing 3 then 2 chains them, and allocations take
// them back in the order 2, 3 before the file grows with 5.
TEST(DataFile, FreeRecordChainExample) {
  TestDatabase db(16, 40);
  auto& s = EngineProbe::Of(db.engine);
  std::int32_t r = 0;
  for (int expected : {2, 3, 4}) {
    s.AllocateRecord(1, r);
    EXPECT_EQ(r, expected);
  }
  DataHeader& h = s.databases[1].dataHeader;
  EXPECT_EQ(h.nextRecord, 5);

  s.FreeRecord(1, 3);
  EXPECT_EQ(h.freeRecord, 3);
  EXPECT_EQ(h.freeRecordLink, 5);
  EXPECT_EQ(LinkOf(FileBytes("t.dbd"), 40, 3), 5);
  s.FreeRecord(1, 2);
  EXPECT_EQ(h.freeRecord, 2);
  EXPECT_EQ(h.freeRecordLink, 3);
  EXPECT_EQ(LinkOf(FileBytes("t.dbd"), 40, 2), 3);
  EXPECT_EQ(h.recordCount, 1);

  const std::array<std::array<std::int32_t, 3>, 3> steps{{{2, 3, 5}, {3, 0, 0}, {5, 0, 0}}};
  for (const auto& [record, freeRecord, freeRecordLink] : steps) {
    s.AllocateRecord(1, r);
    EXPECT_EQ(r, record);
    EXPECT_EQ(h.freeRecord, freeRecord);
    EXPECT_EQ(h.freeRecordLink, freeRecordLink);
    EXPECT_EQ(GetLe32(s.databases[1].recordBuffer, 0), 0) << "the buffer holds the live record stored";
  }
  EXPECT_EQ(h.nextRecord, 6);
  EXPECT_EQ(h.recordCount, 4);
}

// A record number beyond the records of the file is damage: reading,
// rewriting or freeing it is the run-time error 63, and the file never grows
// to reach it.
TEST(DataFile, ARecordBeyondTheFileIsRuntimeError63) {
  TestDatabase db;
  db.Put("first");
  db.Put("second");
  auto& s = EngineProbe::Of(db.engine);
  for (std::int32_t beyond : {4, 134217912, 2000000}) {
    std::int32_t r = beyond;
    EXPECT_EQ(RuntimeErrorOf([&] { s.ReadRecord(1, r); }), errc::kBadRecordNumber) << beyond;
    EXPECT_EQ(RuntimeErrorOf([&] { s.WriteRecord(1, beyond); }), errc::kBadRecordNumber) << beyond;
    EXPECT_EQ(RuntimeErrorOf([&] { s.FreeRecord(1, beyond); }), errc::kBadRecordNumber) << beyond;
  }
  std::int32_t last = 3;
  s.ReadRecord(1, last);
  EXPECT_EQ(db.BufferKey(), db.Padded("second"));
  db.Close();
  EXPECT_EQ(std::filesystem::file_size("t.dbd"), 3u * 106);
}

TEST(DataFile, RecordNumberBelowOneIsRuntimeError63) {
  TestDatabase db;
  std::int32_t r = 0;
  try {
    EngineProbe::Of(db.engine).ReadRecord(1, r);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kBadRecordNumber);
  }
}

TEST(DataFile, NoFreeFileNumberWhenAllAreTaken) {
  TestDatabase db;
  auto& s = EngineProbe::Of(db.engine);
  EXPECT_EQ(s.FreeFileNumber(), 5);  // 3 and 4 are the open database's
  std::fill(s.fileOwner.begin() + 3, s.fileOwner.end(), std::int16_t{2});
  EXPECT_EQ(s.FreeFileNumber(), 0);
  std::int16_t f = 0;
  db.engine.DbCreate(2, f, "u.dbi", 16, "u.dbd", 106);
  EXPECT_EQ(db.engine.dbStatus, kNoFileNumber);
  EXPECT_FALSE(FileExists("u.dbi"));
}

TEST(DataFile, DataFileNumberThatIsNotOpenIsRuntimeError52) {
  TestDatabase db;
  std::int16_t closedNumber = db.file;
  db.Close();
  auto expect52 = [](auto&& action) {
    try {
      action();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kBadFileNumber);
    }
  };
  expect52([&] { db.engine.RecordBuffer(closedNumber); });
  expect52([&] { db.engine.RecordBuffer(0); });

  // The index open without its data file (the data file existed already):
  // a new key cannot be stored.
  std::int16_t f = 0;
  db.engine.DbCreate(2, f, "other.dbi", 16, "t.dbd", 106);
  EXPECT_EQ(db.engine.dbStatus, kFileExists);
  expect52([&] { db.engine.DbWrite(2, "key"); });
  db.engine.DbClose(2);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
}

// The key held by record r of a data file of 106-byte records.
std::string KeyInRecord(int r) {
  auto file = FileBytes("t.dbd");
  auto at = file.begin() + static_cast<std::ptrdiff_t>((r - 1) * 106 + 4);
  std::string key(at, at + 6);
  return key;
}

// After a writer that ended without closing, the header's nextRecord is
// older than the records stored since: the next writer numbers its records
// after the file's end, not over them.
TEST(DataFile, NewRecordsFollowRecordsAStaleHeaderDoesNotCount) {
  TestDatabase db;
  db.PutRange(1, 20);  // records 2 to 21
  db.Close();
  testing::PutWithoutClosing(21, 25);  // records 22 to 26, header still at 22
  db.Open();
  EXPECT_EQ(EngineProbe::Of(db.engine).databases[1].dataHeader.nextRecord, 22);
  EXPECT_EQ(db.Put(TestDatabase::Key(30)), kOk);
  EXPECT_EQ(db.engine.foundRecord, 27);
  EXPECT_EQ(db.Put(TestDatabase::Key(31)), kOk);
  EXPECT_EQ(db.engine.foundRecord, 28);
  db.Close();
  for (int i = 21; i <= 25; ++i) EXPECT_EQ(KeyInRecord(i + 1), TestDatabase::Key(i));
  EXPECT_EQ(DecodeDataHeader(FileBytes("t.dbd")).nextRecord, 29);
}

// A stale free chain names a record that a writer without a close has
// stored since: the record is live (its link is 0) and is refused rather
// than handed out again.
TEST(DataFile, AFreeRecordThatIsLiveIsNeverHandedOut) {
  TestDatabase db;
  db.PutRange(1, 20);
  db.engine.DbDelete(1, TestDatabase::Key(5));  // frees record 6
  db.Close();
  testing::PutWithoutClosing(40, 40);  // takes record 6 back
  ASSERT_EQ(KeyInRecord(6), TestDatabase::Key(40));
  db.Open();
  EXPECT_EQ(RuntimeErrorOf([&] { db.Put(TestDatabase::Key(41)); }), errc::kBadRecordNumber);
  EXPECT_EQ(KeyInRecord(6), TestDatabase::Key(40));
}

// A data-file header whose counts the file cannot back is refused at open:
// a number past the file's end, beyond the highest record read, or counts
// at which a step would overflow.
TEST(DataFile, HeaderCountsBeyondTheFileAreRefused) {
  struct Case {
    const char* what;
    DataHeader header;
    bool fits;
  };
  // The file below holds records 1 to 11.
  const Case cases[] = {
      {"as closed", {0, 0, 10, 12}, true},
      {"with a free chain", {5, 9, 8, 12}, true},
      {"nextRecord 1", {0, 0, 0, 1}, false},
      {"nextRecord two past the end", {0, 0, 10, 13}, false},
      {"nextRecord 0x7fffffff", {0, 0, 10, 0x7fffffff}, false},
      {"recordCount -1", {0, 0, -1, 12}, false},
      {"recordCount above the records", {0, 0, 11, 12}, false},
      {"recordCount 0x7fffffff", {0, 0, 0x7fffffff, 12}, false},
      {"freeRecord 1", {1, 9, 8, 12}, false},
      {"freeRecord at nextRecord", {12, 9, 8, 12}, false},
      {"freeRecord without a link", {5, 0, 8, 12}, false},
      {"a link without freeRecord", {0, 9, 8, 12}, false},
      {"freeRecordLink past nextRecord", {5, 13, 8, 12}, false},
      {"freeRecordLink 0x7fffffff", {5, 0x7fffffff, 8, 12}, false},
  };
  TestDatabase db;
  db.PutRange(1, 10);
  db.Close();
  const auto good = FileBytes("t.dbd");
  for (const Case& c : cases) {
    auto bytes = good;
    EncodeDataHeader(c.header, bytes);
    PutFileBytes("t.dbd", bytes);
    std::int16_t k = 0, l = 0;
    db.engine.DbOpen(1, db.file, "t.dbi", k, l);
    EXPECT_EQ(db.engine.dbStatus, c.fits ? kOk : kBadHeader) << c.what;
    db.engine.DbClose(1);
    EXPECT_EQ(FileBytes("t.dbd"), bytes) << c.what;
  }
}

// A sparse file as long as two million records: its header may name the
// last record that ReadRecord reads, and no record beyond it is stored.
TEST(DataFile, NoRecordIsStoredBeyondTheHighestRecordRead) {
  constexpr std::int32_t kHighest = 1999999;
  TestDatabase db;
  db.Close();
  {
    std::vector<std::uint8_t> header(106, 0);
    EncodeDataHeader({0, 0, kHighest - 2, kHighest}, header);
    PutFileBytes("t.dbd", header);
    std::filesystem::resize_file("t.dbd", std::uintmax_t{kHighest - 1} * 106);
  }
  db.Open();
  EXPECT_EQ(db.engine.DbRecordsLeft(1), 1);
  EXPECT_EQ(db.Put("last"), kOk);
  EXPECT_EQ(db.engine.foundRecord, kHighest);
  // A caller can tell before the write that would fail.
  EXPECT_EQ(db.engine.DbRecordsLeft(1), 0);
  EXPECT_EQ(RuntimeErrorOf([&] { db.Put("one more"); }), errc::kOverflow);
  db.engine.DbReadByKey(1, "last");
  EXPECT_EQ(db.BufferKey(), db.Padded("last"));
  // A freed record is given out again.
  db.engine.DbDelete(1, db.Padded("last"));
  ASSERT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(db.engine.DbRecordsLeft(1), 1);
  EXPECT_EQ(db.Put("again"), kOk);
  EXPECT_EQ(db.engine.foundRecord, kHighest);
  EXPECT_EQ(db.engine.DbRecordsLeft(1), 0);
  db.Close();
  EXPECT_EQ(std::filesystem::file_size("t.dbd"), std::uintmax_t{kHighest} * 106);
  RandomFile file;
  file.Open("t.dbd", 106, RandomFile::Access::readOnly);
  std::vector<std::uint8_t> header(106);
  file.Read(1, header);
  EXPECT_EQ(DecodeDataHeader(header).nextRecord, kHighest + 1);
}

}  // namespace
}  // namespace oak::db
