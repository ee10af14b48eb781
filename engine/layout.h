// SPDX-License-Identifier: MIT
// Byte layouts of the two database files, shared by the engine and by the
// tools that check and rebuild them. Every position in this file, and every
// offset the engine and the tools use, is a byte position counted from 0:
// within a page of the index file, within a record of the data file. Entries
// of a page are numbered from 0 and addressed by the offset of their first
// key byte, EntryOffset(i, E). Integers are little-endian two's complement:
// i32 is 4 bytes, i16 2 bytes, u8 one unsigned byte.
//
// INDEX FILE: pages of kPageSize (512) bytes, numbered from 1; page n starts
// at byte (n - 1) * 512 of the file. Page 1 is the header; every other page
// below nextPage is a tree page or a free page.
//
// Header page (page 1):
//   offset  size  field        meaning
//        0  i32   freePage     first page of the free-page chain; 0 = empty
//        4  i32   pageCount    pages in the tree
//        8  i32   nextPage     lowest page number never used
//       12  i32   keyCount     keys in the index, the end entry not counted
//       16  i32   rootPage     the root page (at least 2)
//       20  u8    keyLength    K, 1 to 128
//       21  u8    treeHeight   levels; 1 = the root is the only page, a leaf
//       22  28    descriptor   names and record length, below
//       50  462   blanks       never read
//
// Descriptor (offsets within it; it starts at byte 22 of the header page):
//        0  12    indexName    index file name, cut or blank-padded
//       12  u8    repeated-keys flag: 0 (the engine opens no index with 1)
//       13  i16   L            record length of the data file
//       15  1     a blank
//       16  12    dataName     data file name, cut or blank-padded; trailing
//                              blanks dropped, it is the name opened
//
// Tree page (one node of the B+-tree):
//        0  i32   freeLink     0 (the field serves only while the page is free)
//        4  i32   leftPage     the page to the left on the same level; 0 for
//                              the leftmost
//        8  u8    entryCount   n, 1 to PageCapacity(K)
//        9  n*E   entries      entry i at 9 + i*E: K key bytes, then an i32
//                              pointer (a record number in a leaf, a child's
//                              page number in an inner page)
//  9 + n*E        the rest     not significant
//
// Free page:
//        0  i32   freeLink     the next free page; the last one holds the
//                              chain end, which is nextPage
//        4  508   blanks
//
// DATA FILE: records of L bytes, numbered from 1; record n starts at byte
// (n - 1) * L. Record 1 is the header; records from 2 on hold data.
//
// Header record (record 1; its bytes from 16 on are whatever the record
// buffer held when it was written):
//        0  i32   freeRecord     first record of the free-record chain; 0 = empty
//        4  i32   freeRecordLink the linkField of record freeRecord; 0 = empty
//        8  i32   recordCount    live records
//       12  i32   nextRecord     lowest record number never used (at least 2)
//
// Data record (live or free):
//        0  i32   linkField    0 = live; in a free record the next free
//                              record, the last one holding the chain end
//                              (nextRecord when the chain was started)
//        4  L-4   the application's fields; every database of this system
//                              keeps its key at 4 to 4+K-1
//
// INVARIANTS of a closed database (the engine keeps them outside an
// operation in progress; while a database is open its two headers live in
// memory and page 1 and record 1 on disk are stale until it is closed):
//  1. Every leaf is at depth treeHeight, and 1 <= treeHeight <= the depth
//     limit (kDefaultDepthLimit unless the application sets another).
//  2. A tree page holds 1 to PageCapacity(K) entries, 9 + n*E <= 512 bytes;
//     a page other than the root holds at least 2.
//  3. Keys are compared as K unsigned bytes. Within a page they ascend
//     strictly, and no key is stored twice in the index.
//  4. The key of an inner entry is the largest key below its child, so the
//     last key of a page equals the key of its entry in the parent.
//  5. The last entry of the rightmost page of every level holds the end key
//     (K bytes kEndKeyByte), in the leaf with pointer 0; no other entry
//     holds it.
//  6. leftPage, followed from the rightmost page of a level, visits every
//     page of that level in descending key order and ends at 0.
//  7. pageCount is the number of tree pages, keyCount the number of leaf
//     entries other than the end entry.
//  8. The free pages are exactly the pages on the chain from freePage; the
//     chain ends at nextPage. The same holds for free records, the chain
//     from freeRecord through linkField, ending at nextRecord.
//  9. Every leaf entry other than the end entry names a live record holding
//     its key, and every live record is named by one leaf entry.
// 10. The index file is nextPage - 1 pages long and the data file
//     nextRecord - 1 records: a run that ends without a close and grew a
//     file leaves it longer than its header says.
//
// LEGEND of the short names the engine uses (the index code reads like its
// algorithms, so the names stay short):
//   d  database number (1 to 17)      f  file number
//   v  tree level (1 = the root, treeHeight = the leaves)
//   p  page number                    b  cache buffer number
//   o  offset of an entry in a page image (the position of its first key byte)
//   n  entryCount of a page           s  search key, K bytes
//   k  a key cut or blank-padded to K bytes
//   K  key length                     E  entry size, K + 4
//   L  record length                  r  record number
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <string>

namespace oak::db {

inline constexpr int kPageSize = 512;
// The highest record number of a data file: a number above it is taken for
// damage, not for a record (ReadRecord reads the first data record instead of
// reaching far beyond the file's end), and a data file gives out no more.
inline constexpr std::int32_t kHighestRecord = 1999999;
inline constexpr int kMaxKeyLength = 128;
inline constexpr int kPointerBytes = 4;
// The largest entry: a cache buffer has room for one of them beyond the page,
// by which an insertion may overflow a page before splitting it.
inline constexpr int kMaxEntryBytes = kMaxKeyLength + kPointerBytes;
inline constexpr std::uint8_t kEndKeyByte = 255;
// The tree's height limit unless the application sets another
// (Engine::depthLimit); the tools check and build indexes for it.
inline constexpr int kDefaultDepthLimit = 5;

// Page 1 and record 1 are the headers: a page or record number below these
// names no tree page and no data record.
inline constexpr std::int32_t kFirstTreePage = 2;
inline constexpr std::int32_t kFirstDataRecord = 2;

// Index header page.
inline constexpr int kFreePageAt = 0;
inline constexpr int kPageCountAt = 4;
inline constexpr int kNextPageAt = 8;
inline constexpr int kKeyCountAt = 12;
inline constexpr int kRootPageAt = 16;
inline constexpr int kKeyLengthAt = 20;
inline constexpr int kTreeHeightAt = 21;
inline constexpr int kDescriptorAt = 22;
inline constexpr int kDescriptorBytes = 28;

// Descriptor, positions within it.
inline constexpr int kIndexNameAt = 0;
inline constexpr int kDuplicateFlagAt = 12;
inline constexpr int kRecordLengthAt = 13;
inline constexpr int kDescriptorBlankAt = 15;
inline constexpr int kDataNameAt = 16;
inline constexpr int kNameFieldBytes = 12;

// Tree page and free page.
inline constexpr int kFreeLinkAt = 0;
inline constexpr int kLeftPageAt = 4;
inline constexpr int kEntryCountAt = 8;
inline constexpr int kPageHeaderBytes = 9;                  // freeLink, leftPage, entryCount
inline constexpr int kFirstEntryOffset = kPageHeaderBytes;  // the entries follow at once

// Data file.
inline constexpr int kFreeRecordAt = 0;
inline constexpr int kFreeRecordLinkAt = 4;
inline constexpr int kRecordCountAt = 8;
inline constexpr int kNextRecordAt = 12;
inline constexpr int kDataHeaderBytes = 16;  // so no record is shorter
inline constexpr int kLinkFieldAt = 0;
inline constexpr int kLinkFieldBytes = 4;
inline constexpr int kRecordKeyAt = kLinkFieldBytes;
// The descriptor stores L as a 16-bit signed integer.
inline constexpr int kMaxRecordLength = std::numeric_limits<std::int16_t>::max();
// The shortest record of a database with keys of K bytes: room for the
// data-file header in record 1 and for the key behind the linkField.
inline constexpr int LeastRecordLength(int K) { return std::max(kDataHeaderBytes, kRecordKeyAt + K); }

inline std::int32_t GetLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                   (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
inline void PutLe32(std::span<std::uint8_t> b, std::size_t at, std::int32_t value) {
  auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::int16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t at);
void PutLe16(std::span<std::uint8_t> bytes, std::size_t at, std::int16_t value);

struct DataHeader {
  std::int32_t freeRecord = 0;
  std::int32_t freeRecordLink = 0;
  std::int32_t recordCount = 0;
  std::int32_t nextRecord = 2;
};
DataHeader DecodeDataHeader(std::span<const std::uint8_t> record1);
// Writes the header's kDataHeaderBytes; the rest of the record is left as it is.
void EncodeDataHeader(const DataHeader& header, std::span<std::uint8_t> record1);

inline std::int32_t RecordLink(std::span<const std::uint8_t> record) { return GetLe32(record, kLinkFieldAt); }
inline void SetRecordLink(std::span<std::uint8_t> record, std::int32_t link) {
  PutLe32(record, kLinkFieldAt, link);
}

struct IndexHeader {
  std::int32_t freePage = 0;
  std::int32_t pageCount = 1;
  std::int32_t nextPage = 3;
  std::int32_t keyCount = 0;
  std::int32_t rootPage = 2;
  std::uint8_t keyLength = 0;
  std::uint8_t treeHeight = 1;
  std::array<std::uint8_t, kDescriptorBytes> descriptor{};
};
IndexHeader DecodeIndexHeader(std::span<const std::uint8_t> page1);
// Writes the whole 512-byte header page: the fields, the descriptor, blanks.
void EncodeIndexHeader(const IndexHeader& header, std::span<std::uint8_t> page1);

std::array<std::uint8_t, kDescriptorBytes> MakeDescriptor(const std::string& indexName,
                                                          bool duplicateKeys,
                                                          std::int16_t recordLength,
                                                          const std::string& dataName);
struct DescriptorFields {
  std::string indexName;  // 12 bytes as stored
  std::uint8_t duplicateFlag = 0;
  std::int16_t recordLength = 0;
  std::string dataName;   // 12 bytes as stored
};
DescriptorFields SplitDescriptor(const std::array<std::uint8_t, kDescriptorBytes>& descriptor);

// The data file name comes from the index header, that is from outside: it
// is used only when it names a file of the current directory (no path, no
// control characters).
bool IsPlainFileName(const std::string& name);
// The file `name` beside the index file `indexName`: a plain file name is
// looked for in the index's directory, so that a database opened from
// elsewhere pairs its own two files; any other name is left as it is.
std::string FileBesideIndex(const std::string& indexName, const std::string& name);

// Tree pages. A page image is at least 512 bytes (a cache buffer is longer);
// offsets are ints because the index code steps them back and forth by E.
inline constexpr int EntrySize(int K) { return K + kPointerBytes; }
inline constexpr int EntryOffset(int entry, int E) { return kFirstEntryOffset + entry * E; }
// The used length of a page of n entries.
inline constexpr int UsedBytes(int n, int E) { return kPageHeaderBytes + n * E; }
// Most entries a page holds: 25 for K = 16.
inline constexpr int PageCapacity(int K) { return (kPageSize - kPageHeaderBytes) / EntrySize(K); }

inline std::int32_t PageFreeLink(std::span<const std::uint8_t> page) { return GetLe32(page, kFreeLinkAt); }
inline void SetPageFreeLink(std::span<std::uint8_t> page, std::int32_t p) { PutLe32(page, kFreeLinkAt, p); }
inline std::int32_t PageLeftPage(std::span<const std::uint8_t> page) { return GetLe32(page, kLeftPageAt); }
inline void SetPageLeftPage(std::span<std::uint8_t> page, std::int32_t p) { PutLe32(page, kLeftPageAt, p); }
inline int EntryCount(std::span<const std::uint8_t> page) { return page[kEntryCountAt]; }
inline void SetEntryCount(std::span<std::uint8_t> page, int n) {
  page[kEntryCountAt] = static_cast<std::uint8_t>(n);
}

// The first key byte of the entry at offset o of a page image (a span, an
// array or a vector of bytes), writable when the page is. The offset o is
// never negative where a page is read (the index code checks its steps
// against kFirstEntryOffset first), hence the one conversion here.
template <typename Page>
auto* KeyAt(Page&& page, int o) {
  return std::data(page) + static_cast<std::size_t>(o);
}
inline std::span<const std::uint8_t> EntryKey(std::span<const std::uint8_t> page, int o, int K) {
  return page.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(K));
}
inline std::int32_t PointerAt(std::span<const std::uint8_t> page, int o, int K) {
  return GetLe32(page, static_cast<std::size_t>(o + K));
}
inline void SetPointerAt(std::span<std::uint8_t> page, int o, int K, std::int32_t pointer) {
  PutLe32(page, static_cast<std::size_t>(o + K), pointer);
}

inline bool IsEndKey(std::span<const std::uint8_t> key) {
  return std::all_of(key.begin(), key.end(), [](std::uint8_t byte) { return byte == kEndKeyByte; });
}

}  // namespace oak::db
