// SPDX-License-Identifier: MIT
// Removing a key: the leaf entry goes, and on the way back up the path every
// inner key is kept equal to the largest key of its child, a page below the
// minimum count is merged with or evened out against a neighbour, and a root
// left with a single child is removed.
#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

namespace oak::db {

int Engine::State::UnderflowLimit(int E) const {
  // A page is underfull below a little less than half of what it holds
  // (11 for K = 16, against 25), and below two at the least, so that no page
  // but the root can ever empty.
  return std::max(2, kPageSize / (2 * E + 6));
}

int Engine::State::RemoveEntry(int E, std::span<std::uint8_t> image, int o) {
  int n = EntryCount(image) - 1;
  std::memmove(KeyAt(image, o), KeyAt(image, o + E), static_cast<std::size_t>(UsedBytes(n, E) - o));
  SetEntryCount(image, n);
  return n;
}

std::optional<KeyBytes> Engine::State::BalancePages(std::span<std::uint8_t> left, std::span<std::uint8_t> right,
                                                       int E) {
  int nL = EntryCount(left), nR = EntryCount(right);
  int N = nL + nR;
  // Byte counts of entry runs; the counts are never negative.
  auto bytesOf = [E](int entries) { return static_cast<std::size_t>(entries * E); };
  if (UsedBytes(N, E) <= kPageSize) {
    std::memcpy(KeyAt(left, EntryOffset(nL, E)), KeyAt(right, kFirstEntryOffset), bytesOf(nR));
    SetEntryCount(left, N);
    std::copy(left.begin(), left.end(), right.begin());
    return std::nullopt;
  }
  int j = std::abs(nL - nR) / 2;
  std::size_t moved = bytesOf(j);
  std::uint8_t* rightEntries = KeyAt(right, kFirstEntryOffset);
  if (nR < nL) {
    std::memmove(rightEntries + moved, rightEntries, bytesOf(nR));
    std::memcpy(rightEntries, KeyAt(left, EntryOffset(nL - j, E)), moved);
    SetEntryCount(right, nR + j);
    SetEntryCount(left, nL - j);
  } else {
    std::memcpy(KeyAt(left, EntryOffset(nL, E)), rightEntries, moved);
    std::memmove(rightEntries, rightEntries + moved, bytesOf(nR - j));
    SetEntryCount(left, nL + j);
    SetEntryCount(right, nR - j);
  }
  return KeyBytes(KeyAt(left, EntryOffset(EntryCount(left) - 1, E)), E - kPointerBytes);
}

void Engine::State::DeleteKey(int d, std::int32_t& r, std::string_view key) {
  dbStatus = kOk;
  DatabaseState& db = Database(d);
  if (db.indexFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  IndexHeader& h = db.indexHeader;
  int K = db.K(), E = db.E();
  KeyBytes k(key, K);
  LeafPlace place = DescendToLeaf(d, k.view(), OnEqual::stop, PageUse::change);
  db.cursorPage = place.page;
  db.cursorOffset = static_cast<std::int16_t>(place.offset);
  db.cursorKey.assign(k.view());
  if (dbStatus == kNoMoreKeys) {
    dbStatus = kKeyNotFound;
    db.cursorState = beforeEntry;
    return;
  }
  r = PointerAt(Buffer(place.buffer), place.offset, K);
  if (!place.exact) {
    dbStatus = kKeyNotFound;
    db.cursorState = beforeEntry;
    return;
  }
  db.changed = true;
  // Rebalancing may change the pages above the leaf: the next descent finds
  // its own way.
  db.lastDescent.height = 0;
  int v = place.level;
  int b = place.buffer;
  int o = place.offset;
  int n = RemoveEntry(E, Buffer(b), o);
  bufferChanged[b] = 1;
  db.cursorState = beforeEntry;
  std::optional<KeyBytes> m;
  if (o == EntryOffset(n, E)) m.emplace(KeyAt(Buffer(b), o - E), K);  // the page's last entry went

  const int underflowLimit = UnderflowLimit(E);
  bool highKeyChanged = false;
  bool walked = false;
  for (;;) {
    if (!m && (n >= underflowLimit || v == 1)) break;
    v = v - 1;
    walked = true;
    if (v < 1) {
      engine.messageSink("INDEX FILE CORRUPTION");
      dbStatus = kIndexMissingOrDamaged;
      return;
    }
    db.cursorState = refind;
    int bp = FetchPage(d, v, pathPage[v]);
    int po = pathOffset[v];
    int np = EntryCount(Buffer(bp));
    // A parent always has two children or more: it is no root left with one.
    if (np < 2 || po > EntryOffset(np - 1, E)) Damaged(d, "page " + std::to_string(pathPage[v]));
    if (m) {
      std::memcpy(KeyAt(Buffer(bp), po), m->data(), static_cast<std::size_t>(K));
      highKeyChanged = true;
    }
    std::int32_t leftPage, rightPage;
    int lo;
    if (po == EntryOffset(np - 1, E)) {
      leftPage = PointerAt(Buffer(bp), po - E, K);
      rightPage = pathPage[v + 1];
      lo = po - E;
    } else {
      leftPage = pathPage[v + 1];
      rightPage = PointerAt(Buffer(bp), po + E, K);
      lo = po;
    }
    int bR = FetchPage(d, v, rightPage);
    int bL = FetchPage(d, v, leftPage);
    std::optional<KeyBytes> sep = BalancePages(Buffer(bL), Buffer(bR), E);
    if (!sep) {
      RemoveEntry(E, Buffer(bp), lo);
      ReleasePage(d, bL);
      h.pageCount -= 1;
    } else {
      auto parent = Buffer(bp);
      std::memcpy(KeyAt(parent, lo), sep->data(), static_cast<std::size_t>(K));
      SetPointerAt(parent, lo, K, leftPage);
    }
    bufferChanged[bL] = 1;
    bufferChanged[bR] = 1;
    bufferChanged[bp] = 1;
    b = bp;
    n = np - 1;
    if (highKeyChanged && EntryOffset(n, E) > po) m.reset();
  }
  n = EntryCount(Buffer(b));
  if (v == 1 && h.treeHeight > 1 && n == 1) {
    h.rootPage = PointerAt(Buffer(b), kFirstEntryOffset, K);
    ReleasePage(d, b);
    h.treeHeight -= 1;
    h.pageCount -= 1;
  }
  db.leafLevel = static_cast<std::int16_t>(v);
  db.lastBuffer = b;
  h.keyCount -= 1;
  if (walked) {
    LeafPlace after = DescendToLeaf(d, k.view(), OnEqual::stop, PageUse::change);
    db.cursorPage = after.page;
    db.cursorOffset = static_cast<std::int16_t>(after.offset);
    db.cursorState = refind;
    // Landing on the end entry only means the deleted key was the greatest.
    dbStatus = kOk;
  }
}

}  // namespace oak::db
