// SPDX-License-Identifier: MIT
#include "tools/index_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"

namespace oak::tools {

namespace {

// One entry of a level under construction: its key and pointer.
struct LevelEntry {
  // Borrowed, not copied: it points into the caller's keys or at the end key in BuildIndex, and
  // both must outlive the last level.
  const std::uint8_t* key;
  // In a leaf this is a record number, 0 for the end entry; in the levels above it is the number
  // of a page one level down.
  std::int32_t pointer;
};

// Writes the level's entries into consecutive pages from `firstPage` on and
// returns the entries of the level above: each page's last key and number.
std::vector<LevelEntry> LayLevel(const std::vector<LevelEntry>& level, int pageCount, std::int32_t firstPage,
                                 int keyLength, std::vector<std::uint8_t>& file) {
  std::vector<LevelEntry> above;
  const auto pages = static_cast<std::size_t>(pageCount);
  above.reserve(pages);
  const std::size_t total = level.size();
  // The first `extra` pages take one entry more than the rest: 10 entries on 4 pages give base 2
  // and extra 2, laid out as 3, 3, 2, 2.
  const std::size_t base = total / pages;
  const std::size_t extra = total % pages;
  const int entrySize = db::EntrySize(keyLength);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pages; ++i) {
    // A page holds at most 255 entries (entryCount is one byte).
    const int count = static_cast<int>(base + (i < extra ? 1 : 0));
    const std::int32_t pageNumber = firstPage + static_cast<std::int32_t>(i);
    std::span<std::uint8_t> page(file.data() + static_cast<std::size_t>(pageNumber - 1) * db::kPageSize,
                                 db::kPageSize);
    std::fill(page.begin(), page.end(), static_cast<std::uint8_t>(' '));
    db::SetPageFreeLink(page, 0);
    db::SetPageLeftPage(page, i == 0 ? 0 : pageNumber - 1);
    db::SetEntryCount(page, count);
    for (int e = 0; e < count; ++e) {
      const LevelEntry& entry = level[next++];
      const int o = db::EntryOffset(e, entrySize);
      std::memcpy(db::KeyAt(page, o), entry.key, static_cast<std::size_t>(keyLength));
      db::SetPointerAt(page, o, keyLength, entry.pointer);
    }
    // Needs at least one entry on the page. BuildIndex rounds entries / capacity up, which is
    // never more than the entries, so no page stays empty.
    above.push_back({level[next - 1].key, pageNumber});
  }
  return above;
}

}  // namespace

BuiltIndex BuildIndex(std::span<const LeafEntry> entries, int keyLength,
                      const std::array<std::uint8_t, db::kDescriptorBytes>& descriptor,
                      const std::string& indexName, int depthLimit) {
  const auto capacity = static_cast<std::size_t>(db::PageCapacity(keyLength));
  // Entries on every level may point at these bytes, so they live until the tree is laid. Added
  // after the keys, the end key closes each level's last page.
  const std::vector<std::uint8_t> endKey(static_cast<std::size_t>(keyLength), db::kEndKeyByte);

  // Pages per level, leaves first, until one page holds a whole level.
  std::vector<int> pagesPerLevel;
  std::size_t levelEntries = entries.size() + 1;  // the keys and the end entry
  while (true) {
    // Rounded up. With a capacity of 3, 9 keys and the end entry need 4 pages, then 2, then 1.
    // With no keys the end entry alone makes one page, both leaf and root.
    std::size_t pages = (levelEntries + capacity - 1) / capacity;
    // Tested before the level is added, so a tree of exactly `depthLimit` levels passes, and a
    // refused one never gets its file bytes allocated.
    if (pagesPerLevel.size() == static_cast<std::size_t>(depthLimit)) {
      Raise(errc::kOverflow, indexName + ": " + std::to_string(entries.size()) + " keys need more than " +
                                 std::to_string(depthLimit) + " index levels");
    }
    pagesPerLevel.push_back(static_cast<int>(pages));
    if (pages == 1) break;
    levelEntries = pages;
  }
  std::int64_t treePages = 0;
  for (int pages : pagesPerLevel) treePages += pages;

  BuiltIndex built;
  built.bytes.resize(static_cast<std::size_t>(treePages + 1) * db::kPageSize);  // and the header page

  std::vector<LevelEntry> level;
  level.reserve(entries.size() + 1);
  for (const LeafEntry& entry : entries) level.push_back({entry.key.data(), entry.recordNumber});
  level.push_back({endKey.data(), 0});

  std::int32_t firstPage = db::kFirstTreePage;
  for (int pages : pagesPerLevel) {
    level = LayLevel(level, pages, firstPage, keyLength, built.bytes);
    firstPage += pages;
  }

  db::IndexHeader& header = built.header;
  header.freePage = 0;
  header.pageCount = static_cast<std::int32_t>(treePages);
  // By now firstPage is one past the last page laid. The topmost level has a single page, so the
  // number just before it is the root's.
  header.nextPage = firstPage;
  header.keyCount = static_cast<std::int32_t>(entries.size());
  header.rootPage = firstPage - 1;
  header.keyLength = static_cast<std::uint8_t>(keyLength);
  header.treeHeight = static_cast<std::uint8_t>(pagesPerLevel.size());
  header.descriptor = descriptor;
  db::EncodeIndexHeader(header, std::span<std::uint8_t>(built.bytes.data(), db::kPageSize));
  return built;
}

}  // namespace oak::tools
