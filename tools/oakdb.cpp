// SPDX-License-Identifier: MIT
#include "tools/oakdb.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>
#include <string_view>

#include "engine/database.h"
#include "engine/layout.h"
#include "engine/status.h"
#include "platform/command_line.h"
#include "platform/date.h"
#include "platform/database_lock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "stats/history.h"
#include "stats/ranking.h"
#include "tools/batch.h"
#include "tools/check.h"
#include "tools/hex.h"
#include "tools/history_command.h"
#include "tools/import_command.h"
#include "tools/installation_files.h"
#include "tools/rank_command.h"

namespace oak::tools {

namespace {

using Arguments = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;  // lines apart by '\n'
  unsigned options;       // the CommandOption bits it takes
  int (*run)(const OakdbOptions&, const Arguments&, std::istream&, std::ostream&, std::ostream&);
};

// A usage mistake: reported in one line with a pointer to --help, exit
// status 2.
struct UsageError {
  std::string message;
};

std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

long NumberArgument(const std::string& text, const char* what, long least, long most) {
  std::optional<long> value = ParseNumber(text);
  if (!value || *value < least || *value > most) {
    throw UsageError{std::string(what) + " must be a number from " + std::to_string(least) + " to " +
                     std::to_string(most) + ", not \"" + text + "\""};
  }
  return *value;
}

void ExpectArguments(const Arguments& args, std::size_t least, std::size_t most, std::string_view command) {
  if (args.size() < least || args.size() > most)
    throw UsageError{"wrong arguments for " + std::string(command)};
}

// The database as one command has it: locked, then opened with the engine
// (to read: shared lock and read-only engine; to write: exclusive lock),
// closed and unlocked when the command ends, also by a run-time error.
class Session {
 public:
  Session(const OakdbOptions& options, std::ostream& err) : options_(options), err_(err) {}
  ~Session() {
    // Reached only on the way out of an error: the database is closed
    // without a word (that first error is the one to report) and keeps its
    // mark, for the rebuild.
    marked_ = false;
    try {
      Close();
    } catch (...) {
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False, after a message on err, when the database is another program's,
  // does not open, or may not be written.
  bool Open(LockMode mode) {
    Close();
    if (!lock_.Take(options_.indexName, mode, options_.waitSeconds)) {
      err_ << "oakdb: " << lock_.refusal() << "; nothing was changed" << std::endl;
      return false;
    }
    engine_.lastCacheBuffer =
        static_cast<std::int16_t>(options_.cacheBuffers > 0 ? options_.cacheBuffers - 1 : 0);
    engine_.readOnly = mode == LockMode::kShared;
    engine_.DbInit();
    std::int16_t keyLength = 0;
    std::int16_t recordLength = 0;
    engine_.DbOpen(open_.database, open_.dataFileNumber, options_.indexName, keyLength, recordLength);
    open_.keyLength = keyLength;
    open_.recordLength = recordLength;
    opened_ = true;
    if (engine_.dbStatus != db::kOk) {
      err_ << "oakdb: " << options_.indexName << " does not open: " << db::StatusMeaning(engine_.dbStatus)
           << std::endl;
      return false;
    }
    // A writer that ended without closing leaves its mark, and often
    // headers behind the files: new records would be given the numbers of
    // live ones.
    std::string stale;
    if (lock_.leftUnclean()) stale = options_.indexName + " was being written by a program that did not end normally";
    if (!engine_.HeadersAgreeWithFiles(open_.database)) {
      stale += (stale.empty() ? "" : "; ") + std::string("the headers of ") + options_.indexName +
               " do not agree with the files' lengths (a program that wrote it did not end normally)";
    }
    if (!stale.empty()) {
      if (mode == LockMode::kExclusive) {
        err_ << "oakdb: " << stale << "; run Reindex before writing; nothing was changed" << std::endl;
        return false;
      }
      err_ << "oakdb: warning: " << stale << "; run Reindex; the answers may be stale" << std::endl;
    }
    if (mode == LockMode::kExclusive) {
      lock_.MarkWriting();
      marked_ = true;
    }
    return true;
  }

  // Closes the database; the mark goes only after a clean, flushed close.
  void Close() {
    if (opened_) {
      opened_ = false;
      engine_.DbClose(open_.database);
    }
    if (std::exchange(marked_, false)) lock_.ClearMark();
  }

  const OpenDatabase& database() const { return open_; }

 private:
  const OakdbOptions& options_;
  std::ostream& err_;
  DatabaseLock lock_;
  db::Engine engine_;
  OpenDatabase open_{engine_};
  bool opened_ = false;
  bool marked_ = false;
};

// The shared lock of a database a command only reads; false after telling
// why it is refused.
bool LockToRead(DatabaseLock& lock, const std::string& database, const OakdbOptions& options,
                std::ostream& err) {
  if (!lock.Take(database, LockMode::kShared, options.waitSeconds)) {
    err << "oakdb: " << lock.refusal() << std::endl;
    return false;
  }
  if (lock.leftUnclean()) {
    err << "oakdb: warning: " << database
        << " was being written by a program that did not end normally; run Reindex; the answers may be stale"
        << std::endl;
  }
  return true;
}

// Opens the database to read or write, runs `work` on it and closes it.
int WithDatabase(const OakdbOptions& options, LockMode mode, std::ostream& err,
                 const std::function<int(const OpenDatabase&)>& work) {
  Session session(options, err);
  if (!session.Open(mode)) return kExitFailure;
  int status = work(session.database());
  session.Close();
  return status;
}

int RunCheck(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
             std::ostream& err) {
  ExpectArguments(args, 0, 0, "check");
  DatabaseLock lock;
  if (!LockToRead(lock, options.indexName, options, err)) return kExitFailure;
  CheckResult result = CheckDatabaseFiles(options.indexName);
  if (!result.ok()) {
    for (const std::string& problem : result.problems) out << problem << '\n';
    out.flush();
    return kExitProblems;
  }
  out << "ok\n" << SummaryText(result.summary) << '\n';
  for (const std::string& warning : CapacityWarnings(options.indexName, result.summary, db::kDefaultDepthLimit))
    out << warning << '\n';
  // The history of the imports beside a player database: a full one is
  // told here, as the import that it refused tells it.
  const stats::HistoryFiles besides = stats::HistoryBeside(options.indexName);
  if (options.indexName != besides.index && FileExists(besides.index)) {
    DatabaseLock historyLock;
    if (!LockToRead(historyLock, besides.index, options, err)) return kExitFailure;
    const CheckResult history = CheckDatabaseFiles(besides.index);
    if (!history.ok()) {
      out << "warning: " << besides.index << " has problems: oakdb --index=" << besides.index
          << " check lists them\n";
    }
    for (const std::string& warning : CapacityWarnings(besides.index, history.summary, db::kDefaultDepthLimit))
      out << warning << '\n';
  }
  out.flush();
  return kExitOk;
}

int RunDump(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
            std::ostream& err) {
  ExpectArguments(args, 0, 0, "dump");
  return WithDatabase(options, LockMode::kShared, err, [&](const OpenDatabase& db) {
    db::Engine& engine = db.engine;
    // Start before the lowest possible key: after a read of it that succeeds
    // a step back leaves the position before it.
    std::string key(static_cast<std::size_t>(db.keyLength), '\0');
    engine.DbReadByKey(db.database, key);
    if (engine.dbStatus == db::kOk) engine.DbPrevious(db.database, key);
    std::string previous;
    std::int64_t keys = 0;
    while (true) {
      engine.DbNext(db.database, key);
      if (engine.dbStatus != db::kOk) break;
      ++keys;
      if (!previous.empty() && key <= previous) {
        err << "oakdb: dump stopped: the index delivers keys out of order (run oakdb check)" << std::endl;
        return kExitFailure;
      }
      previous = key;
      out << ToHex(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())) << ' '
          << engine.foundRecord << '\n';
    }
    out.flush();
    if (const std::int32_t counted = engine.KeyCount(db.database); keys < counted) {
      err << "oakdb: dump stopped after " << keys << " of the " << counted
          << " keys the index header counts: the index is damaged (run oakdb check, then Reindex)" << std::endl;
      return kExitFailure;
    }
    return kExitOk;
  });
}

int RunCreate(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream&,
              std::ostream& err) {
  ExpectArguments(args, 2, 3, "create");
  const int keyLength = static_cast<int>(NumberArgument(args[0], "K", 1, db::kMaxKeyLength));
  const int recordLength =
      static_cast<int>(NumberArgument(args[1], "L", db::LeastRecordLength(keyLength), db::kMaxRecordLength));
  // The data file lies beside the index, whose header names it without a
  // directory.
  std::string dataName = options.indexName.substr(options.indexName.rfind('/') + 1);
  if (args.size() == 3) {
    dataName = args[2];
  } else if (dataName.size() >= 4 && dataName.ends_with(".dbi")) {
    dataName.replace(dataName.size() - 4, 4, ".dbd");
  } else {
    dataName += ".dbd";
  }
  if (dataName.size() > db::kNameFieldBytes) {
    throw UsageError{"the data file name \"" + dataName +
                     "\" is longer than the 12 characters an index holds"};
  }
  // The engine opens the data file by this name in the index's directory.
  if (!db::IsPlainFileName(dataName)) {
    throw UsageError{"the data file name \"" + dataName + "\" must be a plain file name, without a directory"};
  }
  DatabaseLock lock;
  if (!lock.Take(options.indexName, LockMode::kExclusive, options.waitSeconds)) {
    err << "oakdb: " << lock.refusal() << "; nothing was changed" << std::endl;
    return kExitFailure;
  }
  // Where there is nothing to create over, nothing is written: an existing
  // database keeps its mark as it is.
  const bool writes = !FileExists(options.indexName) && !FileExists(dataName);
  if (writes) lock.MarkWriting();
  db::Engine engine;
  engine.DbInit();
  std::int16_t dataFileNumber = 0;
  engine.DbCreate(1, dataFileNumber, options.indexName, static_cast<std::int16_t>(keyLength), dataName,
                  static_cast<std::int16_t>(recordLength));
  std::int16_t status = engine.dbStatus;
  engine.DbClose(1);
  if (writes && status == db::kOk) lock.ClearMark();
  if (status != db::kOk) {
    err << "oakdb: " << options.indexName << " not created: " << db::StatusMeaning(status) << std::endl;
    return kExitFailure;
  }
  err << "oakdb: created " << options.indexName << " and " << db::FileBesideIndex(options.indexName, dataName) << std::endl;
  return kExitOk;
}

int RunBatchCommand(const OakdbOptions& options, const Arguments& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  ExpectArguments(args, 0, 0, "batch");
  // A batch reads until its first put or del; only then is the database
  // opened again, to be written.
  Session session(options, err);
  if (!session.Open(LockMode::kShared)) return kExitFailure;
  BatchOutcome outcome = RunBatch(session.database(), in, out, [&]() -> const OpenDatabase* {
    return session.Open(LockMode::kExclusive) ? &session.database() : nullptr;
  });
  session.Close();
  if (outcome == BatchOutcome::kStopped) return kExitFailure;
  return outcome == BatchOutcome::kAllValid ? kExitOk : kExitProblems;
}

// The rank, history and report commands take their words as their usage
// shows them, the command's options after its arguments ("scoring --csv", "--html FILE"),
// checked here first so that a mistake is told as every other.
Arguments WithCsvOption(const OakdbOptions& options, Arguments words) {
  if (options.csv) words.emplace_back("--csv");
  return words;
}

void ExpectStatistic(const std::string& word) {
  if (stats::FindRankedStatistic(word)) return;
  std::string known;
  for (const stats::RankedStatistic& statistic : stats::RankedStatistics())
    known += (known.empty() ? "" : ", ") + std::string(statistic.name);
  throw UsageError{"unknown statistic " + word + " (one of " + known + ")"};
}

// The words of a ranking command: its argument, --csv, and the ranking
// options as they were given.
Arguments RankingWords(const OakdbOptions& options, const Arguments& args) {
  Arguments words = WithCsvOption(options, args);
  words.insert(words.end(), options.rankingWords.begin(), options.rankingWords.end());
  return words;
}

int RunRank(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
            std::ostream& err) {
  ExpectArguments(args, 1, 1, "rank");
  ExpectStatistic(args[0]);
  DatabaseLock lock;
  if (!LockToRead(lock, options.indexName, options, err)) return kExitFailure;
  return stats::RunRankCommand(options.indexName, options.cacheBuffers, RankingWords(options, args), out,
                               err);
}

int RunSeason(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
              std::ostream& err) {
  ExpectArguments(args, 1, 1, "season");
  ExpectStatistic(args[0]);
  const auto given = [&](std::string_view option) {
    return std::ranges::find(options.rankingWords, option) != options.rankingWords.end();
  };
  if (!given("--from") || !given("--to")) throw UsageError{"season needs --from DATE and --to DATE"};
  DatabaseLock players, history;
  if (!LockToRead(players, options.indexName, options, err)) return kExitFailure;
  if (!LockToRead(history, stats::HistoryBeside(options.indexName).index, options, err)) return kExitFailure;
  return stats::RunSeasonCommand(options.indexName, options.cacheBuffers, RankingWords(options, args), out,
                                 err);
}

int RunHistory(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
               std::ostream& err) {
  ExpectArguments(args, 1, 1, "history");
  DatabaseLock lock;
  const stats::HistoryFiles history = stats::HistoryBeside(options.indexName);
  if (!LockToRead(lock, history.index, options, err)) return kExitFailure;
  return stats::RunHistoryCommand(WithCsvOption(options, args), out, err, history);
}

int RunReport(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
              std::ostream& err) {
  ExpectArguments(args, 0, 0, "report");
  if (options.htmlFile.empty()) throw UsageError{"report needs --html FILE"};
  // The page never takes the place of what it is made from.
  if (options.htmlFile != stats::kStandardOutputName) {
    if (const std::string taken = InstallationFileAt(options.htmlFile, options.indexName); !taken.empty()) {
      err << "oakdb: " << options.htmlFile << " is " << taken
          << " of the installation; the report needs a file of its own; nothing was written" << std::endl;
      return kExitFailure;
    }
  }
  DatabaseLock players, history;
  if (!LockToRead(players, options.indexName, options, err)) return kExitFailure;
  if (!LockToRead(history, stats::HistoryBeside(options.indexName).index, options, err)) return kExitFailure;
  Arguments words{"--html", options.htmlFile};
  words.insert(words.end(), options.rankingWords.begin(), options.rankingWords.end());
  return stats::RunReportCommand(options.indexName, words, out, err);
}

int RunImport(const OakdbOptions& options, const Arguments& args, std::istream&, std::ostream& out,
              std::ostream& err) {
  ExpectArguments(args, 0, 1, "import");
  stats::ImportRequest request;
  request.time = std::time(nullptr);
  request.waitSeconds = options.waitSeconds;
  if (!options.importTime.empty()) {
    const std::optional<std::int64_t> time = ParseLocalTime(options.importTime);
    // The history keeps a time in 32 bits from 1970 on.
    if (!time || *time < 0 || *time > 0xFFFFFFFF) {
      throw UsageError{"--at takes a local time \"YYYY-MM-DD HH:MM[:SS]\" from 1970 to 2105, not \"" +
                       options.importTime + "\""};
    }
    request.time = *time;
  }
  if (!args.empty()) request.listName = args[0];
  return stats::RunImportCommand(request, out, err);
}

// The options that belong to some commands only, as bits of Command::options.
enum CommandOption : unsigned {
  kNoCommandOptions = 0,
  kCsvOption = 1,
  kHtmlOption = 2,
  kAtOption = 4,
  kRankingOption = 8,  // the minimum and the groups
  kSeasonOption = 16,  // the season's dates
};

// The commands in the order --help lists them.
const Command kCommands[] = {
    {"check", "check", "verify the index and data files without changing them", kNoCommandOptions, RunCheck},
    {"dump", "dump", "list every key in key order: the key in hex, a blank,\nthe record number",
     kNoCommandOptions, RunDump},
    {"create", "create K L [DATANAME]", "create an empty database with key length K and\nrecord length L",
     kNoCommandOptions, RunCreate},
    {"batch", "batch",
     "run commands from standard input, one result line\n"
     "each: put HEX, get HEXKEY, del HEXKEY, next, prev",
     kNoCommandOptions, RunBatchCommand},
    {"rank", "rank STAT [--csv]",
     "the players ranked by a statistic, as the ranking\n"
     "window shows them: scoring, fairways, greens, putts,\n"
     "driving, birdies, birdies-per-round, eagles,\n"
     "eagles-per-round",
     kCsvOption | kRankingOption, RunRank},
    {"season", "season STAT [--csv]",
     "the ranking over the rounds played between\n"
     "--from and --to, from the history",
     kCsvOption | kRankingOption | kSeasonOption, RunSeason},
    {"history", "history NAME [--csv]",
     "a player's periods between the imports of the\nhistory, oldest first", kCsvOption, RunHistory},
    {"report", "report --html FILE", "write the rankings, recent form and trends as one\nHTML page",
     kHtmlOption | kRankingOption, RunReport},
    {"import", "import [FILE]",
     "import the member list FILE (members.lst) of this\n"
     "installation as oakstats does at its start",
     kAtOption, RunImport},
};

// getopt_long's codes of the long options: above every letter, so that the
// code of a refused option tells a long one from a letter.
enum OptionCode : int {
  kIndexCode = 256,
  kCacheCode,
  kWaitCode,
  kCsvCode,
  kHtmlCode,
  kAtCode,
  kMinRoundsCode,
  kTypeCode,
  kTeeCode,
  kSexCode,
  kSkillCode,
  kFromCode,
  kToCode,
  kHelpCode,
  kVersionCode
};

struct OptionSpec {
  const char* name;
  int argument;  // no_argument or required_argument
  int code;
  std::string_view usage;
  std::string_view help;
  unsigned commandOption = kNoCommandOptions;  // its bit, for an option of some commands only
};

// The options in the order --help lists them.
const OptionSpec kOptions[] = {
    {"index", required_argument, kIndexCode, "--index=NAME",
     "the database's index file (default oakstats.dbi)"},
    {"cache", required_argument, kCacheCode, "--cache=N", "page-cache buffers (2 or more)"},
    {"wait", required_argument, kWaitCode, "--wait=SECONDS",
     "wait up to SECONDS for a database another program\nholds"},
    {"csv", no_argument, kCsvCode, "--csv", "rank, history: print a CSV table", kCsvOption},
    {"html", required_argument, kHtmlCode, "--html=FILE", "report: the page's file, - for standard output",
     kHtmlOption},
    {"at", required_argument, kAtCode, "--at=TIME",
     "import: the time the history records, local\n\"YYYY-MM-DD HH:MM[:SS]\" (default now)", kAtOption},
    {"min-rounds", required_argument, kMinRoundsCode, "--min-rounds=N",
     "rank, season, report: leave out players with fewer\nrounds", kRankingOption},
    {"type", required_argument, kTypeCode, "--type=WORD",
     "rank, season, report: one player type (a choice\nword of the .Cho file, any case, or its beginning)",
     kRankingOption},
    {"tee", required_argument, kTeeCode, "--tee=WORD", "... one tee", kRankingOption},
    {"sex", required_argument, kSexCode, "--sex=WORD", "... one sex", kRankingOption},
    {"skill", required_argument, kSkillCode, "--skill=WORD", "... one skill level", kRankingOption},
    {"from", required_argument, kFromCode, "--from=DATE",
     "season: after the imports up to DATE, YYYY-MM-DD\n(from the day's start) or \"YYYY-MM-DD HH:MM\"",
     kSeasonOption},
    {"to", required_argument, kToCode, "--to=DATE", "season: up to the imports until DATE (the day's end)",
     kSeasonOption},
    {"help", no_argument, kHelpCode, "-h, --help", "print this help and exit"},
    {"version", no_argument, kVersionCode, "--version", "print the version and exit"},
};

// Two columns: the usage from column 3, the help two columns after the
// widest usage of either table; the help texts are cut into lines that
// keep within 80 columns.
void PrintUsage(std::ostream& out) {
  std::size_t width = 0;
  for (const OptionSpec& option : kOptions) width = std::max(width, option.usage.size());
  for (const Command& command : kCommands) width = std::max(width, command.usage.size());
  const std::size_t column = width + 2;
  const auto line = [&](std::string_view usage, std::string_view help) {
    std::string left(usage);
    left.resize(column, ' ');
    for (std::size_t at = 0, end; at <= help.size(); at = end + 1) {
      end = std::min(help.find('\n', at), help.size());
      out << "  " << left << help.substr(at, end - at) << '\n';
      left.assign(column, ' ');
    }
  };
  out << "usage: oakdb [OPTION]... COMMAND [ARG]...\n"
         "Options may stand before or after the command; -- ends them.\n"
         "options:\n";
  for (const OptionSpec& option : kOptions) line(option.usage, option.help);
  out << "commands:\n";
  for (const Command& command : kCommands) line(command.usage, command.help);
  out << "exit status: 0 success, 1 problems found, 2 usage, 3 failure" << std::endl;
}

// What the command line asks for.
struct Invocation {
  enum class Answer { kRun, kHelp, kVersion } answer = Answer::kRun;
  OakdbOptions options;
  unsigned commandOptions = kNoCommandOptions;  // those given
  std::string command;
  Arguments words;  // the command's own arguments
};

const OptionSpec& OptionOfCode(int code) { return *std::ranges::find(kOptions, code, &OptionSpec::code); }

// The message for an option getopt_long refused, from its optopt: the code
// of a long option given a value it does not take or missing the one it
// needs, a letter that is no option, or 0 for a long option it does not
// know; then `word`, the word it stopped at, is that option.
std::string RefusedOption(int optionCode, bool valueMissing, std::string_view word) {
  if (optionCode >= kIndexCode) {
    return "option --" + std::string(OptionOfCode(optionCode).name) +
           (valueMissing ? " needs a value" : " takes no value");
  }
  if (optionCode != 0) return "unknown option -" + std::string(1, static_cast<char>(optionCode));
  const std::string_view name = word.substr(2, word.find('=') - 2);
  std::string matches;
  for (const OptionSpec& option : kOptions) {
    if (std::string_view(option.name).starts_with(name))
      matches += (matches.empty() ? "--" : ", --") + std::string(option.name);
  }
  if (matches.find(',') != std::string::npos)
    return "option --" + std::string(name) + " is ambiguous: " + matches;
  return "unknown option --" + std::string(name);
}

// Reads the options wherever they stand, with getopt_long: --opt=value or
// --opt value, a unique prefix of a long option, -h; "--" ends them. The
// first other word is the command, the rest are its arguments.
Invocation ReadCommandLine(const Arguments& args) {
  std::vector<std::string> words{"oakdb"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<option> longOptions;
  for (const OptionSpec& spec : kOptions)
    longOptions.push_back({spec.name, spec.argument, nullptr, spec.code});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  Invocation invocation;
  const auto operand = [&](const char* word) {
    if (invocation.command.empty()) {
      invocation.command = word;
    } else {
      invocation.words.emplace_back(word);
    }
  };
  // "-": the other words come back in their places, as code 1, whatever
  // POSIXLY_CORRECT says; ":": a missing value is told apart, and getopt
  // prints nothing of its own. optind 0 starts a new scan.
  const int argc = static_cast<int>(words.size());
  ::optind = 0;
  ::opterr = 0;
  for (int code; (code = ::getopt_long(argc, argv.data(), "-:h", longOptions.data(), nullptr)) != -1;) {
    switch (code) {
      case 1: operand(::optarg); break;
      case 'h':
      case kHelpCode: invocation.answer = Invocation::Answer::kHelp; return invocation;
      case kVersionCode: invocation.answer = Invocation::Answer::kVersion; return invocation;
      case kIndexCode: invocation.options.indexName = ::optarg; break;
      case kCacheCode:
        invocation.options.cacheBuffers = static_cast<int>(NumberArgument(::optarg, "--cache", 2, 32767));
        break;
      case kWaitCode:
        invocation.options.waitSeconds = static_cast<int>(NumberArgument(::optarg, "--wait", 0, 86400));
        break;
      case kCsvCode:
        invocation.options.csv = true;
        invocation.commandOptions |= kCsvOption;
        break;
      case kHtmlCode:
        invocation.options.htmlFile = ::optarg;
        invocation.commandOptions |= kHtmlOption;
        break;
      case kAtCode:
        invocation.options.importTime = ::optarg;
        invocation.commandOptions |= kAtOption;
        break;
      case kMinRoundsCode:
      case kTypeCode:
      case kTeeCode:
      case kSexCode:
      case kSkillCode:
      case kFromCode:
      case kToCode: {
        // Checked by the command, against the installation's choice list.
        const OptionSpec& spec = OptionOfCode(code);
        invocation.options.rankingWords.push_back("--" + std::string(spec.name));
        invocation.options.rankingWords.emplace_back(::optarg);
        invocation.commandOptions |= spec.commandOption;
        break;
      }
      default:
        throw UsageError{RefusedOption(::optopt, code == ':', argv[static_cast<std::size_t>(::optind - 1)])};
    }
  }
  for (int at = ::optind; at < argc; ++at) operand(argv[static_cast<std::size_t>(at)]);
  return invocation;
}

}  // namespace

int RunOakdb(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    const Invocation invocation = ReadCommandLine(args);
    if (invocation.answer == Invocation::Answer::kHelp) {
      PrintUsage(out);
      return kExitOk;
    }
    if (invocation.answer == Invocation::Answer::kVersion) {
      out << "oakdb " << kProgramVersion << std::endl;
      return kExitOk;
    }
    if (invocation.command.empty()) throw UsageError{"no command given"};
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
      if (candidate.name == invocation.command) command = &candidate;
    }
    if (command == nullptr) throw UsageError{"unknown command " + invocation.command};
    for (const OptionSpec& option : kOptions) {
      if ((invocation.commandOptions & option.commandOption & ~command->options) != 0)
        throw UsageError{"--" + std::string(option.name) + " is not an option of " + invocation.command};
    }
    return command->run(invocation.options, invocation.words, in, out, err);
  } catch (const UsageError& e) {
    err << "oakdb: " << e.message << "\nTry 'oakdb --help' for more information." << std::endl;
    return kExitUsage;
  } catch (const RuntimeError& e) {
    err << "oakdb: error " << e.code() << ": " << e.detail() << std::endl;
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "oakdb: " << e.what() << std::endl;
    return kExitFailure;
  }
}

}  // namespace oak::tools
