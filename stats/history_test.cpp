// SPDX-License-Identifier: MIT
#include "stats/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "defs/definitions.h"
#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"
#include "stats/test_old_history.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Member;
using testing::MemberList;

MemberTotals Totals(int rounds, int strokes, int drive = 0, int fairwaysHit = 0, int fairwayAttempts = 0,
                    int greens = 0, int putts = 0, int birdies = 0, int eagles = 0) {
  MemberTotals t;
  t.roundsPlayed = static_cast<std::int16_t>(rounds);
  t.totalStrokes = static_cast<std::int16_t>(strokes);
  t.totalDriveDistance = static_cast<std::int16_t>(drive);
  t.fairwaysHit = static_cast<std::int16_t>(fairwaysHit);
  t.fairwayAttempts = static_cast<std::int16_t>(fairwayAttempts);
  t.greensInRegulation = static_cast<std::int16_t>(greens);
  t.puttsOnGreens = static_cast<std::int16_t>(putts);
  t.totalBirdies = static_cast<std::int16_t>(birdies);
  t.totalEagles = static_cast<std::int16_t>(eagles);
  return t;
}

Member WithTotals(std::string_view name, const MemberTotals& t) {
  Member m(name);
  m.Set(kRoundsPlayed, t.roundsPlayed)
      .Set(kTotalStrokes, t.totalStrokes)
      .Set(kTotalDriveDistance, t.totalDriveDistance)
      .Set(kFairwaysHit, t.fairwaysHit)
      .Set(kFairwayAttempts, t.fairwayAttempts)
      .Set(kGreensInRegulation, t.greensInRegulation)
      .Set(kPuttsOnGreens, t.puttsOnGreens)
      .Set(kTotalBirdies, t.totalBirdies)
      .Set(kTotalEagles, t.totalEagles)
      .Set(kGameTotal28, t.gameTotal28)
      .Set(kGameTotal29, t.gameTotal29);
  return m;
}

TEST(Periods, TwoAndThreeImportsWithAResetAmongThem) {
  // 4 rounds of 290, then 2 more of 150 in all; then the game reset him and
  // he played 1 round of 75.
  const std::vector<HistoryEntry> entries = {
      {1000, Totals(4, 290, 2000, 30, 56, 36, 66, 6, 1)},
      {2000, Totals(6, 440, 3000, 40, 84, 48, 90, 8, 1)},
      {3000, Totals(1, 75, 520, 7, 14, 9, 15, 2, 0)},
  };
  const std::vector<Period> two = PeriodsOf(std::span(entries).first(2));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].start, Period::Start::kFirst);
  EXPECT_EQ(two[0].to, 1000);
  EXPECT_EQ(two[0].figures.scoringAverage, 72.5f);
  EXPECT_EQ(two[0].figures.drivingDistance, 250.0f);
  EXPECT_EQ(two[1].start, Period::Start::kNext);
  EXPECT_EQ(two[1].from, 1000);
  EXPECT_EQ(two[1].to, 2000);
  EXPECT_EQ(two[1].played.roundsPlayed, 2);
  EXPECT_EQ(two[1].figures.scoringAverage, 75.0f);
  EXPECT_EQ(two[1].figures.fairwayRatio, 10.0f / 28.0f);
  EXPECT_EQ(two[1].figures.greensRatio, 12.0f / 36.0f);
  EXPECT_EQ(two[1].figures.puttsPerGreen, 2.0f);
  EXPECT_EQ(two[1].figures.drivingDistance, 250.0f);
  EXPECT_EQ(two[1].figures.birdiesPerRound, 1.0f);
  EXPECT_EQ(two[1].figures.eaglesPerRound, 0.0f);

  const std::vector<Period> three = PeriodsOf(entries);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2].start, Period::Start::kReset);
  EXPECT_EQ(three[2].from, 2000);
  // The new series: the totals as they stand, never negative rounds.
  EXPECT_EQ(three[2].played.roundsPlayed, 1);
  EXPECT_EQ(three[2].figures.scoringAverage, 75.0f);
  // The same formulas as the career figures.
  EXPECT_EQ(three[2].figures.puttsPerGreen, ComputeDerivedStats(entries[2].totals).puttsPerGreen);
}

TEST(Periods, ATotalPassing32767IsNoReset) {
  // The drive total of a long hitter passes 32767 and reads negative.
  const std::vector<HistoryEntry> entries = {
      {1, Totals(60, 4300, 32000)},
      {2, Totals(62, 4444, -32536)},
  };
  const std::vector<Period> periods = PeriodsOf(entries);
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[1].start, Period::Start::kNext);
  EXPECT_EQ(periods[1].played.totalDriveDistance, 1000);
  EXPECT_EQ(periods[1].figures.drivingDistance, 250.0f);
}

TEST(Periods, NoEntriesNoPeriods) { EXPECT_TRUE(PeriodsOf({}).empty()); }

class HistoryTest : public ::testing::Test {
 protected:
  void Import(const std::vector<Member>& members, ImportTime time) {
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembersWithHistory(install_.engine(), install_.definitions(), time, kMemberListName);
  }
  std::vector<HistoryEntry> Entries(std::string_view name) {
    return ReadHistory(install_.engine(), PlayerKey(name));
  }
  std::vector<ImportTime> Times(std::string_view name) {
    std::vector<ImportTime> times;
    for (const HistoryEntry& e : Entries(name)) times.push_back(e.time);
    return times;
  }

  Installation install_;
};

// The game's 16-bit totals: a period is what was played whether a total
// passed 32767 or wrapped past 65535 in it, and only totals that went down
// start a new series.
TEST_F(HistoryTest, WrapsOfTheGamesTotalsAreNoResets) {
  struct Step {
    int rounds, drive;  // as counted; the list holds the drive in 16 bits
    Period::Start start;
    int playedRounds, playedDrive;
  };
  const Step steps[] = {
      {60, 32400, Period::Start::kFirst, 60, 32400},
      {64, 34560, Period::Start::kNext, 4, 2160},  // past 32767
      {2, 1100, Period::Start::kReset, 2, 1100},
      {66, 35660, Period::Start::kNext, 64, 34560},   // past 32767 again
      {130, 70220, Period::Start::kNext, 64, 34560},  // past 65535
      {131, 70760, Period::Start::kNext, 1, 540},
  };
  ImportTime time = 100;
  for (const Step& s : steps) {
    Import({WithTotals("LONG", Totals(s.rounds, 72 * s.rounds, s.drive % 65536))}, time += 100);
  }
  const std::vector<Period> periods = PeriodsOf(Entries("LONG"));
  ASSERT_EQ(periods.size(), std::size(steps));
  for (std::size_t i = 0; i < periods.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(periods[i].start, steps[i].start);
    EXPECT_EQ(periods[i].played.roundsPlayed, steps[i].playedRounds);
    EXPECT_EQ(periods[i].played.totalDriveDistance, steps[i].playedDrive);
    EXPECT_EQ(periods[i].figures.scoringAverage, 72.0f);
  }
  // The career as the form and the rankings show it.
  ASSERT_TRUE(install_.ReadPlayer("LONG"));
  EXPECT_EQ(install_.record().FieldView(kDrivingDistance).GetSingle(), 70760.0f / 262);
}

TEST_F(HistoryTest, FirstImportCreatesTheHistoryAndRecordsEveryone) {
  // The players were imported before there was a history: they are
  // recorded though their totals did not change.
  WriteWholeFile(kMemberListName, MemberList({WithTotals("ANN", Totals(4, 290))}));
  ImportMembers(install_.engine(), install_.definitions());
  EXPECT_FALSE(FileExists(kHistoryIndexName));
  Import({WithTotals("ANN", Totals(4, 290)), WithTotals("BOB", Totals(0, 0))}, 100);
  EXPECT_TRUE(FileExists(kHistoryIndexName));
  EXPECT_TRUE(FileExists(kHistoryDataName));
  EXPECT_EQ(Times("ANN"), std::vector<ImportTime>{100});
  EXPECT_EQ(Times("BOB"), std::vector<ImportTime>{100});
  // The player database is as the plain import leaves it.
  ASSERT_TRUE(install_.ReadPlayer("ANN"));
  EXPECT_EQ(install_.record().FieldView(kScoringAverage).GetSingle(), 72.5f);
}

TEST_F(HistoryTest, OnlyChangedTotalsAreRecordedAndTheLastOfARepeatedNameCounts) {
  Import({WithTotals("ANN", Totals(4, 290)), WithTotals("BOB", Totals(2, 150))}, 100);
  Import({WithTotals("ANN", Totals(4, 290)), WithTotals("BOB", Totals(3, 220))}, 200);
  Import({WithTotals("BOB", Totals(9, 999)), WithTotals("ANN", Totals(4, 290)),
          WithTotals("BOB", Totals(4, 300))},
         300);
  // The second BOB finds the totals the first one wrote, and is recorded
  // all the same: they are new since his last entry.
  Import({WithTotals("BOB", Totals(5, 380)), WithTotals("BOB", Totals(5, 380))}, 400);
  EXPECT_EQ(Times("ANN"), std::vector<ImportTime>{100});
  EXPECT_EQ(Times("BOB"), (std::vector<ImportTime>{100, 200, 300, 400}));
  EXPECT_EQ(Entries("BOB")[2].totals.totalStrokes, 300);
  EXPECT_TRUE(Entries("CY").empty());
}

// The members of an import are put in key order to be recorded. Names that
// differ in any one byte, bytes above 127 among them, each come several
// times in a shuffled list: every name has his entry, with the totals of his
// last place in the list.
TEST_F(HistoryTest, EveryNameOfALargeShuffledListHasTheTotalsOfItsLastPlace) {
  std::vector<std::string> names;
  for (std::size_t byte = 0; byte < kKeyLength; ++byte) {
    for (char value : {'A', 'Z', '\x80', '\xfe'}) {
      std::string name(kKeyLength, 'M');
      name[byte] = value;
      names.push_back(name);
    }
  }
  std::mt19937 random(5);
  for (ImportTime time : {100, 200}) {
    std::vector<std::size_t> places;
    for (std::size_t n = 0; n < names.size(); ++n) places.insert(places.end(), 1 + random() % 3, n);
    std::shuffle(places.begin(), places.end(), random);
    std::vector<Member> members;
    std::map<std::string, int> lastStrokes;
    for (std::size_t n : places) {
      const int strokes = static_cast<int>(members.size()) + static_cast<int>(time);
      members.push_back(WithTotals(names[n], Totals(1, strokes)));
      lastStrokes[names[n]] = strokes;
    }
    Import(members, time);
    for (const auto& [name, strokes] : lastStrokes) {
      const std::vector<HistoryEntry> entries = Entries(name);
      ASSERT_FALSE(entries.empty()) << name;
      EXPECT_EQ(entries.back().time, time) << name;
      EXPECT_EQ(entries.back().totals.totalStrokes, strokes) << name;
    }
  }
}

// An entry is compared with the one before it in time: an import at the
// time of an entry replaces it, and one that brings back the totals of the
// entry before leaves no entry of its own, whether its time is the last or
// lies before it (a clock set back).
TEST_F(HistoryTest, AnImportIsComparedWithTheEntryBeforeItsTime) {
  Import({WithTotals("ANN", Totals(4, 290))}, 100);
  Import({WithTotals("ANN", Totals(6, 440))}, 200);
  Import({WithTotals("ANN", Totals(7, 510))}, 200);
  ASSERT_EQ(Times("ANN"), (std::vector<ImportTime>{100, 200}));
  EXPECT_EQ(Entries("ANN")[1].totals.totalStrokes, 510);
  Import({WithTotals("ANN", Totals(4, 290))}, 200);
  EXPECT_EQ(Times("ANN"), std::vector<ImportTime>{100});

  Import({WithTotals("ANN", Totals(9, 650))}, 300);
  Import({WithTotals("ANN", Totals(4, 290))}, 150);
  EXPECT_EQ(Times("ANN"), (std::vector<ImportTime>{100, 300}));
  Import({WithTotals("ANN", Totals(5, 370))}, 150);
  EXPECT_EQ(Times("ANN"), (std::vector<ImportTime>{100, 150, 300}));
}

TEST_F(HistoryTest, BucketsLieInTheFileAsDocumented) {
  Import({WithTotals("ANN", Totals(4, 290, 2000, 30, 56, 36, 66, 6, 1))}, 0x01020304);
  Import({WithTotals("ANN", Totals(5, 360, 2000, 30, 56, 36, 66, 6, 1))}, 0x01020305);
  install_.Close();
  const std::string data = ReadWholeFile(kHistoryDataName);
  // Record 1 the header, 2 and 3 the sentinels, 4 ANN's bucket of two.
  ASSERT_EQ(kHistoryRecordLength, 1690);
  ASSERT_EQ(data.size(), 4u * kHistoryRecordLength);
  const std::string record = data.substr(3 * kHistoryRecordLength);
  const std::string expected = std::string(4, '\0') + "ANN             " + std::string("\x01\x02\x03\x04", 4) +
                               std::string("\x02\x00", 2) + std::string("\x04\x03\x02\x01", 4) +
                               std::string(
                                   "\x04\x00\x22\x01\xd0\x07\x1e\x00\x38\x00\x01\x00"
                                   "\x06\x00\x24\x00\x42\x00\x00\x00\x00\x00",
                                   22) +
                               std::string("\x05\x03\x02\x01", 4) +
                               std::string(
                                   "\x05\x00\x68\x01\xd0\x07\x1e\x00\x38\x00\x01\x00"
                                   "\x06\x00\x24\x00\x42\x00\x00\x00\x00\x00",
                                   22);
  EXPECT_EQ(record.substr(0, expected.size()), expected);
  EXPECT_EQ(record.substr(expected.size()), std::string(kHistoryRecordLength - expected.size(), '\0'));
  const std::string sentinel = data.substr(kHistoryRecordLength, kHistoryRecordLength);
  EXPECT_EQ(sentinel, std::string(4, '\0') + '\0' + std::string(kHistoryKeyLength - 1, ' ') +
                          std::string(kHistoryRecordLength - 4 - kHistoryKeyLength, '\0'));
}

TEST_F(HistoryTest, RenameCarriesTheEntriesAndReplacesThoseOfTheNewName) {
  Import({WithTotals("ANN", Totals(4, 290)), WithTotals("ZED", Totals(1, 80))}, 100);
  Import({WithTotals("ANN", Totals(6, 440)), WithTotals("ZED", Totals(2, 160))}, 200);
  Import({WithTotals("BOB", Totals(1, 70))}, 300);
  RenameInHistory(install_.engine(), PlayerKey("ANN"), PlayerKey("ANNIE"));
  EXPECT_TRUE(Entries("ANN").empty());
  const std::vector<HistoryEntry> annie = Entries("ANNIE");
  ASSERT_EQ(annie.size(), 2u);
  EXPECT_EQ(annie[1].totals.totalStrokes, 440);
  RenameInHistory(install_.engine(), PlayerKey("ZED"), PlayerKey("BOB"));
  EXPECT_EQ(Times("BOB"), (std::vector<ImportTime>{100, 200}));
  EXPECT_EQ(Entries("BOB")[0].totals.totalStrokes, 80);
  EXPECT_TRUE(Entries("ZED").empty());
}

// Random imports of a few players against a model of what the history must
// hold; names include bytes that sort around the sentinels.
// The entry key of 16 bytes of 255 at the last second the history holds is
// the index's end key, which it refuses: a run-time error, not an entry
// silently missing.
TEST_F(HistoryTest, AnEntryTheIndexRefusesIsARuntimeError) {
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(install_.engine(), HistoryUse::kCreate);
  ASSERT_TRUE(history);
  ImportedMember member{};
  member.key.fill('\xff');
  try {
    history->RecordImport({member}, 0xFFFFFFFF);
    FAIL() << "the refused entry went unreported";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kIllegalCall);
    EXPECT_NE(e.detail().find(kHistoryIndexName), std::string::npos) << e.detail();
  }
}

TEST_F(HistoryTest, RandomImportsMatchAModel) {
  const std::vector<std::string> names = {std::string(1, '\0'),   "A", "AB", "B", std::string("\xff", 1),
                                          std::string("\xffQ", 2)};
  std::map<std::string, std::vector<HistoryEntry>> model;
  std::map<std::string, MemberTotals> current;
  std::mt19937 random(16);
  // Early times put the entries of the names "\0" and "\xff" before their
  // sentinel, later ones after it.
  auto timeOf = [](int import) -> ImportTime { return import <= 20 ? import : 0x30000000 + import; };
  for (int import = 1; import <= 40; ++import) {
    std::vector<Member> members;
    for (const std::string& name : names) {
      if (random() % 4 == 0) continue;  // not in this list
      MemberTotals& t = current[name];
      if (random() % 2 == 0) t.roundsPlayed = static_cast<std::int16_t>(t.roundsPlayed + 1);
      if (random() % 8 == 0) t = MemberTotals();
      members.push_back(WithTotals(name, t));
      // A name the database keeps for itself is no player: the list keeps
      // it, the history never sees it.
      if (IsReservedName(name)) continue;
      std::vector<HistoryEntry>& entries = model[PlayerKey(name)];
      if (entries.empty() || entries.back().totals.roundsPlayed != t.roundsPlayed) {
        entries.push_back({timeOf(import), t});
      }
    }
    Import(members, timeOf(import));
  }
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(install_.engine(), HistoryUse::kRead);
  ASSERT_TRUE(history);
  std::map<std::string, std::vector<HistoryEntry>> found;
  history->ForEachPlayerHistory(
      [&](const std::string& key, const std::vector<HistoryEntry>& entries) { found[key] = entries; });
  std::erase_if(model, [](const auto& item) { return item.second.empty(); });
  ASSERT_EQ(found.size(), model.size());
  for (const auto& [key, entries] : model) {
    ASSERT_EQ(found[key].size(), entries.size()) << key;
    EXPECT_EQ(history->EntriesOf(key).size(), entries.size()) << key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(found[key][i].time, entries[i].time);
      EXPECT_EQ(found[key][i].totals.roundsPlayed, entries[i].totals.roundsPlayed);
    }
  }
}

// Random imports (times ahead, behind and repeated, totals that repeat the
// entry before) and renames against a model of every player's entries, the
// whole history read back after each step. Buckets of three entries and an
// index two levels deep bring the bucket boundaries and the index's limit
// within a few hundred steps: an entry refused must leave the player as he
// was, an entry taken must make him what the model says.
TEST_F(HistoryTest, RandomImportsAndRenamesAtTheLimitsMatchAModel) {
  install_.Close();
  db::Engine engine;
  engine.depthLimit = 2;
  engine.DbInit();
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, HistoryUse::kCreate, {}, 3);
  ASSERT_TRUE(history);
  const std::vector<std::string> names = {"A", "AB", "ABC", "B", "BOB", "BOBBY", "C", "D", "E", "F", "G", "H"};
  using Entries = std::vector<HistoryEntry>;
  std::map<std::string, Entries> model;
  auto same = [](const Entries& a, const Entries& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HistoryEntry& x, const HistoryEntry& y) {
      return x.time == y.time && x.totals.roundsPlayed == y.totals.roundsPlayed &&
             x.totals.totalStrokes == y.totals.totalStrokes;
    });
  };
  // What an entry at `time` makes of a player's entries.
  auto recorded = [](Entries entries, ImportTime time, const MemberTotals& totals) {
    const auto at = std::lower_bound(entries.begin(), entries.end(), time,
                                     [](const HistoryEntry& e, ImportTime t) { return e.time < t; });
    const bool repeats = at != entries.begin() && (at - 1)->totals.roundsPlayed == totals.roundsPlayed &&
                         (at - 1)->totals.totalStrokes == totals.totalStrokes;
    if (at != entries.end() && at->time == time) {
      if (repeats) entries.erase(at);
      else at->totals = totals;
    } else if (!repeats) {
      entries.insert(at, {time, totals});
    }
    return entries;
  };
  std::mt19937 random(2024);
  ImportTime clock = 1000;
  int refusedInAll = 0;
  for (int step = 0; step < 400; ++step) {
    if (step < 150 && random() % 8 == 0) {
      const std::string from = PlayerKey(names[random() % names.size()]);
      const std::string to = PlayerKey(names[random() % names.size()]);
      history->Rename(from, to);
      if (from != to) {
        model[to] = model[from];
        model.erase(from);
      }
    } else {
      const int pick = static_cast<int>(random() % 10);
      const ImportTime time = pick == 0 ? 1 + static_cast<ImportTime>(random() % static_cast<unsigned>(clock))
                              : pick == 1 ? clock
                                          : clock += 1 + static_cast<ImportTime>(random() % 3);
      std::vector<ImportedMember> members;
      std::map<std::string, MemberTotals> last;
      for (const std::string& name : names) {
        if (random() % 3 == 0) continue;
        const MemberTotals totals = Totals(static_cast<int>(random() % 6), static_cast<int>(random() % 3));
        ImportedMember& m = members.emplace_back();
        const std::string key = PlayerKey(name);
        std::copy(key.begin(), key.end(), m.key.begin());
        m.totals = totals;
        last[key] = totals;
        // Now and then the name twice in one list: the last counts.
        if (random() % 10 == 0) {
          members.push_back(m);
          members.back().totals.totalStrokes = 9;
          last[key] = members.back().totals;
        }
      }
      const HistoryDatabase::Recorded outcome = history->RecordImport(members, time);
      int refused = 0, written = 0;
      for (const auto& [key, totals] : last) {
        const Entries before = model[key];
        const Entries after = recorded(before, time, totals);
        const Entries found = history->EntriesOf(key);
        if (same(found, after)) {
          written += after.size() > before.size() || (after.size() == before.size() && !same(after, before));
          model[key] = after;
        } else {
          ASSERT_TRUE(same(found, before)) << "step " << step << ": " << key << " is neither";
          // Only a new bucket can be refused: a replaced entry needs none.
          ASSERT_GT(after.size(), before.size()) << "step " << step << ": " << key;
          ++refused;
        }
      }
      EXPECT_EQ(outcome.refused, refused) << "step " << step;
      EXPECT_GE(outcome.written, written) << "step " << step;
      refusedInAll += refused;
    }
    std::erase_if(model, [](const auto& item) { return item.second.empty(); });
    std::map<std::string, Entries> found;
    history->ForEachPlayerHistory([&](const std::string& key, const Entries& entries) { found[key] = entries; });
    ASSERT_EQ(found.size(), model.size()) << "step " << step;
    for (const auto& [key, entries] : model) {
      ASSERT_TRUE(same(found[key], entries)) << "step " << step << ": " << key;
      ASSERT_TRUE(same(history->EntriesOf(key), entries)) << "step " << step << ": " << key;
    }
  }
  EXPECT_GT(refusedInAll, 0) << "the index never reached its limit";
  history->Close();
}

// A history of one record an entry, as the version before buckets kept it:
// readers refuse it and say what converts it, the first import converts it
// with every entry, and it stays converted.
TEST_F(HistoryTest, AnOldShapeHistoryIsConvertedByTheFirstImportWithEveryEntry) {
  Import({WithTotals("ANN", Totals(200, 14000)), WithTotals("BOB", Totals(3, 220))}, 50);
  install_.Close();
  testing::PlayerHistories old;
  // 150 entries: buckets filled, a part one after them.
  old[PlayerKey("ANN")] = testing::GrowingEntries(150, 1000, 100, 70);
  old[PlayerKey("BOB")] = testing::GrowingEntries(3, 1050, 100, 73);
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().starts_with("history.")) std::filesystem::remove(entry.path());
  }
  testing::WriteOldShapeHistory(old);
  try {
    ReadHistory(install_.engine(), PlayerKey("ANN"));
    ADD_FAILURE() << "a reader took the old shape";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.detail().find("the next import (oakstats, or oakdb import) converts it"), std::string::npos)
        << e.detail();
  }
  Import({WithTotals("ANN", Totals(201, 14075)), WithTotals("BOB", Totals(3, 220))}, 90000);
  install_.Close();
  EXPECT_EQ(std::filesystem::file_size(kHistoryDataName) % kHistoryRecordLength, 0u);
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("history.tmp")) << entry.path();
  }
  std::vector<HistoryEntry> ann = old[PlayerKey("ANN")];
  ann.push_back({90000, Totals(201, 14075)});
  for (const auto& [name, expected] :
       std::vector<std::pair<std::string, std::vector<HistoryEntry>>>{{"ANN", ann}, {"BOB", old[PlayerKey("BOB")]}}) {
    const std::vector<HistoryEntry> found = Entries(name);
    ASSERT_EQ(found.size(), expected.size()) << name;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].time, expected[i].time) << name << " " << i;
      EXPECT_EQ(found[i].totals.roundsPlayed, expected[i].totals.roundsPlayed) << name << " " << i;
      EXPECT_EQ(found[i].totals.totalStrokes, expected[i].totals.totalStrokes) << name << " " << i;
      EXPECT_EQ(found[i].totals.gameTotal29, expected[i].totals.gameTotal29) << name << " " << i;
    }
  }
}

// A history at its limits never stops the import: an entry it cannot take
// changes nothing, the others are recorded, the players are all imported,
// and what was recorded before stays. The index is kept to one page (a depth
// limit of 1), and its buckets to two entries, so that random imports of a
// few players reach its limit.
TEST_F(HistoryTest, AFullIndexRefusesEntriesAndNothingRecordedIsLost) {
  install_.Close();
  db::Engine engine;
  engine.depthLimit = 1;
  engine.DbInit();
  defs::Definitions definitions;
  definitions.LoadDefinitions(engine);
  HistoryDatabase::Open(engine, HistoryUse::kCreate, {}, 2)->Close();
  std::vector<std::string> names;
  for (char c = 'A'; c < 'A' + 10; ++c) names.emplace_back(std::string(1, c) + "LAYER");
  std::map<std::string, std::vector<HistoryEntry>> model;
  std::map<std::string, MemberTotals> current;
  std::mt19937 random(24);
  int refusedInAll = 0;
  for (ImportTime time = 100; time <= 3000; time += 100) {
    std::vector<Member> members;
    int changed = 0;
    for (const std::string& name : names) {
      MemberTotals& t = current[name];
      if (random() % 2 == 0) {
        t.roundsPlayed = static_cast<std::int16_t>(t.roundsPlayed + 1);
        ++changed;
      } else if (time == 100) {
        ++changed;  // the first import records everyone
      }
      members.push_back(WithTotals(name, t));
    }
    WriteWholeFile(kMemberListName, MemberList(members));
    const ImportOutcome outcome = ImportMembersWithHistory(engine, definitions, time, kMemberListName);
    EXPECT_EQ(outcome.historyEntries + outcome.historyRefused, changed) << time;
    if (outcome.historyRefused > 0) {
      EXPECT_NE(outcome.historyLimit.find("Reindex"), std::string::npos);
    }
    refusedInAll += outcome.historyRefused;
    // Every entry recorded before is there, and the new one when it was taken.
    int taken = 0;
    for (const std::string& name : names) {
      const std::vector<HistoryEntry> found = ReadHistory(engine, PlayerKey(name));
      std::vector<HistoryEntry>& entries = model[name];
      ASSERT_GE(found.size(), entries.size()) << name;
      ASSERT_LE(found.size(), entries.size() + 1) << name;
      for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(found[i].time, entries[i].time) << name;
      if (found.size() > entries.size()) {
        EXPECT_EQ(found.back().time, time);
        EXPECT_EQ(found.back().totals.roundsPlayed, current[name].roundsPlayed);
        entries.push_back(found.back());
        ++taken;
      }
      engine.DbReadByKey(definitions.currentFile, PlayerKey(name));
      ASSERT_EQ(engine.dbStatus, db::kOk) << name;
      EXPECT_EQ(definitions.Current().FieldView(kRoundsPlayed).GetInt16(), current[name].roundsPlayed);
    }
    EXPECT_EQ(taken, outcome.historyEntries) << time;
  }
  EXPECT_GT(refusedInAll, 0);
  engine.DbClose(definitions.currentFile);
}

// A history whose data file has no record number left: the import goes on
// without the run-time error 6 of a write past the last number.
TEST_F(HistoryTest, NoRecordNumberLeftRefusesEntriesAndThePlayersAreImported) {
  Import({WithTotals("ANN", Totals(4, 290))}, 100);
  install_.Close();
  // The header says every number up to the last but one is used, in a
  // sparse file as long as that.
  std::string data = ReadWholeFile(kHistoryDataName);
  const std::int32_t next = db::kHighestRecord;
  for (int i = 0; i < 4; ++i) data[12 + static_cast<std::size_t>(i)] = static_cast<char>(next >> (8 * i));
  WriteWholeFile(kHistoryDataName, data);
  std::filesystem::resize_file(kHistoryDataName, std::uintmax_t{next - 1} * kHistoryRecordLength);
  for (int time : {200, 300}) {
    WriteWholeFile(kMemberListName, MemberList({WithTotals("ANN", Totals(5, 360)), WithTotals("BOB", Totals(1, 70)),
                                                WithTotals("CY", Totals(time / 100, 80))}));
    const ImportOutcome outcome =
        ImportMembersWithHistory(install_.engine(), install_.definitions(), time, kMemberListName);
    // ANN's entry joins his bucket and BOB's takes the last number; CY's
    // bucket finds none.
    EXPECT_EQ(outcome.historyEntries, time == 200 ? 2 : 0);
    EXPECT_EQ(outcome.historyRefused, 1);
    EXPECT_NE(outcome.historyLimit.find("no record number left"), std::string::npos) << outcome.historyLimit;
    for (const char* name : {"ANN", "BOB", "CY"}) EXPECT_TRUE(install_.ReadPlayer(PlayerKey(name))) << name;
  }
  EXPECT_EQ(Times("ANN"), (std::vector<ImportTime>{100, 200}));
  EXPECT_EQ(Times("BOB"), std::vector<ImportTime>{200});
  EXPECT_TRUE(Entries("CY").empty());
}

// A member list the player database has no room for is refused before the
// history hears of it: no entry of an import that never happened.
TEST_F(HistoryTest, AListThePlayersHaveNoRoomForRecordsNoHistory) {
  Import({WithTotals("ANN", Totals(4, 290))}, 100);
  install_.Close();
  // Every record number of the players but the last two used, in a sparse file.
  std::string data = ReadWholeFile("oakstats.dbd");
  const std::int32_t next = db::kHighestRecord - 1;
  for (int i = 0; i < 4; ++i) data[12 + static_cast<std::size_t>(i)] = static_cast<char>(next >> (8 * i));
  WriteWholeFile("oakstats.dbd", data);
  std::filesystem::resize_file("oakstats.dbd", std::uintmax_t{next - 1} * kRecordLength);
  const std::string historyIndex = ReadWholeFile(kHistoryIndexName);
  const std::string historyData = ReadWholeFile(kHistoryDataName);
  try {
    Import({WithTotals("ANN", Totals(5, 360)), WithTotals("BOB", Totals(1, 70)), WithTotals("CY", Totals(1, 80)),
            WithTotals("DI", Totals(1, 90))},
           200);
    ADD_FAILURE() << "three new players were taken into room for two";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kOverflow) << e.detail();
  }
  install_.Close();
  EXPECT_EQ(ReadWholeFile(kHistoryIndexName), historyIndex);
  EXPECT_EQ(ReadWholeFile(kHistoryDataName), historyData);
  EXPECT_EQ(Times("ANN"), (std::vector<ImportTime>{100}));
}

}  // namespace
}  // namespace oak::stats

namespace oak::stats {
namespace {

// A history left half made (a lone file, an index cut to nothing) is no
// longer passed over: the import stops with the error 63 before it writes
// a single player, so that the start-up's rebuild can mend it first.
TEST_F(HistoryTest, AHalfMadeHistoryStopsTheImportBeforeAnyPlayerIsWritten) {
  Import({WithTotals("ANN", Totals(4, 290))}, 100);
  const std::string index = ReadWholeFile(kHistoryIndexName);
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"no data file", [] { DeleteFile(kHistoryDataName); }},
      {"no index", [] { DeleteFile(kHistoryIndexName); }},
      {"an empty index", [] { WriteWholeFile(kHistoryIndexName, ""); }},
  };
  for (const Case& c : cases) {
    const std::string data = FileExists(kHistoryDataName) ? ReadWholeFile(kHistoryDataName) : "";
    c.damage();
    EXPECT_TRUE(HistoryIsHalfMade()) << c.what;
    try {
      Import({WithTotals("ANN", Totals(6, 440)), WithTotals("BOB", Totals(1, 70))}, 200);
      ADD_FAILURE() << c.what << ": the import went on";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kBadRecordNumber) << c.what;
      EXPECT_NE(e.detail().find("half made"), std::string::npos) << e.detail();
    }
    EXPECT_FALSE(install_.ReadPlayer("BOB")) << c.what;
    ASSERT_TRUE(install_.ReadPlayer("ANN"));
    EXPECT_EQ(install_.record().FieldView(kScoringAverage).GetSingle(), 72.5f) << c.what;
    WriteWholeFile(kHistoryIndexName, index);
    if (!data.empty()) WriteWholeFile(kHistoryDataName, data);
    EXPECT_FALSE(HistoryIsHalfMade());
  }
}

}  // namespace
}  // namespace oak::stats
