// SPDX-License-Identifier: MIT
#include "shell/sample_members.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "stats/player_record.h"

namespace oak::shell {

namespace {

// Builds a block of made-up golf players, packed one after another as fixed-size binary records.
// The entry point allocates a zeroed buffer and hands one slice per player to a writer, which
// derives name, sex, skill and player type from the index by plain arithmetic. The remaining
// figures come from a generator seeded with that same index, so a player doesn't depend on how
// many others are requested. Totals are worked out from a number of rounds and per-round rates
// chosen by skill, which keeps them consistent with each other.
constexpr std::array<std::string_view, 20> kMenFirstNames = {
    "Al",  "Bob", "Carl", "Dan",  "Ed",   "Frank", "Gus", "Hank", "Ike",  "Jack",
    "Ken", "Lou", "Max",  "Ned",  "Otto", "Pete",  "Ray", "Sam",  "Tom",  "Walt"};
constexpr std::array<std::string_view, 20> kWomenFirstNames = {
    "Ann", "Beth", "Cara", "Dee",  "Eve",  "Fay",  "Gwen", "Hope", "Iris", "Jane",
    "Kay", "Liz",  "May",  "Nora", "Olga", "Pam",  "Rose", "Sue",  "Tess", "Vera"};
constexpr std::array<std::string_view, 40> kLastNames = {
    "Abbott", "Baker",  "Carver", "Dunn",   "Ellis",  "Fisher", "Grant",  "Hayes",
    "Irwin",  "Jensen", "Keller", "Lang",   "Moss",   "Nolan",  "Owens",  "Parker",
    "Quinn",  "Reed",   "Stone",  "Tate",   "Unger",  "Vance",  "Wade",   "Young",
    "Zeller", "Archer", "Brooks", "Cole",   "Drake",  "Evans",  "Flynn",  "Gibbs",
    "Hart",   "Ivers",  "Jordan", "Knox",   "Lowe",   "Marsh",  "Nash",   "Price"};

enum Skill { kExpert = 0, kAdvanced = 1, kNovice = 2 };

// A range of a per-round or per-attempt figure for each skill.
struct Range {
  double expert[2], advanced[2], novice[2];
  // Interpolates between the two bounds: kDrive for kAdvanced with u = 0.5 gives 228 + 30 * 0.5 =
  // 243. With u below 1, the upper bound itself is not drawn.
  double Pick(Skill skill, double u) const {
    const double* r = skill == kExpert ? expert : skill == kAdvanced ? advanced : novice;
    return r[0] + (r[1] - r[0]) * u;
  }
};

constexpr Range kScorePerRound = {{70, 76}, {77, 85}, {86, 99}};
constexpr Range kDrive = {{255, 290}, {228, 258}, {195, 232}};
constexpr Range kFairwayRatio = {{0.60, 0.78}, {0.45, 0.62}, {0.28, 0.48}};
constexpr Range kGreensRatio = {{0.55, 0.75}, {0.35, 0.55}, {0.12, 0.32}};
constexpr Range kPuttsPerGreen = {{1.70, 1.85}, {1.80, 1.95}, {1.90, 2.10}};
constexpr Range kBirdiesPerRound = {{2.5, 4.5}, {0.8, 2.2}, {0.1, 0.8}};
constexpr Range kEaglesPerRound = {{0.08, 0.25}, {0.02, 0.08}, {0.0, 0.03}};
constexpr Range kParsPerRound = {{11, 13}, {8, 11}, {4, 8}};
constexpr Range kBogeysPerRound = {{1, 3}, {4, 7}, {7, 10}};
constexpr Range kHandicap = {{0, 4}, {8, 15}, {20, 30}};

// splitmix64: the same numbers on every platform, unlike the standard
// library's distributions.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Lies in [0, 1) in steps of one millionth.
  double Unit() { return static_cast<double>(Next() % 1000000) / 1000000.0; }
  // Gives 0 to n - 1; n must be positive, since zero would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

class MemberWriter {
 public:
  explicit MemberWriter(std::span<std::uint8_t> record) : record_(record) {}

  // Stores the low 16 bits of the value, low byte first, so larger values wrap. A field whose
  // width isn't 2 gets the low byte alone.
  void Set(int field, long value) {
    const stats::FieldLayout& layout = stats::LayoutOfField(field);
    // firstByte counts from 1 and includes 4 bytes that are not part of this span, so firstByte 5
    // maps to offset 0.
    std::size_t at = static_cast<std::size_t>(layout.firstByte - 1 - 4);
    auto bits = static_cast<std::uint16_t>(value);
    record_[at] = static_cast<std::uint8_t>(bits);
    if (layout.width == 2) record_[at + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  // The name fills the first kKeyLength bytes, padded with spaces or cut to fit, without a
  // terminator.
  void SetName(std::string_view name) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(stats::kKeyLength); ++i) {
      record_[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
    }
  }

 private:
  std::span<std::uint8_t> record_;
};

long Total(double rounds, double perRound) { return std::lround(rounds * perRound); }

void WriteMember(int index, std::span<std::uint8_t> record) {
  // The order of draws below matters: adding or removing one changes the figures drawn after it
  // for that player.
  Numbers numbers(static_cast<std::uint64_t>(index) + 1);
  MemberWriter member(record);

  bool female = index % 5 == 1 || index % 5 == 3;
  bool human = index % 3 == 0;
  // Skill changes every three players while human repeats every three, so each group of three has
  // one human: 0 to 2 are experts, 3 to 5 advanced, 6 to 8 novices.
  auto skill = static_cast<Skill>((index / 3) % 3);

  const auto& firstNames = female ? kWomenFirstNames : kMenFirstNames;
  std::string name(firstNames[static_cast<std::size_t>(index) % firstNames.size()]);
  name += ' ';
  // Every pair of first and last name once in each block of 800 players;
  // later blocks add a number.
  int block = static_cast<int>(firstNames.size() * kLastNames.size());
  // Adding index / 20 shifts the last names by one extra step per run of 20, otherwise pairs would
  // repeat after 40 players. Player 0 is Al Abbott, player 20 is Al Vance, and player 800 is Al
  // Abbott 2.
  name += kLastNames[static_cast<std::size_t>(index + index / 20) % kLastNames.size()];
  int pass = index / block;
  if (pass > 0) name += ' ' + std::to_string(pass + 1);
  member.SetName(name);

  member.Set(stats::kSkillLevel, 2 + skill);
  member.Set(stats::kTeeCode, female ? 8 : 5 + (index / 2) % 3);
  member.Set(stats::kSexCode, female ? 1 : 0);
  member.Set(stats::kPlayerType, human ? 1 : 0);
  member.Set(stats::kGameWord6, std::lround(kHandicap.Pick(skill, numbers.Unit())));
  member.Set(stats::kAppearance, female ? 4 : index % 4);
  // Relies on the field numbers from kGameByte1 to kGameByte10 being consecutive.
  for (int field = stats::kGameByte1; field <= stats::kGameByte10; ++field) {
    member.Set(field, numbers.Below(14));
  }

  // One player in 13 has no rounds, which makes the totals below zero; the others have 3 to 50.
  double rounds = index % 13 == 12 ? 0 : 3 + numbers.Below(48);
  double score = kScorePerRound.Pick(skill, numbers.Unit());
  double drive = kDrive.Pick(skill, numbers.Unit()) - (female ? 30 : 0);
  long fairwayAttempts = Total(rounds, 14);
  // Greens are rounded once and reused for the putts: 10 rounds at 0.60 give 108 greens, and 1.80
  // putts each give 194.
  long greens = Total(rounds * 18, kGreensRatio.Pick(skill, numbers.Unit()));
  member.Set(stats::kRoundsPlayed, static_cast<long>(rounds));
  // Falls 3 to 6 below the rounded average score, or is 0 without rounds.
  member.Set(stats::kGameWord19, rounds > 0 ? std::lround(score) - 3 - numbers.Below(4) : 0);
  member.Set(stats::kTotalStrokes, Total(rounds, score));
  // Counts two drives per round; at most 2 * 50 * 290 = 29000, which fits in 16 bits.
  member.Set(stats::kTotalDriveDistance, Total(2 * rounds, drive));
  member.Set(stats::kFairwaysHit,
             Total(static_cast<double>(fairwayAttempts), kFairwayRatio.Pick(skill, numbers.Unit())));
  member.Set(stats::kFairwayAttempts, fairwayAttempts);
  member.Set(stats::kTotalEagles, Total(rounds, kEaglesPerRound.Pick(skill, numbers.Unit())));
  member.Set(stats::kTotalBirdies, Total(rounds, kBirdiesPerRound.Pick(skill, numbers.Unit())));
  member.Set(stats::kGreensInRegulation, greens);
  member.Set(stats::kPuttsOnGreens,
             Total(static_cast<double>(greens), kPuttsPerGreen.Pick(skill, numbers.Unit())));
  member.Set(stats::kGameTotal28, Total(rounds, kParsPerRound.Pick(skill, numbers.Unit())));
  member.Set(stats::kGameTotal29, Total(rounds, kBogeysPerRound.Pick(skill, numbers.Unit())));
}

}  // namespace

std::string SampleMemberList(int count) {
  // Bytes that no setter touches stay zero. The count must not be negative, because the cast would
  // turn it into a huge size; zero gives an empty string.
  std::string list(static_cast<std::size_t>(count) * stats::kMemberBytes, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(list.data());
  for (int i = 0; i < count; ++i) {
    WriteMember(i, std::span<std::uint8_t>(bytes + static_cast<std::size_t>(i) * stats::kMemberBytes,
                                           stats::kMemberBytes));
  }
  return list;
}

}  // namespace oak::shell
