// SPDX-License-Identifier: MIT
#include "stats/installation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/test_installation.h"
#include "tests/damaged_index.h"

namespace oak::stats {
namespace {

using testing::Member;
using testing::MemberList;

// The bit that sends the first player's record number 134 million records
// out, beyond the data file.
std::string WithARecordNumberBeyondTheDataFile(std::string index) {
  const std::size_t leaf = oak::testing::LeafOffset(index, 0);
  if (leaf == std::string::npos) return {};
  const auto pointerAt = leaf + static_cast<std::size_t>(db::EntryOffset(1, db::EntrySize(16)) + 16);
  index[pointerAt + 3] = static_cast<char>(index[pointerAt + 3] | 0x08);
  return index;
}

// A database of 300 players, closed, and the index damaged (or not) as
// each case says: the start's check tells every damage that a walk over the
// players meets, and no sound index for a damaged one.
TEST(PlayerIndexCheck, TellsADamagedIndexFromASoundOne) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;
    bool damaged;
  };
  const Case cases[] = {
      {"sound", [](const std::string& index) { return index; }, false},
      {"the first leaf a copy of the last",
       [](const std::string& index) { return oak::testing::WithLeafCopied(index, -1, 0); }, true},
      {"a middle leaf a copy of the last",
       [](const std::string& index) { return oak::testing::WithLeafCopied(index, -1, 3); }, true},
      {"the last leaf a copy of the first",
       [](const std::string& index) { return oak::testing::WithLeafCopied(index, 0, -1); }, true},
      {"the first leaf emptied", [](const std::string& index) { return oak::testing::WithLeafEmptied(index, 0); },
       true},
      {"a record number beyond the data file", WithARecordNumberBeyondTheDataFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Installation install;
    std::vector<Member> members;
    for (int n = 0; n < 300; ++n) members.push_back(Member("P" + std::to_string(1000 + n)));
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembers(install.engine(), install.definitions());
    install.Close();
    const std::string index = c.damage(ReadWholeFile("oakstats.dbi"));
    ASSERT_FALSE(index.empty());
    WriteWholeFile("oakstats.dbi", index);
    EXPECT_EQ(PlayerIndexDamaged(), c.damaged);
  }
}

// An installation whose index does not open is no answer of the check's:
// the opening of the definitions reports it as it always has.
TEST(PlayerIndexCheck, LeavesAnIndexThatDoesNotOpenToTheDefinitions) {
  testing::Installation install;
  install.Close();
  for (const std::string& index : {std::string(), std::string(100, 'x')}) {
    WriteWholeFile("oakstats.dbi", index);
    EXPECT_FALSE(PlayerIndexDamaged());
  }
  DeleteFile("oakstats.dbi");
  EXPECT_FALSE(PlayerIndexDamaged());
}

}  // namespace
}  // namespace oak::stats
