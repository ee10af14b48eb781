// SPDX-License-Identifier: MIT
// What the import saw of the game's member list, so that the export can tell
// whether another program (the game) has changed the list since: its size,
// its time of last change and a checksum of its bytes.
#pragma once

#include <cstdint>
#include <string>

namespace oak::stats {

struct MemberListPrint {
  bool taken = false;  // false: nothing seen, nothing to compare
  std::int64_t size = 0;
  std::int64_t changedNs = 0;  // the file's time of last change, in nanoseconds
  std::uint64_t checksum = 0;
};

// The print of the list `name` whose content, as just read, is `content`.
MemberListPrint TakeMemberListPrint(const std::string& name, const std::string& content);

// Whether the list `name` is no longer the one `seen` was taken of: another
// size, time or checksum, or gone. False when nothing was seen.
bool MemberListChanged(const std::string& name, const MemberListPrint& seen);

}  // namespace oak::stats
