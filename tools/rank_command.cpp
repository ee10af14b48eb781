#include "tools/rank_command.h"

#include <fstream>
#include <ostream>

#include "console/cp437.h"
#include "engine/database.h"
#include "engine/layout.h"
#include "engine/status.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/player_record.h"
#include "stats/ranking.h"

namespace oak::stats {
namespace {

constexpr int kExitOk = 0;
constexpr std::int16_t kDatabase = 1;

std::string Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The data file the index header names, as the engine will open it; empty
// when the header cannot be read.
std::string DataFileNamed(const std::string& indexName) {
  std::ifstream in(indexName, std::ios::binary);
  std::array<std::uint8_t, db::kPageSize> page{};
  if (!in.read(reinterpret_cast<char*>(page.data()), page.size())) return {};
  return Trimmed(db::SplitDescriptor(db::DecodeIndexHeader(page).descriptor).dataName);
}

}  // namespace

std::string CsvField(const std::string& text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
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
  const std::string dataName = DataFileNamed(indexName);
  if (dataName.empty() || !FileExists(dataName)) {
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
  if (!engine.HeadersAgreeWithFiles(kDatabase)) {
    err << "oakdb " << command << ": warning: the headers of " << indexName
        << " do not agree with the files' lengths; the answers may be stale (run Reindex)\n";
  }
  if (keyLength != kKeyLength || recordLength < kRecordLength) {
    err << "oakdb " << command << ": " << indexName << " is not a player database\n";
    return 0;
  }
  return dataFile;
}

int RunRankCommand(const std::string& indexName, int cacheBuffers,
                   const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<RankedStatistic> statistic;
  bool csv = false;
  bool usageError = false;
  for (const std::string& arg : args) {
    if (arg == "--csv") {
      csv = true;
    } else if (!statistic && (statistic = FindRankedStatistic(arg))) {
    } else {
      usageError = true;
    }
  }
  if (usageError || !statistic) {
    err << "usage: oakdb rank STAT [--csv]\n  STAT:";
    for (const RankedStatistic& s : RankedStatistics()) err << ' ' << s.name;
    err << '\n';
    return kExitUsage;
  }

  try {
    db::Engine engine;
    if (cacheBuffers > 0) engine.lastCacheBuffer = static_cast<std::int16_t>(cacheBuffers - 1);
    // The ranking only reads: nothing is written, read-only files serve.
    engine.readOnly = true;
    engine.DbInit();
    const std::int16_t dataFile = OpenPlayersForReading(engine, indexName, "rank", err);
    if (dataFile == 0) return kExitFailure;
    // Closing would write the headers back; the database is left as found
    // and the engine lets go of its files unwritten.
    const std::vector<RankedRow> rows = RankPlayers(engine, dataFile, *statistic);
    if (csv) {
      out << "rank,name,value\n";
      for (std::size_t i = 0; i < rows.size(); ++i) {
        out << (i + 1) << ',' << CsvField(console::Cp437ToUtf8(WithoutTrailingBlanks(rows[i].name))) << ','
            << rows[i].value << '\n';
      }
    } else {
      out << Trimmed(statistic->title) << '\n';
      for (std::size_t i = 0; i < rows.size(); ++i) {
        out << console::Cp437ToUtf8(ShownLine(static_cast<int>(i + 1), rows[i].sortLine)) << '\n';
      }
    }
  } catch (const RuntimeError& e) {
    err << "oakdb rank: run-time error " << e.code() << " (" << e.detail() << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace oak::stats
