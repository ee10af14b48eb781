// SPDX-License-Identifier: MIT
#include <numeric>
#include <random>

#include "engine/engine_probe.h"
#include "engine/replacement_order.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::EndsAfter;
using testing::FileBytes;
using testing::PutFileBytes;
using testing::TestDatabase;

// The table as the cache's placement rule states it: take the buffer out at
// its position and put it back at position t.
void PlaceInTable(std::vector<int>& table, int b, int t) {
  auto at = std::find(table.begin(), table.end(), b);
  auto to = table.begin() + t;
  if (at <= to) {
    std::copy(at + 1, to + 1, at);
  } else {
    std::copy_backward(to, at, at + 1);
  }
  *to = b;
}

TEST(ReplacementOrder, MovesLikeThePositionTable) {
  for (int count : {2, 11, 60}) {
    const auto positions = static_cast<std::mt19937::result_type>(count);
    std::mt19937 rng(positions);
    ReplacementOrder order;
    order.Reset(count);
    std::vector<int> table(static_cast<std::size_t>(count));
    std::iota(table.begin(), table.end(), 0);
    ASSERT_EQ(order.Positions(), table);
    for (int step = 0; step < 3000; ++step) {
      int b = static_cast<int>(rng() % positions);
      int t = static_cast<int>(rng() % positions);
      order.MoveTo(b, t);
      PlaceInTable(table, b, t);
      ASSERT_EQ(order.Positions(), table) << "count " << count << " step " << step;
      ASSERT_EQ(order.Front(), table[0]);
    }
  }
}

// A tree of height 2 with at least 12 leaves, closed and opened again so
// that the cache is empty.
class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.PutRange(1, 250);
    db.Close();
    db.Open();
    ASSERT_EQ(s.databases[1].indexHeader.treeHeight, 2);
    root = s.databases[1].indexHeader.rootPage;
    auto image = Buffer(s.FetchPage(1, 1, root));
    for (int e = 0; e < EntryCount(image); ++e) leaves.push_back(PointerAt(image, EntryOffset(e, 20), 16));
    ASSERT_GE(leaves.size(), 12u);
  }
  std::span<std::uint8_t> Buffer(int b) { return s.Buffer(b); }
  std::vector<int> Order() { return s.replacementOrder.Positions(); }

  TestDatabase db;
  EngineProbe::State& s = EngineProbe::Of(db.engine);
  std::int32_t root = 0;
  std::vector<std::int32_t> leaves;
};

TEST_F(PageCacheTest, DescentsThroughElevenLeavesKeepTheRoot) {
  int rootBuffer = s.CachedBuffer(1, root);
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(s.FetchPage(1, 1, root), rootBuffer);
    s.FetchPage(1, 2, leaves[i]);
    EXPECT_EQ(s.bufferPage[rootBuffer], root);
    EXPECT_EQ(Order()[10], rootBuffer);
  }
}

TEST_F(PageCacheTest, HitMovesToTheLevelsPositionWithoutReading) {
  int b = s.FetchPage(1, 2, leaves[0]);
  EXPECT_EQ(Order()[9], b);
  // Change the page on disk behind the cache's back: a hit must not see it.
  db.Close();
  auto bytes = FileBytes("t.dbi");
  db.Open();
  b = s.FetchPage(1, 2, leaves[0]);
  auto cached = std::vector<std::uint8_t>(Buffer(b).begin(), Buffer(b).begin() + 512);
  auto changed = bytes;
  changed[static_cast<std::size_t>(leaves[0] - 1) * 512 + 20] ^= 0x55;
  PutFileBytes("t.dbi", changed);
  std::vector<int> before = Order();
  EXPECT_EQ(s.FetchPage(1, 3, leaves[0]), b);  // level 3 stands at position 8
  EXPECT_TRUE(std::equal(cached.begin(), cached.end(), Buffer(b).begin()));
  std::vector<int> after = Order();
  EXPECT_EQ(after[8], b);
  EXPECT_EQ(after[9], before[8]) << "the buffer between moved up";
  PutFileBytes("t.dbi", bytes);
}

// A page in no buffer is read where it lies in the file, and the cache stays
// as it was; a page a buffer holds is read from the buffer, changes and all,
// as a hit.
TEST_F(PageCacheTest, ReadingAPageInNoBufferLeavesTheCacheAndAHeldOneIsReadFromItsBuffer) {
  ASSERT_EQ(s.CachedBuffer(1, leaves[3]), -1);
  const std::vector<int> order = Order();
  const auto owners = s.bufferOwner;
  const auto pages = s.bufferPage;
  auto image = s.ReadPage(1, 2, leaves[3]);
  auto bytes = FileBytes("t.dbi");
  ASSERT_EQ(image.size(), 512u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + (leaves[3] - 1) * 512));
  EXPECT_EQ(Order(), order);
  EXPECT_EQ(s.bufferOwner, owners);
  EXPECT_EQ(s.bufferPage, pages);

  int b = s.FetchPage(1, 2, leaves[4]);
  Buffer(b)[300] = 'X';
  s.bufferChanged[b] = 1;
  s.FetchPage(1, 2, leaves[5]);
  auto held = s.ReadPage(1, 3, leaves[4]);
  EXPECT_EQ(held.data(), Buffer(b).data());
  EXPECT_EQ(held[300], 'X');
  EXPECT_EQ(Order()[8], b) << "a hit is placed for its level";
}

TEST_F(PageCacheTest, ChangedBufferIsWrittenOnceWhenReplacedAndUnchangedOneNever) {
  int b = s.FetchPage(1, 5, leaves[0]);  // level 5: position 6
  Buffer(b)[300] = 'X';
  s.bufferChanged[b] = 1;
  int quiet = s.FetchPage(1, 5, leaves[1]);
  // Corrupt the unchanged page on disk: its replacement must not rewrite it.
  auto bytes = FileBytes("t.dbi");
  bytes[static_cast<std::size_t>(leaves[1] - 1) * 512 + 301] = 'Q';
  PutFileBytes("t.dbi", bytes);
  // Fetch other pages until both buffers have been replaced.
  for (std::size_t i = 2; i < leaves.size() && (s.bufferPage[b] == leaves[0] || s.bufferPage[quiet] == leaves[1]); ++i)
    s.FetchPage(1, 5, leaves[i]);
  ASSERT_NE(s.CachedBuffer(1, leaves[0]), b);
  ASSERT_NE(s.CachedBuffer(1, leaves[1]), quiet);
  bytes = FileBytes("t.dbi");
  EXPECT_EQ(bytes[static_cast<std::size_t>(leaves[0] - 1) * 512 + 300], 'X');
  EXPECT_EQ(bytes[static_cast<std::size_t>(leaves[1] - 1) * 512 + 301], 'Q');
  // Written back means clean: a second pass writes nothing more.
  bytes[static_cast<std::size_t>(leaves[0] - 1) * 512 + 300] = 'Y';
  PutFileBytes("t.dbi", bytes);
  for (std::size_t i = 0; i < leaves.size(); ++i) s.FetchPage(1, 5, leaves[i]);
  EXPECT_EQ(FileBytes("t.dbi")[static_cast<std::size_t>(leaves[0] - 1) * 512 + 300], 'Y');
  PutFileBytes("t.dbi", bytes);
}

TEST_F(PageCacheTest, ReplacedPageOfAnotherDatabaseGoesToItsOwnFile) {
  std::int16_t f2 = 0;
  db.engine.DbCreate(2, f2, "two.dbi", 16, "two.dbd", 106);
  ASSERT_EQ(db.engine.dbStatus, kOk);
  int b = s.FetchPage(1, 5, leaves[0]);
  Buffer(b)[400] = 'Z';
  s.bufferChanged[b] = 1;
  // Database 2 has one page; fetching it at level 5 repeatedly pushes the
  // others down, so fetch database 1's other leaves around it.
  for (std::size_t i = 1; i < leaves.size() && s.bufferOwner[b] == 1 && s.bufferPage[b] == leaves[0]; ++i) {
    s.FetchPage(2, 1, 2);
    s.FetchPage(1, 5, leaves[i]);
  }
  EXPECT_EQ(FileBytes("t.dbi")[static_cast<std::size_t>(leaves[0] - 1) * 512 + 400], 'Z');
  EXPECT_TRUE(EndsAfter(FileBytes("two.dbi"), 1024u));
  db.engine.DbClose(2);
  EXPECT_EQ(FileBytes("two.dbi").size(), 1024u);
}

TEST_F(PageCacheTest, CloseForgetsTheDatabasesPages) {
  s.FetchPage(1, 2, leaves[0]);
  db.Close();
  for (int b = 0; b <= s.lastCacheBuffer; ++b) EXPECT_EQ(s.bufferOwner[b], 0);
  EXPECT_EQ(s.CachedBuffer(1, root), -1);
  EXPECT_EQ(s.CachedBuffer(1, leaves[0]), -1);
  db.Open();
  int b = s.FetchPage(1, 2, leaves[0]);
  EXPECT_EQ(s.bufferPage[b], leaves[0]);
}

}  // namespace
}  // namespace oak::db
