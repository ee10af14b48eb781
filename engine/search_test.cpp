// SPDX-License-Identifier: MIT
#include "engine/engine_probe.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing::RuntimeErrorOf;
using testing::TestDatabase;

TEST(Search, CompareKeyOrdersUnsignedBytes) {
  struct Case {
    std::string entry, search;
    int expected;
  };
  const std::vector<Case> cases = {
      {std::string(1, '\0'), " ", -1}, {" ", "A", -1},      {"Z", "a", -1},
      {"z", "\xff", -1},               {"ab  ", "abc ", -1}, {"abc ", "abc ", 0},
      {"\xff", "z", 1},                {"b", "a\xff", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image(20, 0);
    std::copy(c.entry.begin(), c.entry.end(), image.begin() + 9);
    std::string s = c.search;
    s.resize(c.entry.size(), ' ');
    EXPECT_EQ(EngineProbe::State::CompareKey(s, image, kFirstEntryOffset, static_cast<int>(c.entry.size())),
              c.expected)
        << c.entry << " vs " << c.search;
  }
}

// Keys are compared several bytes at a time: the order must be memcmp's for
// every length and wherever the first difference lies, bytes above 127 and
// a difference in the low byte of a word included.
TEST(Search, CompareKeyAgreesWithMemcmpAtEveryLengthAndPlace) {
  auto sign = [](int c) { return (c > 0) - (c < 0); };
  for (int K = 1; K <= kMaxKeyLength; ++K) {
    const auto n = static_cast<std::size_t>(K);
    for (std::size_t at = 0; at < n; ++at) {
      for (auto [x, y] : {std::pair{0x41, 0x42}, {0x7f, 0x80}, {0xff, 0x00}, {0x01, 0xfe}}) {
        std::vector<std::uint8_t> image(kFirstEntryOffset + n, 0x5a);
        std::string s(n, '\x5a');
        image[kFirstEntryOffset + at] = static_cast<std::uint8_t>(x);
        s[at] = static_cast<char>(y);
        const int expected = sign(std::memcmp(image.data() + kFirstEntryOffset, s.data(), n));
        ASSERT_EQ(EngineProbe::State::CompareKey(s, image, kFirstEntryOffset, K), expected)
            << "K " << K << " difference at " << at;
        s[at] = static_cast<char>(x);
        ASSERT_EQ(EngineProbe::State::CompareKey(s, image, kFirstEntryOffset, K), 0) << "K " << K;
      }
    }
  }
}

// Keys 2, 4, ..., 80 in a tree of height 2 (several leaves).
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 2; i <= 80; i += 2) ASSERT_EQ(db.Put(TestDatabase::Key(i)), kOk);
    ASSERT_EQ(s.databases[1].indexHeader.treeHeight, 2);
  }
  std::string Next() {
    std::string k;
    db.engine.DbNext(1, k);
    return db.engine.dbStatus == kOk ? k : "status " + std::to_string(db.engine.dbStatus);
  }
  std::string Previous() {
    std::string k(16, '?');
    db.engine.DbPrevious(1, k);
    return db.engine.dbStatus == kOk ? k : "status " + std::to_string(db.engine.dbStatus) + " " + k;
  }
  std::string P(int i) { return db.Padded(TestDatabase::Key(i)); }

  TestDatabase db;
  EngineProbe::State& s = EngineProbe::Of(db.engine);
};

TEST_F(SearchTest, FindKeyPadsTheCallersKeyAndDeliversTheEntrysKey) {
  std::string key = "k00";
  std::int32_t r = -1;
  s.FindKey(1, r, key, PageUse::read);
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  EXPECT_EQ(key, P(2)) << "the padded key, then the key found";
  key = TestDatabase::Key(8);
  s.FindKey(1, r, key, PageUse::read);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(r, 5);
}

TEST_F(SearchTest, KeyAboveAllIsAbsentAtTheEnd) {
  std::string key = "zzz";
  std::int32_t r = -1;
  s.FindKey(1, r, key, PageUse::read);
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(key, std::string(16, '\xff'));
  EXPECT_EQ(Next(), "status 1006");
  EXPECT_EQ(Previous(), P(80));
}

TEST_F(SearchTest, EndKeyItselfIsNoMoreKeys) {
  db.engine.DbReadByKey(1, std::string(16, '\xff'));
  EXPECT_EQ(db.engine.dbStatus, kNoMoreKeys);
}

TEST_F(SearchTest, StepsFromFoundAndAbsentKeys) {
  db.engine.DbReadByKey(1, TestDatabase::Key(10));
  EXPECT_EQ(Next(), P(12));
  EXPECT_EQ(db.BufferKey(), P(12));
  db.engine.DbReadByKey(1, TestDatabase::Key(11));
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  EXPECT_EQ(Next(), P(12));
  EXPECT_EQ(Previous(), P(10));
}

TEST_F(SearchTest, EndsOfTheIndex) {
  db.engine.DbReadByKey(1, TestDatabase::Key(80));
  EXPECT_EQ(Next(), "status 1006");
  std::string k = "x";
  db.engine.DbNext(1, k);
  EXPECT_EQ(k, std::string(16, ' '));
  EXPECT_EQ(Previous(), P(80));

  db.engine.DbReadByKey(1, TestDatabase::Key(2));
  EXPECT_EQ(Previous(), "status 1006 " + std::string(16, '?'));
  EXPECT_EQ(Next(), P(2));
}

TEST_F(SearchTest, WalksAcrossLeavesBothWays) {
  db.engine.DbReadByKey(1, TestDatabase::Key(2));
  for (int i = 4; i <= 80; i += 2) ASSERT_EQ(Next(), P(i));
  EXPECT_EQ(Next(), "status 1006");
  for (int i = 80; i >= 2; i -= 2) ASSERT_EQ(Previous(), P(i));
  EXPECT_EQ(Previous(), "status 1006 " + std::string(16, '?'));
}

TEST(SearchSentinels, AfterOpenNextSkipsTheLowSentinelAndPreviousFindsIt) {
  TestDatabase db;
  const std::string low(1, '\0'), high(1, '\xff');
  db.Put(low);
  db.Put(high);
  db.Put("Smith");
  db.Close();
  db.Open();
  std::string k;
  db.engine.DbNext(1, k);
  EXPECT_EQ(k, db.Padded("Smith"));
  db.Close();
  db.Open();
  db.engine.DbPrevious(1, k);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(k, db.Padded(low));
}

TEST(SearchEmpty, OnlyTheEndEntry) {
  TestDatabase db;
  std::string k;
  db.engine.DbNext(1, k);
  EXPECT_EQ(db.engine.dbStatus, kNoMoreKeys);
  db.Close();
  db.Open();
  db.engine.DbPrevious(1, k);
  EXPECT_EQ(db.engine.dbStatus, kNoMoreKeys);
}

// One damaged byte in a leaf that used to send a walk round for ever: a
// last key below the first makes the forward step's descent start again at
// the beginning, a leftPage naming its own page or a page to the right
// makes the backward steps go round. Each walk now ends with the run-time
// error 63 within one pass over the keys.
TEST(SearchDamage, AWalkThatWouldGoRoundEndsWithError63) {
  constexpr int kKeys = 120;
  TestDatabase db;
  db.PutRange(1, kKeys);
  db.Close();
  const auto good = FileBytes("t.dbi");
  const IndexHeader h = DecodeIndexHeader(good);
  ASSERT_EQ(h.treeHeight, 2);
  auto page = [&](std::int32_t p) {
    return std::span<const std::uint8_t>(good).subspan(static_cast<std::size_t>(p - 1) * kPageSize, kPageSize);
  };
  // The leaves from the right, by leftPage from the root's last child.
  auto root = page(h.rootPage);
  std::vector<std::int32_t> leaves{PointerAt(root, EntryOffset(EntryCount(root) - 1, 20), 16)};
  while (PageLeftPage(page(leaves.back())) != 0) leaves.push_back(PageLeftPage(page(leaves.back())));
  ASSERT_GE(leaves.size(), 4u);
  for (std::int32_t p : leaves) ASSERT_LT(p, 256) << "every page number fits in the byte changed";
  const std::int32_t middle = leaves[1];  // neither the leftmost leaf nor the rightmost

  // The key of entry i of the middle leaf.
  auto keyOf = [&](int i) {
    auto key = page(middle).subspan(static_cast<std::size_t>(EntryOffset(i, 20)), 16);
    return std::vector<std::uint8_t>(key.begin(), key.end());
  };
  const int last = EntryCount(page(middle)) - 1;

  struct Case {
    const char* what;
    std::int32_t page;
    int at;
    std::vector<std::uint8_t> bytes;  // written from `at` on
    bool forward;
  };
  const Case cases[] = {
      {"last key below the first", middle, EntryOffset(last, 20), {' '}, true},
      {"leftPage naming its own page", middle, kLeftPageAt, {static_cast<std::uint8_t>(middle)}, false},
      {"leftPage naming the page to the right", leaves[2], kLeftPageAt, {static_cast<std::uint8_t>(middle)}, false},
      // Two equal neighbours: the forward step onto the second, and the
      // step back onto the first, reach a key that is not greater (not
      // smaller); taken as a step, the forward walk returns the same record
      // for ever.
      {"last key equal to the one before it", middle, EntryOffset(last, 20), keyOf(last - 1), true},
      {"first key equal to the one after it", middle, EntryOffset(0, 20), keyOf(1), false},
      // The step from the middle leaf to the next goes through the root's
      // entry after the middle one's, which now leads back to the first.
      {"root entry after the middle leaf's naming the first leaf", h.rootPage,
       EntryOffset(EntryCount(root) - 1, 20) + 16, {static_cast<std::uint8_t>(leaves.back())}, true},
  };
  for (const Case& c : cases) {
    auto bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + (c.page - 1) * kPageSize + c.at);
    PutFileBytes("t.dbi", bad);
    db.Open();
    if (!c.forward) db.engine.DbReadByKey(1, "z");  // before the end entry
    int steps = 0;
    int code = RuntimeErrorOf([&] {
      std::string key;
      do {
        if (c.forward) db.engine.DbNext(1, key);
        else db.engine.DbPrevious(1, key);
      } while (db.engine.dbStatus == kOk && ++steps <= kKeys);
    });
    EXPECT_EQ(code, errc::kBadRecordNumber) << c.what << ", after " << steps << " steps";
    EXPECT_LE(steps, kKeys) << c.what;
    db.engine.DbClose(1);
  }
}

}  // namespace
}  // namespace oak::db
