// SPDX-License-Identifier: MIT
#include "tools/history_command.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <optional>
#include <ostream>

#include "console/cp437.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/player_record.h"
#include "tools/html_report.h"
#include "tools/rank_command.h"

namespace oak::stats {
namespace {

// The next character of UTF-8 text, or nothing when the bytes at `at` are
// not a well-formed sequence of at most three bytes (code page 437 has no
// character beyond them).
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t first = byte(at);
  // The lead byte's high bits give the length. A continuation byte (0x80 to 0xBF) or a byte from
  // 0xF0 up gives 0, which is refused below together with a sequence cut off by the end of the
  // text.
  int length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
  // The lead byte gives its payload bits and each continuation byte six more: C3 A9 starts as 3,
  // then 3 << 6 | 0x29 = 0xE9.
  char32_t c = length == 1 ? first : length == 2 ? (first & 0x1Fu) : (first & 0x0Fu);
  for (int i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (next & 0x3Fu);
  }
  // A character must need the length it was written in. C1 81 would decode to 0x41, which fits in
  // one byte, so it is refused as malformed.
  const char32_t least = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;
  if (c < least) return std::nullopt;
  // The position moves only on success; after a refusal it still stands at the start of the bad
  // sequence.
  at += static_cast<std::size_t>(length);
  return c;
}

// Characters below 0x80 stand for their own byte, control characters included. The rest are
// searched in the code page's table, which also finds the glyphs shown for control bytes: U+263A
// gives byte 1.
std::optional<std::uint8_t> Cp437ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (int b = 1; b < 256; ++b) {
    if (console::Cp437ToUnicode(static_cast<std::uint8_t>(b)) == c) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

// Fills up with blanks but never cuts, so a text longer than the width pushes the following
// columns to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string FromText(const Period& p) {
  switch (p.start) {
    case Period::Start::kFirst: return "";
    case Period::Start::kReset: return "reset";
    case Period::Start::kNext: break;
  }
  return FormatImportTime(p.from);
}

// Reads through a read-only engine of its own, which writes nothing.
std::vector<HistoryEntry> EntriesOfPlayer(const std::string& key, const HistoryFiles& files) {
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  return ReadHistory(engine, key, files);
}

std::string Counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// The conversion is all or nothing: the first malformed sequence or character without a code page
// byte drops what was gathered and returns the argument unchanged. A name typed as raw code page
// bytes, such as 0x82 without a lead byte, therefore passes through intact.
std::string NameOfArgument(std::string_view name) {
  std::string bytes;
  for (std::size_t at = 0; at < name.size();) {
    std::optional<char32_t> c = NextCharacter(name, at);
    std::optional<std::uint8_t> b = c ? Cp437ByteOf(*c) : std::nullopt;
    if (!b) return std::string(name);
    bytes += static_cast<char>(*b);
  }
  return bytes;
}

void PrintPeriods(std::string_view key, const std::vector<Period>& periods, bool csv, std::ostream& out) {
  // The order of the labels, of the cells pushed for each period and of the names in the CSV
  // heading must agree; nothing but position ties them together.
  constexpr std::string_view kLabels[] = {"rounds", "scoring", "fairways", "greens",
                                          "putts",  "driving", "birdies",  "eagles"};
  constexpr std::size_t kColumns = std::size(kLabels);
  // The rounds and the seven figures of each period, as text.
  std::vector<std::array<std::string, kColumns>> cells;
  for (const Period& p : periods) {
    const DerivedStats& f = p.figures;
    cells.push_back({std::to_string(p.played.roundsPlayed), Figure(f.scoringAverage), Figure(f.fairwayRatio),
                     Figure(f.greensRatio), Figure(f.puttsPerGreen), Figure(f.drivingDistance),
                     Figure(f.birdiesPerRound), Figure(f.eaglesPerRound)});
  }
  if (csv) {
    out << "from,to,rounds,scoring_average,fairway_ratio,greens_ratio,putts_per_green,"
           "driving_distance,birdies_per_round,eagles_per_round\n";
    for (std::size_t i = 0; i < periods.size(); ++i) {
      const Period& p = periods[i];
      // A first period and a reset both leave "from" empty here, while the text table tells them
      // apart by the word "reset".
      out << (p.start == Period::Start::kNext ? FormatImportTime(p.from) : "") << ','
          << FormatImportTime(p.to);
      for (const std::string& cell : cells[i]) out << ',' << cell;
      out << '\n';
    }
    out.flush();
    return;
  }
  // Each column as wide as its widest value and a blank (the rounds 6 and
  // the figures 9 at least), so that the columns stay apart for any value.
  std::array<std::size_t, kColumns> widths{};
  for (std::size_t c = 0; c < kColumns; ++c) {
    // The value 32767.000 has 9 characters, so it widens its column to 10 and keeps a blank before
    // it; 250.000 has 7 and leaves the minimum of 9 in force.
    widths[c] = std::max<std::size_t>(c == 0 ? 6 : 9, kLabels[c].size());
    for (const auto& row : cells) widths[c] = std::max(widths[c], row[c].size() + 1);
  }
  const auto right = [](std::string_view text, std::size_t width) {
    // The min keeps the unsigned subtraction from wrapping round when the text is wider than the
    // column.
    return std::string(width - std::min(width, text.size()), ' ') + std::string(text);
  };
  // A time such as "2026-12-01 10:00" takes 16 characters, so 18 leaves two blanks after it.
  out << console::Cp437ToUtf8(WithoutTrailingBlanks(key)) << '\n' << Padded("from", 18) << Padded("to", 18);
  for (std::size_t c = 0; c < kColumns; ++c) out << right(kLabels[c], widths[c]);
  out << '\n';
  for (std::size_t i = 0; i < periods.size(); ++i) {
    out << Padded(FromText(periods[i]), 18) << Padded(FormatImportTime(periods[i].to), 18);
    for (std::size_t c = 0; c < kColumns; ++c) out << right(cells[i][c], widths[c]);
    out << '\n';
  }
  out.flush();
}

namespace {

// Trailing blanks go first, so that a padded key compares equal to a shorter spelling. Only the
// letters A to Z change; bytes above 127 keep their case.
std::string Lowered(std::string_view text) {
  std::string lower(WithoutTrailingBlanks(text));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The edits (insert, delete, change a letter) from one name to another.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: before round i, row[j] holds the edits from the first
  // i - 1 letters of a to the first j of b. It starts as 0, 1, 2 and so on, the insertions that
  // build b from nothing.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value is saved before it is overwritten, because the next column needs it as its
      // diagonal, the cost before a letter is kept or changed.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

constexpr std::size_t kClosestNames = 3;

// The player a name given on the command line stands for: the key as
// typed when it has entries, else the one key equal to it in any case.
// Otherwise nothing, and `closest` holds the nearest names.
std::optional<std::string> FindPlayerKey(const std::string& typedKey, const HistoryFiles& files,
                                         std::vector<std::string>& closest) {
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, HistoryUse::kRead, files);
  if (!history) return std::nullopt;
  // The exact spelling is tried before the search over all players, so "AL" and "al" can both be
  // reached when both have entries.
  if (!history->EntriesOf(typedKey).empty()) {
    history->Close();
    return typedKey;
  }
  const std::string wanted = Lowered(typedKey);
  std::vector<std::string> sameLetters;
  std::vector<std::pair<std::size_t, std::string>> near;
  history->ForEachPlayerHistory([&](const std::string& key, const std::vector<HistoryEntry>&) {
    const std::string lower = Lowered(key);
    if (lower == wanted) sameLetters.push_back(key);
    near.emplace_back(EditDistance(lower, wanted), key);
  });
  history->Close();
  // Two or more keys that differ only in case are ambiguous, so none is chosen. They have distance
  // 0 and so lead the list of closest names.
  if (sameLetters.size() == 1) return sameLetters.front();
  // A stable sort leaves names at equal distance in the order the history visited them, which
  // keeps the message the same from run to run.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < std::min(near.size(), kClosestNames); ++i) closest.push_back(near[i].second);
  return std::nullopt;
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const HistoryFiles& files) {
  std::optional<std::string> name;
  bool csv = false;
  bool usageError = false;
  // The option may stand before or after the name. The first other word is the name, even an empty
  // one, and a second makes the call a usage error.
  for (const std::string& arg : args) {
    if (arg == "--csv") {
      csv = true;
    } else if (!name) {
      name = arg;
    } else {
      usageError = true;
    }
  }
  if (usageError || !name) {
    err << "usage: oakdb history NAME [--csv]\n";
    return kExitUsage;
  }
  try {
    // Tested first, because FindPlayerKey also returns nothing without a history and the message
    // would then blame the name.
    if (!HistoryExists(files)) {
      err << "oakdb history: there is no history (" << files.index
          << "): the first import of oakstats makes it\n";
      return kExitProblems;
    }
    // The length is judged on the converted bytes, where an accented letter counts as one, not on
    // the UTF-8 that was typed.
    const std::string bytes = NameOfArgument(*name);
    std::vector<std::string> closest;
    // A name longer than a key is no player's.
    const std::optional<std::string> key =
        WithoutTrailingBlanks(bytes).size() > static_cast<std::size_t>(kKeyLength)
            ? std::nullopt
            : FindPlayerKey(PlayerKey(bytes), files, closest);
    if (!key) {
      err << "oakdb history: no player \"" << *name << "\" in the history";
      for (std::size_t i = 0; i < closest.size(); ++i) {
        err << (i == 0 ? "; the closest: " : ", ") << console::Cp437ToUtf8(WithoutTrailingBlanks(closest[i]));
      }
      err << '\n';
      return kExitProblems;
    }
    // The key found is printed, not the word typed, so the heading shows the name as it is stored.
    PrintPeriods(*key, PeriodsOf(EntriesOfPlayer(*key, files)), csv, out);
  } catch (const RuntimeError& e) {
    err << "oakdb history: run-time error " << e.code() << " (" << e.detail() << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

int RunReportCommand(const std::string& indexName, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
  constexpr std::string_view kUsage =
      "usage: oakdb report --html=FILE\nTry 'oakdb --help' for more information.\n";
  try {
    // The ranking window's setting, unless the command line says otherwise.
    const std::string choiceFile = ChoiceFileOf(indexName);
    defs::DatabaseDefinition choices;
    if (FileExists(choiceFile)) defs::LoadChoices(choiceFile, choices);
    RankingSetting setting = LoadRankingSetting(choices);
    // TakeRankingOptions takes its own options out of this copy, so exactly "--html" and a file
    // name must be left for the test below.
    std::vector<std::string> words = args;
    std::string problem;
    if (!TakeRankingOptions(words, choiceFile, false, setting, problem)) {
      err << "oakdb report: " << problem << '\n' << kUsage;
      return kExitUsage;
    }
    if (words.size() != 2 || words[0] != "--html" || words[1].empty()) {
      err << kUsage;
      return kExitUsage;
    }
    db::Engine engine;
    engine.readOnly = true;
    engine.DbInit();
    const std::int16_t dataFile = OpenPlayersForReading(engine, indexName, "report", err);
    if (dataFile == 0) return kExitFailure;
    const HistoryFiles files = HistoryBeside(indexName);
    // The history shares the engine with the open player file. Its absence is only reported:
    // GatherReport then gets a null pointer and the command still succeeds.
    std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, HistoryUse::kRead, files);
    if (!history) {
      err << "oakdb report: there is no history (" << files.index
          << "): the page holds the rankings only\n";
    }
    const Report report = GatherReport(engine, dataFile, history ? &*history : nullptr, setting);
    if (history) history->Close();
    // The page is built in full from the gathered report before FILE is written, so a run-time
    // error while reading the databases leaves an existing FILE as it was.
    const std::string page = RenderHtmlReport(report);
    if (words[1] == kStandardOutputName) {
      out << page << std::flush;
    } else {
      WriteWholeFile(words[1], page);
    }
    // On standard error, so that a page on standard output stays whole.
    err << "oakdb report: wrote "
        << (words[1] == kStandardOutputName ? "the page to standard output" : words[1]) << ": "
        << Counted(report.rankings.front().table.rows.size(), "player", "players") << " ranked, "
        << report.players.size() << " with a recent form" << std::endl;
  } catch (const RuntimeError& e) {
    err << "oakdb report: run-time error " << e.code() << " (" << e.detail() << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace oak::stats
