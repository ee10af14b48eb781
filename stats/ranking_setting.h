// SPDX-License-Identifier: MIT
// What a ranking is limited to: a minimum of rounds, the groups of the coded
// fields (player type, tee, sex, skill) and a season between two dates. The
// screens, `oakdb rank`, `oakdb season` and the report share one setting,
// which the ranking window keeps in the installation for the next run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/history.h"

namespace oak::defs {
struct DatabaseDefinition;
}

namespace oak::stats {

// The coded fields a ranking can be limited to, in the order the form and
// the title name them, with the word of their command-line option.
struct GroupField {
  int field;
  std::string_view option;  // "type" for --type
  std::string_view label;   // on the form
};
inline constexpr int kGroupCount = 4;
const std::array<GroupField, kGroupCount>& GroupFields();

// The file of the installation that keeps the ranking window's setting.
inline constexpr const char* kRankingSettingName = "Ranking.fil";

struct RankingSetting {
  int minRounds = 0;  // 0: every player
  // The choice word of each group field (GroupFields order); empty: everyone.
  std::array<std::string, kGroupCount> groups;
  // A season's bounds as typed ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM"); both
  // empty: the whole record.
  std::string from, to;

  bool IsSeason() const { return !from.empty() || !to.empty(); }
  bool operator==(const RankingSetting&) const = default;
};

// The choice words of `field` in the installation's choice list, trailing
// blanks removed.
std::vector<std::string> ChoiceWords(const defs::DatabaseDefinition& definition, int field);

// The choice word `typed` stands for: the word itself in any case, or else
// the only word it begins (in any case); nothing when it is neither.
std::optional<std::string> MatchChoiceWord(const std::vector<std::string>& words, std::string_view typed);

// The last second a season bound includes: a --from date is the start of
// its day (its imports are after it), a --to date the end of its day, a
// time the end of its minute (local time). Nothing when the text is no
// such date.
std::optional<ImportTime> SeasonBound(std::string_view text, bool isTo);

// The players a setting admits: the codes its words stand for in the code
// tables of the player record, and the season's bounds.
struct RankingFilter {
  int minRounds = 0;
  std::array<std::optional<std::int16_t>, kGroupCount> codes;
  bool season = false;
  ImportTime after = 0;  // the season counts imports after this second
  ImportTime upTo = 0;   // ... up to this one

  // The player's codes in GroupFields order.
  bool AdmitsGroups(const std::array<std::int16_t, kGroupCount>& playerCodes) const;
};

// The filter of a setting whose words and dates were checked where they
// entered; a word without a code or a date that does not read is the
// run-time error 5 (an invalid argument) naming it.
RankingFilter FilterOf(const RankingSetting& setting);

// Between the parts of a title: a middle dot, which code page 437 has.
inline constexpr std::string_view kSettingSeparator = " \xFA ";

// What the setting applies, for a title: "3+ rounds", the group words and
// the season, joined by `separator`; empty for the default.
std::string DescribeSetting(const RankingSetting& setting, std::string_view separator);

// The note of the players a minimum left out: "12 below 3 rounds".
std::string BelowMinimumText(int count, int minRounds);

// The setting kept in the file (one "name=value" line each); the default
// when the file is missing. A line that does not read, or a word the
// installation's choice list no longer has, is passed over, so that a
// damaged file gives the defaults for what it damaged.
RankingSetting LoadRankingSetting(const defs::DatabaseDefinition& definition,
                                  const std::string& fileName = kRankingSettingName);
void SaveRankingSetting(const RankingSetting& setting, const std::string& fileName = kRankingSettingName);

}  // namespace oak::stats
