// The derived statistics of a player: per-round and per-attempt values
// computed from the member's totals, each the single-precision rounding of
// its quotient.
#pragma once

#include <cstdint>

namespace oak::stats {

struct MemberTotals {
  std::int16_t roundsPlayed = 0;
  std::int16_t totalStrokes = 0;
  std::int16_t totalDriveDistance = 0;
  std::int16_t fairwaysHit = 0;
  std::int16_t fairwayAttempts = 0;
  std::int16_t totalEagles = 0;
  std::int16_t totalBirdies = 0;
  std::int16_t greensInRegulation = 0;
  std::int16_t puttsOnGreens = 0;
  std::int16_t gameTotal28 = 0;
  std::int16_t gameTotal29 = 0;
};

struct DerivedStats {
  float scoringAverage = 0;
  float fairwayRatio = 0;
  float greensRatio = 0;
  float puttsPerGreen = 0;
  float drivingDistance = 0;
  float birdiesPerRound = 0;
  float eaglesPerRound = 0;
  float total29PerRound = 0;
  float total28PerRound = 0;
  float puttsPer18 = 0;
};

// Zero wherever the divisor is not positive (the totals are signed: a count
// above 32767 reads as negative).
DerivedStats ComputeDerivedStats(const MemberTotals& totals);

}  // namespace oak::stats
