// SPDX-License-Identifier: MIT
// The report in a real browser: five imports of the sample players with
// their history, `oakdb report --html`, then headless Chromium renders the
// page at a phone's and a desktop's width (screenshots that must not be
// blank) and its document must hold the rankings `oakdb rank` prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "defs/definitions.h"
#include "engine/database.h"
#include "shell/sample_members.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/ranking.h"
#include "tests/tmux/test_installation.h"
#include "tests/tmux/tmux_session.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The browser, when it is installed: the Debian package's command first.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::vector<std::string> found;
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir) / name;
      if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return {};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A member's 16-bit total at its member byte (1-based).
int WordAt(const std::string& list, std::size_t record, int memberByte) {
  const std::size_t at = record * 62 + static_cast<std::size_t>(memberByte - 1);
  return static_cast<std::int16_t>(static_cast<unsigned char>(list[at]) |
                                   static_cast<unsigned char>(list[at + 1]) << 8);
}
void AddToWord(std::string& list, std::size_t record, int memberByte, int amount) {
  const std::size_t at = record * 62 + static_cast<std::size_t>(memberByte - 1);
  const int value = WordAt(list, record, memberByte) + amount;
  list[at] = static_cast<char>(value & 0xFF);
  list[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

std::string HtmlUnescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos;
         at += std::strlen(character)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return text;
}

// The text of every cell of every row of the ranking table of `stat`, as
// the browser's document holds it: "rank,name,value,rounds".
std::vector<std::string> RankingRows(const std::string& dom, const std::string& stat) {
  std::vector<std::string> rows;
  const std::size_t table = dom.find("data-stat=\"" + stat + "\"");
  if (table == std::string::npos) return rows;
  const std::size_t end = dom.find("</table>", table);
  std::size_t at = dom.find("<tbody>", table);
  while ((at = dom.find("<tr>", at)) != std::string::npos && at < end) {
    const std::size_t rowEnd = dom.find("</tr>", at);
    std::string row;
    for (std::size_t cell = dom.find("<td", at); cell < rowEnd; cell = dom.find("<td", cell + 1)) {
      const std::size_t open = dom.find('>', cell) + 1;
      if (!row.empty()) row += ',';
      row += HtmlUnescaped(dom.substr(open, dom.find("</td>", open) - open));
    }
    rows.push_back(row);
    at = rowEnd;
  }
  return rows;
}

// Width and height from the IHDR chunk; zero when it is no PNG.
std::pair<int, int> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return static_cast<int>(
        static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
        static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
  };
  return {be32(16), be32(20)};
}

class ReportInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    bin_ = fs::read_symlink("/proc/self/exe").parent_path();
    here_ = fs::current_path();
    dir_ = oak::tmux::NewInstallationDirectory("oak_report");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(Run(Quoted((bin_ / "oakmake").string())).first, 0);
  }
  void TearDown() override {
    fs::current_path(here_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A shell command in the installation; its exit status and output.
  std::pair<int, std::string> Run(const std::string& command) const {
    int status = -1;
    std::string out =
        oak::tmux::RunProgram({"/bin/sh", "-c", "cd " + Quoted(dir_.string()) + " && " + command}, &status);
    return {status, out};
  }

  // Five weekly imports: each sample player plays two rounds a week, some
  // better and some worse as the weeks go.
  void ImportFiveWeeks() {
    fs::current_path(dir_);
    std::string list = oak::shell::SampleMemberList(oak::shell::kSampleMemberCount);
    oak::db::Engine engine;
    engine.DbInit();
    oak::defs::Definitions definitions;
    definitions.LoadDefinitions(engine);
    for (int week = 0; week < 5; ++week) {
      if (week > 0) {
        for (std::size_t n = 0; n < oak::shell::kSampleMemberCount; ++n) {
          // About his career average, some weeks better and some worse.
          const int career = std::clamp(WordAt(list, n, 43) / std::max(1, WordAt(list, n, 39)), 66, 99);
          const int swing = static_cast<int>((n * 7 + static_cast<std::size_t>(week) * (n % 3 + 1)) % 9) - 4;
          const int form = static_cast<int>((n + static_cast<std::size_t>(week)) % 5);
          AddToWord(list, n, 39, 2);                                // rounds
          AddToWord(list, n, 43, 2 * (career + swing));             // strokes
          AddToWord(list, n, 45, 4 * (240 + static_cast<int>(n)));  // two drives a round
          AddToWord(list, n, 47, 14 + form);                        // fairways hit
          AddToWord(list, n, 49, 28);                               // fairways tried
          AddToWord(list, n, 53, 2 + form);                         // birdies
          AddToWord(list, n, 55, 18 + 2 * form);                    // greens
          AddToWord(list, n, 57, 32 + static_cast<int>(n % 5));     // putts
        }
      }
      std::ofstream(oak::stats::kMemberListName, std::ios::binary) << list;
      oak::stats::ImportMembersWithHistory(engine, definitions, 1796119200 + week * 7 * 24 * 3600,
                                           oak::stats::kMemberListName);
    }
    engine.DbClose(1);
    fs::current_path(here_);
  }

  std::string Chromium(const std::string& arguments) const {
    // A profile of its own, and nothing fetched from the network.
    std::string command = Quoted(chromium_) +
                          " --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update --disable-sync"
                          " --user-data-dir=" +
                          Quoted((dir_ / "profile").string());
    if (::geteuid() == 0) command += " --no-sandbox";
    return command + " " + arguments + " 2>/dev/null";
  }

  std::string chromium_;
  fs::path bin_, here_, dir_;
};

TEST_F(ReportInBrowser, TablesHoldTheRankingsAndThePageRendersOnAPhoneAndADesktop) {
  ImportFiveWeeks();
  const auto [status, said] = Run(Quoted((bin_ / "oakdb").string()) + " report --html report.html");
  ASSERT_EQ(status, 0) << said;
  const std::string page = "file://" + (dir_ / "report.html").string();
  fs::copy_file(dir_ / "report.html", fs::path(OAK_PICTURES_DIR) / "report.html",
                fs::copy_options::overwrite_existing);

  const auto [domStatus, dom] = Run(Chromium("--dump-dom " + Quoted(page)));
  ASSERT_EQ(domStatus, 0);
  ASSERT_NE(dom.find("id=\"recent-form\""), std::string::npos) << dom.substr(0, 2000);
  for (const oak::stats::RankedStatistic& statistic : oak::stats::RankedStatistics()) {
    const std::string stat(statistic.name);
    const auto [rankStatus, csv] = Run(Quoted((bin_ / "oakdb").string()) + " rank " + stat + " --csv");
    ASSERT_EQ(rankStatus, 0) << stat;
    std::vector<std::string> expected;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) expected.push_back(line);
    ASSERT_EQ(expected.size(), oak::shell::kSampleMemberCount) << stat;
    EXPECT_EQ(RankingRows(dom, stat), expected) << stat;
  }
  // A chart per player with a recent form, every one with its scale of
  // strokes, its dates and the totals from before the history marked.
  std::size_t charts = 0, fromTheStart = 0;
  for (std::size_t at = 0; (at = dom.find("<svg", at)) != std::string::npos; ++at) {
    ++charts;
    const std::string svg = dom.substr(at, dom.find("</svg>", at) - at);
    EXPECT_NE(svg.find(">Scoring average, strokes (lower is better)</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("class=\"tick\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("class=\"date\">2026-12-29</text>"), std::string::npos) << svg;
    // A player who had rounds before the first import: his first point is
    // those totals, at the first import's date.
    if (svg.find("class=\"date\">2026-12-01</text>") != std::string::npos) {
      ++fromTheStart;
      EXPECT_NE(svg.find("before the history"), std::string::npos) << svg;
    }
  }
  EXPECT_EQ(charts, oak::shell::kSampleMemberCount);
  EXPECT_GT(fromTheStart, charts / 2);

  // The third, taller, shows the first row of charts below the recent form.
  const std::pair<const char*, std::pair<int, int>> shots[] = {
      {"phone", {390, 844}}, {"desktop", {1280, 900}}, {"charts", {1280, 1240}}};
  for (const auto& [device, size] : shots) {
    const fs::path png = dir_ / (std::string(device) + ".png");
    Run(Chromium("--screenshot=" + Quoted(png.string()) + " --window-size=" + std::to_string(size.first) +
                 "," + std::to_string(size.second) + " " + Quoted(page)));
    const std::string bytes = ReadFile(png);
    EXPECT_EQ(PngSize(bytes), size) << device;
    // A blank page is a few hundred bytes of one colour; tables, charts and
    // text take many kilobytes of every byte value.
    EXPECT_GT(bytes.size(), 20000u) << device;
    EXPECT_GT(std::set<char>(bytes.begin(), bytes.end()).size(), 250u) << device;
    fs::copy_file(png, fs::path(OAK_PICTURES_DIR) / ("report-" + std::string(device) + ".png"),
                  fs::copy_options::overwrite_existing);
  }
}

// A club of 20,000 players, three weekly imports made with `oakdb import
// --at`: the page keeps to the leaders, stays small, and the browser draws
// it. The time it takes is printed beside the time of an empty page.
TEST_F(ReportInBrowser, AClubOfTwentyThousandGetsAPageABrowserOpens) {
  constexpr int kClub = 20000;
  std::string list = oak::shell::SampleMemberList(kClub);
  const std::string oakdb = Quoted((bin_ / "oakdb").string());
  for (int week = 0; week < 3; ++week) {
    if (week > 0) {
      for (std::size_t n = 0; n < static_cast<std::size_t>(kClub); ++n) {
        const int played = static_cast<int>(n % 4);  // some play none
        AddToWord(list, n, 39, played);
        AddToWord(list, n, 43, played * (70 + static_cast<int>((n + static_cast<std::size_t>(week)) % 13)));
      }
    }
    std::ofstream(dir_ / "members.lst", std::ios::binary) << list;
    const char* days[] = {"01", "08", "15"};
    const auto [status, said] = Run(oakdb + " import --at '2026-12-" + days[week] + " 10:00'");
    ASSERT_EQ(status, 0) << said;
  }
  const auto [status, said] = Run(oakdb + " report --html report.html");
  ASSERT_EQ(status, 0) << said;
  const std::uintmax_t bytes = fs::file_size(dir_ / "report.html");
  EXPECT_LT(bytes, 5u << 20);
  const std::string html = ReadFile(dir_ / "report.html");
  std::size_t elements = 0;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at)
    elements += html[at + 1] != '/';
  EXPECT_LT(elements, 50000u);
  // The first 100 of each ranking, and a note where the rest are.
  EXPECT_EQ(RankingRows(html, "scoring").size(), 100u);
  EXPECT_NE(html.find("The first 100 of 20000"), std::string::npos);
  std::size_t charts = 0;
  for (std::size_t at = 0; (at = html.find("<svg", at)) != std::string::npos; ++at) ++charts;
  EXPECT_EQ(charts, 100u);

  std::ofstream(dir_ / "empty.html") << "<!DOCTYPE html><title>empty</title>";
  const auto timed = [&](const std::string& page) {
    const auto start = std::chrono::steady_clock::now();
    Run(Chromium("--screenshot=" + Quoted((dir_ / "shot.png").string()) + " --window-size=1280,900 " +
                 Quoted("file://" + (dir_ / page).string())));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double empty = timed("empty.html"), club = timed("report.html");
  EXPECT_GT(ReadFile(dir_ / "shot.png").size(), 20000u);
  std::printf(
      "report of %d players: %ju bytes, %zu elements; headless Chromium %.2f s (an empty page %.2f s)\n",
      kClub, bytes, elements, club, empty);
  RecordProperty("report_bytes", std::to_string(bytes));
  RecordProperty("render_seconds", std::to_string(club));
}

}  // namespace
