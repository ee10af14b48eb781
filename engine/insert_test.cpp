// SPDX-License-Identifier: MIT
#include <cstring>
#include <limits>
#include <random>

#include "engine/engine_probe.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::CheckDatabaseFiles;
using testing::FileBytes;
using testing::TestDatabase;

std::vector<std::uint8_t> Entry(const std::string& key, std::int32_t pointer) {
  std::vector<std::uint8_t> e(key.begin(), key.end());
  e.resize(e.size() + 4);
  PutLe32(e, key.size(), pointer);
  return e;
}

// The page image the split must leave: header fields, then the entries.
std::vector<std::uint8_t> PageStart(std::int32_t leftPage, const std::vector<std::vector<std::uint8_t>>& entries) {
  std::vector<std::uint8_t> page(9, 0);
  PutLe32(page, 4, leftPage);
  page[8] = static_cast<std::uint8_t>(entries.size());
  for (const auto& e : entries) page.insert(page.end(), e.begin(), e.end());
  return page;
}

std::vector<std::uint8_t> PageOnDisk(std::int32_t p) {
  auto file = FileBytes("t.dbi");
  return {file.begin() + (p - 1) * 512, file.begin() + p * 512};
}

// Whether two engines' caches hold the same pages in the same order, with the
// same bytes and changed flags.
::testing::AssertionResult SameCache(const EngineProbe::State& a, const EngineProbe::State& b) {
  if (a.replacementOrder.Positions() != b.replacementOrder.Positions())
    return ::testing::AssertionFailure() << "replacement orders differ";
  if (a.bufferOwner != b.bufferOwner) return ::testing::AssertionFailure() << "buffer owners differ";
  if (a.bufferPage != b.bufferPage) return ::testing::AssertionFailure() << "buffer pages differ";
  if (a.bufferChanged != b.bufferChanged) return ::testing::AssertionFailure() << "changed flags differ";
  if (a.bufferBytes != b.bufferBytes) return ::testing::AssertionFailure() << "buffer bytes differ";
  return ::testing::AssertionSuccess();
}

// 25 keys fill the root leaf (page 2); the 26th splits it 13/13: the lower
// half moves to the new page 3, the upper half keeps page 2, and the new
// root, page 4, holds the two high keys.
TEST(Insert, TwentySixthEntrySplitsThirteenThirteenUnderANewRoot) {
  TestDatabase db;
  db.PutRange(1, 24);  // with the end entry, 25 entries
  auto& s = EngineProbe::Of(db.engine);
  EXPECT_EQ(s.databases[1].indexHeader.treeHeight, 1);
  db.PutRange(25, 25);
  const IndexHeader& h = s.databases[1].indexHeader;
  EXPECT_EQ(h.treeHeight, 2);
  EXPECT_EQ(h.rootPage, 4);
  EXPECT_EQ(h.pageCount, 3);
  EXPECT_EQ(h.nextPage, 5);
  db.Close();

  std::vector<std::vector<std::uint8_t>> lower, upper;
  for (int i = 1; i <= 13; ++i) lower.push_back(Entry(db.Padded(TestDatabase::Key(i)), i + 1));
  for (int i = 14; i <= 25; ++i) upper.push_back(Entry(db.Padded(TestDatabase::Key(i)), i + 1));
  upper.push_back(Entry(std::string(16, '\xff'), 0));
  auto lowerExpected = PageStart(0, lower);
  auto upperExpected = PageStart(3, upper);
  auto rootExpected = PageStart(0, {Entry(db.Padded(TestDatabase::Key(13)), 3), Entry(std::string(16, '\xff'), 2)});
  auto page3 = PageOnDisk(3), page2 = PageOnDisk(2), page4 = PageOnDisk(4);
  EXPECT_TRUE(std::equal(lowerExpected.begin(), lowerExpected.end(), page3.begin()));
  EXPECT_TRUE(std::equal(upperExpected.begin(), upperExpected.end(), page2.begin()));
  EXPECT_TRUE(std::equal(rootExpected.begin(), rootExpected.end(), page4.begin()));
  EXPECT_TRUE(std::all_of(page4.begin() + static_cast<long>(rootExpected.size()), page4.end(),
                          [](std::uint8_t c) { return c == ' '; }));
  EXPECT_EQ(CheckDatabaseFiles("t.dbi", "t.dbd", 2), "");
}

// E = 22 (K = 18): a page holds 22 entries, the 23rd splits it 12/11.
TEST(Insert, OddOverflowLeavesTheExtraEntryInTheLowerHalf) {
  TestDatabase db(18, 40);
  db.PutRange(1, 22);
  auto& s = EngineProbe::Of(db.engine);
  const IndexHeader& h = s.databases[1].indexHeader;
  ASSERT_EQ(h.treeHeight, 2);
  int root = s.FetchPage(1, 1, h.rootPage);
  std::int32_t lowerPage = PointerAt(s.Buffer(root), EntryOffset(0, EntrySize(18)), 18);
  EXPECT_EQ(EntryCount(s.Buffer(s.FetchPage(1, 2, lowerPage))), 12);
  EXPECT_EQ(EntryCount(s.Buffer(s.FetchPage(1, 2, 2))), 11);
}

TEST(Insert, LeafSplitAddsOneEntryToTheParentBeforeTheSplitPage) {
  TestDatabase db;
  db.PutRange(1, 25);
  auto& s = EngineProbe::Of(db.engine);
  const IndexHeader& h = s.databases[1].indexHeader;
  // The upper leaf (page 2) holds 13 entries; 13 more split it.
  db.PutRange(26, 38);
  int root = s.FetchPage(1, 1, h.rootPage);
  auto image = s.Buffer(root);
  ASSERT_EQ(EntryCount(image), 3);
  EXPECT_EQ(PointerAt(image, EntryOffset(0, 20), 16), 3);
  EXPECT_EQ(PointerAt(image, EntryOffset(1, 20), 16), 5) << "the new lower half, before page 2's entry";
  EXPECT_EQ(PointerAt(image, EntryOffset(2, 20), 16), 2);
  EXPECT_EQ(db.CloseCheckOpen(11), "");
}

TEST(Insert, PresentKeyAndEndKeyChangeNothing) {
  TestDatabase db;
  db.PutRange(1, 30);
  db.Close();
  auto index = FileBytes("t.dbi");
  db.Open();
  auto& s = EngineProbe::Of(db.engine);
  s.InsertKey(1, 99, TestDatabase::Key(7));
  EXPECT_EQ(db.engine.dbStatus, kKeyReplaced);
  s.InsertKey(1, 99, std::string(16, '\xff'));
  EXPECT_EQ(db.engine.dbStatus, kKeyReplaced);
  EXPECT_EQ(s.databases[1].indexHeader.keyCount, 30);
  db.Close();
  EXPECT_EQ(FileBytes("t.dbi"), index);
}

// At the height limit with every page on the path full, the insertion is
// refused before any page changes, and the record stored for it goes back
// on the free chain.
TEST(Insert, DepthLimitRefusesWithoutChangingTheIndex) {
  TestDatabase db(100, 120, 0, 2);  // 4 entries a page, at most 2 levels
  int stored = 0;
  for (int i = 1; db.Put(TestDatabase::Key(i)) == kOk; ++i) stored = i;
  EXPECT_EQ(db.engine.dbStatus, kIndexFull);
  const std::string refused = TestDatabase::Key(stored + 1);
  db.Close();
  const auto index = FileBytes("t.dbi");
  const DataHeader before = DecodeDataHeader(FileBytes("t.dbd"));
  db.Open();
  EXPECT_EQ(db.Put(refused), kIndexFull);
  db.Close();
  EXPECT_EQ(FileBytes("t.dbi"), index);
  const DataHeader after = DecodeDataHeader(FileBytes("t.dbd"));
  EXPECT_EQ(after.recordCount, before.recordCount);
  EXPECT_NE(before.freeRecord, 0) << "the first refusal freed its record";
  EXPECT_EQ(after.freeRecord, before.freeRecord) << "the record was reused and freed again";
  EXPECT_EQ(after.nextRecord, before.nextRecord);
  EXPECT_EQ(CheckDatabaseFiles("t.dbi", "t.dbd", 2), "");
  db.Open();
  for (int i = 1; i <= stored; ++i) {
    db.engine.DbReadByKey(1, TestDatabase::Key(i));
    EXPECT_EQ(db.engine.dbStatus, kOk) << i;
  }
  db.engine.DbReadByKey(1, refused);
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  db.engine.DbDelete(1, TestDatabase::Key(stored));
  EXPECT_EQ(db.Put(refused), kOk);
  EXPECT_EQ(db.CloseCheckOpen(), "");
}

// Counts at the top of their range (a header may hold anything its file
// length allows): a key that would carry one over is refused as the index
// being full, before any page or count changes.
TEST(Insert, CountsWithoutRoomForOneMoreKeyRefuseIt) {
  constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    std::int32_t IndexHeader::*count;
    std::int32_t value;
    std::int16_t status;
  };
  // The tree below has two levels: a split can take three pages.
  const Case cases[] = {
      {"keyCount at the limit", &IndexHeader::keyCount, kMost, kIndexFull},
      {"keyCount one below", &IndexHeader::keyCount, kMost - 1, kOk},
      {"nextPage without room for three pages", &IndexHeader::nextPage, kMost - 2, kIndexFull},
      {"nextPage with room for three pages", &IndexHeader::nextPage, kMost - 3, kOk},
      {"pageCount without room for three pages", &IndexHeader::pageCount, kMost - 2, kIndexFull},
  };
  for (const Case& c : cases) {
    TestDatabase db;
    db.PutRange(1, 30);
    IndexHeader& h = EngineProbe::Of(db.engine).databases[1].indexHeader;
    ASSERT_EQ(h.treeHeight, 2);
    h.*c.count = c.value;
    const IndexHeader before = h;
    EXPECT_EQ(db.Put(TestDatabase::Key(99)), c.status) << c.what;
    if (c.status == kIndexFull) {
      EXPECT_EQ(h.keyCount, before.keyCount) << c.what;
      EXPECT_EQ(h.nextPage, before.nextPage) << c.what;
      EXPECT_EQ(h.pageCount, before.pageCount) << c.what;
      db.engine.DbReadByKey(1, TestDatabase::Key(99));
      EXPECT_EQ(db.engine.dbStatus, kKeyNotFound) << c.what;
    }
  }
}

TEST(Insert, EndKeyRecordGoesBackOnTheFreeChain) {
  TestDatabase db;
  db.Put("a");
  EXPECT_EQ(db.Put(std::string(16, '\xff')), kKeyReplaced);
  auto& h = EngineProbe::Of(db.engine).databases[1].dataHeader;
  EXPECT_EQ(h.recordCount, 1);
  EXPECT_EQ(h.freeRecord, 3);
  EXPECT_EQ(db.CloseCheckOpen(), "");
}

// DbWrite inserts a new key at the place its search reached instead of
// descending a second time. Against an engine that takes every step (search,
// store the record, insert with its own descent), the cache, the position
// and both files must come out the same after every write.
TEST(Insert, WriteWithoutASecondDescentLeavesEverythingAsWithIt) {
  testing::ScratchDirectory dir;
  Engine fast, stepwise;
  std::int16_t fastFile = 0, stepFile = 0;
  for (auto [engine, file, name] : {std::tuple{&fast, &fastFile, "f"}, std::tuple{&stepwise, &stepFile, "s"}}) {
    engine->DbInit();
    engine->DbCreate(1, *file, std::string(name) + ".dbi", 16, std::string(name) + ".dbd", 106);
    ASSERT_EQ(engine->dbStatus, kOk);
  }
  auto& a = EngineProbe::Of(fast);
  auto& b = EngineProbe::Of(stepwise);
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string key(16, ' ');
    for (auto& c : key) c = static_cast<char>('A' + rng() % 26);
    if (i % 500 == 499) key.assign(16, '\xff');  // refused, its record freed again
    for (auto [engine, file] : {std::pair{&fast, fastFile}, std::pair{&stepwise, stepFile}}) {
      auto record = engine->RecordBuffer(file);
      std::fill(record.begin(), record.end(), static_cast<std::uint8_t>(i));
      std::memcpy(record.data() + 4, key.data(), key.size());
    }
    fast.DbWrite(1, key);
    std::string work = key;
    b.FindKey(1, stepwise.foundRecord, work, PageUse::change);
    if (stepwise.dbStatus == kKeyNotFound || stepwise.dbStatus == kNoMoreKeys) {
      b.AllocateRecord(1, stepwise.foundRecord);
      b.InsertKey(1, stepwise.foundRecord, key);
      if (stepwise.dbStatus != kOk) {
        std::int16_t refused = stepwise.dbStatus;
        b.FreeRecord(1, stepwise.foundRecord);
        stepwise.dbStatus = refused;
      }
    } else if (stepwise.dbStatus == kOk) {
      stepwise.dbStatus = kKeyReplaced;
      b.WriteRecord(1, stepwise.foundRecord);
    }
    ASSERT_EQ(fast.dbStatus, stepwise.dbStatus) << "write " << i;
    ASSERT_EQ(fast.foundRecord, stepwise.foundRecord) << "write " << i;
    ASSERT_TRUE(SameCache(a, b)) << "write " << i;
    const DatabaseState &x = a.databases[1], &y = b.databases[1];
    ASSERT_EQ(std::tie(x.cursorPage, x.cursorOffset, x.cursorKey, x.cursorState, x.leafLevel, x.lastBuffer),
              std::tie(y.cursorPage, y.cursorOffset, y.cursorKey, y.cursorState, y.leafLevel, y.lastBuffer))
        << "write " << i;
  }
  EXPECT_EQ(a.databases[1].indexHeader.treeHeight, 3);
  fast.DbClose(1);
  stepwise.DbClose(1);
  auto fastIndex = FileBytes("f.dbi"), stepIndex = FileBytes("s.dbi");
  ASSERT_EQ(fastIndex.size(), stepIndex.size());
  // Page 1 differs only in the file names of its descriptor (bytes 23-50).
  EXPECT_TRUE(std::equal(fastIndex.begin(), fastIndex.begin() + 22, stepIndex.begin()));
  EXPECT_TRUE(std::equal(fastIndex.begin() + 512, fastIndex.end(), stepIndex.begin() + 512));
  EXPECT_EQ(FileBytes("f.dbd"), FileBytes("s.dbd"));
}

// A write or delete whose key lies within the leaf of the database's last
// descent goes down the remembered path. Against an engine that always
// descends from the root, two databases sharing a small cache, with runs of
// ascending keys, random keys, deletes and steps between them, must leave
// the cache, the positions and the files the same after every operation.
TEST(Insert, DescentThroughTheLastPathLeavesEverythingAsAFullOne) {
  testing::ScratchDirectory dir;
  Engine remembering, full;
  for (auto [engine, name] : {std::pair{&remembering, "r"}, std::pair{&full, "f"}}) {
    engine->lastCacheBuffer = 7;
    engine->DbInit();
    for (std::int16_t d : {std::int16_t{1}, std::int16_t{2}}) {
      std::int16_t file = 0;
      const std::string base = name + std::to_string(d);
      engine->DbCreate(d, file, base + ".dbi", 12, base + ".dbd", 40);
      ASSERT_EQ(engine->dbStatus, kOk);
    }
  }
  auto& a = EngineProbe::Of(remembering);
  auto& b = EngineProbe::Of(full);
  std::mt19937 rng(15);
  int ascending = 0;
  for (int i = 0; i < 6000; ++i) {
    const auto d = static_cast<std::int16_t>(1 + rng() % 2);
    std::string key(12, ' ');
    if (rng() % 3 != 0) {
      std::snprintf(key.data(), key.size() + 1, "%05d%07d", ascending / 7, static_cast<int>(rng() % 9000000));
      ++ascending;
    } else {
      for (auto& c : key) c = static_cast<char>('0' + rng() % 10);
    }
    const auto op = rng() % 10;
    for (Engine* engine : {&remembering, &full}) {
      if (engine == &full) {
        b.databases[1].lastDescent.height = 0;
        b.databases[2].lastDescent.height = 0;
      }
      if (op < 6) {
        engine->DbWrite(d, key);
      } else if (op < 8) {
        engine->DbDelete(d, key);
      } else if (op < 9) {
        std::string k(12, ' ');
        engine->DbNext(d, k);
      } else {
        engine->DbReadByKey(d, key);
      }
    }
    ASSERT_EQ(remembering.dbStatus, full.dbStatus) << "operation " << i;
    ASSERT_TRUE(SameCache(a, b)) << "operation " << i;
    for (int db = 1; db <= 2; ++db) {
      const DatabaseState &x = a.databases[db], &y = b.databases[db];
      ASSERT_EQ(std::tie(x.cursorPage, x.cursorOffset, x.cursorKey, x.cursorState, x.leafLevel),
                std::tie(y.cursorPage, y.cursorOffset, y.cursorKey, y.cursorState, y.leafLevel))
          << "operation " << i;
    }
  }
  EXPECT_GE(a.databases[1].indexHeader.treeHeight, 3);
  for (std::int16_t d : {std::int16_t{1}, std::int16_t{2}}) {
    remembering.DbClose(d);
    full.DbClose(d);
    const std::string n = std::to_string(d);
    EXPECT_EQ(FileBytes("r" + n + ".dbd"), FileBytes("f" + n + ".dbd"));
    auto x = FileBytes("r" + n + ".dbi"), y = FileBytes("f" + n + ".dbi");
    ASSERT_EQ(x.size(), y.size());
    // Page 1 differs only in the file names of its descriptor.
    EXPECT_TRUE(std::equal(x.begin() + 512, x.end(), y.begin() + 512));
  }
}

}  // namespace
}  // namespace oak::db
