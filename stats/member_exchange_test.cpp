// SPDX-License-Identifier: MIT
#include "stats/member_exchange.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/player_record.h"
#include "stats/player_walk.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Member;
using testing::MemberList;

class MemberExchangeTest : public ::testing::Test {
 protected:
  void Import(const std::string& list) {
    WriteWholeFile(kMemberListName, list);
    ImportMembers(install_.engine(), install_.definitions());
  }
  float Single(int field) { return install_.record().FieldView(field).GetSingle(); }
  std::int16_t Word(int field) { return install_.record().FieldView(field).GetInt16(); }
  std::vector<std::string> PlayerNames() {
    std::vector<std::string> names;
    ForEachPlayer(install_.engine(), 1,
                  [&] { names.push_back(install_.record().FieldView(kPlayerName).Get()); });
    return names;
  }

  Installation install_;
};

Member WorkedExample(std::string_view name) {
  Member m(name);
  m.Set(kRoundsPlayed, 4)
      .Set(kTotalStrokes, 290)
      .Set(kTotalDriveDistance, 2000)
      .Set(kFairwaysHit, 30)
      .Set(kFairwayAttempts, 56)
      .Set(kGreensInRegulation, 36)
      .Set(kPuttsOnGreens, 66)
      .Set(kTotalBirdies, 6)
      .Set(kTotalEagles, 1)
      .Set(kGameTotal28, 7)
      .Set(kGameTotal29, 9);
  return m;
}

TEST_F(MemberExchangeTest, WorkedExampleStoresSinglePrecisionQuotients) {
  Import(WorkedExample("Walter").Bytes());
  ASSERT_TRUE(install_.ReadPlayer("Walter"));
  EXPECT_EQ(Single(kScoringAverage), 72.5f);
  EXPECT_EQ(Single(kFairwayRatio), 30.0f / 56.0f);
  EXPECT_EQ(Single(kGreensRatio), 0.5f);
  EXPECT_EQ(Single(kPuttsPerGreen), 66.0f / 36.0f);
  EXPECT_EQ(Single(kPuttsPer18), 18.0f * (66.0f / 36.0f));
  EXPECT_NEAR(Single(kPuttsPer18), 33.0f, 1e-5);
  EXPECT_EQ(Single(kDrivingDistance), 250.0f);
  EXPECT_EQ(Single(kBirdiesPerRound), 1.5f);
  EXPECT_EQ(Single(kEaglesPerRound), 0.25f);
  EXPECT_EQ(Single(kTotal29PerRound), 9.0f / 4.0f);
  EXPECT_EQ(Single(kTotal28PerRound), 7.0f / 4.0f);
  // The member block arrives byte for byte.
  EXPECT_EQ(Word(kTotalStrokes), 290);
  EXPECT_EQ(install_.record().FieldView(kPlayerName).Get(), "Walter          ");
}

TEST_F(MemberExchangeTest, DivisorsThatAreNotPositiveGiveZero) {
  struct Case {
    const char* what;
    int rounds, fairwayAttempts, greens;
  };
  const Case cases[] = {
      {"no rounds", 0, 56, 36},
      {"rounds above 32767 counted, not negative", 40000, 56, 36},
      {"no fairways or greens", 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member m = WorkedExample("Zero");
    m.Set(kRoundsPlayed, c.rounds)
        .Set(kFairwayAttempts, c.fairwayAttempts)
        .Set(kGreensInRegulation, c.greens);
    Import(m.Bytes());
    ASSERT_TRUE(install_.ReadPlayer("Zero"));
    const bool rounds = c.rounds > 0;
    for (int field : {kScoringAverage, kGreensRatio, kDrivingDistance, kBirdiesPerRound,
                      kEaglesPerRound, kTotal29PerRound, kTotal28PerRound}) {
      if (!rounds || (field == kGreensRatio && c.greens == 0)) {
        EXPECT_EQ(Single(field), 0.0f) << "field " << field;
      } else {
        EXPECT_NE(Single(field), 0.0f) << "field " << field;
      }
    }
    // 40,000 rounds make the small totals beside them wraps of larger ones.
    if (c.rounds > 32767) continue;
    EXPECT_EQ(Single(kFairwayRatio), c.fairwayAttempts > 0 ? 30.0f / 56.0f : 0.0f);
    EXPECT_EQ(Single(kPuttsPerGreen), c.greens > 0 ? 66.0f / 36.0f : 0.0f);
    EXPECT_EQ(Single(kPuttsPer18), c.greens > 0 ? 18.0f * (66.0f / 36.0f) : 0.0f);
  }
}

// The game's totals are 16 bits wide. One above 32767 is no negative total,
// and one that passed 65535 has wrapped: the rounds tell how often. Each
// import adds what was played since the last, so the wraps counted stay
// counted however long the career.
TEST_F(MemberExchangeTest, CareerFiguresSurviveTheWrapsOfTheGamesTotals) {
  struct Import {
    int rounds, strokes, drive;  // as counted; the list holds them in 16 bits
    float scoring, driving;
  };
  // A long hitter: 540 yards of drives and 73 strokes a round, then a reset
  // by the game, then 560 yards a round.
  const Import imports[] = {
      {60, 4380, 32400, 73.0f, 270.0f},
      {64, 4672, 34560, 73.0f, 270.0f},  // the drive total passes 32767
      {2, 146, 1120, 73.0f, 280.0f},     // reset
      {100, 7300, 56000, 73.0f, 280.0f},
      {130, 9490, 72800, 73.0f, 280.0f},  // past 65535
      {400, 29200, 224000, 73.0f, 280.0f},
      {700, 51100, 392000, 73.0f, 280.0f},
      {1000, 73000, 560000, 73.0f, 280.0f},  // strokes past 65535 too
  };
  for (const Import& i : imports) {
    SCOPED_TRACE(i.rounds);
    this->Import(WorkedExample("Long")
                     .Set(kRoundsPlayed, i.rounds)
                     .Set(kTotalStrokes, i.strokes % 65536)
                     .Set(kTotalDriveDistance, i.drive % 65536)
                     .Bytes());
    ASSERT_TRUE(install_.ReadPlayer("Long"));
    EXPECT_EQ(Single(kScoringAverage), i.scoring);
    EXPECT_EQ(Single(kDrivingDistance), i.driving);
    // The record keeps the game's 16-bit totals, for the list it gets back.
    EXPECT_EQ(static_cast<std::uint16_t>(Word(kTotalDriveDistance)), i.drive % 65536);
  }
  // A first import of a long career counts the wraps from the rounds alone.
  this->Import(WorkedExample("New").Set(kRoundsPlayed, 130).Set(kTotalDriveDistance, 70200 % 65536).Bytes());
  ASSERT_TRUE(install_.ReadPlayer("New"));
  EXPECT_EQ(Single(kDrivingDistance), 270.0f);
}

// A list with more new players than the data file has record numbers left
// is refused before anything is written, naming the limit; a list that
// fits, known players among it, is imported.
TEST_F(MemberExchangeTest, AListLargerThanTheDatabaseHoldsIsRefusedBeforeAnythingIsWritten) {
  Import(MemberList({WorkedExample("Al")}));
  install_.Close();
  // Every record number but the last two used, in a sparse file.
  std::string header = ReadWholeFile("oakstats.dbd").substr(0, kRecordLength);
  const std::int32_t next = db::kHighestRecord - 1;
  for (int i = 0; i < 4; ++i) header[12 + static_cast<std::size_t>(i)] = static_cast<char>(next >> (8 * i));
  std::string data = ReadWholeFile("oakstats.dbd");
  data.replace(0, header.size(), header);
  WriteWholeFile("oakstats.dbd", data);
  std::filesystem::resize_file("oakstats.dbd", std::uintmax_t{next - 1} * kRecordLength);
  const std::string index = ReadWholeFile("oakstats.dbi");

  const std::string tooMany = MemberList({WorkedExample("Al"), WorkedExample("Bo"), WorkedExample("Cy"),
                                          WorkedExample("Di"), WorkedExample("Bo")});
  try {
    Import(tooMany);
    FAIL() << "three new players were taken into room for two";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kOverflow);
    EXPECT_EQ(e.detail(), "members.lst: 3 new players, but oakstats.dbd has room for 2 more (no record number above "
                          "1999999); nothing was imported");
  }
  install_.Close();
  EXPECT_EQ(ReadWholeFile("oakstats.dbi"), index);
  std::ifstream stored("oakstats.dbd", std::ios::binary);
  std::string storedHeader(header.size(), '\0');
  stored.read(storedHeader.data(), static_cast<std::streamsize>(storedHeader.size()));
  EXPECT_EQ(storedHeader, header);
  EXPECT_EQ(std::filesystem::file_size("oakstats.dbd"), std::uintmax_t{next - 1} * kRecordLength);
  EXPECT_EQ(ReadWholeFile(kMemberListName), tooMany);

  Import(MemberList({WorkedExample("Al"), WorkedExample("Bo"), WorkedExample("Cy"), WorkedExample("Bo")}));
  EXPECT_EQ(PlayerNames().size(), 3u);
}

TEST_F(MemberExchangeTest, LaterRecordOfTheSameNameWins) {
  Import(MemberList({WorkedExample("Twin"), WorkedExample("Twin").Set(kTotalStrokes, 300)}));
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"Twin            "});
  ASSERT_TRUE(install_.ReadPlayer("Twin"));
  EXPECT_EQ(Single(kScoringAverage), 75.0f);
}

// Names the database keeps for itself (a first byte 0 or 255: the two
// sentinels, the index's end key of 16 bytes of 255, and any other name that
// begins so) never reach the database, whose sentinels stay as they were;
// the export writes their records back byte for byte, after the players.
TEST_F(MemberExchangeTest, MembersWithReservedNamesAreCarriedThroughTheExportUnchanged) {
  const std::vector<std::string> reserved = {std::string(kKeyLength, '\xff'), std::string(1, '\0'),
                                             std::string(1, '\xff'), std::string("\0Zed", 4),
                                             std::string("\xff" "Al", 3)};
  std::vector<Member> members = {Member("Al")};
  for (const std::string& name : reserved) members.push_back(Member(name).Set(kRoundsPlayed, 7));
  members.push_back(Member("Cy"));
  const std::string list = MemberList(members);
  WriteWholeFile(kMemberListName, list);
  const std::vector<std::string> names = ImportMembers(install_.engine(), install_.definitions()).reservedNames;
  ASSERT_EQ(names.size(), reserved.size());
  EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Al              ", "Cy              "}));
  for (char sentinel : {'\0', '\xff'}) {
    ASSERT_TRUE(install_.ReadPlayer(std::string(1, sentinel)));
    EXPECT_EQ(install_.record().FieldView(kRoundsPlayed).GetInt16(), 0x2020) << "blank, as oakmake leaves it";
  }
  ExportMembers(install_.engine(), install_.definitions());
  std::string expected = MemberList({members.front(), members.back()});
  for (std::size_t i = 1; i + 1 < members.size(); ++i) expected += members[i].Bytes();
  EXPECT_EQ(ReadWholeFile(kMemberListName), expected);
  const std::string warning = ReservedNamesWarning(names, kMemberListName);
  EXPECT_NE(warning.find("5 members of members.lst"), std::string::npos) << warning;
  EXPECT_NE(warning.find(" ffffffffffffffffffffffffffffffff 00 ff 005a6564 ff416c"), std::string::npos) << warning;
}

// Random member lists, the bytes of each record random, the names drawn
// from a few that include the reserved ones, imported into the same
// database time after time: every record of each list comes back in the
// export byte for byte, apart from the earlier records of a repeated name
// (the last one is the player) and players of neither type, which the
// export leaves out.
TEST_F(MemberExchangeTest, EveryRecordOfARandomListComesBackInTheExport) {
  const std::vector<std::string> names = {"Al", "Bo", std::string(1, '\0'), std::string(1, '\xff'),
                                          std::string(kKeyLength, '\xff'), std::string("\0" "A", 2), "~",
                                          std::string("\x01", 1), std::string("\xfe", 1)};
  std::mt19937 random(23);
  for (int round = 0; round < 60; ++round) {
    std::string list;
    const int count = static_cast<int>(random() % 12);
    for (int n = 0; n < count; ++n) {
      std::string record(kMemberBytes, '\0');
      for (char& c : record) c = static_cast<char>(random());
      std::string name = names[random() % names.size()];
      name.resize(kKeyLength, ' ');
      record.replace(0, kKeyLength, name);
      // Mostly humans and computers, now and then another type.
      const auto typeAt = static_cast<std::size_t>(LayoutOfField(kPlayerType).firstByte - 5);
      record[typeAt] = static_cast<char>(random() % 8 == 0 ? 2 : random() % 2);
      record[typeAt + 1] = 0;
      list += record;
    }
    Import(list);
    ExportMembers(install_.engine(), install_.definitions());
    const std::string exported = ReadWholeFile(kMemberListName);
    std::set<std::string> records;
    for (std::size_t at = 0; at < exported.size(); at += kMemberBytes) records.insert(exported.substr(at, kMemberBytes));
    for (int n = 0; n < count; ++n) {
      const std::string record = list.substr(static_cast<std::size_t>(n) * kMemberBytes, kMemberBytes);
      const std::string name = record.substr(0, kKeyLength);
      const auto typeAt = static_cast<std::size_t>(LayoutOfField(kPlayerType).firstByte - 5);
      bool later = false;
      for (int m = n + 1; m < count; ++m)
        later = later || list.substr(static_cast<std::size_t>(m) * kMemberBytes, kKeyLength) == name;
      if (!IsReservedName(name) && (later || record[typeAt] > 1)) continue;
      EXPECT_TRUE(records.count(record)) << "round " << round << ", record " << n;
    }
    EXPECT_EQ(exported.size() % kMemberBytes, 0u);
  }
}

TEST_F(MemberExchangeTest, RecordCountRoundsHalfToEvenAndShortRecordsReadZeros) {
  const std::string two =
      MemberList({WorkedExample("First").Set(kGameByte4, 9),
                  WorkedExample("Second").Set(kGameByte3, 5).Set(kGameByte4, 9)});
  struct Case {
    std::size_t bytes;
    std::vector<std::string> players;
  };
  const Case cases[] = {
      {31, {}},
      {93, {"First           ", "Second          "}},
      {155, {"First           ", "Second          "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Installation fresh;
    std::string list = two + two;
    list.resize(c.bytes);
    WriteWholeFile(kMemberListName, list);
    ImportMembers(fresh.engine(), fresh.definitions());
    std::vector<std::string> names;
    ForEachPlayer(fresh.engine(), 1,
                  [&] { names.push_back(fresh.record().FieldView(kPlayerName).Get()); });
    EXPECT_EQ(names, c.players);
    if (c.bytes == 93) {
      // 31 bytes of the second record: up to gameByte3, then zeros.
      ASSERT_TRUE(fresh.ReadPlayer("Second"));
      EXPECT_EQ(fresh.record().FieldView(kGameByte3).GetByte(), 5);
      EXPECT_EQ(fresh.record().FieldView(kGameByte4).GetByte(), 0);
      EXPECT_EQ(fresh.record().FieldView(kRoundsPlayed).GetInt16(), 0);
      EXPECT_EQ(fresh.record().FieldView(kScoringAverage).GetSingle(), 0.0f);
    }
  }
}

TEST_F(MemberExchangeTest, MissingListImportsNothingAndIsCreated) {
  ImportMembers(install_.engine(), install_.definitions());
  EXPECT_TRUE(FileExists(kMemberListName));
  EXPECT_TRUE(PlayerNames().empty());
}

TEST_F(MemberExchangeTest, ExportWritesHumansThenComputersByNameAndLeavesOtherTypesOut) {
  const Member bo("Bo", 0), al("Al", 1), cy("Cy", 1), di("Di", 2);
  Import(MemberList({bo, al, cy, di}));
  ExportMembers(install_.engine(), install_.definitions());
  EXPECT_EQ(ReadWholeFile(kMemberListName), MemberList({al, cy, bo}));
  // Di stays in the database.
  EXPECT_TRUE(install_.ReadPlayer("Di"));
}

TEST_F(MemberExchangeTest, UnchangedMembersComeBackByteForByte) {
  std::vector<Member> members;
  for (int type : {1, 0}) {
    for (char initial : {'A', 'K', 'Z'}) {
      Member m(std::string{initial, '\x81', ' ', 'x'} + std::to_string(type),
               static_cast<std::int16_t>(type));
      for (int field = kSkillLevel; field <= kGameTotal29; ++field) {
        if (field != kPlayerType) m.Set(field, field * 1237 + initial);
      }
      members.push_back(m);
    }
  }
  const std::string list = MemberList(members);
  Import(list);
  ExportMembers(install_.engine(), install_.definitions());
  EXPECT_EQ(ReadWholeFile(kMemberListName), list);
}

TEST_F(MemberExchangeTest, MissingListAtExportIsCreated) {
  Import(Member("Al").Bytes());
  DeleteFile(kMemberListName);
  ExportMembers(install_.engine(), install_.definitions());
  EXPECT_EQ(ReadWholeFile(kMemberListName), Member("Al").Bytes());
}

TEST_F(MemberExchangeTest, KillWhileWritingLeavesTheOldListWhole) {
  const std::string oldList = MemberList({Member("Al"), Member("Bo")});
  Import(oldList);
  install_.ReadPlayer("Al");
  install_.record().FieldView(kTotalStrokes).SetInt16(99);
  install_.engine().DbWrite(1, install_.record().keyField.Get());
  // Everything on the disk, so that the export itself is the only writer.
  install_.Close();
  install_.engine();

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Writing past 10 bytes of any file kills the process (SIGXFSZ).
    const rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ExportMembers(install_.engine(), install_.definitions());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadWholeFile(kMemberListName), oldList);
}

}  // namespace
}  // namespace oak::stats
