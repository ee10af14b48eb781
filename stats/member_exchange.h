// The exchange of the game's member list "members.lst" with the player
// database: the import brings every member in and computes the derived
// statistics; the export rebuilds the list, human players first, then
// computer players, each in name order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stats/derived_stats.h"

namespace oak::db {
class Engine;
}
namespace oak::defs {
class Definitions;
}

namespace oak::stats {

inline constexpr const char* kMemberListName = "members.lst";

// Told of an import before it writes: how many members the list holds,
// then each member's key and totals, with the totals his record holds
// (nullptr for a player new to the database), then that all were read; only
// then is the first member written.
class MemberObserver {
 public:
  virtual ~MemberObserver() = default;
  virtual void Counted(std::size_t members) = 0;
  virtual void Imported(std::string_view key, const MemberTotals& totals, const MemberTotals* before) = 0;
  virtual void AllRead() = 0;
};

// Writes every member record into the current database under its name and
// computes fields 30 to 39 from the member's totals. A missing list is
// created empty.
void ImportMembers(db::Engine& engine, defs::Definitions& definitions,
                   const std::string& listName = kMemberListName, MemberObserver* observer = nullptr);

// Rebuilds the member list from the current database. The new list is
// written beside the old one and renamed over it when complete, so the old
// list stays whole until then.
void ExportMembers(db::Engine& engine, defs::Definitions& definitions,
                   const std::string& listName = kMemberListName);

}  // namespace oak::stats
