// SPDX-License-Identifier: MIT
// The real `oakdb batch` process against sqlite_batch, a small SQLite
// program that answers the same put and get lines, each timed as a whole
// process from its start to its end: 100,000 puts of new keys into a new
// database, then 100,000 gets of the same keys in another order. Standard
// input is a file of the lines and standard output a file of the answers,
// which are checked after each run. Prints each side's set-up, lines/s and
// the ratios of ours to SQLite; best of 3 rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Builds the input once, then drives child processes through files in a temporary directory.
// MakeScript fixes both line orders and the expected records; main writes them out, and for each
// round and side runs an optional create, the puts, the gets and the check. TimedRun, Lines and
// CheckAnswers use file names relative to the current directory, so main changes into the
// temporary one before calling them. The gets need the database their side's puts left behind, so
// the files are removed only between sides.
extern char** environ;

namespace {

constexpr int kLines = 100000;
constexpr int kKeyLength = 16;
// Four bytes more than a put line carries: the lines hold bytes 5 to 106, that is 102 bytes or 204
// hex digits.
constexpr int kRecordLength = 106;  // the player database's
constexpr int kRounds = 3;

// Leaves through std::exit, so main's clean-up is not reached and the temporary directory keeps
// the files of the failed run.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "batch_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // Without the cast a char of 128 or more could be negative, and the shift would give an index
    // before the table. Byte 0xA7 gives "a7"; the digits are lower case because answers are
    // compared as text.
    const auto b = static_cast<unsigned char>(c);
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// Line i of gets asks for the key that begins records[i], which lets CheckAnswers compare by
// position.
struct Script {
  std::string puts, gets;
  std::vector<std::string> records;  // in the order of the gets, bytes 5 to L in hex
};

Script MakeScript() {
  // The fixed seed gives repeated runs of the same build the same keys and orders.
  std::mt19937_64 rng(20270127);
  std::set<std::string> seen;
  std::vector<std::string> records;
  while (static_cast<int>(records.size()) < kLines) {
    std::string record(kRecordLength - 4, ' ');
    for (char& c : record) c = static_cast<char>(rng() % 255);  // never the end key
    // Only a record whose first 16 bytes are new is kept; a repeated key is drawn again, so the
    // loop ends with exactly kLines distinct keys.
    if (seen.insert(record.substr(0, kKeyLength)).second) records.push_back(record);
  }
  Script script;
  for (const std::string& record : records) script.puts += "put " + Hex(record) + "\n";
  // Shuffled only after the put lines are made, so the puts keep the order of drawing while the
  // gets and the expected records share the new one.
  std::shuffle(records.begin(), records.end(), rng);
  for (const std::string& record : records) {
    script.gets += "get " + Hex(record.substr(0, kKeyLength)) + "\n";
    script.records.push_back(Hex(record));
  }
  return script;
}

// Runs the program with standard input, output and error on files; the
// seconds from its start to its end.
double TimedRun(const std::vector<std::string>& words, const std::string& input, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these opens on descriptors 0, 1 and 2 before the program starts.
  // Truncating leaves no answers or messages from an earlier run.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "program.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // The pointers borrow the text of `words`, which outlives the call; the list must end with a
  // null pointer.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn does not search PATH, so words[0] has to be a path to the program.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    Fail("cannot start " + words[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  // A program ended by a signal fails here too, as WIFEXITED is then false.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream err("program.err");
    Fail(words[0] + " failed: " + std::string(std::istreambuf_iterator<char>(err), {}));
  }
  return seconds;
}

// A file that cannot be opened gives no lines, which the count in CheckAnswers then rejects.
std::vector<std::string> Lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every put answered "0 N", every get "0 N HEX" with the record stored.
void CheckAnswers(const std::string& side, const Script& script) {
  std::vector<std::string> puts = Lines("puts.out"), gets = Lines("gets.out");
  // Checked first, so that the index into script.records below stays in range.
  if (puts.size() != kLines || gets.size() != kLines) Fail(side + ": not one answer a line");
  for (const std::string& answer : puts)
    if (answer.rfind("0 ", 0) != 0) Fail(side + ": put answered " + answer);
  for (std::size_t i = 0; i < gets.size(); ++i) {
    const std::string& answer = gets[i];
    // The text after the last space is the record: "0 17 ab12" gives "ab12". An answer without a
    // record, "0 17", gives "17" and fails the comparison.
    if (answer.rfind("0 ", 0) != 0 || answer.substr(answer.rfind(' ') + 1) != script.records[i])
      Fail(side + ": get answered " + answer.substr(0, 40));
  }
}

struct Side {
  std::string column;
  std::string setUp;
  std::vector<std::string> create;  // run before the puts, untimed; empty: none
  std::vector<std::string> batch;
  // Starts far above a real run, so the first round's time replaces it.
  double puts = 1e9, gets = 1e9;  // best seconds
};

}  // namespace

int main() {
  // The other two programs are looked for beside this one, by full path, so they are still found
  // after the change of directory.
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string oakdb = (bin / "oakdb").string(), sqlite = (bin / "sqlite_batch").string();
  // An array and not a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/oak-batch-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  const Script script = MakeScript();
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a child reads them.
    std::ofstream("puts.in") << script.puts;
    std::ofstream("gets.in") << script.gets;
  }
  const std::string K = std::to_string(kKeyLength), L = std::to_string(kRecordLength);
  // The order matters: the ratios below pick their sides by index.
  std::vector<Side> sides = {
      {"ours 11",
       "oakdb --cache 11 batch (the default cache)",
       {oakdb, "--index", "b.dbi", "create", K, L},
       {oakdb, "--index", "b.dbi", "--cache", "11", "batch"}},
      {"ours 4000",
       "oakdb --cache 4000 batch",
       {oakdb, "--index", "b.dbi", "create", K, L},
       {oakdb, "--index", "b.dbi", "--cache", "4000", "batch"}},
      {"SQL FULL",
       "sqlite_batch, synchronous=FULL: the commit reaches the disk",
       {},
       {sqlite, "b.sqlite", K, L, "FULL"}},
      {"SQL OFF",
       "sqlite_batch, synchronous=OFF: the commit stays in the system's cache",
       {},
       {sqlite, "b.sqlite", K, L, "OFF"}},
  };
  for (int round = 0; round < kRounds; ++round) {
    for (Side& side : sides) {
      // Both sides' names are removed whichever side is next; removing a file that is not there is
      // no error.
      for (const char* name : {"b.dbi", "b.dbd", "b.lock", "b.sqlite", "b.sqlite-journal"})
        std::filesystem::remove(name);
      ::sync();
      if (!side.create.empty()) TimedRun(side.create, "/dev/null", "create.out");
      // The best put and get times are kept apart and may come from different rounds.
      side.puts = std::min(side.puts, TimedRun(side.batch, "puts.in", "puts.out"));
      side.gets = std::min(side.gets, TimedRun(side.batch, "gets.in", "gets.out"));
      // Checked before the next side overwrites both answer files, and outside the timed runs.
      CheckAnswers(side.column, script);
    }
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);

  std::printf("%d lines of each kind, K = %d, L = %d; whole processes, best of %d rounds; lines/s\n", kLines,
              kKeyLength, kRecordLength, kRounds);
  std::printf(
      "Both read standard input (a file) in blocks and write the answers (a file) through one buffer,\n"
      "flushed before each read; the puts go into a new database, the gets follow on it.\n"
      "  ours       each put is in the data file (a shared mapping) before its answer is written:\n"
      "             a kill loses no answered put; the close writes the cached index pages and the\n"
      "             headers and flushes both files to the disk (fdatasync), as SQL FULL's commit\n"
      "  SQL        sqlite_batch: a rowid table keyed by the key (the rowid stands for the record\n"
      "             number), every line in one transaction committed at the end of the input: a kill\n"
      "             loses every put; default journal, 2,000 KiB cache\n");
  for (const Side& side : sides) std::printf("  %-10s %s\n", side.column.c_str(), side.setUp.c_str());
  struct Ratio {
    const char* title;
    std::size_t ours, peer;
  };
  // The numbers are positions in `sides`: {0, 2} sets "ours 11" against "SQL FULL".
  const Ratio ratios[] = {{"11/FULL", 0, 2}, {"4000/FULL", 1, 2}, {"11/OFF", 0, 3}, {"4000/OFF", 1, 3}};
  std::printf("\n%-6s", "lines");
  for (const Side& side : sides) std::printf(" %10s", side.column.c_str());
  std::printf("  |");
  for (const Ratio& r : ratios) std::printf(" %9s", r.title);
  std::printf("\n");
  for (const char* kind : {"put", "get"}) {
    auto seconds = [&](const Side& side) { return kind[0] == 'p' ? side.puts : side.gets; };
    std::printf("%-6s", kind);
    for (const Side& side : sides) std::printf(" %10.0f", kLines / seconds(side));
    std::printf("  |");
    // Both sides handle the same number of lines, so the ratio of speeds is the peer's seconds
    // over ours: 0.6 s against 0.3 s prints 2.00.
    for (const Ratio& r : ratios) std::printf(" %9.2f", seconds(sides[r.peer]) / seconds(sides[r.ours]));
    std::printf("\n");
  }
  std::printf("\nRatios are ours ÷ SQLite in lines/s: above 1 is faster than SQLite.\n");
  return 0;
}
