#include "stats/derived_stats.h"

namespace oak::stats {
namespace {

// Both operands are exact in single precision, so one single division gives
// the correctly rounded quotient.
float Quotient(int dividend, int divisor) {
  return static_cast<float>(dividend) / static_cast<float>(divisor);
}

}  // namespace

DerivedStats ComputeDerivedStats(const MemberTotals& t) {
  DerivedStats d;
  const int rounds = t.roundsPlayed;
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
  d.puttsPer18 = 18.0f * d.puttsPerGreen;
  return d;
}

}  // namespace oak::stats
