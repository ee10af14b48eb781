// SPDX-License-Identifier: MIT
#include "stats/ranking_setting.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "defs/definitions.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/player_record.h"

namespace oak::stats {
namespace {

// Only A to Z change. Every other byte, those above 127 included, stays as it is whatever the
// locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first, since std::equal is given no end for b and would read past a
// shorter one.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Takes exactly `count` digits from `at`, so a sign, a blank or a text that ends too soon gives
// nothing. Leading zeros are fine: "03" reads as 3. The callers ask for four digits at most, which
// an int holds.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The local time of a date and minute; nothing when mktime moves it (a
// day or minute that does not exist).
std::optional<ImportTime> LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // -1 has mktime find out whether daylight saving applies on that date; a fixed 0 would put
  // summer times off by the shift.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // mktime carries an impossible date over instead of refusing it: 2026-02-30 comes back as 2
  // March. Comparing the day and month with what went in finds that out.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day || tm.tm_mon != month - 1) return std::nullopt;
  return static_cast<ImportTime>(t);
}

constexpr std::string_view kMinRoundsName = "min-rounds";
constexpr std::string_view kFromName = "from";
constexpr std::string_view kToName = "to";

}  // namespace

// The position in this array is the index into RankingSetting::groups, RankingFilter::codes and
// the players' codes, so a change of order must reach whatever fills those. The saved file goes by
// `option` and does not depend on the order.
const std::array<GroupField, kGroupCount>& GroupFields() {
  static const std::array<GroupField, kGroupCount> fields = {{
      {kPlayerType, "type", "Player type"},
      {kTeeCode, "tee", "Tee"},
      {kSexCode, "sex", "Sex"},
      {kSkillLevel, "skill", "Skill level"},
  }};
  return fields;
}

std::vector<std::string> ChoiceWords(const defs::DatabaseDefinition& definition, int field) {
  std::vector<std::string> words;
  // Choices are numbered from 1 up to and including the count.
  for (int i = 1; i <= definition.ChoiceCount(field); ++i) {
    words.emplace_back(WithoutTrailingBlanks(definition.ChoiceText(field, i)));
  }
  return words;
}

std::optional<std::string> MatchChoiceWord(const std::vector<std::string>& words, std::string_view typed) {
  typed = WithoutTrailingBlanks(typed);
  // An empty text would begin every word in the second pass, and would pick the word of a list of
  // one.
  if (typed.empty()) return std::nullopt;
  // Whole words are tried over the full list before beginnings, so that "pro" finds "Pro" even
  // where "Professional" comes first.
  for (const std::string& word : words) {
    if (SameLetters(word, typed)) return word;
  }
  std::optional<std::string> found;
  for (const std::string& word : words) {
    // Only longer words are looked at: equal lengths were settled above, and the comparison needs
    // typed.size() letters to take.
    if (word.size() > typed.size() && SameLetters(std::string_view(word).substr(0, typed.size()), typed)) {
      if (found) return std::nullopt;  // two words begin so
      found = word;
    }
  }
  return found;
}

std::optional<ImportTime> SeasonBound(std::string_view text, bool isTo) {
  // The length alone tells the two forms apart: 10 characters for a date, 16 for a date with its
  // minute. It also makes the fixed positions read below valid.
  const bool withTime = text.size() == 16;
  if (text.size() != 10 && !withTime) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (withTime && (text[10] != ' ' || text[13] != ':'))) {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  // The day has no upper limit here, because the length of the month is left to LocalTime's
  // comparison.
  if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  if (withTime) {
    const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    const auto start = LocalTime(*year, *month, *day, *hour, *minute);
    if (!start) return std::nullopt;
    // The same for both bounds: 10:30 becomes 10:30:59. As a start it therefore leaves out what
    // was imported during that minute, as an end it takes it in.
    return *start + 59;
  }
  const auto start = LocalTime(*year, *month, *day, 0, 0);
  if (!start) return std::nullopt;
  // The start is exclusive, so the second before midnight is returned and an import at 00:00:00
  // still counts.
  if (!isTo) return *start - 1;
  // The next day's start, found by the calendar: a day is not always 24 hours.
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  // May be one past the month's last day, which mktime carries over: for 2026-03-31 it gets day
  // 32, makes it 1 April 00:00, and the second before that is 31 March 23:59:59.
  tm.tm_mday = *day + 1;
  tm.tm_isdst = -1;
  return static_cast<ImportTime>(std::mktime(&tm)) - 1;
}

// A group without a code admits every player; those with one must all match.
bool RankingFilter::AdmitsGroups(const std::array<std::int16_t, kGroupCount>& playerCodes) const {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] && *codes[i] != playerCodes[i]) return false;
  }
  return true;
}

RankingFilter FilterOf(const RankingSetting& setting) {
  RankingFilter filter;
  filter.minRounds = setting.minRounds;
  for (std::size_t i = 0; i < setting.groups.size(); ++i) {
    const std::string& word = setting.groups[i];
    // The code stays unset, which AdmitsGroups takes as no limit.
    if (word.empty()) continue;
    const CodeTable* table = CodeTableFor(GroupFields()[i].field);
    const CodeEntry* entry = table != nullptr ? table->FindEntryWord(word) : nullptr;
    // Passing over the word instead would drop the limit and rank players the setting meant to
    // leave out.
    if (entry == nullptr) Raise(errc::kIllegalCall, "the choice \"" + word + "\" has no code");
    filter.codes[i] = entry->code;
  }
  filter.season = setting.IsSeason();
  if (filter.season) {
    // An open end gets a value of its own, so that an empty optional below can only mean a date
    // that does not read. The start is -1 rather than 0 because it is exclusive: second 0 still
    // counts.
    const std::optional<ImportTime> after =
        setting.from.empty() ? ImportTime{-1} : SeasonBound(setting.from, false);
    const std::optional<ImportTime> upTo =
        setting.to.empty() ? ImportTime{0xFFFFFFFF} : SeasonBound(setting.to, true);
    if (!after || !upTo) Raise(errc::kIllegalCall, "the season " + setting.from + " to " + setting.to);
    filter.after = *after;
    filter.upTo = *upTo;
  }
  return filter;
}

std::string DescribeSetting(const RankingSetting& setting, std::string_view separator) {
  std::vector<std::string> parts;
  if (setting.IsSeason()) {
    // With one bound given, the other is put in words: "2026-03-01 to now" or "start to
    // 2026-03-31".
    parts.push_back((setting.from.empty() ? std::string("start") : setting.from) + " to " +
                    (setting.to.empty() ? std::string("now") : setting.to));
  }
  if (setting.minRounds > 0) parts.push_back(std::to_string(setting.minRounds) + "+ rounds");
  for (const std::string& word : setting.groups) {
    if (!word.empty()) parts.push_back(word);
  }
  std::string text;
  for (const std::string& part : parts) {
    // No part is ever empty, so an empty text means the first part, which gets no separator before
    // it.
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string BelowMinimumText(int count, int minRounds) {
  // The plural follows the minimum and not the count: "1 below 3 rounds", "12 below 1 round".
  return std::to_string(count) + " below " + std::to_string(minRounds) +
         (minRounds == 1 ? " round" : " rounds");
}

// Each line is checked by itself and changes only its own member, so the lines may come in any
// order. Of two lines with the same name the later one that reads wins.
RankingSetting LoadRankingSetting(const defs::DatabaseDefinition& definition, const std::string& fileName) {
  RankingSetting setting;
  if (!FileExists(fileName)) return setting;
  const std::string content = ReadWholeFile(fileName);
  std::string_view rest = content;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // Without a further newline `end` is npos and substr takes all that is left, so a last line
    // needs no line end.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (name == kMinRoundsName) {
      int rounds = 0;
      const auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), rounds);
      // The number must fill the whole value: "5x" stops before the x and is refused, as is a
      // number too large for an int, through `ec`.
      if (ec == std::errc() && at == value.data() + value.size() && rounds >= 0 && rounds <= 32767) {
        setting.minRounds = rounds;
      }
    } else if (name == kFromName || name == kToName) {
      // SeasonBound serves only as the check; the text itself is kept. FilterOf reads it again
      // later and raises an error on what does not read.
      if (SeasonBound(value, name == kToName)) (name == kFromName ? setting.from : setting.to) = value;
    } else {
      for (std::size_t i = 0; i < GroupFields().size(); ++i) {
        if (name != GroupFields()[i].option) continue;
        const std::optional<std::string> word =
            MatchChoiceWord(ChoiceWords(definition, GroupFields()[i].field), value);
        const CodeTable* table = CodeTableFor(GroupFields()[i].field);
        // The full word is stored even if the file has only its beginning. It needs a code as well
        // as a place in the choice list, since FilterOf raises an error for a word without one.
        if (word && table != nullptr && table->FindEntryWord(*word) != nullptr) setting.groups[i] = *word;
      }
    }
  }
  return setting;
}

// Unset groups and dates are written too, as a name with nothing after the "=". Loading finds no
// word or date in them and leaves the members empty, so a saved setting comes back equal.
void SaveRankingSetting(const RankingSetting& setting, const std::string& fileName) {
  std::string text = std::string(kMinRoundsName) + "=" + std::to_string(setting.minRounds) + "\n";
  for (std::size_t i = 0; i < GroupFields().size(); ++i) {
    text += std::string(GroupFields()[i].option) + "=" + setting.groups[i] + "\n";
  }
  text += std::string(kFromName) + "=" + setting.from + "\n" + std::string(kToName) + "=" + setting.to + "\n";
  ReplaceFileAtomically(fileName, text);
}

}  // namespace oak::stats
