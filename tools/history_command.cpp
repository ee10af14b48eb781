#include "tools/history_command.h"

#include <cstdio>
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
  int length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
  char32_t c = length == 1 ? first : length == 2 ? (first & 0x1Fu) : (first & 0x0Fu);
  for (int i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (next & 0x3Fu);
  }
  const char32_t least = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;
  if (c < least) return std::nullopt;
  at += static_cast<std::size_t>(length);
  return c;
}

std::optional<std::uint8_t> Cp437ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (int b = 1; b < 256; ++b) {
    if (console::Cp437ToUnicode(static_cast<std::uint8_t>(b)) == c) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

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
std::vector<HistoryEntry> EntriesOfPlayer(const std::string& key) {
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  return ReadHistory(engine, key);
}

std::string Counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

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
  if (csv) {
    out << "from,to,rounds,scoring_average,fairway_ratio,greens_ratio,putts_per_green,"
           "driving_distance,birdies_per_round,eagles_per_round\n";
  } else {
    out << console::Cp437ToUtf8(WithoutTrailingBlanks(key)) << '\n'
        << "from              to                rounds  scoring fairways   greens    putts"
           "  driving  birdies   eagles\n";
  }
  for (const Period& p : periods) {
    const DerivedStats& f = p.figures;
    const double figures[] = {f.scoringAverage,  f.fairwayRatio,    f.greensRatio,   f.puttsPerGreen,
                              f.drivingDistance, f.birdiesPerRound, f.eaglesPerRound};
    if (csv) {
      out << (p.start == Period::Start::kNext ? FormatImportTime(p.from) : "") << ','
          << FormatImportTime(p.to) << ',' << p.played.roundsPlayed;
      for (double figure : figures) out << ',' << Figure(figure);
    } else {
      char rounds[16];
      std::snprintf(rounds, sizeof rounds, "%6d", p.played.roundsPlayed);
      out << Padded(FromText(p), 18) << Padded(FormatImportTime(p.to), 18) << rounds;
      for (double figure : figures) {
        char text[32];
        std::snprintf(text, sizeof text, "%9.3f", figure);
        out << text;
      }
    }
    out << '\n';
  }
  out.flush();
}

int RunHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> name;
  bool csv = false;
  bool usageError = false;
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
    // A name longer than a key is no player's.
    const std::string bytes = NameOfArgument(*name);
    if (WithoutTrailingBlanks(bytes).size() > static_cast<std::size_t>(kKeyLength)) return kExitProblems;
    const std::string key = PlayerKey(bytes);
    const std::vector<HistoryEntry> entries = EntriesOfPlayer(key);
    if (entries.empty()) return kExitProblems;
    PrintPeriods(key, PeriodsOf(entries), csv, out);
  } catch (const RuntimeError& e) {
    err << "oakdb history: run-time error " << e.code() << " (" << e.detail() << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

int RunReportCommand(const std::string& indexName, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
  constexpr std::string_view kUsage = "usage: oakdb report --html=FILE\nTry 'oakdb --help' for more information.\n";
  try {
    // The ranking window's setting, unless the command line says otherwise.
    const std::string choiceFile = ChoiceFileOf(indexName);
    defs::DatabaseDefinition choices;
    if (FileExists(choiceFile)) defs::LoadChoices(choiceFile, choices);
    RankingSetting setting = LoadRankingSetting(choices);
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
    std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, false);
    const Report report = GatherReport(engine, dataFile, history ? &*history : nullptr, setting);
    if (history) history->Close();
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
