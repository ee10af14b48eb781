// Removing a key: the leaf entry goes, and on the way back up the path every
// inner key is kept equal to the largest key of its child, a page below the
// minimum count is merged with or evened out against a neighbour, and a root
// left with a single child is removed.
#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

namespace oak::db {

int Engine::State::UnderflowLimit(int E) const {
  // At least two, so that no page but the root can ever empty.
  return std::max(2, kPageSize / (2 * E + 6));
}

int Engine::State::RemoveEntry(int E, std::span<std::uint8_t> image, int o) {
  int n = EntryCountOf(image) - 1;
  std::memmove(KeyAt(image, o), KeyAt(image, o + E), static_cast<std::size_t>(10 + n * E - o));
  SetEntryCount(image, n);
  return n;
}

std::optional<KeyBytes> Engine::State::BalancePages(std::span<std::uint8_t> left, std::span<std::uint8_t> right,
                                                       int E) {
  int nL = EntryCountOf(left), nR = EntryCountOf(right);
  int N = nL + nR;
  if (9 + N * E <= kPageSize) {
    std::memcpy(KeyAt(left, 10 + nL * E), KeyAt(right, 10), static_cast<std::size_t>(nR) * E);
    SetEntryCount(left, N);
    std::copy(left.begin(), left.end(), right.begin());
    return std::nullopt;
  }
  int j = std::abs(nL - nR) / 2;
  std::size_t moved = static_cast<std::size_t>(j) * E;
  if (nR < nL) {
    std::memmove(KeyAt(right, 10) + moved, KeyAt(right, 10), static_cast<std::size_t>(nR) * E);
    std::memcpy(KeyAt(right, 10), KeyAt(left, 10 + (nL - j) * E), moved);
    SetEntryCount(right, nR + j);
    SetEntryCount(left, nL - j);
  } else {
    std::memcpy(KeyAt(left, 10 + nL * E), KeyAt(right, 10), moved);
    std::memmove(KeyAt(right, 10), KeyAt(right, 10) + moved, static_cast<std::size_t>(nR - j) * E);
    SetEntryCount(left, nL + j);
    SetEntryCount(right, nR - j);
  }
  return KeyBytes(KeyAt(left, 10 + (EntryCountOf(left) - 1) * E), E - 4);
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
  LeafPlace place = DescendToLeaf(d, k.view());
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
  int v = place.level;
  int b = place.buffer;
  int o = place.offset;
  int n = RemoveEntry(E, Buffer(b), o);
  bufferChanged[b] = 1;
  db.cursorState = beforeEntry;
  std::optional<KeyBytes> m;
  if (o == 10 + n * E) m.emplace(KeyAt(Buffer(b), o - E), K);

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
    int np = EntryCountOf(Buffer(bp));
    // A parent always has two children or more: it is no root left with one.
    if (np < 2 || po > 10 + (np - 1) * E) Damaged(d, "page " + std::to_string(pathPage[v]));
    if (m) {
      std::memcpy(KeyAt(Buffer(bp), po), m->data(), static_cast<std::size_t>(K));
      highKeyChanged = true;
    }
    std::int32_t leftPage, rightPage;
    int lo;
    if (po == 10 + (np - 1) * E) {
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
      PutLe32(parent, static_cast<std::size_t>(lo - 1 + K), leftPage);
    }
    bufferChanged[bL] = 1;
    bufferChanged[bR] = 1;
    bufferChanged[bp] = 1;
    b = bp;
    n = np - 1;
    if (highKeyChanged && 10 + n * E > po) m.reset();
  }
  n = EntryCountOf(Buffer(b));
  if (v == 1 && h.treeHeight > 1 && n == 1) {
    h.rootPage = PointerAt(Buffer(b), 10, K);
    ReleasePage(d, b);
    h.treeHeight -= 1;
    h.pageCount -= 1;
  }
  db.leafLevel = static_cast<std::int16_t>(v);
  db.lastBuffer = b;
  h.keyCount -= 1;
  if (walked) {
    LeafPlace after = DescendToLeaf(d, k.view());
    db.cursorPage = after.page;
    db.cursorOffset = static_cast<std::int16_t>(after.offset);
    db.cursorState = refind;
    // Landing on the end entry only means the deleted key was the greatest.
    dbStatus = kOk;
  }
}

}  // namespace oak::db
