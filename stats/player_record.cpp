// SPDX-License-Identifier: MIT
#include "stats/player_record.h"

#include <array>
#include <charconv>
#include <cmath>

#include "defs/definitions.h"
#include "platform/error.h"

namespace oak::stats {

namespace {

// Holds the fixed layout of the player record and the words of its coded fields as constant
// tables, and turns stored values into screen text. CheckPlayerDefinition compares a loaded
// definition with the layout and has to pass before records are read through its views.
// CodeTableFor picks a field's table, whose FindCode and FindEntryWord then go from code to words
// and back. The two number functions use no table. Lookups hand out pointers, references and spans
// into these tables, which live as long as the program, so callers free nothing.
constexpr std::array<FieldLayout, kFieldCount> kLayout{{
    {kPlayerName, "playerName", 'A', 5, 16},
    {kSkillLevel, "skillLevel", 'I', 21, 2},
    {kTeeCode, "teeCode", 'I', 23, 2},
    {kSexCode, "sexCode", 'I', 25, 2},
    {kPlayerType, "playerType", 'I', 27, 2},
    {kGameWord6, "gameWord6", 'I', 29, 2},
    {kAppearance, "appearance", 'I', 31, 2},
    {kGameByte1, "gameByte1", 'O', 33, 1},
    {kGameByte2, "gameByte2", 'O', 34, 1},
    {kGameByte3, "gameByte3", 'O', 35, 1},
    {kGameByte4, "gameByte4", 'O', 36, 1},
    {kGameByte5, "gameByte5", 'O', 37, 1},
    {kGameByte6, "gameByte6", 'O', 38, 1},
    {kGameByte7, "gameByte7", 'O', 39, 1},
    {kGameByte8, "gameByte8", 'O', 40, 1},
    {kGameByte9, "gameByte9", 'O', 41, 1},
    {kGameByte10, "gameByte10", 'O', 42, 1},
    {kRoundsPlayed, "roundsPlayed", 'I', 43, 2},
    {kGameWord19, "gameWord19", 'I', 45, 2},
    {kTotalStrokes, "totalStrokes", 'I', 47, 2},
    {kTotalDriveDistance, "totalDriveDistance", 'I', 49, 2},
    {kFairwaysHit, "fairwaysHit", 'I', 51, 2},
    {kFairwayAttempts, "fairwayAttempts", 'I', 53, 2},
    {kTotalEagles, "totalEagles", 'I', 55, 2},
    {kTotalBirdies, "totalBirdies", 'I', 57, 2},
    {kGreensInRegulation, "greensInRegulation", 'I', 59, 2},
    {kPuttsOnGreens, "puttsOnGreens", 'I', 61, 2},
    {kGameTotal28, "gameTotal28", 'I', 63, 2},
    {kGameTotal29, "gameTotal29", 'I', 65, 2},
    {kScoringAverage, "scoringAverage", 'S', 67, 4},
    {kFairwayRatio, "fairwayRatio", 'S', 71, 4},
    {kGreensRatio, "greensRatio", 'S', 75, 4},
    {kPuttsPerGreen, "puttsPerGreen", 'S', 79, 4},
    {kDrivingDistance, "drivingDistance", 'S', 83, 4},
    {kBirdiesPerRound, "birdiesPerRound", 'S', 87, 4},
    {kEaglesPerRound, "eaglesPerRound", 'S', 91, 4},
    {kTotal29PerRound, "total29PerRound", 'S', 95, 4},
    {kTotal28PerRound, "total28PerRound", 'S', 99, 4},
    {kPuttsPer18, "puttsPer18", 'S', 103, 4},
}};

// Codes need not start at 0, so a code is searched for and not used as an index.
constexpr std::array<CodeEntry, 3> kSkillLevels{{
    {2, "Expert  ", "Expert"},
    {3, "Advanced", "Advanced"},
    {4, "Novice  ", "Novice"},
}};
constexpr std::array<CodeEntry, 4> kTees{{
    {5, "Championship", "Championship"},
    {6, "Pro         ", "Pro"},
    {7, "Mens        ", "Mens"},
    {8, "Ladies      ", "Ladies"},
}};
constexpr std::array<CodeEntry, 2> kSexes{{
    {0, "Male  ", "Male"},
    {1, "Female", "Female"},
}};
constexpr std::array<CodeEntry, 2> kPlayerTypes{{
    {0, "Computer", "Computer"},
    {1, "Human   ", "Human"},
}};
constexpr std::array<CodeEntry, 5> kAppearances{{
    {0, "Famous Golfer    ", "Famous Golfer"},
    {1, "Small Red Shirt  ", "Small Red Shirt"},
    {2, "Large Black Hair ", "Large Black Hair"},
    {3, "Medium Brown Hair", "Medium Brown Hair"},
    {4, "Lady Golfer      ", "Lady Golfer"},
}};

// Each span refers to an array above, so a word added there is found without a change here, as
// long as it fits the width.
const std::array<CodeTable, 5> kCodeTables{{
    {kSkillLevel, 8, kSkillLevels},
    {kTeeCode, 12, kTees},
    {kSexCode, 6, kSexes},
    {kPlayerType, 8, kPlayerTypes},
    {kAppearance, 18, kAppearances},
}};

}  // namespace

// Only spaces are cut, and the result is a view into the caller's text, valid no longer than that
// text. Empty or all-blank text gives an empty view.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::span<const FieldLayout> PlayerRecordLayout() { return kLayout; }

const FieldLayout& LayoutOfField(int field) { return At(kLayout, field, "playerRecordLayout", 1); }

const CodeEntry* CodeTable::FindCode(std::int16_t code) const {
  for (const CodeEntry& entry : entries) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Only trailing blanks are forgiven: "Pro  " finds code 6, while " Pro" and "pro" find nothing.
const CodeEntry* CodeTable::FindEntryWord(std::string_view word) const {
  word = WithoutTrailingBlanks(word);
  for (const CodeEntry& entry : entries) {
    if (entry.entryWord == word) return &entry;
  }
  return nullptr;
}

// Stops at the first field that fails, in field order. Fields beyond the 39th are not looked at,
// and a type letter other than the layout's passes if its encoding fits.
void CheckPlayerDefinition(const defs::DatabaseDefinition& definition, const std::string& fileName) {
  for (const FieldLayout& layout : kLayout) {
    const std::string field = fileName + " field " + std::to_string(layout.field) + " (" + std::string(layout.name) + ")";
    // The count comes first, so that no view is asked for a field the definition lacks.
    if (layout.field > definition.fieldCount) {
      Raise(errc::kSubscriptOutOfRange, field + " is missing: the file defines " +
                                            std::to_string(definition.fieldCount) + " of the " +
                                            std::to_string(kFieldCount) + " fields of the player record");
    }
    const std::size_t width = definition.FieldView(layout.field).width();
    if (width != static_cast<std::size_t>(layout.width)) {
      Raise(errc::kSubscriptOutOfRange, field + " is " + std::to_string(width) + " bytes wide; the player record needs " +
                                            std::to_string(layout.width));
    }
    // A letter that matches no type is shown as none; one whose encoding is
    // wider than the field would read and write the fields after it.
    const std::string& type = definition.FieldType(layout.field);
    // Type "S" on a 2-byte field needs 4 and is refused; "I" on a 4-byte field needs 2 and passes.
    // Letters other than these two count as one byte.
    const std::size_t needed = type == "I" ? 2 : type == "S" ? 4 : 1;
    if (needed > width) {
      Raise(errc::kSubscriptOutOfRange, field + " of type \"" + type + "\" needs " + std::to_string(needed) +
                                            " bytes; it has " + std::to_string(width));
    }
  }
}

const CodeTable* CodeTableFor(int field) {
  for (const CodeTable& table : kCodeTables) {
    if (table.field == field) return &table;
  }
  return nullptr;
}

double RoundHalfEven(double value) {
  double nearest = std::round(value);
  // std::round takes halves away from zero, so an exact half is halved first: 2.5 becomes 1.25,
  // rounds to 1 and doubles to 2, while 3.5 goes by 1.75 and 2 to 4. A halved half ends in .25 or
  // .75 and so is no tie itself.
  if (std::fabs(value - std::trunc(value)) == 0.5) nearest = 2.0 * std::round(value / 2.0);
  return nearest;
}

// The mask gives only a width and a number of decimals: "###.###" is 7 wide with 7 - 3 - 1 = 3
// decimals.
std::string FormatPicture(std::string_view mask, double value) {
  std::size_t point = mask.find('.');
  int decimals = point == std::string_view::npos ? 0 : static_cast<int>(mask.size() - point - 1);
  // Rounded as printf rounds the exact binary value, ties to even; the
  // buffer holds the widest double with a mask's decimals.
  char digits[400];
  const std::to_chars_result end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  // std::to_chars writes no terminating zero, so the end pointer bounds the text.
  std::string text(digits, end.ptr);
  // A value that rounds to zero shows no sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  // With no decimals std::to_chars leaves out the point that a mask such as "###." shows: 12
  // becomes "12.".
  if (point != std::string_view::npos && decimals == 0) text += '.';
  // Measured after rounding and with the sign: in "###", 999.5 has become "1000" and gives
  // "%1000", and -100 gives "%-100".
  if (text.size() > mask.size()) return "%" + text;
  return std::string(mask.size() - text.size(), ' ') + text;
}

}  // namespace oak::stats
