#include "engine/layout.h"

#include <algorithm>
#include <cstring>

namespace oak::db {

std::int16_t GetLe16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

void PutLe16(std::span<std::uint8_t> b, std::size_t at, std::int16_t value) {
  auto u = static_cast<std::uint16_t>(value);
  b[at] = static_cast<std::uint8_t>(u);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

DataHeader DecodeDataHeader(std::span<const std::uint8_t> r) {
  return {GetLe32(r, 0), GetLe32(r, 4), GetLe32(r, 8), GetLe32(r, 12)};
}

void EncodeDataHeader(const DataHeader& h, std::span<std::uint8_t> r) {
  PutLe32(r, 0, h.freeRecord);
  PutLe32(r, 4, h.freeRecordLink);
  PutLe32(r, 8, h.recordCount);
  PutLe32(r, 12, h.nextRecord);
}

IndexHeader DecodeIndexHeader(std::span<const std::uint8_t> p) {
  IndexHeader h;
  h.freePage = GetLe32(p, 0);
  h.pageCount = GetLe32(p, 4);
  h.nextPage = GetLe32(p, 8);
  h.keyCount = GetLe32(p, 12);
  h.rootPage = GetLe32(p, 16);
  h.keyLength = p[20];
  h.treeHeight = p[21];
  std::copy_n(p.begin() + 22, kDescriptorBytes, h.descriptor.begin());
  return h;
}

void EncodeIndexHeader(const IndexHeader& h, std::span<std::uint8_t> p) {
  std::fill_n(p.begin(), kPageSize, static_cast<std::uint8_t>(' '));
  PutLe32(p, 0, h.freePage);
  PutLe32(p, 4, h.pageCount);
  PutLe32(p, 8, h.nextPage);
  PutLe32(p, 12, h.keyCount);
  PutLe32(p, 16, h.rootPage);
  p[20] = h.keyLength;
  p[21] = h.treeHeight;
  std::copy(h.descriptor.begin(), h.descriptor.end(), p.begin() + 22);
}

namespace {

void PutName(std::array<std::uint8_t, kDescriptorBytes>& d, std::size_t at, const std::string& name) {
  for (int i = 0; i < kNameFieldBytes; ++i) {
    d[at + i] = i < static_cast<int>(name.size()) ? static_cast<std::uint8_t>(name[i]) : ' ';
  }
}

}  // namespace

std::array<std::uint8_t, kDescriptorBytes> MakeDescriptor(const std::string& indexName,
                                                          bool duplicateKeys,
                                                          std::int16_t recordLength,
                                                          const std::string& dataName) {
  std::array<std::uint8_t, kDescriptorBytes> d{};
  PutName(d, 0, indexName);
  d[12] = duplicateKeys ? 1 : 0;
  PutLe16(d, 13, recordLength);
  d[15] = ' ';
  PutName(d, 16, dataName);
  return d;
}

DescriptorFields SplitDescriptor(const std::array<std::uint8_t, kDescriptorBytes>& d) {
  DescriptorFields f;
  f.indexName.assign(reinterpret_cast<const char*>(d.data()), kNameFieldBytes);
  f.duplicateFlag = d[12];
  f.recordLength = GetLe16(d, 13);
  f.dataName.assign(reinterpret_cast<const char*>(d.data() + 16), kNameFieldBytes);
  return f;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

}  // namespace oak::db
