// SPDX-License-Identifier: MIT
#include "engine/replacement_order.h"

#include <algorithm>

namespace oak::db {

void ReplacementOrder::Reset(int count) {
  prev_.Reset(count);
  next_.Reset(count);
  for (int i = 0; i < count; ++i) {
    prev_[i] = i - 1;
    next_[i] = i + 1 < count ? i + 1 : -1;
  }
  head_ = count > 0 ? 0 : -1;
  tail_ = count - 1;
}

void ReplacementOrder::Unlink(int b) {
  if (prev_[b] >= 0) next_[prev_[b]] = next_[b];
  else head_ = next_[b];
  if (next_[b] >= 0) prev_[next_[b]] = prev_[b];
  else tail_ = prev_[b];
  prev_[b] = next_[b] = -1;
}

void ReplacementOrder::InsertBefore(int b, int at) {
  int before = at >= 0 ? prev_[at] : tail_;
  prev_[b] = before;
  next_[b] = at;
  if (before >= 0) next_[before] = b;
  else head_ = b;
  if (at >= 0) prev_[at] = b;
  else tail_ = b;
}

bool ReplacementOrder::MoveTo(int b, int position) {
  int n = count();
  if (n < 2) return false;
  position = std::clamp(position, 0, n - 1);
  // Placements go near the top, and a page used again and again (the leaf
  // of a scan, the root) is mostly there already: then nothing moves.
  int fromTop = n - 1 - position;  // buffers that stay above b
  if (fromTop <= position) {
    int at = tail_;
    for (int i = 0; i < fromTop; ++i) at = prev_[at];
    if (at == b) return false;
  }
  Unlink(b);
  // Among the n-1 others, b goes before the one now at `position` (after
  // the last when position is n-1); walk from the nearer end.
  int at;
  if (fromTop <= position) {
    at = -1;
    for (int i = 0; i < fromTop; ++i) at = at < 0 ? tail_ : prev_[at];
  } else {
    at = head_;
    for (int i = 0; i < position; ++i) at = next_[at];
  }
  InsertBefore(b, at);
  return true;
}

std::vector<int> ReplacementOrder::Positions() const {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(next_.size()));
  for (int b = head_; b >= 0; b = next_[b]) order.push_back(b);
  return order;
}

}  // namespace oak::db
