// SPDX-License-Identifier: MIT
#include "stats/player_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

using testing::Member;
using testing::MemberList;

constexpr std::int16_t kPlayers = 1;

// What happens between the import and the export: the user's own edits,
// counted by the tally as the player form makes them, and deletes through
// the engine that the program never sees, which leave the index sound.
struct Session {
  const char* what;
  std::vector<std::string> ownDeletes;
  std::vector<std::pair<std::string, std::string>> ownRenames;  // from, to
  std::vector<std::string> ownAdds;
  std::vector<std::string> deletedBehindItsBack;
  const char* refusal;           // the start of the error's detail; nullptr when written
  std::size_t playersExported;  // when written
};

const Session kSessions[] = {
    {"nothing changed", {}, {}, {}, {}, nullptr, 20},
    {"own delete", {"P1003"}, {}, {}, {}, nullptr, 19},
    {"own rename onto a new name", {}, {{"P1004", "Q1"}}, {}, {}, nullptr, 20},
    {"own rename onto an existing name", {}, {{"P1004", "P1005"}}, {}, {}, nullptr, 19},
    {"own add", {}, {}, {"Zed"}, {}, nullptr, 21},
    {"own delete, rename onto a name and add", {"P1001"}, {{"P1002", "P1010"}}, {"Zed", "Zoe"}, {}, nullptr, 20},
    {"players deleted behind its back", {}, {}, {}, {"P1000", "P1007", "P1019"}, "oakstats.dbi: 3 players fewer", 0},
    {"one deleted behind its back beside an own add", {}, {}, {"Zed"}, {"P1011"}, "oakstats.dbi: 1 player fewer", 0},
    {"one deleted behind its back beside an own delete", {"P1012"}, {}, {}, {"P1013"}, "oakstats.dbi: 1 player fewer", 0},
};

// A list of 20 players and one member whose name the database keeps for
// itself, carried in the list only: he is no lost player.
std::string ImportedList() {
  std::vector<Member> members;
  for (int n = 0; n < 20; ++n) members.push_back(Member("P" + std::to_string(1000 + n)));
  members.push_back(Member(std::string(1, '\xff') + "reserved"));
  return MemberList(members);
}

TEST(PlayerTally, TheExportRefusesOnlyPlayersLostBehindTheProgramsBack) {
  for (const Session& session : kSessions) {
    SCOPED_TRACE(session.what);
    testing::Installation install;
    db::Engine& engine = install.engine();
    defs::Definitions& definitions = install.definitions();
    WriteWholeFile(kMemberListName, ImportedList());
    ImportMembers(engine, definitions);
    const std::string list = ReadWholeFile(kMemberListName);
    PlayerTally tally;
    tally.Start(engine, kPlayers);

    for (const std::string& name : session.ownDeletes) tally.Delete(engine, kPlayers, name);
    for (const auto& [from, to] : session.ownRenames) {
      ASSERT_TRUE(install.ReadPlayer(from));
      tally.Delete(engine, kPlayers, from);
      install.record().keyField.Set(to);
      tally.Store(engine, kPlayers, install.record().keyField.Get(), "oakstats.dbi");
    }
    for (const std::string& name : session.ownAdds) {
      install.record().keyField.Set(name);
      tally.Store(engine, kPlayers, install.record().keyField.Get(), "oakstats.dbi");
    }
    for (const std::string& name : session.deletedBehindItsBack) {
      engine.DbDelete(kPlayers, name);
      ASSERT_EQ(engine.dbStatus, db::kOk);
    }

    if (session.refusal) {
      try {
        ExportMembers(engine, definitions, kMemberListName, nullptr, &tally);
        ADD_FAILURE() << "the export was written";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code(), errc::kInputPastEndOfFile);
        EXPECT_EQ(e.detail().rfind(session.refusal, 0), 0u) << e.detail();
        EXPECT_NE(e.detail().find("members.lst was not written"), std::string::npos) << e.detail();
      }
      EXPECT_EQ(ReadWholeFile(kMemberListName), list);
    } else {
      EXPECT_EQ(ExportMembers(engine, definitions, kMemberListName, nullptr, &tally), kMemberListName);
      // The players, then the reserved member as the list had him.
      const std::string exported = ReadWholeFile(kMemberListName);
      EXPECT_EQ(exported.size(), (session.playersExported + 1) * kMemberBytes);
      EXPECT_EQ(exported.substr(exported.size() - kMemberBytes), list.substr(list.size() - kMemberBytes));
    }
  }
}

}  // namespace
}  // namespace oak::stats
