// SPDX-License-Identifier: MIT
#include "engine/layout.h"

#include <algorithm>
#include <cstring>

namespace oak::db {

// Converts the two file headers and the index descriptor between their stored bytes and structs,
// and settles where a data file is looked for. The decoders and encoders go through the
// little-endian helpers and the offsets of layout.h, so the stored form does not depend on the
// machine's byte order. Nothing here checks the values it decodes; OpenIndexFile tests an index
// header for plausible values before using it.
std::int16_t GetLe16(std::span<const std::uint8_t> b, std::size_t at) {
  // The bytes are joined as an int and then narrowed, which brings back the sign: FF FF gives
  // 65535, then -1.
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

void PutLe16(std::span<std::uint8_t> b, std::size_t at, std::int16_t value) {
  auto u = static_cast<std::uint16_t>(value);
  b[at] = static_cast<std::uint8_t>(u);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

DataHeader DecodeDataHeader(std::span<const std::uint8_t> r) {
  // The braces fill DataHeader by position, and all four fields have one type, so a changed order
  // would still compile.
  return {GetLe32(r, kFreeRecordAt), GetLe32(r, kFreeRecordLinkAt), GetLe32(r, kRecordCountAt),
          GetLe32(r, kNextRecordAt)};
}

void EncodeDataHeader(const DataHeader& h, std::span<std::uint8_t> r) {
  PutLe32(r, kFreeRecordAt, h.freeRecord);
  PutLe32(r, kFreeRecordLinkAt, h.freeRecordLink);
  PutLe32(r, kRecordCountAt, h.recordCount);
  PutLe32(r, kNextRecordAt, h.nextRecord);
}

IndexHeader DecodeIndexHeader(std::span<const std::uint8_t> p) {
  IndexHeader h;
  h.freePage = GetLe32(p, kFreePageAt);
  h.pageCount = GetLe32(p, kPageCountAt);
  h.nextPage = GetLe32(p, kNextPageAt);
  h.keyCount = GetLe32(p, kKeyCountAt);
  h.rootPage = GetLe32(p, kRootPageAt);
  h.keyLength = p[kKeyLengthAt];
  h.treeHeight = p[kTreeHeightAt];
  std::copy_n(p.begin() + kDescriptorAt, kDescriptorBytes, h.descriptor.begin());
  return h;
}

void EncodeIndexHeader(const IndexHeader& h, std::span<std::uint8_t> p) {
  // Blanks go first because the fields are written over them; callers pass buffers that are
  // uninitialized or hold another page.
  std::fill_n(p.begin(), kPageSize, static_cast<std::uint8_t>(' '));
  PutLe32(p, kFreePageAt, h.freePage);
  PutLe32(p, kPageCountAt, h.pageCount);
  PutLe32(p, kNextPageAt, h.nextPage);
  PutLe32(p, kKeyCountAt, h.keyCount);
  PutLe32(p, kRootPageAt, h.rootPage);
  p[kKeyLengthAt] = h.keyLength;
  p[kTreeHeightAt] = h.treeHeight;
  std::copy(h.descriptor.begin(), h.descriptor.end(), p.begin() + kDescriptorAt);
}

namespace {

// The name cut or blank-padded to its 12-byte field.
void PutName(std::array<std::uint8_t, kDescriptorBytes>& d, std::size_t at, const std::string& name) {
  // A 5-character name is followed by 7 blanks; of a 14-character name the last 2 are dropped.
  for (std::size_t i = 0; i < kNameFieldBytes; ++i) {
    d[at + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
  }
}

std::string GetName(const std::array<std::uint8_t, kDescriptorBytes>& d, std::size_t at) {
  // The explicit length keeps trailing blanks and any zero byte, so the result is 12 bytes long.
  return std::string(reinterpret_cast<const char*>(d.data() + at), kNameFieldBytes);
}

}  // namespace

std::array<std::uint8_t, kDescriptorBytes> MakeDescriptor(const std::string& indexName,
                                                          bool duplicateKeys,
                                                          std::int16_t recordLength,
                                                          const std::string& dataName) {
  std::array<std::uint8_t, kDescriptorBytes> d{};
  PutName(d, kIndexNameAt, indexName);
  d[kDuplicateFlagAt] = duplicateKeys ? 1 : 0;
  PutLe16(d, kRecordLengthAt, recordLength);
  d[kDescriptorBlankAt] = ' ';
  PutName(d, kDataNameAt, dataName);
  return d;
}

DescriptorFields SplitDescriptor(const std::array<std::uint8_t, kDescriptorBytes>& d) {
  DescriptorFields f;
  f.indexName = GetName(d, kIndexNameAt);
  f.duplicateFlag = d[kDuplicateFlagAt];
  f.recordLength = GetLe16(d, kRecordLengthAt);
  f.dataName = GetName(d, kDataNameAt);
  return f;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this conversion.
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

std::string FileBesideIndex(const std::string& indexName, const std::string& name) {
  const std::size_t slash = indexName.rfind('/');
  if (slash == std::string::npos || !IsPlainFileName(name)) return name;
  // The slash itself is kept: "data/t.dbi" with "t.dbd" gives "data/t.dbd".
  return indexName.substr(0, slash + 1) + name;
}

}  // namespace oak::db
