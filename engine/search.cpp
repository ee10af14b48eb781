// SPDX-License-Identifier: MIT
// Finding a key in the B+-tree and walking the keys in order from the
// database's current position.
#include <bit>
#include <cstring>

#include "engine/engine_state.h"

namespace oak::db {
namespace {

// memcmp's order (-1, 0 or 1) of two keys of n bytes, eight bytes at a time:
// keys are short and compared by the dozen in every descent, where a call to
// the library's memcmp costs more than the comparison.
int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

// Copies n bytes eight at a time, as CompareKeys compares them: a copy of
// a length known only at run time is otherwise made with a string move
// instruction whose start costs more than a key's bytes.
void CopyKeyBytes(char* to, const std::uint8_t* from, std::size_t n) {
  for (; n >= 8; to += 8, from += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
  }
  for (; n > 0; ++to, ++from, --n) *to = static_cast<char>(*from);
}

// The key variable receives `key`, blank-padded or cut to its own length.
void DeliverKey(std::string& variable, const std::uint8_t* key, int K) {
  std::size_t n = std::min(variable.size(), static_cast<std::size_t>(K));
  CopyKeyBytes(variable.data(), key, n);
  if (n < variable.size()) std::fill(variable.begin() + static_cast<std::ptrdiff_t>(n), variable.end(), ' ');
}

// The key string (normally K bytes already) becomes the K bytes at `key`.
void CopyKey(std::string& to, const std::uint8_t* key, int K) {
  const auto length = static_cast<std::size_t>(K);
  if (to.size() == length) CopyKeyBytes(to.data(), key, length);
  else to.assign(reinterpret_cast<const char*>(key), length);
}

std::span<const std::uint8_t> AsBytes(const std::string& key) {
  return {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()};
}

}  // namespace

int Engine::State::CompareKey(std::string_view s, std::span<const std::uint8_t> image, int o, int K) {
  return CompareKeys(KeyAt(image, o), reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::size_t>(K));
}

std::pair<int, bool> Engine::State::SearchPage(std::string_view s, int K, std::span<const std::uint8_t> image) {
  int n = EntryCount(image);
  int E = EntrySize(K);
  int lo = 0, hi = n - 1, mid = 0;
  do {
    mid = (lo + hi) / 2;
    int c = CompareKey(s, image, EntryOffset(mid, E), K);
    if (c >= 0) hi = mid - 1;
    if (c <= 0) lo = mid + 1;
  } while (lo <= hi);
  if (lo - hi > 1) return {EntryOffset(mid, E), true};
  return {EntryOffset(lo, E), false};
}

std::optional<LeafPlace> Engine::State::DescendAsLastTime(int d, std::string_view s, OnEqual onEqual) {
  DatabaseState& db = databases[d];
  const DescentMemo& last = db.lastDescent;
  const int height = db.indexHeader.treeHeight;
  if (onEqual != OnEqual::stop || last.height != height || last.at != cacheMoves) return std::nullopt;
  // Strictly between the leaf's first and last keys, s is strictly between
  // the two keys above it on every level, equal keys or not: every search
  // on the way down picks the entry it picked last time.
  const int K = db.K(), E = db.E();
  auto image = Buffer(last.buffer);
  const int n = EntryCount(image);
  if (CompareKey(s, image, kFirstEntryOffset, K) >= 0 || CompareKey(s, image, EntryOffset(n - 1, E), K) <= 0)
    return std::nullopt;
  for (int v = 1; v < height; ++v) {
    pathPage[v] = last.pathPage[static_cast<std::size_t>(v)];
    pathOffset[v] = last.pathOffset[static_cast<std::size_t>(v)];
    pathCount[v] = last.pathCount[static_cast<std::size_t>(v)];
  }
  const std::int32_t page = last.pathPage[static_cast<std::size_t>(height)];
  auto [o, exact] = SearchPage(s, K, image);
  pathPage[height] = page;
  pathOffset[height] = o;
  pathCount[height] = n;
  if (height < depthLimit) pathPage[height + 1] = PointerAt(image, o, K);
  db.cursorState = onEntry;
  db.lastBuffer = last.buffer;
  db.leafLevel = static_cast<std::int16_t>(height);
  if (IsEndKey(EntryKey(image, o, K))) dbStatus = kNoMoreKeys;
  return LeafPlace{height, last.buffer, page, o, exact, image};
}

LeafPlace Engine::State::DescendToLeaf(int d, std::string_view s, OnEqual onEqual, PageUse use) {
  DatabaseState& db = Database(d);
  const IndexHeader& h = db.indexHeader;
  int K = db.K(), E = db.E();
  if (h.treeHeight < 1 || h.treeHeight > depthLimit) Damaged(d, "tree height " + std::to_string(h.treeHeight));
  if (use == PageUse::change) {
    // The tree is about to change under the path to the last leaf read.
    db.leafPath.height = 0;
    if (std::optional<LeafPlace> place = DescendAsLastTime(d, s, onEqual)) return *place;
  }
  db.cursorState = onEntry;
  pathPage[1] = h.rootPage;
  LeafPlace place;
  int v = 1;
  while (v <= h.treeHeight) {
    int b = -1;
    std::span<const std::uint8_t> image;
    if (use == PageUse::change) {
      b = FetchPage(d, v, pathPage[v]);
      image = Buffer(b);
    } else {
      image = ReadPage(d, v, pathPage[v]);
    }
    // The search's steps through the page depend on one another: start
    // loading all of its lines at once.
    for (std::size_t at = 64; at < static_cast<std::size_t>(kPageSize); at += 64) __builtin_prefetch(image.data() + at);
    auto [o, exact] = SearchPage(s, K, image);
    if (onEqual == OnEqual::passOver && exact) o += E;
    int n = EntryCount(image);
    // Every page ends with a key not below any key its parent sends there.
    if (o > EntryOffset(n - 1, E)) Damaged(d, "page " + std::to_string(pathPage[v]) + " out of key order");
    pathOffset[v] = o;
    pathCount[v] = n;
    place = {v, b, pathPage[v], o, exact, image};
    v = v + 1;
    if (v <= depthLimit) pathPage[v] = PointerAt(image, o, K);
  }
  if (IsEndKey(EntryKey(place.image, place.offset, K))) dbStatus = kNoMoreKeys;
  db.leafLevel = static_cast<std::int16_t>(place.level);
  const auto levels = static_cast<std::ptrdiff_t>(h.treeHeight) + 1;
  if (use == PageUse::change) {
    DescentMemo& last = db.lastDescent;
    last.pathPage.assign(pathPage.begin(), pathPage.begin() + levels);
    last.pathOffset.assign(pathOffset.begin(), pathOffset.begin() + levels);
    last.pathCount.assign(pathCount.begin(), pathCount.begin() + levels);
    last.buffer = place.buffer;
    last.height = h.treeHeight;
    last.at = cacheMoves;
  } else {
    LeafPath& path = db.leafPath;
    path.page.assign(pathPage.begin(), pathPage.begin() + levels);
    path.offset.assign(pathOffset.begin(), pathOffset.begin() + levels);
    path.count.assign(pathCount.begin(), pathCount.begin() + levels);
    path.height = h.treeHeight;
  }
  return place;
}

LeafPlace Engine::State::FindKey(int d, std::int32_t& r, std::string& key, PageUse use, OnEqual onEqual) {
  dbStatus = kOk;
  DatabaseState& db = Database(d);
  if (db.indexFile == 0) {
    dbStatus = kNotOpen;
    return {};
  }
  int K = db.K();
  if (static_cast<int>(key.size()) != K) key = NormalizeKey(key, K);
  LeafPlace place = DescendToLeaf(d, key, onEqual, use);
  CopyKey(db.cursorKey, KeyAt(place.image, place.offset), K);
  r = PointerAt(place.image, place.offset, K);
  db.cursorPage = place.page;
  db.cursorOffset = static_cast<std::int16_t>(place.offset);
  if (!place.exact) {
    db.cursorState = beforeEntry;
    dbStatus = kKeyNotFound;
  }
  key = db.cursorKey;
  return place;
}

void Engine::State::RewindIndex(int d, OnEqual onEqual) {
  dbStatus = kOk;
  std::int32_t r = 0;
  std::string key;
  FindKey(d, r, key, PageUse::read, onEqual);
  if (dbStatus == kKeyNotFound) dbStatus = kOk;
}

void Engine::State::KeysOutOfOrder(int d, std::int32_t p) const {
  Damaged(d, "a step in key order reached page " + std::to_string(p) + " out of order");
}

int Engine::State::PathTurn(int d) const {
  const DatabaseState& db = databases[d];
  const LeafPath& path = db.leafPath;
  const int height = db.indexHeader.treeHeight;
  if (path.height != height || height < 2 || path.page[Level(height)] != db.cursorPage) return 0;
  int v = height - 1;
  while (v >= 1 && path.offset[Level(v)] >= EntryOffset(path.count[Level(v)] - 1, db.E())) --v;
  return v;
}

LeafPlace Engine::State::LeafAfter(int d, std::span<const std::uint8_t> leaf, int o) {
  DatabaseState& db = databases[d];
  const int height = db.indexHeader.treeHeight;
  const int K = db.K();
  if (int v = PathTurn(d); v >= 1) {
    LeafPath& path = db.leafPath;
    path.offset[Level(v)] += db.E();
    std::span<const std::uint8_t> image = ReadPage(d, v, path.page[Level(v)]);
    for (; v < height; ++v) {
      const std::int32_t child = PointerAt(image, path.offset[Level(v)], K);
      image = ReadPage(d, v + 1, child);
      path.page[Level(v + 1)] = child;
      path.offset[Level(v + 1)] = kFirstEntryOffset;
      path.count[Level(v + 1)] = EntryCount(image);
    }
    db.leafLevel = static_cast<std::int16_t>(height);
    return {height, -1, path.page[Level(height)], kFirstEntryOffset, false, image};
  }
  // The descent passes over the current key to the first greater one.
  const KeyBytes current(KeyAt(leaf, o), K);
  return DescendToLeaf(d, current.view(), OnEqual::passOver, PageUse::read);
}

std::int32_t Engine::State::PeekLeafAfter(int d) {
  const DatabaseState& db = databases[d];
  const LeafPath& path = db.leafPath;
  const int K = db.K(), E = db.E();
  int v = PathTurn(d);
  if (v < 1) return 0;
  std::int32_t page = path.page[Level(v)];
  for (int o = path.offset[Level(v)] + E; v < db.indexHeader.treeHeight; ++v, o = kFirstEntryOffset) {
    std::span<const std::uint8_t> image = PeekPage(d, page);
    if (image.empty() || o + E > kPageSize) return 0;
    page = PointerAt(image, o, K);
  }
  return page;
}

std::span<const std::uint8_t> Engine::State::NextKey(int d, std::int32_t& r, std::string& key) {
  dbStatus = kOk;
  // Every descent of a forward step, the rewind included, passes over the
  // current key.
  constexpr OnEqual onEqual = OnEqual::passOver;
  DatabaseState& db = Database(d);
  const int K = db.K(), E = db.E();
  const auto length = static_cast<std::size_t>(K);
  if (key.size() < length) key.assign(length, ' ');
  if (db.cursorKey.size() == length && K > 0 && IsEndKey(AsBytes(db.cursorKey))) {
    dbStatus = kNoMoreKeys;
    return {};
  }
  if (db.indexFile == 0) {
    dbStatus = kNotOpen;
    return {};
  }
  if (db.cursorPage < kFirstTreePage) RewindIndex(d, onEqual);
  if (db.cursorOffset < kFirstEntryOffset || db.cursorKey.size() != length) {
    db.cursorKey.assign(length, ' ');
    db.cursorState = refind;
  }
  // Every step must reach a greater key than the position's; only the
  // entry the position stands before may equal it. A damaged page that
  // leads back could otherwise make the walk go round for ever.
  const bool mayEqual = db.cursorState == beforeEntry;
  std::span<const std::uint8_t> image;
  std::int32_t page;
  int o;
  if (db.cursorState == refind) {
    LeafPlace place = DescendToLeaf(d, db.cursorKey, onEqual, PageUse::read);
    image = place.image;
    page = place.page;
    o = place.offset;
  } else {
    o = db.cursorState == onEntry ? db.cursorOffset + E : db.cursorOffset;
    db.cursorState = onEntry;
    page = db.cursorPage;
    image = ReadPage(d, db.leafLevel ? db.leafLevel : db.indexHeader.treeHeight, page);
    int n = EntryCount(image);
    if (db.cursorOffset > EntryOffset(n - 1, E)) Damaged(d, "position in page " + std::to_string(page));
    if (o >= EntryOffset(n, E)) {  // the step left the page
      LeafPlace place = LeafAfter(d, image, db.cursorOffset);
      image = place.image;
      page = place.page;
      o = place.offset;
    }
  }
  const std::uint8_t* k = KeyAt(image, o);
  const int order = CompareKeys(k, AsBytes(db.cursorKey).data(), length);
  if (order < 0 || (order == 0 && !mayEqual)) KeysOutOfOrder(d, page);
  CopyKeyBytes(db.cursorKey.data(), k, length);
  db.cursorPage = page;
  db.cursorOffset = static_cast<std::int16_t>(o);
  if (IsEndKey(EntryKey(image, o, K))) {
    dbStatus = kNoMoreKeys;
    std::fill(key.begin(), key.end(), ' ');
    return image;
  }
  DeliverKey(key, k, K);
  r = PointerAt(image, o, K);
  dbStatus = kOk;
  return image;
}

void Engine::State::PreviousKey(int d, std::int32_t& r, std::string& key) {
  dbStatus = kOk;
  DatabaseState& db = Database(d);
  int K = db.K(), E = db.E();
  if (static_cast<int>(key.size()) < K) key.assign(static_cast<std::size_t>(K), ' ');
  if (db.indexFile == 0) {
    dbStatus = kNotOpen;
    return;
  }
  if (db.cursorPage < kFirstTreePage || db.cursorOffset < kFirstEntryOffset) RewindIndex(d, OnEqual::stop);
  int level = db.leafLevel ? db.leafLevel : db.indexHeader.treeHeight;
  std::int32_t page = db.cursorPage;
  std::span<const std::uint8_t> image = ReadPage(d, level, page);
  int o = db.cursorOffset - E;
  if (o > EntryOffset(EntryCount(image) - 1, E)) Damaged(d, "position in page " + std::to_string(page));
  if (o < kFirstEntryOffset) {  // the step leaves the page to the left
    page = PageLeftPage(image);
    if (page >= kFirstTreePage) {
      image = ReadPage(d, level, page);
      o = EntryOffset(EntryCount(image) - 1, E);
    } else {
      db.cursorState = beforeEntry;
      dbStatus = kNoMoreKeys;
      return;
    }
  }
  const std::uint8_t* k = KeyAt(image, o);
  // A step back must reach a smaller key, or a damaged leftPage could lead
  // the walk round for ever.
  const KeyBytes after(db.cursorKey, K);
  if (CompareKeys(k, after.data(), static_cast<std::size_t>(K)) >= 0) KeysOutOfOrder(d, page);
  db.cursorState = refind;
  DeliverKey(key, k, K);
  db.cursorPage = page;
  db.cursorOffset = static_cast<std::int16_t>(o);
  CopyKey(db.cursorKey, k, K);
  r = PointerAt(image, o, K);
}

}  // namespace oak::db
