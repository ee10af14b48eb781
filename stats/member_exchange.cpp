// SPDX-License-Identifier: MIT
#include "stats/member_exchange.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "defs/definitions.h"
#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/derived_stats.h"
#include "stats/player_record.h"
#include "stats/player_tally.h"
#include "stats/player_walk.h"
#include "stats/stored_write.h"

namespace oak::stats {
namespace {

constexpr std::int16_t kComputerPlayer = 0;
constexpr std::int16_t kHumanPlayer = 1;

using MemberRecord = std::array<std::uint8_t, kMemberBytes>;

// A 16-bit total of a member record, at the place of its field in the
// member block (record byte = member byte + 4).
std::int16_t MemberWord(MemberRecord& member, int field) {
  const auto offset = static_cast<std::size_t>(LayoutOfField(field).firstByte - 5);
  return db::View(member, offset, 2).GetInt16();
}

MemberTotals TotalsOf(MemberRecord& member) {
  MemberTotals t;
  t.roundsPlayed = MemberWord(member, kRoundsPlayed);
  t.totalStrokes = MemberWord(member, kTotalStrokes);
  t.totalDriveDistance = MemberWord(member, kTotalDriveDistance);
  t.fairwaysHit = MemberWord(member, kFairwaysHit);
  t.fairwayAttempts = MemberWord(member, kFairwayAttempts);
  t.totalEagles = MemberWord(member, kTotalEagles);
  t.totalBirdies = MemberWord(member, kTotalBirdies);
  t.greensInRegulation = MemberWord(member, kGreensInRegulation);
  t.puttsOnGreens = MemberWord(member, kPuttsOnGreens);
  t.gameTotal28 = MemberWord(member, kGameTotal28);
  t.gameTotal29 = MemberWord(member, kGameTotal29);
  return t;
}

void StoreDerivedStats(defs::DatabaseDefinition& definition, const DerivedStats& d) {
  definition.FieldView(kScoringAverage).SetSingle(d.scoringAverage);
  definition.FieldView(kFairwayRatio).SetSingle(d.fairwayRatio);
  definition.FieldView(kGreensRatio).SetSingle(d.greensRatio);
  definition.FieldView(kPuttsPerGreen).SetSingle(d.puttsPerGreen);
  definition.FieldView(kDrivingDistance).SetSingle(d.drivingDistance);
  definition.FieldView(kBirdiesPerRound).SetSingle(d.birdiesPerRound);
  definition.FieldView(kEaglesPerRound).SetSingle(d.eaglesPerRound);
  definition.FieldView(kTotal29PerRound).SetSingle(d.total29PerRound);
  definition.FieldView(kTotal28PerRound).SetSingle(d.total28PerRound);
  definition.FieldView(kPuttsPer18).SetSingle(d.puttsPer18);
}

// A list with more new players than the data file has record numbers left
// is the run-time error 6, before anything is written: the import would
// otherwise stop half done at the last number.
void RequireRoomForNewPlayers(db::Engine& engine, defs::Definitions& definitions, const std::string& listName,
                              const std::string& list, std::size_t count) {
  const auto database = definitions.currentFile;
  const std::int64_t left = engine.DbRecordsLeft(database);
  if (static_cast<std::int64_t>(count) <= left) return;
  defs::DatabaseDefinition& definition = definitions.Current();
  std::set<std::string> newKeys;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t start = n * kMemberBytes;
    definition.keyField.Set(std::string_view(list).substr(start, std::min<std::size_t>(kKeyLength, list.size() - start)));
    const std::string key = definition.keyField.Get();
    engine.DbReadByKey(database, key);
    if (engine.dbStatus != db::kOk) newKeys.insert(key);
  }
  if (static_cast<std::int64_t>(newKeys.size()) <= left) return;
  Raise(errc::kOverflow, listName + ": " + std::to_string(newKeys.size()) + " new players, but " +
                             definitions.FileName(database) + ".dbd has room for " + std::to_string(left) +
                             " more (no record number above " + std::to_string(db::kHighestRecord) +
                             "); nothing was imported");
}

// The records of the list whose names the database keeps for itself, byte
// for byte and in their order; a short last record as it is.
std::string ReservedMembers(const std::string& list) {
  std::string reserved;
  for (std::size_t start = 0; start < list.size(); start += kMemberBytes) {
    const std::string_view record = std::string_view(list).substr(start, kMemberBytes);
    if (IsReservedName(record)) reserved.append(record);
  }
  return reserved;
}

}  // namespace

bool IsReservedName(std::string_view name) {
  return !name.empty() && (name[0] == kLowSentinelByte || name[0] == kHighSentinelByte);
}

std::string ReservedNamesWarning(const std::vector<std::string>& names, const std::string& listName) {
  std::string text = std::to_string(names.size()) + (names.size() == 1 ? " member" : " members") +
                     " of " + listName + " with a name the database keeps for itself (a first byte 0 or 255)" +
                     " kept in the list unchanged, not in the database:";
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const std::string& name : names) {
    std::string hex;
    for (char c : name.substr(0, name.find_last_not_of(' ') + 1)) {
      const auto byte = static_cast<unsigned char>(c);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    text += " " + hex;
  }
  return text;
}

DerivedStats StoredDerivedStats(const defs::DatabaseDefinition& definition) {
  DerivedStats d;
  d.scoringAverage = definition.FieldView(kScoringAverage).GetSingle();
  d.fairwayRatio = definition.FieldView(kFairwayRatio).GetSingle();
  d.greensRatio = definition.FieldView(kGreensRatio).GetSingle();
  d.puttsPerGreen = definition.FieldView(kPuttsPerGreen).GetSingle();
  d.drivingDistance = definition.FieldView(kDrivingDistance).GetSingle();
  d.birdiesPerRound = definition.FieldView(kBirdiesPerRound).GetSingle();
  d.eaglesPerRound = definition.FieldView(kEaglesPerRound).GetSingle();
  return d;
}

ImportedList ImportMembers(db::Engine& engine, defs::Definitions& definitions, const std::string& listName,
                   MemberObserver* observer) {
  const auto database = definitions.currentFile;
  defs::DatabaseDefinition& definition = definitions.Current();
  // A missing list is created empty. The list is read whole: one read
  // instead of one per member.
  if (!FileExists(listName)) WriteWholeFile(listName, "");
  const std::string list = ReadWholeFile(listName);
  ImportedList imported{{}, TakeMemberListPrint(listName, list)};
  // A short last record counts only when the rounding counts it; its
  // missing bytes read as zero.
  const auto count =
      static_cast<std::size_t>(RoundHalfEven(static_cast<double>(list.size()) / kMemberBytes));
  // Refused before the observer hears of any member, as its history would
  // record an import that never happens.
  RequireRoomForNewPlayers(engine, definitions, listName, list, count);
  std::vector<std::string>& reserved = imported.reservedNames;
  MemberRecord member;
  // Member n of the list into `member`, and his key into the key field.
  auto take = [&](std::size_t n) {
    member.fill(0);
    const std::size_t start = n * kMemberBytes;
    std::memcpy(member.data(), list.data() + start,
                std::min<std::size_t>(kMemberBytes, list.size() - start));
    definition.keyField.Set(
        std::string_view(reinterpret_cast<const char*>(member.data()), kKeyLength));
    return definition.keyField.Get();
  };
  // Such a name would land on a sentinel, or before or after them where no
  // walk over the players goes: the export carries it instead.
  for (std::size_t n = 0; n < count; ++n) {
    if (std::string key = take(n); IsReservedName(key)) reserved.push_back(std::move(key));
  }
  if (observer) {
    // The observer hears of every member, with the totals his record held,
    // before the first is written.
    observer->Counted(count - reserved.size());
    for (std::size_t n = 0; n < count; ++n) {
      const std::string key = take(n);
      if (IsReservedName(key)) continue;
      engine.DbReadByKey(database, key);
      MemberRecord old;
      const bool known = engine.dbStatus == db::kOk;
      if (known) std::memcpy(old.data(), definitions.memberBlock.bytes().data(), kMemberBytes);
      const MemberTotals before = known ? TotalsOf(old) : MemberTotals{};
      observer->Imported(key, TotalsOf(member), known ? &before : nullptr);
    }
    observer->AllRead();
  }
  for (std::size_t n = 0; n < count; ++n) {
    const std::string key = take(n);
    if (IsReservedName(key)) continue;
    // His totals as counted so far, wraps and all, which the figures of his
    // record keep: the game's 16-bit totals alone cannot tell them. The
    // record is read again here, so that a name twice in the list counts
    // from what its first entry wrote.
    engine.DbReadByKey(database, key);
    const bool known = engine.dbStatus == db::kOk;
    MemberTotals before;
    CareerTotals counted;
    if (known) {
      MemberRecord old;
      std::memcpy(old.data(), definitions.memberBlock.bytes().data(), kMemberBytes);
      before = TotalsOf(old);
      counted = RecordedTotals(before, StoredDerivedStats(definition));
    }
    std::memcpy(definitions.memberBlock.bytes().data(), member.data(), kMemberBytes);
    const MemberTotals totals = TotalsOf(member);
    StoreDerivedStats(definition,
                      ComputeDerivedStats(known ? CountedAfter(counted, before, totals) : CountedTotals(totals)));
    engine.DbWrite(database, key);
    RequireStored(engine, database, key, definitions.FileName(database) + ".dbi");
  }
  return imported;
}

std::string ExportBesideName(const std::string& listName) { return listName + ".oakstats"; }

std::string ExportMembers(db::Engine& engine, defs::Definitions& definitions, const std::string& listName,
                          MemberListPrint* imported, const PlayerTally* players) {
  const auto database = definitions.currentFile;
  const db::View playerType = definitions.Current().FieldView(kPlayerType);
  const auto block = definitions.memberBlock.bytes();
  // One walk in name order fills both groups; other types are left out.
  std::string humans, computers;
  const std::int64_t keysMet = ForEachPlayer(engine, database, [&] {
    const std::int16_t type = playerType.GetInt16();
    if (type == kHumanPlayer || type == kComputerPlayer) {
      (type == kHumanPlayer ? humans : computers)
          .append(reinterpret_cast<const char*>(block.data()), block.size());
    }
  });
  if (players) players->RequireNoneLost(keysMet, definitions.FileName(database) + ".dbi", listName);
  // The members the database cannot hold go back as the list has them.
  const std::string reserved = FileExists(listName) ? ReservedMembers(ReadWholeFile(listName)) : std::string();
  // The game's own changes since the import are not written over.
  if (imported && MemberListChanged(listName, *imported)) {
    const std::string beside = ExportBesideName(listName);
    ReplaceFileAtomically(beside, humans + computers + reserved);
    return beside;
  }
  const std::string content = humans + computers + reserved;
  ReplaceFileAtomically(listName, content);
  if (imported) *imported = TakeMemberListPrint(listName, content);
  return listName;
}

}  // namespace oak::stats
