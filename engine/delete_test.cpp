// SPDX-License-Identifier: MIT
#include "engine/engine_probe.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::CheckDatabaseFiles;
using testing::FileBytes;
using testing::PutFileBytes;
using testing::TestDatabase;

// Two leaves under a root (pages 3 and 2 under page 4): keys 1-13 in the
// lower leaf, 14 up to `last` and the end entry in the upper one.
class DeleteTest : public ::testing::Test {
 protected:
  // `last` must run from 25 to 37. With 24 keys and the end entry one page is just full (9 + 25 *
  // 20 = 509 of 512 bytes), and past 37 the upper leaf would split as well.
  void Build(int last) {
    db.PutRange(1, last);
    ASSERT_EQ(h().treeHeight, 2);
    ASSERT_EQ(h().rootPage, 4);
  }
  const IndexHeader& h() { return s.databases[1].indexHeader; }
  // Fetches at level 2, so it holds only while the tree has two levels.
  int Count(std::int32_t page) { return EntryCount(s.Buffer(s.FetchPage(1, 2, page))); }
  // An entry is 20 bytes, a 16-byte key and a 4-byte pointer, behind the 9 bytes that head a page.
  // The key comes back blank-padded, so compare it with P().
  std::string KeyAt(std::int32_t page, int entry) {
    auto image = s.Buffer(s.FetchPage(1, 2, page));
    return std::string(reinterpret_cast<const char*>(image.data() + 9 + entry * 20), 16);
  }
  void Delete(int i, std::int16_t expected = kOk) {
    db.engine.DbDelete(1, TestDatabase::Key(i));
    EXPECT_EQ(db.engine.dbStatus, expected) << TestDatabase::Key(i);
  }
  std::string P(int i) { return db.Padded(TestDatabase::Key(i)); }

  TestDatabase db;
  // Initialised from db.engine, so it must stay declared after db.
  EngineProbe::State& s = EngineProbe::Of(db.engine);
};

// Down to 10 entries, the lower leaf merges with its neighbour of 13 into
// the right page; the root, left with one child, goes too.
TEST_F(DeleteTest, MergeAndRootRemoval) {
  Build(25);
  Delete(1);
  Delete(2);
  EXPECT_EQ(Count(3), 11);
  EXPECT_EQ(h().pageCount, 3);
  // The leaf falls to 10, below the limit of 11. As 10 + 13 = 23 entries fit one page,
  // BalancePages merges them and page 3 is released, then the old root, page 4.
  Delete(3);
  EXPECT_EQ(h().treeHeight, 1);
  EXPECT_EQ(h().rootPage, 2);
  EXPECT_EQ(h().pageCount, 1);
  EXPECT_EQ(h().freePage, 4) << "the old root heads the chain";
  EXPECT_EQ(h().nextPage, 5);
  EXPECT_EQ(h().keyCount, 22);
  db.Close();
  auto file = FileBytes("t.dbi");
  auto page = [&](int p) { return std::vector<std::uint8_t>(file.begin() + (p - 1) * 512, file.begin() + p * 512); };
  EXPECT_EQ(GetLe32(page(4), 0), 3);
  EXPECT_EQ(GetLe32(page(3), 0), 5) << "the merged page ends the chain";
  // The expected page is built byte by byte: the count 23 in byte 8, then keys 4 to 25, each
  // pointing to record i + 1.
  std::vector<std::uint8_t> merged(9, 0);
  merged[8] = 23;
  for (int i = 4; i <= 25; ++i) {
    std::string k = P(i);
    merged.insert(merged.end(), k.begin(), k.end());
    merged.resize(merged.size() + 4);
    PutLe32(merged, merged.size() - 4, i + 1);
  }
  // The end entry closes the page: a key of 0xff bytes with pointer 0.
  merged.insert(merged.end(), 16, 0xff);
  merged.resize(merged.size() + 4, 0);
  // Compares just the 469 bytes in use, since the merge does not clear what lies behind them.
  EXPECT_TRUE(std::equal(merged.begin(), merged.end(), page(2).begin()));
  EXPECT_EQ(CheckDatabaseFiles("t.dbi", "t.dbd", 2), "");
}

TEST_F(DeleteTest, UnderfullLeafEvensOutAgainstALargeNeighbour) {
  Build(28);  // the upper leaf holds 16 entries
  Delete(1);
  Delete(2);
  // Now 10 + 16 = 26 entries are one too many for a page, so (16 - 10) / 2 = 3 entries, keys 14 to
  // 16, move to the lower leaf and 16 becomes its key in the root.
  Delete(3);
  EXPECT_EQ(Count(3), 13);
  EXPECT_EQ(Count(2), 13);
  EXPECT_EQ(KeyAt(3, 12), P(16));
  int root = s.FetchPage(1, 1, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Buffer(root).data() + 9), 16), P(16));
  EXPECT_EQ(db.CloseCheckOpen(11), "");
}

TEST_F(DeleteTest, LastKeyOfALeafUpdatesTheParentAndBalances) {
  Build(30);  // 13 and 18 entries
  // The 12 entries left are not underfull, but the leaf's greatest key has changed, which alone
  // sends DeleteKey up to the parent. There 12 and 18 entries even out to 15 each, and key 16
  // replaces the 12 just written to the root.
  Delete(13);
  EXPECT_EQ(Count(3), 15);
  EXPECT_EQ(Count(2), 15);
  int root = s.FetchPage(1, 1, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Buffer(root).data() + 9), 16), P(16));
  EXPECT_EQ(db.CloseCheckOpen(11), "");
}

TEST_F(DeleteTest, AfterAMergeStepsContinueAroundTheDeletedKey) {
  Build(25);
  Delete(1);
  Delete(2);
  // This deletion merges the leaves, so the cursor is set to refind and the next step searches
  // again from key 5.
  Delete(5);
  std::string k;
  db.engine.DbNext(1, k);
  EXPECT_EQ(k, P(6));
  // The tree is a single leaf by now, so nothing is rebalanced and the cursor simply stays before
  // key 8.
  Delete(5 + 2);
  db.engine.DbPrevious(1, k);
  EXPECT_EQ(k, P(6));
}

// The deleted key is the greatest: the descent that finds the place again
// lands on the end entry, which must not turn the deletion into a failure.
TEST_F(DeleteTest, GreatestKeyAfterRebalancingStillFreesItsRecord) {
  Build(25);
  Delete(14);
  Delete(15);
  const DataHeader& data = s.databases[1].dataHeader;
  // A copy, because `data` refers to the live header that the next deletion changes.
  std::int32_t live = data.recordCount;
  // The upper leaf drops from 11 entries to 10 and merges with the lower one.
  Delete(25);
  EXPECT_EQ(db.engine.foundRecord, 26);
  EXPECT_EQ(data.recordCount, live - 1);
  EXPECT_EQ(data.freeRecord, 26);
  std::string k;
  db.engine.DbNext(1, k);
  EXPECT_EQ(db.engine.dbStatus, kNoMoreKeys);
  db.engine.DbPrevious(1, k);
  EXPECT_EQ(k, P(24));
  EXPECT_EQ(db.CloseCheckOpen(), "");
}

TEST_F(DeleteTest, AbsentKeysAndTheEndKeyChangeNothing) {
  Build(25);
  db.Close();
  auto index = FileBytes("t.dbi");
  auto data = FileBytes("t.dbd");
  db.Open();
  // Sorts between keys 7 and 8, and the failed deletion leaves the cursor before 8.
  db.engine.DbDelete(1, "k00007x");
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  std::string k;
  db.engine.DbNext(1, k);
  EXPECT_EQ(k, P(8));
  db.engine.DbDelete(1, "zzz");
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  // Equals the end entry's own key, which must be refused like an absent one.
  db.engine.DbDelete(1, std::string(16, '\xff'));
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  db.Close();
  EXPECT_EQ(FileBytes("t.dbi"), index);
  EXPECT_EQ(FileBytes("t.dbd"), data);
}

TEST(Delete, DownToTheEndEntryAlone) {
  TestDatabase db;
  db.PutRange(1, 5);
  // A root leaf is exempt from the minimum count, and at height 1 it is kept even with one entry
  // left.
  for (int i = 5; i >= 1; --i) db.engine.DbDelete(1, TestDatabase::Key(i));
  const IndexHeader& h = EngineProbe::Of(db.engine).databases[1].indexHeader;
  EXPECT_EQ(h.keyCount, 0);
  EXPECT_EQ(h.treeHeight, 1);
  EXPECT_EQ(db.CloseCheckOpen(), "");
  EXPECT_EQ(DecodeDataHeader(FileBytes("t.dbd")).recordCount, 0);
}

// Long keys would allow a single entry per page, which one deletion empties.
TEST(Delete, UnderflowLimitIsAtLeastTwo) {
  TestDatabase db;
  auto& s = EngineProbe::Of(db.engine);
  // For K = 121 the division still gives 512 / 256 = 2; from 122 on it gives 1 and the floor of
  // two takes over.
  const std::vector<std::pair<int, int>> limits = {{16, 11}, {1, 32}, {100, 2}, {121, 2}, {122, 2}, {128, 2}};
  for (auto [K, limit] : limits) EXPECT_EQ(s.UnderflowLimit(K + 4), limit) << "K = " << K;
}

TEST(Delete, HighKeyChangeAboveTheRootReportsCorruption) {
  TestDatabase db;
  db.Put("a");
  db.Put("b");
  db.Close();
  auto index = FileBytes("t.dbi");
  index[512 + 8] = 2;  // the root leaf loses its end entry
  PutFileBytes("t.dbi", index);
  db.Open();
  std::vector<std::string> shown;
  db.engine.messageSink = [&](std::string_view line) { shown.emplace_back(line); };
  // With the end entry gone, "b" is the page's last entry. Its removal calls for a new key in a
  // parent, but the level drops to 0, and DeleteKey returns before it lowers keyCount.
  db.engine.DbDelete(1, "b");
  EXPECT_EQ(db.engine.dbStatus, kIndexMissingOrDamaged);
  EXPECT_EQ(shown, std::vector<std::string>{"INDEX FILE CORRUPTION"});
  auto& state = EngineProbe::Of(db.engine).databases[1];
  EXPECT_EQ(state.indexHeader.keyCount, 2);
  EXPECT_EQ(state.dataHeader.recordCount, 2) << "the record is not freed";
}

}  // namespace
}  // namespace oak::db
