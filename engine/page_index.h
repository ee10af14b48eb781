// SPDX-License-Identifier: MIT
// The page cache's hit index: which buffer holds page p of database d.
// Open addressing over a power-of-two table at most half full, so a lookup
// costs a probe or two however large the cache is.
#pragma once

#include <cstdint>
#include <vector>

namespace oak::db {

class PageIndex {
 public:
  // Room for `entries` pages at once.
  void Reset(int entries);
  // The buffer holding the page, or -1.
  int Find(int database, std::int32_t page) const;
  void Put(int database, std::int32_t page, int buffer);
  void Erase(int database, std::int32_t page);

 private:
  static std::uint64_t Key(int database, std::int32_t page) {
    return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(database)) << 32) |
           static_cast<std::uint32_t>(page);
  }
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  struct Slot {
    std::uint64_t key = 0;  // 0 = empty: database 0 owns no page
    int buffer = -1;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace oak::db
