// Byte layouts of the two database files, shared by the engine and by the
// tools that check and rebuild them. Byte positions here count from 0.
//
// Data file: records of L bytes, record 1 the header (freeRecord,
// freeRecordLink, recordCount, nextRecord: four little-endian 32-bit
// integers); every data record starts with its 4-byte linkField (0 = live).
//
// Index file: 512-byte pages, page 1 the header, every other page a tree page
// (freeLink, leftPage, entryCount, then entries of K key bytes and a 32-bit
// pointer) or a free page (freeLink, then blanks).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace oak::db {

inline constexpr int kPageSize = 512;
inline constexpr int kMaxKeyLength = 128;
inline constexpr int kPageHeaderBytes = 9;     // freeLink, leftPage, entryCount
inline constexpr int kFirstEntryOffset = 10;   // 1-based offset of entry 0
inline constexpr std::uint8_t kEndKeyByte = 255;
inline constexpr int kDescriptorBytes = 28;
inline constexpr int kNameFieldBytes = 12;

inline std::int32_t GetLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                   (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
inline void PutLe32(std::span<std::uint8_t> b, std::size_t at, std::int32_t value) {
  auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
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
// Writes the 16 header bytes; the rest of the record is left as it is.
void EncodeDataHeader(const DataHeader& header, std::span<std::uint8_t> record1);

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

// The descriptor: index name (12), repeated-keys flag (1), record length
// (16-bit), a blank, data file name (12).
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

// Tree page fields (page = at least 512 bytes; entries counted from 0).
inline std::int32_t PageFreeLink(std::span<const std::uint8_t> page) { return GetLe32(page, 0); }
inline std::int32_t PageLeftPage(std::span<const std::uint8_t> page) { return GetLe32(page, 4); }
inline int PageEntryCount(std::span<const std::uint8_t> page) { return page[8]; }
inline std::size_t EntryPosition(int entry, int keyLength) {
  return kPageHeaderBytes + static_cast<std::size_t>(entry) * (keyLength + 4);
}
inline std::int32_t EntryPointer(std::span<const std::uint8_t> page, int entry, int keyLength) {
  return GetLe32(page, EntryPosition(entry, keyLength) + keyLength);
}
// Most entries a 512-byte page holds: 25 for K = 16.
inline int PageCapacity(int keyLength) { return (kPageSize - kPageHeaderBytes) / (keyLength + 4); }

}  // namespace oak::db
