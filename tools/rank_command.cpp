// SPDX-License-Identifier: MIT
#include "tools/rank_command.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <ostream>

#include "console/cp437.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "engine/layout.h"
#include "engine/status.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/player_record.h"
#include "stats/ranking.h"
#include "stats/season.h"

namespace oak::stats {
namespace {

constexpr int kExitOk = 0;
// DbOpen and HeadersAgreeWithFiles must be given the same database number, so both take it from
// here.
constexpr std::int16_t kDatabase = 1;

// Strips blanks at both ends but no other white space; text of blanks alone comes back empty. For
// "  AB " first is 2 and last is 3, so two characters are kept.
std::string Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The data file the index header names, as the engine will open it; empty
// when the header cannot be read.
std::string DataFileNamed(const std::string& indexName) {
  // A file that cannot be opened leaves the stream failed, so the read below fails too and gives
  // the same empty answer as a file shorter than one page.
  std::ifstream in(indexName, std::ios::binary);
  std::array<std::uint8_t, db::kPageSize> page{};
  if (!in.read(reinterpret_cast<char*>(page.data()), page.size())) return {};
  // Blanks left around the stored name would become part of the path that is looked up.
  return Trimmed(db::SplitDescriptor(db::DecodeIndexHeader(page).descriptor).dataName);
}

}  // namespace

std::string CsvField(const std::string& text) {
  // The test for an empty text comes before front() and back(), which have no meaning on an empty
  // string. An empty field therefore stays unquoted.
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote inside the field is doubled: Say "Hi" becomes "Say ""Hi""".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::int16_t OpenPlayersForReading(db::Engine& engine, const std::string& indexName, std::string_view command,
                                   std::ostream& err) {
  // Opening would create a missing data file; a reader only reads.
  if (!FileExists(indexName)) {
    err << "oakdb " << command << ": no index file " << indexName << '\n';
    return 0;
  }
  // The engine opens the data file beside the index, so it is looked for there.
  const std::string dataName = DataFileNamed(indexName);
  if (dataName.empty() || !FileExists(db::FileBesideIndex(indexName, dataName))) {
    err << "oakdb " << command << ": the data file of " << indexName << " is missing\n";
    return 0;
  }
  std::int16_t dataFile = 0, keyLength = 0, recordLength = 0;
  engine.DbOpen(kDatabase, dataFile, indexName, keyLength, recordLength);
  if (engine.dbStatus != db::kOk) {
    err << "oakdb " << command << ": " << indexName << " did not open: " << db::StatusMeaning(engine.dbStatus)
        << '\n';
    return 0;
  }
  // This is a warning and not a refusal: the ranking goes on with what the files hold.
  if (!engine.HeadersAgreeWithFiles(kDatabase)) {
    err << "oakdb " << command << ": warning: the headers of " << indexName
        << " do not agree with the files' lengths; the answers may be stale (run Reindex)\n";
  }
  // The lengths are known once DbOpen has filled them in, so this test has to follow it. The key
  // length must match exactly, while longer records are accepted.
  if (keyLength != kKeyLength || recordLength < kRecordLength) {
    err << "oakdb " << command << ": " << indexName << " is not a player database\n";
    return 0;
  }
  return dataFile;
}

std::string ChoiceFileOf(const std::string& indexName) {
  std::string base = indexName;
  // The ending is matched in this case alone: "oakstats.dbi" gives "oakstats.Cho", but
  // "oakstats.DBI" keeps its ending and gives "oakstats.DBI.Cho".
  if (base.size() >= 4 && base.ends_with(".dbi")) base.resize(base.size() - 4);
  return base + ".Cho";
}

// Words that are no ranking option are kept in their order for ReadRankWords to judge; that is how
// --from is refused outside a season. An option given twice takes its last value. On failure args
// is unchanged, but setting may already hold the options read before the bad one.
bool TakeRankingOptions(std::vector<std::string>& args, const std::string& choiceFile, bool season,
                        RankingSetting& setting, std::string& problem) {
  // Filled at the first group option, so a ranking without one does not need the choice file.
  std::optional<defs::DatabaseDefinition> choices;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // The iterator is compared with later GroupFields() calls and turned into an index below, so
    // each call must give the same container.
    const auto group = std::find_if(GroupFields().begin(), GroupFields().end(), [&](const GroupField& g) {
      return option == "--" + std::string(g.option);
    });
    const bool dated = season && (option == "--from" || option == "--to");
    if (option != "--min-rounds" && group == GroupFields().end() && !dated) {
      rest.push_back(option);
      continue;
    }
    if (i + 1 >= args.size()) {
      problem = option + " needs a value";
      return false;
    }
    // The next word is the value whatever it looks like: in "--type --csv" the type would be
    // "--csv". Stepping i keeps it out of the leftover words.
    const std::string& value = args[++i];
    if (option == "--min-rounds") {
      int rounds = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), rounds);
      // The whole text must be used up: "3x" stops after the 3 and is refused. "-1" does parse and
      // is caught by the range.
      if (ec != std::errc() || end != value.data() + value.size() || rounds < 0 || rounds > 32767) {
        problem = "--min-rounds must be a number from 0 to 32767, not \"" + value + "\"";
        return false;
      }
      setting.minRounds = rounds;
    } else if (dated) {
      if (!SeasonBound(value, option == "--to")) {
        problem = option + " must be a date YYYY-MM-DD or YYYY-MM-DD HH:MM, not \"" + value + "\"";
        return false;
      }
      (option == "--from" ? setting.from : setting.to) = value;
    } else {
      if (!choices) {
        choices.emplace();
        LoadChoices(choiceFile, *choices);
      }
      const std::vector<std::string> words = ChoiceWords(*choices, group->field);
      const std::optional<std::string> word = MatchChoiceWord(words, value);
      const CodeTable* table = CodeTableFor(group->field);
      // The word has to match the choice list and also have an entry in the field's code table;
      // failing either is the same usage error.
      if (!word || table == nullptr || table->FindEntryWord(*word) == nullptr) {
        std::string known;
        for (const std::string& w : words) known += (known.empty() ? "" : ", ") + w;
        problem = option + " must be one of " + known + ", not \"" + value + "\"";
        return false;
      }
      // Entries of setting.groups stand in the order of GroupFields(). The full choice word is
      // stored, not what was typed: "hu" becomes "Human".
      setting.groups[static_cast<std::size_t>(group - GroupFields().begin())] = *word;
    }
  }
  args = std::move(rest);
  return true;
}

std::string RankingTitle(const RankedStatistic& statistic, const RankingSetting& setting) {
  const std::string applied = DescribeSetting(setting, kSettingSeparator);
  // The separator is converted together with the title, so kSettingSeparator must be code page 437
  // text; one in UTF-8 would come out garbled.
  return console::Cp437ToUtf8(Trimmed(statistic.title) +
                              (applied.empty() ? "" : std::string(kSettingSeparator) + applied));
}

namespace {

constexpr std::string_view kTryHelp = "Try 'oakdb --help' for more information.";

// The words left after the ranking options: a statistic and --csv.
struct RankWords {
  std::optional<RankedStatistic> statistic;
  bool csv = false;
};

// Gives nothing for an unknown word, a second statistic or no statistic. --csv may stand before or
// after the statistic.
std::optional<RankWords> ReadRankWords(const std::vector<std::string>& args) {
  RankWords words;
  for (const std::string& arg : args) {
    if (arg == "--csv") {
      // The lookup is stored and tested in one step; when it finds nothing, control falls to the
      // refusal below.
      words.csv = true;
    } else if (!words.statistic && (words.statistic = FindRankedStatistic(arg))) {
    } else {
      return std::nullopt;
    }
  }
  if (!words.statistic) return std::nullopt;
  return words;
}

void PrintTable(const RankedTable& table, const RankedStatistic& statistic, const RankingSetting& setting,
                bool csv, bool withRounds, std::ostream& out) {
  if (csv) {
    out << "rank,name,value,rounds\n";
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      const RankedRow& row = table.rows[i];
      // Trailing blanks go before CsvField sees the name, or the padding alone would force quotes.
      // The rank is the row's position, so equal values still get different ranks.
      out << (i + 1) << ',' << CsvField(console::Cp437ToUtf8(WithoutTrailingBlanks(row.name))) << ','
          << row.value << ',' << row.rounds << '\n';
    }
    return;
  }
  out << RankingTitle(statistic, setting) << '\n';
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    out << console::Cp437ToUtf8(ShownLine(static_cast<int>(i + 1), table.rows[i].sortLine));
    if (withRounds) {
      const std::string rounds = std::to_string(table.rows[i].rounds);
      // Right-aligns the rounds in six columns: "16" gets four blanks. The size is compared first
      // because 6 minus a larger unsigned size would wrap to a huge count.
      out << std::string(rounds.size() < 6 ? 6 - rounds.size() : 0, ' ') << rounds;
    }
    out << '\n';
  }
  if (table.belowMinimum > 0) out << BelowMinimumText(table.belowMinimum, setting.minRounds) << '\n';
}

// Options are read first, then the remaining words, and the database is opened last, so a usage
// error is told without touching it. args is a copy because TakeRankingOptions removes words from
// it.
int RankingCommand(std::string_view command, const std::string& indexName, int cacheBuffers,
                   std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  const bool season = command == "season";
  RankingSetting setting;
  std::string problem;
  try {
    if (!TakeRankingOptions(args, ChoiceFileOf(indexName), season, setting, problem)) {
      err << "oakdb " << command << ": " << problem << '\n' << kTryHelp << '\n';
      return kExitUsage;
    }
  } catch (const RuntimeError& e) {
    err << "oakdb " << command << ": run-time error " << e.code() << " (" << e.detail() << ")\n";
    return kExitFailure;
  }
  const std::optional<RankWords> words = ReadRankWords(args);
  if (!words || (season && (setting.from.empty() || setting.to.empty()))) {
    err << "oakdb " << command << ": "
        << (words ? "it needs --from DATE and --to DATE" : "it needs one statistic:");
    if (!words) {
      for (const RankedStatistic& s : RankedStatistics()) err << ' ' << s.name;
    }
    err << '\n' << kTryHelp << '\n';
    return kExitUsage;
  }

  try {
    db::Engine engine;
    // The engine is given the count less one: 40 buffers set 39. Zero keeps the engine's own
    // value.
    if (cacheBuffers > 0) engine.lastCacheBuffer = static_cast<std::int16_t>(cacheBuffers - 1);
    // The ranking only reads: nothing is written, read-only files serve.
    engine.readOnly = true;
    engine.DbInit();
    const std::int16_t dataFile = OpenPlayersForReading(engine, indexName, command, err);
    if (dataFile == 0) return kExitFailure;
    // Closing would write the headers back; the database is left as found
    // and the engine lets go of its files unwritten.
    const RankingFilter filter = FilterOf(setting);
    RankedTable table;
    if (season) {
      const HistoryFiles files = HistoryBeside(indexName);
      std::optional<HistoryDatabase> history = HistoryDatabase::Open(engine, HistoryUse::kRead, files);
      if (!history) {
        err << "oakdb season: there is no history of the imports (" << files.index << ")\n";
        return kExitFailure;
      }
      table = RankSeason(engine, dataFile, *history, *words->statistic, filter);
      history->Close();
    } else {
      table = RankPlayers(engine, dataFile, *words->statistic, filter);
    }
    // Output starts once the ranking is complete, so a run-time error while ranking leaves no
    // partial table on out.
    PrintTable(table, *words->statistic, setting, words->csv, season, out);
  } catch (const RuntimeError& e) {
    err << "oakdb " << command << ": run-time error " << e.code() << " (" << e.detail() << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunRankCommand(const std::string& indexName, int cacheBuffers, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err) {
  // The name given here starts the error messages and also decides whether dates and the history
  // are used.
  return RankingCommand("rank", indexName, cacheBuffers, args, out, err);
}

int RunSeasonCommand(const std::string& indexName, int cacheBuffers, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err) {
  return RankingCommand("season", indexName, cacheBuffers, args, out, err);
}

}  // namespace oak::stats
