// SPDX-License-Identifier: MIT
#include "stats/season.h"

#include <gtest/gtest.h>

namespace oak::stats {
namespace {

constexpr ImportTime kDay = 24 * 3600;
constexpr ImportTime kStart = 1772323200;  // 2026-03-01 00:00 UTC

HistoryEntry Entry(ImportTime time, int rounds, int strokes) {
  HistoryEntry e;
  e.time = time;
  e.totals.roundsPlayed = static_cast<std::int16_t>(rounds);
  e.totals.totalStrokes = static_cast<std::int16_t>(strokes);
  return e;
}

TEST(SeasonTotalsTest, TakesThePeriodsEndingInTheSeasonAndCountsAnewAfterAReset) {
  // 10 rounds before March, 4 more by March 10, a reset to 3 by March 20,
  // 2 more by March 30.
  const std::vector<HistoryEntry> entries = {
      Entry(kStart - kDay, 10, 750), Entry(kStart + 9 * kDay, 14, 1034), Entry(kStart + 19 * kDay, 3, 210),
      Entry(kStart + 29 * kDay, 5, 354)};
  const std::vector<Period> periods = PeriodsOf(entries);
  struct Case {
    ImportTime after, upTo;
    int rounds, strokes;
  } cases[] = {
      {kStart - 1, kStart + 31 * kDay, 4 + 3 + 2, 284 + 210 + 144},  // March
      {kStart - 1, kStart + 15 * kDay, 4, 284},                      // up to the 15th
      {kStart + 15 * kDay, kStart + 31 * kDay, 3 + 2, 210 + 144},    // the reset's period counts whole
      {kStart + 25 * kDay, kStart + 26 * kDay, 0, 0},                // no import between
      {-1, kStart, 10, 750},                                         // everything until the first import
  };
  for (const Case& c : cases) {
    const CareerTotals t = SeasonTotals(periods, c.after, c.upTo);
    EXPECT_EQ(t.roundsPlayed, c.rounds) << c.after;
    EXPECT_EQ(t.totalStrokes, c.strokes) << c.after;
  }
}

TEST(SeasonTotalsTest, SumsBeyondSixteenBitsAreCounted) {
  std::vector<HistoryEntry> entries = {Entry(kStart, 0, 0)};
  for (int i = 1; i <= 3; ++i) {
    entries.push_back(Entry(kStart + 2 * i * kDay, 200 * i, 30000 * (i % 2)));
    entries.push_back(Entry(kStart + (2 * i + 1) * kDay, 200 * i + 200, 30000 * (i % 2) + 15000));
  }
  const CareerTotals t = SumOfPeriods(PeriodsOf(entries));
  // 30000 + 15000, 20536 (45000 to 0 in 16 bits without a round is read as
  // a growth, as it always was), 15000, 15000, 15000.
  EXPECT_EQ(t.totalStrokes, 110536);
}

TEST(RecentFormTest, ComparesTheLastRoundsUpToTheMinimumWithTheRecordBefore) {
  // 9 rounds at 75, then one round of 64: alone it would top any table.
  const std::vector<HistoryEntry> hot = {Entry(kStart, 6, 450), Entry(kStart + kDay, 9, 675),
                                         Entry(kStart + 2 * kDay, 10, 739)};
  const std::vector<Period> periods = PeriodsOf(hot);
  const std::optional<RecentForm> one = RecentFormOf(periods, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->recent.roundsPlayed, 1);
  EXPECT_EQ(one->scoringChange, -11000);
  // Three rounds: the 64 and the two rounds of 75 before it, against the 6 before them.
  const std::optional<RecentForm> three = RecentFormOf(periods, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->firstPeriod, 1u);
  EXPECT_EQ(three->recent.roundsPlayed, 4);
  EXPECT_EQ(three->before.roundsPlayed, 6);
  EXPECT_FLOAT_EQ(three->recentFigures.scoringAverage, 289.0f / 4);
  EXPECT_EQ(three->scoringChange, -2750);
  // Nothing before the recent rounds, or too few of them: no form.
  EXPECT_FALSE(RecentFormOf(periods, 5));
  EXPECT_FALSE(RecentFormOf(PeriodsOf({hot.data(), 1}), 1));
  // A reset starts a new record: the rounds before it do not compare.
  const std::vector<HistoryEntry> reset = {Entry(kStart, 6, 450), Entry(kStart + kDay, 2, 150),
                                           Entry(kStart + 2 * kDay, 5, 370)};
  EXPECT_FALSE(RecentFormOf(PeriodsOf(reset), 4));
  const std::optional<RecentForm> afterReset = RecentFormOf(PeriodsOf(reset), 3);
  ASSERT_TRUE(afterReset);
  EXPECT_EQ(afterReset->before.roundsPlayed, 2);
}

TEST(RecentFormTest, NoChangeIsZeroWithoutASign) {
  // 1/3 of a stroke in single precision on both sides: the same single.
  const std::vector<HistoryEntry> same = {Entry(kStart, 3, 217), Entry(kStart + kDay, 6, 434)};
  const std::optional<RecentForm> form = RecentFormOf(PeriodsOf(same), 3);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->scoringChange, 0);
}

}  // namespace
}  // namespace oak::stats
