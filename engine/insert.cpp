// Adding a key: the entry goes into the leaf the descent reaches; a page that
// overflows is split in two and the separator goes one level up; a root that
// overflows gets a new root above it, so the tree grows at the top.
#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

namespace oak::db {
namespace {

EntryBytes MakeEntry(const std::uint8_t* key, int K, std::int32_t pointer) {
  EntryBytes entry;
  std::memcpy(entry.data(), key, static_cast<std::size_t>(K));
  PutLe32(entry, static_cast<std::size_t>(K), pointer);
  return entry;
}

}  // namespace

int Engine::State::InsertEntry(std::span<const std::uint8_t> entry, int E, std::span<std::uint8_t> image, int o) {
  int n = EntryCountOf(image);
  std::size_t tail = static_cast<std::size_t>(10 + n * E - o);
  std::memmove(KeyAt(image, o + E), KeyAt(image, o), tail);
  std::memcpy(KeyAt(image, o), entry.data(), static_cast<std::size_t>(E));
  SetEntryCount(image, n + 1);
  return 9 + (n + 1) * E;
}

Engine::State::SplitResult Engine::State::SplitPage(int d, int v, int bOld, std::int32_t P) {
  DatabaseState& db = Database(d);
  int K = db.K(), E = db.E();
  int bNew = replacementOrder.Front();
  PlaceBuffer(d, v, bNew, P);
  auto oldImage = Buffer(bOld);
  auto newImage = Buffer(bNew);
  int n = EntryCountOf(oldImage);
  int nUpper = n / 2;
  int nLower = n - nUpper;
  std::memcpy(KeyAt(newImage, 10), KeyAt(oldImage, 10 + nLower * E), static_cast<std::size_t>(nUpper) * E);
  SetEntryCount(oldImage, nLower);
  AssignBuffer(bNew, d, P);
  bufferChanged[bNew] = 1;

  SplitResult result;
  result.top = MakeEntry(KeyAt(newImage, 10 + (nUpper - 1) * E), K, P);
  std::int32_t q = AllocatePage(d);
  PutLe32(newImage, 0, 0);
  PutLe32(newImage, 4, q);
  SetEntryCount(newImage, nUpper);
  AssignBuffer(bOld, d, q);
  bufferChanged[bOld] = 1;
  result.separator = MakeEntry(KeyAt(oldImage, 10 + (nLower - 1) * E), K, q);
  result.lowerPage = q;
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
  LeafPlace place = DescendToLeaf(d, k.view());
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
  // The root splits only when every page on the path is full; at the height
  // limit refuse before any page changes.
  if (h.treeHeight >= depthLimit) {
    bool pathFull = true;
    for (int v = 1; v <= h.treeHeight && pathFull; ++v) pathFull = 9 + (pathCount[v] + 1) * E > kPageSize;
    if (pathFull) {
      dbStatus = kIndexFull;
      return;
    }
  }
  int v = place.level;
  int b = place.buffer;
  std::int32_t p = place.page;
  EntryBytes entry = MakeEntry(k.data(), K, r);
  int u = InsertEntry(entry, E, Buffer(b), place.offset);
  db.cursorPage = p;
  db.cursorOffset = static_cast<std::int16_t>(place.offset);
  // The position is the new entry, key included: a key left over from the
  // search (the end key, when the new key is the greatest) would make the
  // next forward step report the end at once, even after stepping back.
  db.cursorKey.assign(k.view());
  while (u > kPageSize) {
    SplitResult split = SplitPage(d, v, b, p);
    h.pageCount += 1;
    if (v == place.level) {
      // Where the new entry now stands: the lower half is the new page.
      int index = (place.offset - 10) / E;
      if (index < split.lowerCount) {
        db.cursorPage = split.lowerPage;
      } else {
        db.cursorOffset = static_cast<std::int16_t>(place.offset - split.lowerCount * E);
      }
    }
    if (v > 1) {
      v = v - 1;
      p = pathPage[v];
      b = FetchPage(d, v, p);
      u = InsertEntry(split.separator, E, Buffer(b), pathOffset[v]);
      bufferChanged[b] = 1;
      continue;
    }
    std::int32_t n = AllocatePage(d);
    b = replacementOrder.Front();
    PlaceBuffer(d, 1, b, n);
    auto image = Buffer(b);
    std::fill(image.begin(), image.end(), static_cast<std::uint8_t>(' '));
    PutLe32(image, 0, 0);
    PutLe32(image, 4, 0);
    SetEntryCount(image, 2);
    std::memcpy(KeyAt(image, 10), split.separator.data(), static_cast<std::size_t>(E));
    std::memcpy(KeyAt(image, 10 + E), split.top.data(), static_cast<std::size_t>(E));
    AssignBuffer(b, d, n);
    bufferChanged[b] = 1;
    h.rootPage = n;
    h.pageCount += 1;
    h.treeHeight += 1;
    LeafPlace grown = DescendToLeaf(d, k.view());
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
