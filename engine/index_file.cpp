// SPDX-License-Identifier: MIT
// The index file as a whole: its creation with the first root page, its
// header page, and the write-back of everything cached at close.
#include <algorithm>
#include <array>

#include "engine/engine_state.h"
#include "platform/error.h"

namespace oak::db {
namespace {

// Whether an index header read from a file of `fileBytes` bytes can be
// worked with: key length and height bound every page access; every page it
// names lies in the file or is the one just past its end; and the counts lie
// where the tree's pages can hold them, so no step of the engine overflows.
bool IndexHeaderFits(const IndexHeader& h, std::int64_t fileBytes, int depthLimit) {
  if (h.keyLength < 1 || h.keyLength > kMaxKeyLength || h.treeHeight < 1 || h.treeHeight > depthLimit)
    return false;
  const std::int64_t next = h.nextPage;
  const std::int64_t pages = (fileBytes + kPageSize - 1) / kPageSize;
  if (next <= kFirstTreePage || next > pages + 1) return false;
  if (h.rootPage < kFirstTreePage || h.rootPage >= next) return false;
  if (h.pageCount < h.treeHeight || h.pageCount > next - kFirstTreePage) return false;
  if (h.keyCount < 0 || h.keyCount >= std::int64_t{h.pageCount} * PageCapacity(h.keyLength)) return false;
  return h.freePage == 0 || (h.freePage >= kFirstTreePage && h.freePage <= next);
}

}  // namespace

void Engine::State::AttachIndexFile(int d, std::int16_t& f, const std::string& name) {
  DatabaseState& db = Database(d);
  int number = FreeFileNumber();
  if (number == 0) {
    dbStatus = kNoFileNumber;
    return;
  }
  files[number].Open(name, kPageSize, FileAccess());
  f = static_cast<std::int16_t>(number);
  dbStatus = kOk;
  db.cursorOffset = 0;
  // Pages remembered from a file this database had open before are not
  // this file's.
  db.ForgetPlaces();
}

void Engine::State::CreateIndexFile(int d, const std::string& indexName, int K, const std::string& dataName,
                                    int L, bool dup) {
  dbStatus = kOk;
  int width = K + (dup ? 4 : 0);
  if (width < 1 || width > kMaxKeyLength) Raise(errc::kIllegalCall, indexName + ": key length " + std::to_string(K));
  if (oak::FileExists(indexName)) {
    dbStatus = kFileExists;
    return;
  }
  std::int16_t f = 0;
  AttachIndexFile(d, f, indexName);
  if (dbStatus == kNoFileNumber) return;

  // The first root: a leaf holding the end entry alone.
  std::array<std::uint8_t, kPageSize> page;
  page.fill(' ');
  SetPageFreeLink(page, 0);
  SetPageLeftPage(page, 0);
  SetEntryCount(page, 1);
  std::fill_n(KeyAt(page, kFirstEntryOffset), width, kEndKeyByte);
  SetPointerAt(page, kFirstEntryOffset, width, 0);
  files[f].Write(kFirstTreePage, page);

  DatabaseState& db = Database(d);
  db.indexHeader = IndexHeader{};
  db.indexHeader.keyLength = static_cast<std::uint8_t>(width);
  db.indexHeader.descriptor = MakeDescriptor(indexName, dup, static_cast<std::int16_t>(L), dataName);
  db.duplicateKeys = dup;
  db.changed = true;
  db.indexAgrees = true;
  fileOwner[f] = static_cast<std::int16_t>(d);
  db.indexFile = f;
  EncodeIndexHeader(db.indexHeader, page);
  files[f].Write(1, page);
}

void Engine::State::OpenIndexFile(int d, const std::string& indexName, std::int16_t& K, std::string& dataName,
                                  std::int16_t& L, bool& dup) {
  dbStatus = kOk;
  if (!oak::FileExists(indexName)) {
    dbStatus = kIndexMissingOrDamaged;
    return;
  }
  std::int16_t f = 0;
  AttachIndexFile(d, f, indexName);
  if (dbStatus == kNoFileNumber) return;
  std::array<std::uint8_t, kPageSize> page{};
  files[f].Read(1, page);
  IndexHeader header = DecodeIndexHeader(page);
  const std::int64_t length = files[f].LengthInBytes();
  if (!IndexHeaderFits(header, length, depthLimit)) {
    dbStatus = kBadHeader;
    files[f].Close();
    return;
  }
  DatabaseState& db = Database(d);
  db.indexHeader = header;
  db.changed = false;
  db.indexAgrees = length == (std::int64_t{header.nextPage} - 1) * kPageSize;
  DescriptorFields fields = SplitDescriptor(header.descriptor);
  dup = fields.duplicateFlag != 0;
  L = fields.recordLength;
  dataName = fields.dataName;
  K = header.keyLength;
  db.duplicateKeys = dup;
  db.cursorKey.assign(static_cast<std::size_t>(K), ' ');
  fileOwner[f] = static_cast<std::int16_t>(d);
  db.indexFile = f;
}

void Engine::State::CloseIndexFile(int d) {
  dbStatus = kOk;
  DatabaseState& db = Database(d);
  if (db.indexFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  if (db.changed) {
    std::array<std::uint8_t, kPageSize> page;
    EncodeIndexHeader(db.indexHeader, page);
    files[db.indexFile].Write(1, page);
  }
  WriteBackPages(d);
  RandomFile& file = files[db.indexFile];
  fileOwner[db.indexFile] = 0;
  db.indexFile = 0;
  db.leafLevel = 0;
  db.lastBuffer = 0;
  db.ForgetPlaces();
  file.Close();
}

}  // namespace oak::db
