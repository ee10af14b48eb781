// SPDX-License-Identifier: MIT
#include "tools/check.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "engine/layout.h"
#include "platform/file_descriptor.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected texts depend on this key length: with 16-byte keys a page holds 25 entries, the
// number that the entry-count damage looks for in its problem line.
constexpr int kKey = 16;
constexpr int kRecord = 40;

Bytes FileBytes(const std::string& name) {
  std::string text = ReadWholeFile(name);
  return Bytes(text.begin(), text.end());
}

// Pages are numbered from 1, so page n starts at (n - 1) * kPageSize and page 1 is the start of
// the file, where the header is decoded. The span is a view into `index`: writes through it change
// the bytes, and resizing the vector invalidates it. n must be a page inside the file, since
// subspan does not check it.
std::span<std::uint8_t> Page(Bytes& index, std::int32_t n) {
  return std::span(index).subspan(static_cast<std::size_t>(n - 1) * db::kPageSize, db::kPageSize);
}

// Numbered from 1 like the pages: record 3 covers bytes 80 to 119, and record 1 shares its place
// with the data header.
std::span<std::uint8_t> Record(Bytes& data, std::int32_t n) {
  return std::span(data).subspan(static_cast<std::size_t>(n - 1) * kRecord, kRecord);
}

db::IndexHeader Header(const Bytes& index) { return db::DecodeIndexHeader(index); }

// The leftmost page of level `level` (1 = root).
std::int32_t LeftmostPage(Bytes& index, int level) {
  std::int32_t page = Header(index).rootPage;
  // Each step follows the pointer of a page's first entry one level down, so level 2 takes one
  // step from the root. `level` must not exceed the tree height: a pointer in a leaf is a record
  // number, not a page.
  for (int v = 1; v < level; ++v) page = db::PointerAt(Page(index, page), db::kFirstEntryOffset, kKey);
  return page;
}

std::int32_t FirstLeaf(Bytes& index) { return LeftmostPage(index, Header(index).treeHeight); }

int Offset(int entry) { return db::EntryOffset(entry, db::EntrySize(kKey)); }

// A database of height 2 with free records and free pages, closed cleanly.
class Check : public testing::InTempDirectory {
 protected:
  // Stores key1000 to key1399 and deletes every second one, which leaves 200 live and 200 free
  // records. The files are read after Close, so the copies are of a finished database. The last
  // three assertions hold what the damages need: an inner level above the leaves, a free page and
  // a free record.
  void SetUp() override {
    InTempDirectory::SetUp();
    testing::EngineSession session;
    session.Create("t.dbi", kKey, "t.dbd", kRecord);
    for (int i = 0; i < 400; ++i) session.Put("key" + std::to_string(1000 + i));
    for (int i = 0; i < 400; i += 2) ASSERT_EQ(session.Delete("key" + std::to_string(1000 + i)), db::kOk);
    session.Close();
    index_ = FileBytes("t.dbi");
    data_ = FileBytes("t.dbd");
    ASSERT_EQ(Header(index_).treeHeight, 2);
    ASSERT_NE(Header(index_).freePage, 0);
    ASSERT_NE(db::DecodeDataHeader(data_).freeRecord, 0);
  }

  Bytes index_;
  Bytes data_;
};

TEST_F(Check, PassesASoundDatabaseAndSumsItUp) {
  CheckResult result = CheckDatabaseFiles("t.dbi");
  // front() on an empty vector would be undefined, but the assertion evaluates its message only
  // when it fails, and then ok() is false and there is a first problem.
  ASSERT_TRUE(result.ok()) << result.problems.front();
  EXPECT_EQ(result.summary.keys, 200);
  EXPECT_EQ(result.summary.liveRecords, 200);
  EXPECT_EQ(result.summary.freeRecords, 200);
  EXPECT_EQ(result.summary.height, 2);
  EXPECT_EQ(SummaryText(result.summary).substr(0, 9), "200 keys,");
}

// A writer killed with its files open leaves each with an all-zero tail,
// the space reserved ahead of its last record or page: free space, neither
// records nor pages nor a hole, whether the tail was written as zeros or
// only reserved. A longer run of zeros than is ever reserved is a hole.
TEST_F(Check, TakesAnAllZeroTailForFreeSpace) {
  for (const bool reserved : {false, true}) {
    for (const char* name : {"t.dbd", "t.dbi"}) {
      const Bytes& bytes = name == std::string("t.dbd") ? data_ : index_;
      // Both rounds start from the bytes kept by SetUp, so the reserved tail does not come on top
      // of the written one.
      std::string content(bytes.begin(), bytes.end());
      if (!reserved) content.append(70000, '\0');
      WriteWholeFile(name, content);
      if (reserved) {
        FileDescriptor fd(::open(name, O_RDWR | O_CLOEXEC));
        // posix_fallocate returns the error number itself instead of setting errno, and on success
        // the file has grown by 70000 bytes that read as zeros.
        ASSERT_EQ(::posix_fallocate(fd.get(), static_cast<off_t>(content.size()), 70000), 0);
      }
    }
    CheckResult result = CheckDatabaseFiles("t.dbi");
    ASSERT_TRUE(result.ok()) << result.problems.front();
    EXPECT_EQ(result.summary.keys, 200);
    EXPECT_EQ(result.summary.liveRecords, 200);
    EXPECT_EQ(result.summary.freeRecords, 200);
  }
  // The index still has its 70000-byte tail, which has just passed, so only the longer run of
  // zeros in the data file can make the check fail.
  const std::string longTail(data_.size() + 300000, '\0');
  WriteWholeFile("t.dbd", std::string(data_.begin(), data_.end()) + longTail);
  EXPECT_FALSE(CheckDatabaseFiles("t.dbi").ok());
}

struct Damage {
  const char* name;
  std::function<void(Bytes& index, Bytes& data)> apply;
  const char* reported;  // a part of the problem line expected
};

// Each entry damages one thing, finding its place through the headers and pointers in the bytes
// rather than by fixed page or record numbers. The text need only occur somewhere among the
// problems, because one change can cause several. With the tree height set to 1, for example, the
// root is taken for a leaf, and the pages below it turn up neither in the tree nor on the free
// chain.
const Damage kDamages[] = {
    {"key count", [](Bytes& i, Bytes&) { db::PutLe32(i, db::kKeyCountAt, Header(i).keyCount + 1); },
     "keyCount"},
    {"page count", [](Bytes& i, Bytes&) { db::PutLe32(i, db::kPageCountAt, Header(i).pageCount - 1); },
     "pageCount"},
    {"next page", [](Bytes& i, Bytes&) { db::PutLe32(i, db::kNextPageAt, Header(i).nextPage + 5); },
     "nextPage"},
    {"key length", [](Bytes& i, Bytes&) { i[db::kKeyLengthAt] = 0; }, "key length 0"},
    {"tree height", [](Bytes& i, Bytes&) { i[db::kTreeHeightAt] = 1; }, "neither in the tree nor"},
    {"root page", [](Bytes& i, Bytes&) { db::PutLe32(i, db::kRootPageAt, 1); }, "root page 1"},
    {"left page", [](Bytes& i, Bytes&) { db::SetPageLeftPage(Page(i, FirstLeaf(i)), 2); }, "leftPage"},
    {"key order within a page",
     [](Bytes& i, Bytes&) {
       auto leaf = Page(i, FirstLeaf(i));
       // Swaps the 16 key bytes of entries 1 and 2 and leaves their pointers in place, so entry 2
       // now has the lower key.
       std::swap_ranges(db::KeyAt(leaf, Offset(1)), db::KeyAt(leaf, Offset(1)) + kKey,
                        db::KeyAt(leaf, Offset(2)));
     },
     "is not above"},
    {"inner key", [](Bytes& i, Bytes&) { db::KeyAt(Page(i, Header(i).rootPage), Offset(0))[5] ^= 1; },
     "but its entry in page"},
    {"end entry",
     [](Bytes& i, Bytes&) {
       auto root = Page(i, Header(i).rootPage);
       *db::KeyAt(root, Offset(db::EntryCount(root) - 1)) = 'a';
     },
     "lacks the end entry"},
    {"entry count", [](Bytes& i, Bytes&) { db::SetEntryCount(Page(i, FirstLeaf(i)), 200); },
     "more than the 25"},
    {"free page in the tree",
     [](Bytes& i, Bytes&) { db::SetPageFreeLink(Page(i, Header(i).freePage), FirstLeaf(i)); },
     "in the tree and on the free-page chain"},
    {"free page lost", [](Bytes& i, Bytes&) { db::PutLe32(i, db::kFreePageAt, 0); },
     "neither in the tree nor"},
    {"record count",
     [](Bytes&, Bytes& d) { db::PutLe32(d, db::kRecordCountAt, db::DecodeDataHeader(d).recordCount + 1); },
     "recordCount"},
    {"free record revived",
     [](Bytes&, Bytes& d) { db::SetRecordLink(Record(d, db::DecodeDataHeader(d).freeRecord), 0); },
     "has no index entry"},
    {"free chain circle",
     [](Bytes&, Bytes& d) {
       std::int32_t first = db::DecodeDataHeader(d).freeRecord;
       // Links the second free record back to the first: if the chain began 9, 7, it now runs 9,
       // 7, 9 and so on. This needs at least two free records, and SetUp leaves 200.
       db::SetRecordLink(Record(d, db::RecordLink(Record(d, first))), first);
     },
     "runs in a circle"},
    {"entry at a free record",
     [](Bytes& i, Bytes& d) {
       db::SetPointerAt(Page(i, FirstLeaf(i)), Offset(0), kKey, db::DecodeDataHeader(d).freeRecord);
     },
     "which is free"},
    {"entry outside the data file",
     [](Bytes& i, Bytes&) { db::SetPointerAt(Page(i, FirstLeaf(i)), Offset(0), kKey, 1 << 30); },
     "outside the data file"},
    {"record key",
     [](Bytes& i, Bytes& d) { Record(d, db::PointerAt(Page(i, FirstLeaf(i)), Offset(0), kKey))[6] ^= 4; },
     "which holds key"},
    {"data file cut", [](Bytes&, Bytes& d) { d.resize(d.size() - 10); }, "not a whole number"},
};

TEST_F(Check, ReportsEachKindOfDamage) {
  for (const Damage& damage : kDamages) {
    // Fresh copies for each damage keep one change from hiding or causing the problem expected of
    // the next.
    Bytes index = index_;
    Bytes data = data_;
    damage.apply(index, data);
    CheckResult result = CheckDatabaseBytes(index, std::span<const std::uint8_t>(data));
    std::string all;
    for (const std::string& problem : result.problems) all += problem + "\n";
    EXPECT_NE(all.find(damage.reported), std::string::npos) << damage.name << ":\n" << all;
  }
}

TEST_F(Check, NamesMissingFiles) {
  EXPECT_NE(CheckDatabaseFiles("none.dbi").problems.at(0).find("index file is missing"), std::string::npos);
  DeleteFile("t.dbd");
  // With the index whole again in view, its header supplies the name t.dbd that the problem line
  // must contain.
  CheckResult result = CheckDatabaseFiles("t.dbi");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.problems.back().find("t.dbd: the data file is missing"), std::string::npos);
}

// A write sent far past the end by a damaged header leaves a huge sparse
// file: the check names it and ends, in little memory, also when the file is
// far larger than the memory (the sanitizer build limits what it may take).
// A FIFO in place of a file is refused, not waited on.
TEST_F(Check, NamesHugeSparseFilesAndOddFilesWithoutReadingThem) {
  // One TiB; the shift is done in off_t because shifting an int by 40 bits is undefined.
  constexpr off_t kHuge = off_t{1} << 40;
  for (const char* name : {"t.dbd", "t.dbi"}) {
    ASSERT_EQ(::truncate(name, kHuge), 0);
    CheckResult result = CheckDatabaseFiles("t.dbi");
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_NE(result.problems.back().find(std::string(name) + ": " + std::to_string(kHuge) +
                                          " bytes, never written from byte"),
              std::string::npos)
        << result.problems.back();
    // Puts the sound file back before the other one is stretched, so each round has a single huge
    // file; the check after the loop confirms that both are restored.
    WriteWholeFile(name, std::string(reinterpret_cast<const char*>(
                                         (name == std::string("t.dbd") ? data_ : index_).data()),
                                     (name == std::string("t.dbd") ? data_ : index_).size()));
  }
  ASSERT_TRUE(CheckDatabaseFiles("t.dbi").ok());
  DeleteFile("t.dbd");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a check that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo("t.dbd", 0644), 0);
  CheckResult result = CheckDatabaseFiles("t.dbi");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.problems.back().find("t.dbd: not an ordinary file"), std::string::npos)
      << result.problems.back();
}

// Whatever the bytes, the check ends without reading outside them (the
// sanitizer build watches the reads).
TEST_F(Check, SurvivesRandomBytes) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    Bytes index = index_;
    Bytes data = data_;
    int changes = 1 + static_cast<int>(random() % 12);
    for (int c = 0; c < changes; ++c) {
      Bytes& target = random() % 2 ? index : data;
      // In every fifth round the changes fall within the first 64 bytes, so that header fields are
      // hit far more often than by chance over a whole file.
      std::size_t at = random() % (round % 5 == 0 ? 64 : target.size());
      target[at] = static_cast<std::uint8_t>(random());
    }
    // The new size is below the old one and may be 0, so empty files are covered too.
    if (round % 7 == 0) index.resize(random() % index.size());
    if (round % 11 == 0) data.resize(random() % data.size());
    // The result is not looked at, since a random change can leave the database sound.
    CheckDatabaseBytes(index, std::span<const std::uint8_t>(data));
  }
  Bytes noise(4096);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  EXPECT_FALSE(CheckDatabaseBytes(noise, std::span<const std::uint8_t>(noise)).ok());
}

}  // namespace
}  // namespace oak::tools

namespace oak::tools {
namespace {

// An index filled until it refuses a key at its height limit is told as
// full; one with room, or below its height limit, is not.
class CapacityWarningsTest : public testing::InTempDirectory {};

TEST_F(CapacityWarningsTest, TellAFullIndexAndRecordNumbersNearTheLast) {
  testing::EngineSession session;
  session.engine.depthLimit = 2;
  session.Create("t.dbi", kKey, "t.dbd", kRecord);
  int stored = 0;
  for (int n = 0;; ++n) {
    char key[kKey + 1];
    // 7919 shares no factor with 100000, so the keys come in scattered order and none repeats
    // within 100000 steps: n = 1 gives K0007919, n = 13 gives K0002947. Two levels of 25 entries
    // hold at most 625 keys, so the loop ends long before a repeat or an overflow of the product.
    std::snprintf(key, sizeof key, "K%07d", n * 7919 % 100000);
    const std::int16_t status = session.Put(key);
    if (status == db::kIndexFull) break;
    ASSERT_EQ(status, db::kOk);
    ++stored;
  }
  session.Close();
  const CheckResult full = CheckDatabaseFiles("t.dbi");
  ASSERT_TRUE(full.ok());
  // Equal counts show that the refused key left no entry behind.
  EXPECT_EQ(full.summary.keys, stored);
  const std::vector<std::string> atLimit = CapacityWarnings("t.dbi", full.summary, 2);
  ASSERT_EQ(atLimit.size(), 1u);
  EXPECT_NE(atLimit[0].find("t.dbi: the index is at its height limit of 2"), std::string::npos) << atLimit[0];
  EXPECT_NE(atLimit[0].find("run Reindex"), std::string::npos) << atLimit[0];
  EXPECT_TRUE(CapacityWarnings("t.dbi", full.summary, 5).empty());

  struct Case {
    std::int32_t live;
    int rootEntries;
    std::size_t warnings;
  };
  // The rows sit on both sides of each threshold: 90 % of 1,999,998 is 1,799,998.2, so 1,799,999
  // is the first count to warn, and 90 % of 25 entries is 22.5, so 23 is. The last row passes both
  // and gets two warnings.
  const Case cases[] = {
      {1799997, 20, 0},  // below 90 % of the records, a root with room
      {1799999, 20, 1},  // 90 % of the records
      {1999998, 20, 1},  // every record
      {1000, 22, 0},     // a root 88 % full
      {1000, 23, 1},     // a root 92 % full
      {1999998, 25, 2},
  };
  for (const Case& c : cases) {
    CheckSummary summary;
    // The height equals the limit passed below; under it the root's entries would not count.
    summary.height = 5;
    summary.pageCapacity = 25;
    summary.liveRecords = c.live;
    summary.rootEntries = c.rootEntries;
    EXPECT_EQ(CapacityWarnings("x.dbi", summary, 5).size(), c.warnings) << c.live << " " << c.rootEntries;
  }
}

}  // namespace
}  // namespace oak::tools
