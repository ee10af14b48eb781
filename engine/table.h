// SPDX-License-Identifier: MIT
// A table indexed by the engine's numbers: databases, file numbers, cache
// buffers, tree levels. They are ints, as in the index algorithms, and never
// negative where a table is read; the one conversion to a vector index is
// made here.
#pragma once

#include <cstddef>
#include <vector>

namespace oak::db {

template <typename T>
class Table {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  // `count` default entries, numbered from 0.
  void Reset(int count) {
    items_.clear();
    items_.resize(Index(count));
  }
  void Reset(int count, const T& value) { items_.assign(Index(count), value); }

  T& operator[](int i) { return items_[Index(i)]; }
  const T& operator[](int i) const { return items_[Index(i)]; }
  int size() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  bool operator==(const Table&) const = default;

 private:
  static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
  std::vector<T> items_;
};

}  // namespace oak::db
