// SPDX-License-Identifier: MIT
// The write-back page cache shared by all databases. Each use of a buffer
// puts it at a position that depends on its page's tree level, so roots and
// upper pages stay while leaves come and go; a changed page reaches its file
// only when its buffer is replaced or its database is closed. A page only
// read, and held by no buffer, is read where it lies in the file's mapping
// and takes no buffer at all.
#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

namespace oak::db {
int Engine::State::CachedBuffer(int d, std::int32_t p) const { return cachedPages.Find(d, p); }

void Engine::State::AssignBuffer(int b, int owner, std::int32_t page) {
  ++cacheMoves;
  if (bufferOwner[b] != 0 && cachedPages.Find(bufferOwner[b], bufferPage[b]) == b)
    cachedPages.Erase(bufferOwner[b], bufferPage[b]);
  bufferOwner[b] = static_cast<std::int16_t>(owner);
  bufferPage[b] = page;
  if (owner != 0) cachedPages.Put(owner, page, b);
}

namespace {

// Whether a page read from the file can be searched: a damaged page must not
// lead a search outside its bytes or to a page the file does not hold.
bool PageFits(std::span<const std::uint8_t> image, int K, std::int32_t nextPage) {
  int n = EntryCount(image);
  std::int32_t left = PageLeftPage(image);
  return n >= 1 && n <= PageCapacity(K) && (left == 0 || (left >= kFirstTreePage && left < nextPage));
}

}  // namespace

int Engine::State::HeldBuffer(int d, std::int32_t p) const {
  // Steps through a leaf fetch the page the database used last.
  int b = databases[d].lastBuffer;
  return bufferOwner[b] == d && bufferPage[b] == p ? b : CachedBuffer(d, p);
}

void Engine::State::UseHeldBuffer(int d, int v, int b, std::int32_t p) {
  DatabaseState& db = databases[d];
  // A free page reached through a damaged pointer has no entry count.
  int n = EntryCount(Buffer(b));
  if (n < 1 || UsedBytes(n, db.E()) > kPageSize) Damaged(d, "page " + std::to_string(p));
  db.lastBuffer = b;
  PlaceBuffer(d, v, b, p);
}

void Engine::State::CheckPageNumber(int d, std::int32_t p) const {
  if (p < kFirstTreePage || p >= databases[d].indexHeader.nextPage) Damaged(d, "page number " + std::to_string(p));
}

int Engine::State::FetchPage(int d, int v, std::int32_t p) {
  DatabaseState& db = Database(d);
  int b = HeldBuffer(d, p);
  if (b >= 0) {
    UseHeldBuffer(d, v, b, p);
    return b;
  }
  CheckPageNumber(d, p);
  b = replacementOrder.Front();
  db.lastBuffer = b;
  PlaceBuffer(d, v, b, p);
  auto image = Buffer(b);
  files[db.indexFile].Read(p, image.first(kPageSize));
  std::memset(image.data() + kPageSize, ' ', image.size() - kPageSize);
  bufferChanged[b] = 0;
  if (!PageFits(image, db.K(), db.indexHeader.nextPage)) {
    AssignBuffer(b, 0, 0);
    Damaged(d, "page " + std::to_string(p));
  }
  AssignBuffer(b, d, p);
  return b;
}

std::span<const std::uint8_t> Engine::State::ReadPageAnew(int d, int v, std::int32_t p) {
  DatabaseState& db = Database(d);
  std::span<const std::uint8_t> image;
  int b = HeldBuffer(d, p);
  if (b >= 0) {
    UseHeldBuffer(d, v, b, p);
    image = Buffer(b);
  } else {
    CheckPageNumber(d, p);
    // A page in no buffer is in its file as it stands.
    image = files[db.indexFile].View(p);
    if (image.empty()) {
      image = Buffer(FetchPage(d, v, p));
    } else if (!PageFits(image, db.K(), db.indexHeader.nextPage)) {
      Damaged(d, "page " + std::to_string(p));
    }
  }
  db.lastRead = {p, image, cacheMoves};
  return image;
}

std::span<const std::uint8_t> Engine::State::PeekPage(int d, std::int32_t p) {
  const DatabaseState& db = Database(d);
  if (db.indexFile == 0 || p < kFirstTreePage || p >= db.indexHeader.nextPage) return {};
  int b = HeldBuffer(d, p);
  if (b >= 0) return Buffer(b).first(kPageSize);
  return files[db.indexFile].View(p);
}

void Engine::State::PlaceBuffer(int d, int v, int b, std::int32_t p) {
  bool atFront = replacementOrder.Front() == b;
  if (atFront && (bufferOwner[b] != d || bufferPage[b] != p) && bufferChanged[b]) {
    const DatabaseState& owner = databases[bufferOwner[b]];
    auto image = Buffer(b);
    files[owner.indexFile].Write(bufferPage[b], image.first(kPageSize));
    std::fill(image.begin(), image.end(), 0);
    bufferChanged[b] = 0;
    ++cacheMoves;
  }
  if (replacementOrder.MoveTo(b, lastCacheBuffer + 1 - v)) ++cacheMoves;
}

void Engine::State::WriteBackPages(int d) {
  // The changed pages go out in page order, each run of consecutive pages
  // in one write: the file ends up as if they had been written one by one.
  std::vector<std::pair<std::int32_t, int>> changed;  // page, buffer
  for (int b = 0; b <= lastCacheBuffer; ++b)
    if (bufferOwner[b] == d && bufferChanged[b]) changed.emplace_back(bufferPage[b], b);
  std::sort(changed.begin(), changed.end());
  std::vector<const std::uint8_t*> run;
  for (std::size_t i = 0; i < changed.size();) {
    std::size_t j = i;
    run.clear();
    do run.push_back(Buffer(changed[j].second).data());
    while (++j < changed.size() && changed[j].first == changed[j - 1].first + 1);
    files[databases[d].indexFile].WriteRun(changed[i].first, run);
    i = j;
  }
  for (int b = 0; b <= lastCacheBuffer; ++b) {
    if (bufferOwner[b] != d) continue;
    bufferChanged[b] = 0;
    AssignBuffer(b, 0, 0);
  }
}

}  // namespace oak::db
