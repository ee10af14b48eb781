// SPDX-License-Identifier: MIT
#include "stats/derived_stats.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace oak::stats {
namespace {

// A stored total is known only up to a multiple of this.
constexpr std::int64_t kWrap = 65536;
constexpr std::size_t kTotals = 11;
constexpr std::size_t kRounds = 0;
// The totals the game may count below zero, kept as signed 16-bit values.
constexpr std::size_t kGame28 = 9;
// This index, kGame28 and kRounds depend on the order in Fields and Words; a total moved there
// must be moved here too.
constexpr std::size_t kGame29 = 10;

// The totals in one order, so that one loop treats them all.
std::array<std::int32_t*, kTotals> Fields(CareerTotals& t) {
  // The pointers lead into the caller's struct, so writing through them fills it, and they are
  // good only as long as it lives.
  return {&t.roundsPlayed,    &t.totalStrokes, &t.totalDriveDistance, &t.fairwaysHit,
          &t.fairwayAttempts, &t.totalEagles,  &t.totalBirdies,       &t.greensInRegulation,
          &t.puttsOnGreens,   &t.gameTotal28,  &t.gameTotal29};
}

// Must keep the order of Fields, since the loops below pair the two by index.
std::array<std::int16_t, kTotals> Words(const MemberTotals& t) {
  return {t.roundsPlayed,    t.totalStrokes, t.totalDriveDistance, t.fairwaysHit,
          t.fairwayAttempts, t.totalEagles,  t.totalBirdies,       t.greensInRegulation,
          t.puttsOnGreens,   t.gameTotal28,  t.gameTotal29};
}

// Taken by value because Fields needs an object it may modify, and the per-round tables are
// constants.
std::array<std::int32_t, kTotals> PerRound(CareerTotals perRound) {
  std::array<std::int32_t, kTotals> values;
  const auto fields = Fields(perRound);
  for (std::size_t i = 0; i < kTotals; ++i) values[i] = *fields[i];
  return values;
}

// The step through uint16_t stops sign extension: a stored -1 becomes 65535.
std::int64_t Unsigned(std::int16_t word) { return static_cast<std::uint16_t>(word); }

bool IsSignedTotal(std::size_t i) { return i == kGame28 || i == kGame29; }

// The value nearest to `expected` among growth + k * 65536, k at least
// `leastWraps`.
std::int64_t Unwrapped(std::int64_t growth, std::int64_t expected, std::int64_t leastWraps) {
  // For 1000 rounds, strokes stored as 14464 against an expected 80000 are 65536 short, which is
  // one wrap, giving 80000.
  const auto wraps = static_cast<std::int64_t>(
      std::llround(static_cast<double>(expected - growth) / static_cast<double>(kWrap)));
  // With a least of 0 the result stays at or above the stored word; with -1 it may turn negative,
  // which PlayedBetween takes as a drop.
  return growth + kWrap * std::max(wraps, leastWraps);
}

// Both operands are exact in single precision, so one single division gives
// the correctly rounded quotient.
float Quotient(std::int32_t dividend, std::int32_t divisor) {
  return static_cast<float>(dividend) / static_cast<float>(divisor);
}

}  // namespace

CareerTotals CountedTotals(const MemberTotals& totals) {
  CareerTotals counted;
  const auto fields = Fields(counted);
  const auto words = Words(totals);
  const auto typical = PerRound(kTypicalPerRound);
  const std::int64_t rounds = Unsigned(totals.roundsPlayed);
  for (std::size_t i = 0; i < kTotals; ++i) {
    // Rounds pass through unchanged: the typical value is 1 a round, so the expected total equals
    // the word and no wrap is added.
    const std::int64_t value =
        IsSignedTotal(i) ? words[i] : Unwrapped(Unsigned(words[i]), typical[i] * rounds, 0);
    *fields[i] = static_cast<std::int32_t>(value);
  }
  return counted;
}

std::optional<CareerTotals> PlayedBetween(const MemberTotals& before, const MemberTotals& now) {
  CareerTotals played;
  const auto fields = Fields(played);
  const auto then = Words(before);
  const auto words = Words(now);
  const auto typical = PerRound(kTypicalPerRound);
  const auto most = PerRound(kMostPerRound);
  // Rounds never pass 65535: fewer rounds than before is a reset.
  const std::int64_t rounds = Unsigned(words[kRounds]) - Unsigned(then[kRounds]);
  if (rounds < 0) return std::nullopt;
  for (std::size_t i = 0; i < kTotals; ++i) {
    std::int64_t growth;
    if (IsSignedTotal(i)) {
      // The difference is cut to 16 bits and read as signed, so a step from 32767 to -32768 counts
      // as a growth of 1.
      growth = static_cast<std::int16_t>(static_cast<std::uint16_t>(words[i] - then[i]));
    } else {
      // The 16-bit growth, then the wraps: one wrap back is a total that
      // went down.
      const std::int64_t modular = (Unsigned(words[i]) - Unsigned(then[i]) + kWrap) % kWrap;
      // From 65000 to 464 strokes in 12 rounds the modular growth is 1000, near the expected 960,
      // and stands. From 1000 to 900 in one round it is 65436, far above 80, so one wrap back
      // gives -100.
      growth = i == kRounds ? rounds : Unwrapped(modular, typical[i] * rounds, -1);
      // Birdies growing by 32900 in 100 rounds pass the nearest-value test against 200, but 100
      // rounds can add at most 1800, so this counts as a drop.
      if (growth > kWrap / 2 - 1 && growth > most[i] * rounds) growth = -1;
    }
    // A single total that went down, signed ones included, discards the whole result.
    if (growth < 0) return std::nullopt;
    *fields[i] = static_cast<std::int32_t>(growth);
  }
  return played;
}

CareerTotals RecordedTotals(const MemberTotals& words, const DerivedStats& figures) {
  // These values stand wherever a figure below is not accepted.
  CareerTotals counted = CountedTotals(words);
  // A total read back from its figure times its divisor, where the result
  // is a count the word can stand for.
  auto readBack = [](std::int32_t& total, std::int16_t word, float figure, std::int64_t divisor) {
    const double value = std::round(static_cast<double>(figure) * static_cast<double>(divisor));
    // Written as a negated range so that a NaN is refused too; the upper bound keeps the result
    // within 32 bits.
    if (!(value >= 0 && value < 1e9)) return;
    const auto back = static_cast<std::int64_t>(value);
    // At 2000 rounds and an average of 100, the word 3392 alone unwraps to 134464, nearest to the
    // typical 160000. The figure gives 200000, whose remainder is 3392, so it replaces that guess.
    if (back % kWrap == Unsigned(word)) total = static_cast<std::int32_t>(back);
  };
  const std::int64_t rounds = counted.roundsPlayed;
  if (rounds > 0) {
    readBack(counted.totalStrokes, words.totalStrokes, figures.scoringAverage, rounds);
    readBack(counted.totalDriveDistance, words.totalDriveDistance, figures.drivingDistance, 2 * rounds);
    readBack(counted.totalBirdies, words.totalBirdies, figures.birdiesPerRound, rounds);
    readBack(counted.totalEagles, words.totalEagles, figures.eaglesPerRound, rounds);
    readBack(counted.greensInRegulation, words.greensInRegulation, figures.greensRatio, 18 * rounds);
  }
  // Must follow the greens above, because the greens just read back are the divisor of the putts
  // figure.
  if (counted.greensInRegulation > 0) {
    readBack(counted.puttsOnGreens, words.puttsOnGreens, figures.puttsPerGreen, counted.greensInRegulation);
  }
  return counted;
}

CareerTotals CountedAfter(const CareerTotals& counted, const MemberTotals& before, const MemberTotals& now) {
  const std::optional<CareerTotals> played = PlayedBetween(before, now);
  // After a reset the earlier count is dropped, not added to.
  if (!played) return CountedTotals(now);
  CareerTotals after = counted;
  const auto fields = Fields(after);
  // A copy, since Fields takes a modifiable object and the result is const.
  CareerTotals growth = *played;
  const auto grown = Fields(growth);
  for (std::size_t i = 0; i < kTotals; ++i) {
    // The game's own totals stay what the game says.
    if (!IsSignedTotal(i)) *fields[i] += *grown[i];
  }
  after.gameTotal28 = now.gameTotal28;
  after.gameTotal29 = now.gameTotal29;
  return after;
}

DerivedStats ComputeDerivedStats(const CareerTotals& t) {
  DerivedStats d;
  const std::int32_t rounds = t.roundsPlayed;
  // Without rounds these figures keep their zero defaults; the two ratios below have divisors of
  // their own.
  if (rounds > 0) {
    d.scoringAverage = Quotient(t.totalStrokes, rounds);
    d.greensRatio = Quotient(t.greensInRegulation, 18 * rounds);
    d.drivingDistance = Quotient(t.totalDriveDistance, 2 * rounds);
    d.birdiesPerRound = Quotient(t.totalBirdies, rounds);
    d.eaglesPerRound = Quotient(t.totalEagles, rounds);
    d.total29PerRound = Quotient(t.gameTotal29, rounds);
    d.total28PerRound = Quotient(t.gameTotal28, rounds);
  }
  if (t.fairwayAttempts > 0) d.fairwayRatio = Quotient(t.fairwaysHit, t.fairwayAttempts);
  if (t.greensInRegulation > 0) {
    d.puttsPerGreen = Quotient(t.puttsOnGreens, t.greensInRegulation);
  }
  // Scaled from the figure above, so it is zero when no green was hit.
  d.puttsPer18 = 18.0f * d.puttsPerGreen;
  return d;
}

// Estimates the wraps from the words alone; where larger counts are already known, the other
// overload keeps them.
DerivedStats ComputeDerivedStats(const MemberTotals& totals) { return ComputeDerivedStats(CountedTotals(totals)); }

}  // namespace oak::stats
