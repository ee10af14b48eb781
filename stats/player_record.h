// SPDX-License-Identifier: MIT
// The player record of the players database: field numbers, byte layout,
// the code tables of the coded fields and the display formats.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oak::defs {
struct DatabaseDefinition;
}

namespace oak::stats {

// Record: engine link field (bytes 1-4), then the fields in this order.
inline constexpr int kRecordLength = 106;
inline constexpr int kKeyLength = 16;
// Bytes 5 to 66, exchanged byte for byte with a "members.lst" record.
inline constexpr int kMemberBytes = 62;
inline constexpr int kFieldCount = 39;

// Field numbers.
inline constexpr int kPlayerName = 1;
inline constexpr int kSkillLevel = 2;
inline constexpr int kTeeCode = 3;
inline constexpr int kSexCode = 4;
inline constexpr int kPlayerType = 5;
inline constexpr int kGameWord6 = 6;
inline constexpr int kAppearance = 7;
inline constexpr int kGameByte1 = 8;
inline constexpr int kGameByte2 = 9;
inline constexpr int kGameByte3 = 10;
inline constexpr int kGameByte4 = 11;
inline constexpr int kGameByte5 = 12;
inline constexpr int kGameByte6 = 13;
inline constexpr int kGameByte7 = 14;
inline constexpr int kGameByte8 = 15;
inline constexpr int kGameByte9 = 16;
inline constexpr int kGameByte10 = 17;
inline constexpr int kRoundsPlayed = 18;
inline constexpr int kGameWord19 = 19;
inline constexpr int kTotalStrokes = 20;
inline constexpr int kTotalDriveDistance = 21;
inline constexpr int kFairwaysHit = 22;
inline constexpr int kFairwayAttempts = 23;
inline constexpr int kTotalEagles = 24;
inline constexpr int kTotalBirdies = 25;
inline constexpr int kGreensInRegulation = 26;
inline constexpr int kPuttsOnGreens = 27;
inline constexpr int kGameTotal28 = 28;
inline constexpr int kGameTotal29 = 29;
inline constexpr int kScoringAverage = 30;
inline constexpr int kFairwayRatio = 31;
inline constexpr int kGreensRatio = 32;
inline constexpr int kPuttsPerGreen = 33;
inline constexpr int kDrivingDistance = 34;
inline constexpr int kBirdiesPerRound = 35;
inline constexpr int kEaglesPerRound = 36;
inline constexpr int kTotal29PerRound = 37;
inline constexpr int kTotal28PerRound = 38;
inline constexpr int kPuttsPer18 = 39;

// The first and last of the derived statistics (single-precision fields).
inline constexpr int kFirstDerivedField = kScoringAverage;
inline constexpr int kLastDerivedField = kPuttsPer18;

// The player name is edited in 15 places although it is stored in 16.
inline constexpr int kPlayerNameEditWidth = 15;

// One field of the record as the definition file must lay it.
struct FieldLayout {
  int field;
  std::string_view name;
  char type;       // 'A', 'I', 'O' or 'S'
  int firstByte;   // 1-based byte position in the record
  int width;       // stored width
};
// Fields 1 to 39 in order: entry i-1 describes field i.
std::span<const FieldLayout> PlayerRecordLayout();
// The layout of field 1 to 39; another number is the run-time error 9.
const FieldLayout& LayoutOfField(int field);

// Checks that the loaded record definition `fileName` lays every field of
// the player record with its stored width, so that each lies at its byte
// position, and with no type letter that needs more bytes than the field
// has; the first field missing, of another width or of such a type is the
// run-time error 9, naming the file and the field. Run before any record is
// read.
void CheckPlayerDefinition(const defs::DatabaseDefinition& definition, const std::string& fileName);

// A stored code and its words: the display word is what the player screen
// shows (padded to the table's width), the entry word what it accepts.
struct CodeEntry {
  std::int16_t code;
  std::string_view displayWord, entryWord;
};

struct CodeTable {
  int field;
  int width;  // the editing width of the field on the player screen
  std::span<const CodeEntry> entries;

  // The entry of a stored code, or nullptr when the code has no word.
  const CodeEntry* FindCode(std::int16_t code) const;
  // The entry whose entry word is exactly `word` (after trailing blanks are
  // removed), or nullptr.
  const CodeEntry* FindEntryWord(std::string_view word) const;
};

// The code table of a coded field (2, 3, 4, 5, 7), nullptr for other fields.
const CodeTable* CodeTableFor(int field);

// Formats `value` by a picture mask of "#" places and an optional ".":
// right-aligned in the mask's width, rounded half to even to the mask's
// decimals; a value too wide for the mask is shown in full after "%".
// Masks in use: "###", "###.###", "#####.###", "###.".
std::string FormatPicture(std::string_view mask, double value);

// Nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

// A text without its trailing blanks: entry words and choices are compared so.
std::string_view WithoutTrailingBlanks(std::string_view text);

}  // namespace oak::stats
