// SPDX-License-Identifier: MIT
#include "engine/page_index.h"

namespace oak::db {

// Doubles from 16 until there are at least two slots per entry: 40 entries need 80, which gives
// 128 slots. Whatever the index held is dropped.
void PageIndex::Reset(int entries) {
  std::size_t size = 16;
  while (size < static_cast<std::size_t>(entries) * 2) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
}

int PageIndex::Find(int database, std::int32_t page) const {
  std::uint64_t key = Key(database, page);
  for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
    if (slots_[i].key == key) return slots_[i].buffer;
    if (slots_[i].key == 0) return -1;
  }
}

void PageIndex::Put(int database, std::int32_t page, int buffer) {
  std::uint64_t key = Key(database, page);
  std::size_t i = Home(key);
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask_;
  slots_[i] = {key, buffer};
}

void PageIndex::Erase(int database, std::int32_t page) {
  std::uint64_t key = Key(database, page);
  std::size_t i = Home(key);
  while (slots_[i].key != key) {
    if (slots_[i].key == 0) return;
    i = (i + 1) & mask_;
  }
  // Shift back the entries that follow in the same run, so that no lookup
  // stops early at the hole.
  for (std::size_t j = (i + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
    std::size_t home = Home(slots_[j].key);
    // An entry may fill the hole at i only if its home does not lie after i and up to j, counted
    // round the table; otherwise its lookup would start past i. With 16 slots, i 14 and j 1, home
    // 15 stays and home 14 moves.
    bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
}

}  // namespace oak::db
