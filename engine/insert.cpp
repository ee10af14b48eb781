// SPDX-License-Identifier: MIT
// Adding a key: the entry goes into the leaf the descent reaches; a page that
// overflows is split in two and the separator goes one level up; a root that
// overflows gets a new root above it, so the tree grows at the top.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/engine_state.h"

namespace oak::db {
namespace {

EntryBytes MakeEntry(const std::uint8_t* key, int K, std::int32_t pointer) {
  EntryBytes entry;
  std::memcpy(entry.data(), key, static_cast<std::size_t>(K));
  SetPointerAt(entry, 0, K, pointer);
  return entry;
}

}  // namespace

int Engine::State::InsertEntry(std::span<const std::uint8_t> entry, int E, std::span<std::uint8_t> image, int o) {
  int n = EntryCount(image);
  const auto tail = static_cast<std::size_t>(UsedBytes(n, E) - o);
  std::memmove(KeyAt(image, o + E), KeyAt(image, o), tail);
  std::memcpy(KeyAt(image, o), entry.data(), static_cast<std::size_t>(E));
  SetEntryCount(image, n + 1);
  return UsedBytes(n + 1, E);
}

Engine::State::SplitResult Engine::State::SplitPage(int d, int v, int bOld, std::int32_t upperPage) {
  DatabaseState& db = Database(d);
  int K = db.K(), E = db.E();
  int bNew = replacementOrder.Front();
  PlaceBuffer(d, v, bNew, upperPage);
  auto oldImage = Buffer(bOld);
  auto newImage = Buffer(bNew);
  int n = EntryCount(oldImage);
  int nUpper = n / 2;
  int nLower = n - nUpper;
  std::memcpy(KeyAt(newImage, kFirstEntryOffset), KeyAt(oldImage, EntryOffset(nLower, E)),
              static_cast<std::size_t>(nUpper * E));
  SetEntryCount(oldImage, nLower);
  AssignBuffer(bNew, d, upperPage);
  bufferChanged[bNew] = 1;

  SplitResult result;
  result.top = MakeEntry(KeyAt(newImage, EntryOffset(nUpper - 1, E)), K, upperPage);
  std::int32_t lowerPage = AllocatePage(d);
  SetPageFreeLink(newImage, 0);
  SetPageLeftPage(newImage, lowerPage);
  SetEntryCount(newImage, nUpper);
  AssignBuffer(bOld, d, lowerPage);
  bufferChanged[bOld] = 1;
  result.separator = MakeEntry(KeyAt(oldImage, EntryOffset(nLower - 1, E)), K, lowerPage);
  result.lowerPage = lowerPage;
  result.lowerCount = nLower;
  return result;
}

void Engine::State::InsertKey(int d, std::int32_t r, std::string_view key) {
  dbStatus = kOk;
  DatabaseState& db = Database(d);
  if (db.indexFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  KeyBytes k(key, db.K());
  LeafPlace place = DescendToLeaf(d, k.view(), OnEqual::stop, PageUse::change);
  InsertKeyAt(d, r, k, place);
}

void Engine::State::InsertKeyAt(int d, std::int32_t r, const KeyBytes& k, const LeafPlace& place) {
  DatabaseState& db = Database(d);
  IndexHeader& h = db.indexHeader;
  int K = db.K(), E = db.E();
  db.cursorState = onEntry;
  if (place.exact) {
    dbStatus = kKeyReplaced;
    return;
  }
  dbStatus = kOk;
  // The header's counts need room for one more key and for a split at every
  // level under a new root, whatever a damaged or hostile header holds.
  constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
  const int splitPages = h.treeHeight + 1;
  if (h.keyCount == kMost || h.nextPage > kMost - splitPages || h.pageCount > kMost - splitPages) {
    dbStatus = kIndexFull;
    return;
  }
  // The root splits only when every page on the path is full; at the height
  // limit refuse before any page changes.
  if (h.treeHeight >= depthLimit) {
    bool pathFull = true;
    for (int v = 1; v <= h.treeHeight && pathFull; ++v) pathFull = UsedBytes(pathCount[v] + 1, E) > kPageSize;
    if (pathFull) {
      dbStatus = kIndexFull;
      return;
    }
  }
  db.changed = true;
  int v = place.level;
  int b = place.buffer;
  std::int32_t p = place.page;
  EntryBytes entry = MakeEntry(k.data(), K, r);
  int usedBytes = InsertEntry(entry, E, Buffer(b), place.offset);
  db.cursorPage = p;
  db.cursorOffset = static_cast<std::int16_t>(place.offset);
  // The position is the new entry, key included: a key left over from the
  // search (the end key, when the new key is the greatest) would make the
  // next forward step report the end at once, even after stepping back.
  db.cursorKey.assign(k.view());
  while (usedBytes > kPageSize) {
    SplitResult split = SplitPage(d, v, b, p);
    h.pageCount += 1;
    if (v == place.level) {
      // Where the new entry now stands: the lower half is the new page.
      int entryNumber = (place.offset - kFirstEntryOffset) / E;
      if (entryNumber < split.lowerCount) {
        db.cursorPage = split.lowerPage;
      } else {
        db.cursorOffset = static_cast<std::int16_t>(place.offset - split.lowerCount * E);
      }
    }
    if (v > 1) {
      v = v - 1;
      p = pathPage[v];
      b = FetchPage(d, v, p);
      usedBytes = InsertEntry(split.separator, E, Buffer(b), pathOffset[v]);
      bufferChanged[b] = 1;
      continue;
    }
    // A new root above the two halves.
    std::int32_t rootPage = AllocatePage(d);
    b = replacementOrder.Front();
    PlaceBuffer(d, 1, b, rootPage);
    auto image = Buffer(b);
    std::fill(image.begin(), image.end(), static_cast<std::uint8_t>(' '));
    SetPageFreeLink(image, 0);
    SetPageLeftPage(image, 0);
    SetEntryCount(image, 2);
    std::memcpy(KeyAt(image, EntryOffset(0, E)), split.separator.data(), static_cast<std::size_t>(E));
    std::memcpy(KeyAt(image, EntryOffset(1, E)), split.top.data(), static_cast<std::size_t>(E));
    AssignBuffer(b, d, rootPage);
    bufferChanged[b] = 1;
    h.rootPage = rootPage;
    h.pageCount += 1;
    h.treeHeight += 1;
    LeafPlace grown = DescendToLeaf(d, k.view(), OnEqual::stop, PageUse::change);
    db.cursorPage = grown.page;
    db.cursorOffset = static_cast<std::int16_t>(grown.offset);
    dbStatus = kOk;
    break;
  }
  bufferChanged[b] = 1;
  h.keyCount += 1;
  db.leafLevel = h.treeHeight;
  db.lastBuffer = b;
}

}  // namespace oak::db
