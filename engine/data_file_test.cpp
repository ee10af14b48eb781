#include <array>

#include "engine/engine_probe.h"
#include "engine/test_support.h"
#include "platform/error.h"

namespace oak::db {
namespace {

using testing::FileBytes;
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
  ASSERT_EQ(file.size(), 80u);  // record 2 at offset L; record 1 not yet written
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

TEST(DataFile, ReadRecordAboveTheLimitReadsRecordTwo) {
  TestDatabase db;
  db.Put("first");
  db.Put("second");
  std::int32_t r = 2000000;
  EngineProbe::Of(db.engine).ReadRecord(1, r);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(db.BufferKey(), db.Padded("first"));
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

}  // namespace
}  // namespace oak::db
