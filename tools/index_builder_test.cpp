// SPDX-License-Identifier: MIT
#include "tools/index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/layout.h"
#include "platform/error.h"
#include "tools/check.h"
#include "tools/reindex.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

using testing::EngineSession;
using testing::InTempDirectory;

// The view owns nothing: the string must outlive it and stay unchanged.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Distinct random keys of K bytes, none starting with byte 0 or 255 (the
// sentinels' first bytes).
std::vector<std::string> RandomKeys(std::size_t count, int keyLength, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(1, 254);
  std::set<std::string> keys;
  // The set drops duplicates, so the loop runs until enough distinct keys exist. For K=1 there are
  // just 254 possible keys; a larger count would never end.
  while (keys.size() < count) {
    std::string key(static_cast<std::size_t>(keyLength), ' ');
    for (char& c : key) c = static_cast<char>(byte(random));
    keys.insert(key);
  }
  std::vector<std::string> shuffled(keys.begin(), keys.end());
  // The set hands its keys out sorted; without the shuffle the records of the data file would
  // already lie in key order.
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  return shuffled;
}

// A data file of live records with these keys, header left zero (stale).
std::string DataFileWithKeys(const std::vector<std::string>& keys, int recordLength) {
  std::string data(static_cast<std::size_t>(recordLength), '\0');
  for (const std::string& key : keys) {
    std::string record(static_cast<std::size_t>(recordLength), 'x');
    // Four zero bytes come first, then the key at offset 4. The record must be at least K + 4
    // bytes long, or the second replace would lengthen it and shift every later record.
    record.replace(0, 4, 4, '\0');
    record.replace(4, key.size(), key);
    data += record;
  }
  return data;
}

struct ShapeCase {
  int keyLength;
  std::size_t keys;
};

// GoogleTest finds this overload by its argument type and describes a failing case with it.
void PrintTo(const ShapeCase& shape, std::ostream* out) {
  *out << "K=" << shape.keyLength << ", " << shape.keys << " keys";
}

class BulkLoadShape : public InTempDirectory, public ::testing::WithParamInterface<ShapeCase> {};

// Every page but the root holds from 2 entries to a full page, the result
// passes the check, and the engine finds every key and goes on inserting
// and deleting in the loaded tree.
TEST_P(BulkLoadShape, LoadsATreeTheEngineWorksOn) {
  const ShapeCase shape = GetParam();
  const int recordLength = std::max(16, shape.keyLength + 10);
  std::vector<std::string> keys = RandomKeys(shape.keys, shape.keyLength, 7);
  RebuiltDatabase rebuilt =
      RebuildFromData(DataFileWithKeys(keys, recordLength), {shape.keyLength, recordLength}, "t");
  CheckResult check = CheckDatabaseBytes(AsBytes(rebuilt.index), AsBytes(rebuilt.data));
  ASSERT_TRUE(check.ok()) << check.problems.front();

  const db::IndexHeader header = db::DecodeIndexHeader(AsBytes(rebuilt.index));
  for (std::int32_t p = 2; p < header.nextPage; ++p) {
    auto page =
        AsBytes(rebuilt.index).subspan(static_cast<std::size_t>(p - 1) * db::kPageSize, db::kPageSize);
    EXPECT_LE(db::EntryCount(page), db::PageCapacity(shape.keyLength)) << "page " << p;
    // The root is exempt: with no keys it holds the end entry alone.
    if (p != header.rootPage) {
      EXPECT_GE(db::EntryCount(page), 2) << "page " << p;
    }
  }

  WriteWholeFile("t.dbi", rebuilt.index);
  WriteWholeFile("t.dbd", rebuilt.data);
  EngineSession session;
  session.Open("t.dbi");
  for (const std::string& key : keys) ASSERT_EQ(session.Get(key).substr(0, key.size()), key);
  std::vector<std::string> more = RandomKeys(shape.keys + 40, shape.keyLength, 11);
  for (std::size_t i = 0; i < 40 && i < keys.size(); ++i) ASSERT_EQ(session.Delete(keys[i]), db::kOk);
  for (const std::string& key : more) {
    // `keys` still lists the deleted ones, so none of those come back. At K=1 the second draw
    // takes 240 of the 254 possible keys, of which at least 40 are new.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) session.Put(key);
  }
  // The check below reads the files by name, so the session is closed first.
  session.Close();
  check = CheckDatabaseFiles("t.dbi");
  EXPECT_TRUE(check.ok()) << check.problems.front();
}

INSTANTIATE_TEST_SUITE_P(Shapes, BulkLoadShape,
                         ::testing::Values(ShapeCase{16, 0}, ShapeCase{16, 22}, ShapeCase{16, 23},
                                           ShapeCase{16, 600}, ShapeCase{16, 16000}, ShapeCase{1, 200},
                                           ShapeCase{60, 500}, ShapeCase{128, 150}),
                         [](const auto& testCase) {
                           // GoogleTest takes letters, digits and underscores here and needs each
                           // name to be unique, as in K16_600keys.
                           return "K" + std::to_string(testCase.param.keyLength) + "_" +
                                  std::to_string(testCase.param.keys) + "keys";
                         });

TEST(BulkLoad, RefusesATreeDeeperThanTheEngineWalks) {
  // With the end entry there are 244 entries, which take 82, 28, 10, 4, 2 and 1 pages.
  const int keyLength = 128;  // three entries a page: 243 keys need six levels
  std::vector<std::string> keys = RandomKeys(243, keyLength, 3);
  // BuildIndex needs ascending keys, and std::string compares characters as unsigned bytes, so
  // bytes above 127 sort in byte order too. Sorting must come before the loop, as the entries
  // point into these strings.
  std::sort(keys.begin(), keys.end());
  std::vector<LeafEntry> entries;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    entries.push_back({AsBytes(keys[i]), static_cast<std::int32_t>(i + 2)});
  }
  try {
    BuildIndex(entries, keyLength, db::MakeDescriptor("t.dbi", false, 200, "t.dbd"), "t.dbi");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kOverflow);
    EXPECT_NE(e.detail().find("t.dbi"), std::string::npos);
  }
  // The first 200 keys stay in order. With the end entry, 201 entries take 67, 23, 8, 3 and 1
  // pages: five levels, one fewer than the refused tree.
  entries.resize(200);
  EXPECT_EQ(BuildIndex(entries, keyLength, db::MakeDescriptor("t.dbi", false, 200, "t.dbd"), "t.dbi")
                .header.treeHeight,
            5);
}

}  // namespace
}  // namespace oak::tools
