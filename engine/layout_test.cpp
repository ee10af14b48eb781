// SPDX-License-Identifier: MIT
// The tables at the top of layout.h, byte by byte: every field written through
// the layout helpers lands at the offset the tables give, and is read back
// from there. The expected bytes are spelled out here, not taken from the
// named offsets.
#include "engine/layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace oak::db {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
  std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutText(Bytes& bytes, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(Layout, TheTablesGiveTheBytes) {
  // Header page: distinct values in every field.
  IndexHeader header;
  header.freePage = 0x01020304;
  header.pageCount = 0x05060708;
  header.nextPage = 0x090a0b0c;
  header.keyCount = 0x0d0e0f10;
  header.rootPage = 0x11121314;
  header.keyLength = 16;
  header.treeHeight = 3;
  header.descriptor = MakeDescriptor("index.dbi", true, 0x0203, "a-longer-data.dbd");
  Bytes page(512, 0);
  EncodeIndexHeader(header, page);
  Bytes expected(512, ' ');
  Put(expected, 0, {0x04, 0x03, 0x02, 0x01});
  Put(expected, 4, {0x08, 0x07, 0x06, 0x05});
  Put(expected, 8, {0x0c, 0x0b, 0x0a, 0x09});
  Put(expected, 12, {0x10, 0x0f, 0x0e, 0x0d});
  Put(expected, 16, {0x14, 0x13, 0x12, 0x11});
  Put(expected, 20, {16, 3});
  PutText(expected, 22, "index.dbi   ");
  Put(expected, 34, {1, 0x03, 0x02, ' '});
  PutText(expected, 38, "a-longer-dat");
  EXPECT_EQ(page, expected);
  const IndexHeader read = DecodeIndexHeader(expected);
  EXPECT_EQ(std::tie(read.freePage, read.pageCount, read.nextPage, read.keyCount, read.rootPage,
                     read.keyLength, read.treeHeight, read.descriptor),
            std::tie(header.freePage, header.pageCount, header.nextPage, header.keyCount, header.rootPage,
                     header.keyLength, header.treeHeight, header.descriptor));
  const DescriptorFields fields = SplitDescriptor(read.descriptor);
  EXPECT_EQ(fields.indexName, "index.dbi   ");
  EXPECT_EQ(fields.duplicateFlag, 1);
  EXPECT_EQ(fields.recordLength, 0x0203);
  EXPECT_EQ(fields.dataName, "a-longer-dat");

  // Data-file header: the first 16 bytes of record 1; the rest stays.
  DataHeader data{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10};
  Bytes record(40, 'x');
  EncodeDataHeader(data, record);
  Bytes expectedRecord(40, 'x');
  Put(expectedRecord, 0, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05});
  Put(expectedRecord, 8, {0x0c, 0x0b, 0x0a, 0x09, 0x10, 0x0f, 0x0e, 0x0d});
  EXPECT_EQ(record, expectedRecord);
  const DataHeader readData = DecodeDataHeader(expectedRecord);
  EXPECT_EQ(std::tie(readData.freeRecord, readData.freeRecordLink, readData.recordCount, readData.nextRecord),
            std::tie(data.freeRecord, data.freeRecordLink, data.recordCount, data.nextRecord));
  SetRecordLink(record, 0x21222324);
  Put(expectedRecord, 0, {0x24, 0x23, 0x22, 0x21});
  EXPECT_EQ(record, expectedRecord);

  // Tree page with K = 3 (E = 7): header fields, then entry 1 at 9 + 7.
  Bytes tree(512, ' ');
  SetPageFreeLink(tree, 0x31323334);
  SetPageLeftPage(tree, 0x35363738);
  SetEntryCount(tree, 2);
  const int o = EntryOffset(1, EntrySize(3));
  std::copy_n("key", 3, KeyAt(tree, o));
  SetPointerAt(tree, o, 3, 0x41424344);
  Bytes expectedTree(512, ' ');
  Put(expectedTree, 0, {0x34, 0x33, 0x32, 0x31, 0x38, 0x37, 0x36, 0x35, 2});
  PutText(expectedTree, 16, "key");
  Put(expectedTree, 19, {0x44, 0x43, 0x42, 0x41});
  EXPECT_EQ(tree, expectedTree);
  EXPECT_EQ(std::tuple(PageFreeLink(tree), PageLeftPage(tree), EntryCount(tree), PointerAt(tree, 16, 3)),
            std::tuple(0x31323334, 0x35363738, 2, 0x41424344));
  EXPECT_EQ(UsedBytes(2, EntrySize(3)), 23);

  // Most entries a page holds, and the shortest record.
  EXPECT_EQ(PageCapacity(16), 25);
  EXPECT_EQ(PageCapacity(128), 3);
  EXPECT_EQ(PageCapacity(1), 100);
  EXPECT_EQ(LeastRecordLength(4), 16);
  EXPECT_EQ(LeastRecordLength(16), 20);
}

}  // namespace
}  // namespace oak::db
