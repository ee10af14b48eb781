// SPDX-License-Identifier: MIT
#include "engine/page_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace oak::db {
namespace {

// Random puts and erases, with many collisions in a small table, against a
// std::map.
TEST(PageIndex, MatchesAMap) {
  std::mt19937 rng(7);
  PageIndex index;
  index.Reset(40);
  std::map<std::pair<int, int>, int> model;
  for (int step = 0; step < 20000; ++step) {
    int d = 1 + static_cast<int>(rng() % 3);
    int p = 2 + static_cast<int>(rng() % 60);
    auto key = std::make_pair(d, p);
    // Reset made room for 40 pages, so once the model holds 40 only a key already present may be
    // put; the other steps erase, often a key that is absent.
    if (rng() % 2 && (model.size() < 40 || model.count(key))) {
      int b = static_cast<int>(rng() % 40);
      index.Put(d, p, b);
      model[key] = b;
    } else {
      index.Erase(d, p);
      model.erase(key);
    }
    // The probe is drawn apart from the key just changed, so it also reaches entries that an erase
    // has shifted.
    int probeD = 1 + static_cast<int>(rng() % 3), probeP = 2 + static_cast<int>(rng() % 60);
    auto it = model.find({probeD, probeP});
    ASSERT_EQ(index.Find(probeD, probeP), it == model.end() ? -1 : it->second) << "step " << step;
  }
  for (const auto& [key, b] : model) EXPECT_EQ(index.Find(key.first, key.second), b);
}

}  // namespace
}  // namespace oak::db
