// SPDX-License-Identifier: MIT
// Bulk loading of an index file: the whole B+-tree laid out bottom-up from
// keys already in ascending order, in the layout the engine reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/layout.h"

namespace oak::tools {

struct LeafEntry {
  std::span<const std::uint8_t> key;  // exactly K bytes
  std::int32_t recordNumber = 0;
};

struct BuiltIndex {
  std::vector<std::uint8_t> bytes;  // the whole file, header page first
  db::IndexHeader header;
};

// Lays out an index of `entries` (strictly ascending, none the end key):
// leaves from page 2 on, each level filled from the left as full as a page
// allows with the entries spread evenly, so every page but the root holds at
// least two entries; the root is the last page. A tree that would need more
// than `depthLimit` levels is the run-time error 6, naming `indexName`.
BuiltIndex BuildIndex(std::span<const LeafEntry> entries, int keyLength,
                      const std::array<std::uint8_t, db::kDescriptorBytes>& descriptor,
                      const std::string& indexName, int depthLimit = db::kDefaultDepthLimit);

}  // namespace oak::tools
