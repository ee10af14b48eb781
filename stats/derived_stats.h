// SPDX-License-Identifier: MIT
// The derived statistics of a player: per-round and per-attempt values
// computed from the member's totals, each the single-precision rounding of
// its quotient.
//
// The game keeps every total in 16 bits. A total that cannot be negative
// (rounds, strokes, drive distance, fairways, eagles, birdies, greens, putts)
// is read unsigned, and one that passes 65535 wraps to 0: the rounds played
// tell how many times it can have wrapped, since each round adds about as
// much as a typical round does (kTypicalPerRound). The two game totals
// 28 and 29, whose meaning is the game's, are taken as signed, as stored.
#pragma once

#include <cstdint>
#include <optional>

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

// The same totals as counted, without the game's 16-bit limit.
struct CareerTotals {
  std::int32_t roundsPlayed = 0;
  std::int32_t totalStrokes = 0;
  std::int32_t totalDriveDistance = 0;
  std::int32_t fairwaysHit = 0;
  std::int32_t fairwayAttempts = 0;
  std::int32_t totalEagles = 0;
  std::int32_t totalBirdies = 0;
  std::int32_t greensInRegulation = 0;
  std::int32_t puttsOnGreens = 0;
  std::int32_t gameTotal28 = 0;
  std::int32_t gameTotal29 = 0;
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

// What a typical round adds to each total, by which the wraps of a total
// are counted: of the values a total can have, the one nearest to this
// times the rounds is taken. Far from the edges of a real player's game: a
// wrap is told right while the rounds between two readings stay below
// 32768 / (the player's distance from typical per round), for the drive
// distance of a player of 180-yard drives about 230 rounds.
inline constexpr CareerTotals kTypicalPerRound{1, 80, 480, 7, 14, 0, 2, 8, 15, 0, 0};
// The most a round can add: a growth between two readings of 32768 or more
// (a negative one in the game's 16 bits) is taken only when the rounds in
// between can have made it, and is otherwise a total that went down.
inline constexpr CareerTotals kMostPerRound{1, 270, 900, 18, 18, 18, 18, 18, 108, 0, 0};

// The totals of a member as counted: read unsigned, with the wraps his
// rounds make plausible.
CareerTotals CountedTotals(const MemberTotals& totals);

// What was played between two readings of a player's totals: each total's
// growth, with the wraps the rounds played in between make plausible.
// Empty when the totals went down (the game has reset them).
std::optional<CareerTotals> PlayedBetween(const MemberTotals& before, const MemberTotals& now);

// The totals as counted whose figures a player's record holds beside the
// game's totals `words`: each total read back from its figure, which keeps
// it exactly, where it agrees with its word; the others as CountedTotals
// has them (fairways, whose ratio keeps no total, and the game's 28 and 29).
CareerTotals RecordedTotals(const MemberTotals& words, const DerivedStats& figures);

// The totals as counted after a reading `now` of a player whose totals as
// counted were `counted` at the reading `before`: what was played in between
// added, or after a reset the totals as they stand.
CareerTotals CountedAfter(const CareerTotals& counted, const MemberTotals& before, const MemberTotals& now);

// Zero wherever the divisor is not positive.
DerivedStats ComputeDerivedStats(const CareerTotals& totals);
// Of the totals as counted (CountedTotals).
DerivedStats ComputeDerivedStats(const MemberTotals& totals);

}  // namespace oak::stats
