// SPDX-License-Identifier: MIT
#include "engine/engine_probe.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::TestDatabase;

// nextPage 9 and an empty chain; pages 7 and 4 are released from the cache
// and handed out again before the file grows.
TEST(PageAllocation, FreePageChainExample) {
  TestDatabase db;
  auto& s = EngineProbe::Of(db.engine);
  IndexHeader& h = s.databases[1].indexHeader;
  h.nextPage = 9;
  int b7 = s.FetchPage(1, 1, 2);  // any buffer, given page 7
  s.AssignBuffer(b7, 1, 7);
  int b4 = s.replacementOrder.Front();
  s.AssignBuffer(b4, 1, 4);

  s.ReleasePage(1, b7);
  s.ReleasePage(1, b4);
  EXPECT_EQ(h.freePage, 4);
  EXPECT_EQ(PageFreeLink(s.Buffer(b4)), 7);
  EXPECT_EQ(PageFreeLink(s.Buffer(b7)), 9);
  for (std::size_t i = 4; i < 512; ++i) ASSERT_EQ(s.Buffer(b7)[i], ' ');
  EXPECT_TRUE(s.bufferChanged[b4] && s.bufferChanged[b7]);

  for (std::int32_t expected : {4, 7, 9}) {
    EXPECT_EQ(s.AllocatePage(1), expected);
    EXPECT_EQ(s.CachedBuffer(1, expected), -1) << "the free page's buffer is given up, unwritten";
  }
  EXPECT_EQ(h.freePage, 0);
  EXPECT_EQ(h.nextPage, 10);
  EXPECT_FALSE(s.bufferChanged[b4] || s.bufferChanged[b7]);
}

// A released page that has left the cache gives its link from the file.
TEST(PageAllocation, LinkIsReadFromTheFileWhenNotCached) {
  TestDatabase db;
  db.PutRange(1, 60);  // three leaves and a root
  auto& s = EngineProbe::Of(db.engine);
  for (int i = 1; i <= 30; ++i) db.engine.DbDelete(1, TestDatabase::Key(i));
  IndexHeader& h = s.databases[1].indexHeader;
  ASSERT_NE(h.freePage, 0);
  std::int32_t first = h.freePage;
  db.Close();
  db.Open();
  ASSERT_EQ(s.CachedBuffer(1, first), -1);
  std::int32_t link = testing::FileBytes("t.dbi")[static_cast<std::size_t>(first - 1) * 512];
  EXPECT_EQ(s.AllocatePage(1), first);
  EXPECT_EQ(h.freePage, link);
}

}  // namespace
}  // namespace oak::db
