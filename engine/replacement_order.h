// SPDX-License-Identifier: MIT
// The order in which the page cache replaces its buffers: positions 0 to
// count-1, each holding one buffer; position 0 holds the buffer replaced
// next. Kept as a doubly linked list with each buffer's neighbours, so that
// finding a buffer's position is not a scan and a move to a position near the
// top (where every placement goes) costs a few steps, however large the cache.
#pragma once

#include <vector>

#include "engine/table.h"

namespace oak::db {

class ReplacementOrder {
 public:
  // Position i holds buffer i.
  void Reset(int count);
  int count() const { return next_.size(); }
  // The buffer at position 0.
  int Front() const { return head_; }
  // Takes buffer b out of its position, closing the gap, and puts it at
  // `position` (clamped to the table): the buffers between move by one.
  // False when b stood there already, so that nothing moved.
  bool MoveTo(int b, int position);
  // The buffer at each position, position 0 first.
  std::vector<int> Positions() const;

 private:
  void Unlink(int b);
  void InsertBefore(int b, int at);  // at = -1: after the last
  Table<int> prev_, next_;
  int head_ = -1, tail_ = -1;
};

}  // namespace oak::db
