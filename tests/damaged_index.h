// SPDX-License-Identifier: MIT
// Damage done to the bytes of a player index of height 2 (a root over
// leaves), with the inline helpers of engine/layout.h only: a leaf
// overwritten by a copy of another, which shrinks a walk without a key out
// of order, and a leaf emptied.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/layout.h"

namespace oak::testing {

// Where in `index` the leaf of root entry `entry` (0 the first, -1 the last)
// begins; npos when the index is not of height 2 or has no such entry.
inline std::size_t LeafOffset(const std::string& index, int entry) {
  constexpr int kPlayerEntryBytes = db::EntrySize(16);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(index.data()), index.size());
  if (bytes.size() < static_cast<std::size_t>(db::kPageSize) || bytes[db::kTreeHeightAt] != 2) return std::string::npos;
  const auto rootAt = static_cast<std::size_t>(db::GetLe32(bytes, db::kRootPageAt) - 1) * db::kPageSize;
  if (rootAt + db::kPageSize > bytes.size()) return std::string::npos;
  const auto root = bytes.subspan(rootAt, db::kPageSize);
  const int entries = db::EntryCount(root);
  if (entry < 0) entry += entries;
  if (entry < 0 || entry >= entries) return std::string::npos;
  const std::int32_t leaf = db::PointerAt(root, db::EntryOffset(entry, kPlayerEntryBytes), 16);
  return static_cast<std::size_t>(leaf - 1) * db::kPageSize;
}

// The index with the leaf of root entry `target` overwritten by a copy of
// the leaf of entry `source`.
inline std::string WithLeafCopied(std::string index, int source, int target) {
  const std::size_t from = LeafOffset(index, source), to = LeafOffset(index, target);
  if (from == std::string::npos || to == std::string::npos || from == to) return {};
  index.replace(to, db::kPageSize, index.substr(from, db::kPageSize));
  return index;
}

// The index with the leaf of root entry `target` holding no entries.
inline std::string WithLeafEmptied(std::string index, int target) {
  const std::size_t at = LeafOffset(index, target);
  if (at == std::string::npos) return {};
  index[at + db::kEntryCountAt] = 0;
  return index;
}

}  // namespace oak::testing
