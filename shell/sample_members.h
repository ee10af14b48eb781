// SPDX-License-Identifier: MIT
// A plausible member list for a demonstration or a benchmark: human and
// computer players of every skill, tee, sex and appearance, with totals that
// fit their skill. The same count always gives the same list.
#pragma once

#include <string>

namespace oak::shell {

inline constexpr int kSampleMemberCount = 40;

// The content of a "members.lst" of `count` players (62 bytes each), with
// names that are all different.
std::string SampleMemberList(int count);

}  // namespace oak::shell
