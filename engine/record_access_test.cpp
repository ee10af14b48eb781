// SPDX-License-Identifier: MIT
#include <functional>

#include "engine/engine_probe.h"
#include "engine/test_support.h"
#include "platform/error.h"

namespace oak::db {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing::TestDatabase;

TEST(RecordAccess, WriteOfAPresentKeyReplacesTheRecordInPlace) {
  TestDatabase db;
  db.Put("alpha");
  db.Put("beta");
  db.Buffer()[50] = 'R';
  db.engine.DbWrite(1, "alpha");
  EXPECT_EQ(db.engine.dbStatus, kKeyReplaced);
  // Keys get records from 2 upward, so alpha, stored first, has record 2. With 106-byte records
  // that one begins at (2 - 1) * 106 = 106, and the changed byte is at 156 in the file.
  EXPECT_EQ(db.engine.foundRecord, 2);
  EXPECT_EQ(FileBytes("t.dbd")[106 + 50], 'R');
  EXPECT_EQ(EngineProbe::Of(db.engine).databases[1].indexHeader.keyCount, 2);
}

// The record just read is rewritten without a search; after a change of
// the index, or with another key in the buffer, nothing is written.
TEST(RecordAccess, RewriteOfTheRecordReadWritesItInPlace) {
  TestDatabase db;
  db.Put("alpha");
  db.Put("beta");
  std::string key;
  db.engine.DbReadByKey(1, "beta");
  // The step back moves both the cursor key and the record buffer to alpha, the agreement
  // DbRewriteRead demands.
  db.engine.DbPrevious(1, key);
  ASSERT_EQ(key, db.Padded("alpha"));
  db.Buffer()[50] = 'R';
  db.engine.DbRewriteRead(1);
  EXPECT_EQ(db.engine.dbStatus, kKeyReplaced);
  EXPECT_EQ(FileBytes("t.dbd")[106 + 50], 'R');

  const std::vector<std::uint8_t> before = FileBytes("t.dbd");
  // DbDelete clears recordRead. The third change leaves it set but alters the first key byte, at
  // offset 4 of the buffer, so the comparison with the cursor key fails.
  const std::function<void()> stale[] = {
      [&] { db.Put("gamma"); },
      [&] { db.engine.DbDelete(1, "beta"); },
      [&] { db.Buffer()[4] = 'X'; },
  };
  for (const auto& change : stale) {
    // Reading again restores a valid position, so each refusal comes from the one change that
    // follows.
    db.engine.DbReadByKey(1, "alpha");
    change();
    db.Buffer()[51] = 'S';
    EXPECT_THROW(db.engine.DbRewriteRead(1), RuntimeError);
    EXPECT_NE(FileBytes("t.dbd")[106 + 51], 'S');
  }
  EXPECT_EQ(db.CloseCheckOpen(), "");
}

TEST(RecordAccess, NewKeyReusesAFreedRecord) {
  TestDatabase db;
  db.PutRange(1, 3);
  db.engine.DbDelete(1, TestDatabase::Key(2));
  // Three keys took records 2, 3 and 4, so the second key's record is 3.
  EXPECT_EQ(db.engine.foundRecord, 3);
  EXPECT_EQ(db.Put("new"), kOk);
  EXPECT_EQ(db.engine.foundRecord, 3);
  EXPECT_EQ(db.CloseCheckOpen(), "");
}

TEST(RecordAccess, ReadByShortKeyAndAbsentKey) {
  TestDatabase db;
  db.Put("Jones");
  db.Put("Smith");
  const std::string shortKey = "Jones";
  db.engine.DbReadByKey(1, shortKey);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(db.BufferKey(), db.Padded("Jones"));
  db.Buffer()[60] = '!';
  // Byte 60 lies outside the key, which fills bytes 4 to 19, and survives because DbReadByKey
  // reads a record only on kOk.
  db.engine.DbReadByKey(1, "Miller");
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  EXPECT_EQ(db.Buffer()[60], '!') << "the buffer is untouched";
  std::string k;
  // The failed search stands before Smith, the first greater key, so this step must deliver Smith
  // and not pass over it.
  db.engine.DbNext(1, k);
  EXPECT_EQ(k, db.Padded("Smith"));
  EXPECT_EQ(db.BufferKey(), db.Padded("Smith"));
}

TEST(RecordAccess, SentinelsOnly) {
  TestDatabase db;
  // Each is padded with blanks to 16 bytes. The high one therefore still sorts below the end key,
  // 16 bytes of 0xff, and is stored as an ordinary key.
  const std::string low(1, '\0'), high(1, '\xff');
  db.Put(low);
  db.Put(high);
  db.engine.DbReadByKey(1, low);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  std::string k;
  db.engine.DbNext(1, k);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(db.engine.foundRecord, 3);
  db.engine.DbNext(1, k);
  EXPECT_EQ(db.engine.dbStatus, kNoMoreKeys);
  db.engine.DbDelete(1, "nobody");
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  EXPECT_EQ(EngineProbe::Of(db.engine).databases[1].dataHeader.recordCount, 2);
}

TEST(RecordAccess, ClosedDatabaseReportsNotOpen) {
  TestDatabase db;
  db.Close();
  std::string k;
  db.engine.DbReadByKey(1, "x");
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  db.engine.DbWrite(1, "x");
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  // DbNext and DbPrevious go on to ReadRecord on any status but kNoMoreKeys, so kNotOpen has to
  // outlast that call too.
  db.engine.DbNext(1, k);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  db.engine.DbPrevious(1, k);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  db.engine.DbDelete(1, "x");
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  db.engine.DbClose(1);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
}

// A damaged page is found before anything reads outside its buffer: the
// run-time error 63 says the database must be rebuilt.
TEST(RecordAccess, DamagedPagesAreRuntimeError63) {
  struct Case {
    const char* what;
    std::size_t at;  // in the root page of a tree of height 2
    std::vector<std::uint8_t> bytes;
  };
  // Entries start at byte 9 and take 20 bytes, a 16-byte key and a 4-byte pointer, so 9 + 16 is
  // the first child pointer. 25 entries end at byte 509 of 512; a 26th would not fit. Page 1 is
  // the index header, never a tree page.
  const std::vector<Case> cases = {
      {"entry count 0", 8, {0}},
      {"entry count above capacity", 8, {26}},
      {"child pointer 1", 9 + 16, {1, 0, 0, 0}},
      {"child pointer beyond nextPage", 9 + 16, {99, 0, 0, 0}},
      {"left page beyond nextPage", 4, {99, 0, 0, 0}},
      {"left page 1", 4, {1, 0, 0, 0}},
  };
  TestDatabase db;
  // 30 keys and the end entry exceed one leaf's 25 entries, which gives the root children to point
  // at.
  db.PutRange(1, 30);
  db.Close();
  const auto good = FileBytes("t.dbi");
  const std::int32_t root = DecodeIndexHeader(good).rootPage;
  for (const Case& c : cases) {
    auto bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + (root - 1) * 512 + static_cast<long>(c.at));
    PutFileBytes("t.dbi", bad);
    db.Open();
    try {
      // The lowest key leads through the root's first entry, whose pointer two cases damage. The
      // descent never follows the left page, so those cases depend on the page being checked as it
      // is read.
      db.engine.DbReadByKey(1, TestDatabase::Key(1));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kBadRecordNumber) << c.what;
    }
    db.engine.DbClose(1);
  }
}

// A tree whose keys are not where the inner pages send the search.
TEST(RecordAccess, KeyOrderDamageIsRuntimeError63) {
  TestDatabase db;
  db.PutRange(1, 30);
  db.Close();
  auto bad = FileBytes("t.dbi");
  const std::int32_t root = DecodeIndexHeader(bad).rootPage;
  // The root's last entry stops being the end key: keys above it lead nowhere.
  bad[static_cast<std::size_t>((root - 1) * 512 + 9 + 20)] = 'a';
  PutFileBytes("t.dbi", bad);
  db.Open();
  try {
    // The search passes both root entries and returns offset 9 + 2 * 20 = 49, beyond the last
    // entry at 29, which DescendToLeaf reports as damage.
    db.engine.DbReadByKey(1, "zzz");
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kBadRecordNumber);
  }
}

// A pointer to a page that is free, still in the cache from its release.
TEST(RecordAccess, PointerToACachedFreePageIsRuntimeError63) {
  TestDatabase db;
  db.PutRange(1, 60);
  // Emptying the low leaves releases pages; the assertions below make sure that one is free and
  // still cached.
  for (int i = 1; i <= 30; ++i) db.engine.DbDelete(1, TestDatabase::Key(i));
  auto& s = EngineProbe::Of(db.engine);
  const IndexHeader& h = s.databases[1].indexHeader;
  ASSERT_NE(h.freePage, 0);
  ASSERT_NE(s.CachedBuffer(1, h.freePage), -1);
  ASSERT_EQ(h.treeHeight, 2);
  int root = s.FetchPage(1, 1, h.rootPage);
  // The change is made in the cached root, not in the file, so neither page needs loading and a
  // check made only on loading would miss it.
  PutLe32(s.Buffer(root), 9 + 16, h.freePage);
  try {
    // Key 31 is the lowest one left, so its search takes the root's first entry, the one just
    // redirected.
    db.engine.DbReadByKey(1, TestDatabase::Key(31));
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kBadRecordNumber);
  }
}

}  // namespace
}  // namespace oak::db
