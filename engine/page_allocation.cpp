// SPDX-License-Identifier: MIT
// Pages of an index file: pages that leave the tree go on the free-page
// chain and are handed out again before the file grows.
#include <algorithm>
#include <array>

#include "engine/engine_state.h"

namespace oak::db {

std::int32_t Engine::State::AllocatePage(int d) {
  IndexHeader& h = Database(d).indexHeader;
  if (h.freePage > 0) {
    if (h.freePage == h.nextPage) {
      h.freePage = 0;
      return h.nextPage++;
    }
    std::int32_t p = h.freePage;
    if (p < kFirstTreePage || p > h.nextPage) Damaged(d, "free page " + std::to_string(p));
    std::int32_t link;
    int b = CachedBuffer(d, p);
    if (b >= 0) {
      link = PageFreeLink(Buffer(b));
      // The caller builds the page's new content in a buffer of its own.
      AssignBuffer(b, 0, 0);
      bufferChanged[b] = 0;
    } else {
      std::array<std::uint8_t, kPageSize> page{};
      files[Database(d).indexFile].Read(p, page);
      link = PageFreeLink(page);
    }
    if (link < kFirstTreePage || link > h.nextPage) Damaged(d, "free page link " + std::to_string(link));
    h.freePage = link;
    return p;
  }
  return h.nextPage++;
}

void Engine::State::ReleasePage(int d, int b) {
  IndexHeader& h = Database(d).indexHeader;
  if (h.freePage == 0) h.freePage = h.nextPage;
  auto image = Buffer(b);
  std::fill(image.begin(), image.end(), static_cast<std::uint8_t>(' '));
  SetPageFreeLink(image, h.freePage);
  bufferChanged[b] = 1;
  h.freePage = bufferPage[b];
}

}  // namespace oak::db
