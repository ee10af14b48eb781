// SPDX-License-Identifier: MIT
// The exchange of the game's member list "members.lst" with the player
// database: the import brings every member in and computes the derived
// statistics; the export rebuilds the list, human players first, then
// computer players, each in name order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "stats/derived_stats.h"
#include "stats/member_list_print.h"

namespace oak::db {
class Engine;
}
namespace oak::defs {
class Definitions;
struct DatabaseDefinition;
}

namespace oak::stats {

class PlayerTally;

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

// Whether the database keeps a name for itself: a first byte 0 or 255, as
// the two sentinels and the index's end key have. No player has such a name.
bool IsReservedName(std::string_view name);

// The one warning of the members with reserved names: how many, and their
// names in hex.
std::string ReservedNamesWarning(const std::vector<std::string>& names, const std::string& listName);

// What an import leaves for the export: the names it kept out of the
// database, and the print of the list it read.
struct ImportedList {
  std::vector<std::string> reservedNames;
  MemberListPrint print;
};

// The derived figures the record buffer's player holds (fields 30 to 36),
// as the import stored them.
DerivedStats StoredDerivedStats(const defs::DatabaseDefinition& definition);

// Writes every member record into the current database under its name and
// computes fields 30 to 39 from the member's totals. A missing list is
// created empty. A member with a reserved name is left out of the database
// (and not told to the observer); the names of those are returned, and the
// export writes their records back as they are.
ImportedList ImportMembers(db::Engine& engine, defs::Definitions& definitions,
                   const std::string& listName = kMemberListName, MemberObserver* observer = nullptr);

// The file an export writes instead of the list when another program has
// changed the list since the import: beside it, for the user to choose.
std::string ExportBesideName(const std::string& listName);

// Rebuilds the member list from the current database, followed by the
// records of the list as it stands whose names are reserved, byte for byte.
// The new list is written beside the old one and renamed over it when
// complete, so the old list stays whole until then. Given the print of the
// list as the import (or the last export) saw it, an export that finds the
// list changed since by another program keeps it as it is and writes
// ExportBesideName instead; otherwise the print is taken anew of what it
// wrote. Given the session's tally, an export that finds fewer players
// than the import and the session's own edits leave writes nothing (the
// run-time error 62). Returns the name of the file written.
std::string ExportMembers(db::Engine& engine, defs::Definitions& definitions,
                          const std::string& listName = kMemberListName, MemberListPrint* imported = nullptr,
                          const PlayerTally* players = nullptr);

}  // namespace oak::stats
