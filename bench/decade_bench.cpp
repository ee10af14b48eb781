// SPDX-License-Identifier: MIT
// A club's decade of daily imports: 20,000 players, a quarter of them
// playing one to three rounds each day, one import a day. The run is a stated
// part of the decade (400 days unless `--days=N` says otherwise, 3650 being
// the whole), each import timed; printed last: the median import of the first
// and of the last ten days, the entries kept and refused, and a player's
// History window and `oakdb history` against their goals (every entry kept,
// the last imports no slower than the first, both under 100 ms), and the
// size the history reached.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_installation.h"
#include "engine/database.h"
#include "console/memory_console.h"
#include "platform/files.h"
#include "screens/history_window.h"
#include "shell/sample_members.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "tools/history_command.h"
#include "ui/screen.h"

namespace {

namespace stats = oak::stats;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 20000;
constexpr stats::ImportTime kFirstDay = 1796119200;
constexpr stats::ImportTime kDay = 24 * 3600;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Adds to the 16-bit total at member byte `memberByte` of record n, wrapping
// as the game's totals do.
void Add(std::string& list, std::size_t n, int memberByte, int amount) {
  const std::size_t at = n * stats::kMemberBytes + static_cast<std::size_t>(memberByte - 1);
  const unsigned value =
      (static_cast<unsigned char>(list[at]) | static_cast<unsigned>(static_cast<unsigned char>(list[at + 1])) << 8) +
      static_cast<unsigned>(amount);
  list[at] = static_cast<char>(value & 0xFF);
  list[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A quarter of the players play one to three rounds.
void PlayADay(std::string& list, std::mt19937& random) {
  for (std::size_t n = 0; n < kPlayers; ++n) {
    if (random() % 4 != 0) continue;
    const int rounds = 1 + static_cast<int>(random() % 3);
    Add(list, n, 39, rounds);                                          // rounds
    Add(list, n, 43, rounds * (70 + static_cast<int>(random() % 12)));  // strokes
    Add(list, n, 45, rounds * (500 + static_cast<int>(random() % 80)));  // drive distance
    Add(list, n, 55, rounds * 9);                                      // greens
    Add(list, n, 57, rounds * 16);                                     // putts
  }
}

}  // namespace

int main(int argc, char** argv) {
  int days = 400;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--days=")) days = std::max(1, std::atoi(arg.c_str() + 7));
  }
  oak::bench::Installation installation(kPlayers);
  std::string list = installation.members();
  std::mt19937 random(24);
  std::vector<double> importMs;
  long long kept = 0, refused = 0;
  int firstRefusal = 0;
  std::string limit;
  {
    for (int day = 1; day <= days; ++day) {
      if (day > 1) PlayADay(list, random);
      oak::WriteWholeFile(stats::kMemberListName, list);
      // As a daily `oakdb import` does: open, import, close.
      const Clock::time_point start = Clock::now();
      stats::ImportOutcome outcome;
      {
        oak::bench::PlayerDatabase players;
        outcome = stats::ImportMembersWithHistory(players.engine, players.definitions, kFirstDay + day * kDay,
                                                  stats::kMemberListName);
      }
      importMs.push_back(MillisecondsSince(start));
      kept += outcome.historyEntries;
      refused += outcome.historyRefused;
      if (outcome.historyRefused > 0 && firstRefusal == 0) {
        firstRefusal = day;
        limit = outcome.historyLimit;
      }
      if (day % 100 == 0) {
        std::printf("day %5d: import %7.1f ms, %lld entries kept, %lld refused\n", day, importMs.back(), kept,
                    refused);
        std::fflush(stdout);
      }
    }
  }

  // The player in the middle of the list, whose history is the longest kept.
  const std::string middle = list.substr(kPlayers / 2 * stats::kMemberBytes, stats::kKeyLength);
  oak::bench::PlayerDatabase players;
  oak::console::MemoryConsole console;
  oak::ui::Screen screen(console);
  screen.InitScreenFramework();
  screen.explodeDelay = 0;
  std::vector<double> windowMs, commandMs;
  std::size_t periods = 0;
  for (int i = 0; i < 5; ++i) {
    Clock::time_point start = Clock::now();
    console.PushKeys("\x1b");
    const std::vector<stats::Period> shown = stats::PeriodsOf(stats::ReadHistory(players.engine, middle));
    stats::ShowHistoryWindow(screen, middle, stats::CareerFigures{}, shown);
    windowMs.push_back(MillisecondsSince(start));
    periods = shown.size();
    start = Clock::now();
    std::ostringstream out, err;
    stats::RunHistoryCommand({middle, "--csv"}, out, err);
    commandMs.push_back(MillisecondsSince(start));
  }

  const std::size_t tenth = std::min<std::size_t>(10, importMs.size());
  const double first = Median({importMs.begin(), importMs.begin() + static_cast<std::ptrdiff_t>(tenth)});
  const double last = Median({importMs.end() - static_cast<std::ptrdiff_t>(tenth), importMs.end()});
  std::printf("\n%d daily imports of %d players (a quarter playing each day)\n", days, kPlayers);
  std::printf("  entries kept %lld, refused %lld   goal every entry kept   %s\n", kept, refused,
              refused == 0 ? "met" : "MISSED");
  if (firstRefusal > 0) std::printf("  first refusal on day %d: %s\n", firstRefusal, limit.c_str());
  std::printf("  import, first ten days %8.1f ms, last ten days %8.1f ms = %4.2f   goal 1.2 or less   %s\n", first,
              last, first > 0 ? last / first : 0, last <= 1.2 * first ? "met" : "MISSED");
  const double window = Median(windowMs), command = Median(commandMs);
  std::int32_t buckets = 0;
  if (std::optional<stats::HistoryDatabase> history =
          stats::HistoryDatabase::Open(players.engine, stats::HistoryUse::kRead)) {
    buckets = players.engine.KeyCount(stats::kHistoryDatabase) - 2;
    history->Close();
  }
  std::printf("  history: %d records of up to %d entries, data file %.0f MB, index %.0f MB\n", buckets,
              stats::kHistoryBucketEntries, static_cast<double>(std::filesystem::file_size(stats::kHistoryDataName)) / 1e6,
              static_cast<double>(std::filesystem::file_size(stats::kHistoryIndexName)) / 1e6);
  std::printf("  History window (%zu periods) %7.2f ms   goal under 100 ms   %s\n", periods, window,
              window < 100 ? "met" : "MISSED");
  std::printf("  oakdb history              %7.2f ms   goal under 100 ms   %s\n", command,
              command < 100 ? "met" : "MISSED");
  return 0;
}
