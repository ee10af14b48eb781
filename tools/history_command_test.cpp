// SPDX-License-Identifier: MIT
#include "tools/history_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"
#include "tools/html_report.h"
#include "tools/rank_command.h"

namespace oak::stats {
namespace {

using testing::Installation;
using testing::Member;
using testing::MemberList;

// 2026-12-01 10:00 UTC and a week apart.
constexpr ImportTime kMonday = 1796119200;
constexpr ImportTime kWeek = 7 * 24 * 3600;

// The totals are a member's whole career, so a later import must include the earlier rounds.
// Drives, fairways and birdies grow in step with the rounds, which gives each period the same
// 250.000, 0.500 and 1.000; strokes, greens and putts are what a test varies.
Member Played(std::string_view name, int rounds, int strokes, int greens = 0, int putts = 0) {
  Member m(name);
  m.Set(kRoundsPlayed, rounds)
      .Set(kTotalStrokes, strokes)
      .Set(kTotalDriveDistance, 500 * rounds)
      .Set(kFairwaysHit, 7 * rounds)
      .Set(kFairwayAttempts, 14 * rounds)
      .Set(kGreensInRegulation, greens)
      .Set(kPuttsOnGreens, putts)
      .Set(kTotalBirdies, rounds);
  return m;
}

// What one run of a command gave: its exit status and the text on each of its two streams.
struct Output {
  int status;
  std::string out, err;
};

// Each test gets an installation of its own. Import feeds it through its open engine, while
// History and Report close that engine first, because the commands open the same files with
// engines of their own.
class HistoryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dates print in local time: the tests fix the zone.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // The import time is passed in rather than read from the clock, so the dates printed can be
  // compared exactly.
  void Import(const std::vector<Member>& members, ImportTime time) {
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembersWithHistory(install_.engine(), install_.definitions(), time, kMemberListName);
  }
  Output History(std::vector<std::string> args) {
    install_.Close();
    std::ostringstream out, err;
    const int status = RunHistoryCommand(args, out, err);
    return {status, out.str(), err.str()};
  }
  Output Report(const std::string& file) {
    install_.Close();
    std::ostringstream out, err;
    const int status = RunReportCommand("oakstats.dbi", {"--html", file}, out, err);
    return {status, out.str(), err.str()};
  }

  Installation install_;
};

TEST_F(HistoryCommandTest, CsvHoldsThePeriodsOldestFirstWithAResetAsANewSeries) {
  Import({Played("ANN", 4, 290, 36, 66)}, kMonday);
  Import({Played("ANN", 6, 440, 48, 90)}, kMonday + kWeek);
  Import({Played("ANN", 1, 75, 9, 15)}, kMonday + 2 * kWeek);
  // The second period is the difference of two totals: 440 - 290 = 150 strokes over 6 - 4 = 2
  // rounds is 75.000, and 90 - 66 = 24 putts on 12 greens is 2.000. The third import has fewer
  // rounds than the second, so its totals count whole: 15 putts on 9 greens is 1.667.
  const Output csv = History({"ANN", "--csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "from,to,rounds,scoring_average,fairway_ratio,greens_ratio,putts_per_green,"
            "driving_distance,birdies_per_round,eagles_per_round\n"
            ",2026-12-01 10:00,4,72.500,0.500,0.500,1.833,250.000,1.000,0.000\n"
            "2026-12-01 10:00,2026-12-08 10:00,2,75.000,0.500,0.333,2.000,250.000,1.000,0.000\n"
            ",2026-12-15 10:00,1,75.000,0.500,0.500,1.667,250.000,1.000,0.000\n");
  const Output text = History({"ANN"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\nreset             2026-12-15 10:00       1   75.000"), std::string::npos)
      << text.out;
}

TEST_F(HistoryCommandTest, AnUnknownNamePrintsNothingAndExitsOne) {
  const Output none = History({"ANN"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("there is no history (history.dbi)"), std::string::npos) << none.err;
  Import({Played("ANN", 4, 290)}, kMonday);
  // None of these may find ANN: a different name, a mere beginning of the name, the name with more
  // text after a run of blanks, and an empty name, which counts as given and so exits with 1
  // rather than 2.
  for (const char* name : {"BOB", "AN", "ANN             X", ""}) {
    const Output o = History({name, "--csv"});
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_EQ(o.out, "") << name;
  }
  // Too few or too many words are a usage error, status 2, apart from the 1 of a name that is not
  // found.
  EXPECT_EQ(History({}).status, 2);
  EXPECT_EQ(History({"ANN", "BOB"}).status, 2);
}

TEST_F(HistoryCommandTest, NamesMatchInAnyCaseExactFirstAndAMissTellsTheClosest) {
  Import(
      {Played("Al Abbott", 4, 290), Played("AL", 2, 150), Played("al", 3, 220), Played("Bo Brown", 2, 150)},
      kMonday);
  // One typed name and what it must give. A found name shows in the first line as stored, not as
  // typed; a miss leaves the output empty.
  struct Case {
    const char* typed;
    int status;
    const char* firstLine;  // of the output
    const char* err;
  } cases[] = {
      {"al abbott", 0, "Al Abbott", ""},
      {"AL ABBOTT", 0, "Al Abbott", ""},
      {"al", 0, "al", ""},  // the exact name first
      {"AL", 0, "AL", ""},
      {"Al", 1, "", "oakdb history: no player \"Al\" in the history; the closest: AL, al, Al Abbott\n"},
      {"bo browne", 1, "",
       "oakdb history: no player \"bo browne\" in the history; the closest: Bo Brown, Al Abbott, AL\n"},
  };
  for (const Case& c : cases) {
    const Output o = History({c.typed});
    EXPECT_EQ(o.status, c.status) << c.typed;
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), c.firstLine) << c.typed;
    EXPECT_EQ(o.err, c.err) << c.typed;
  }
}

TEST_F(HistoryCommandTest, TextColumnsStayApartForAnyValue) {
  Member wide = Played("WIDE", 1, 72);
  // One round with 32767 birdies gives 32767.000, whose 9 characters would fill the usual column
  // and touch the value before it.
  wide.Set(kTotalBirdies, 32767);
  Import({wide}, kMonday);
  const Output o = History({"WIDE"});
  ASSERT_EQ(o.status, 0);
  // The heading is the second line, between the first two line ends; the first line holds the
  // name.
  const std::string heading =
      o.out.substr(o.out.find('\n') + 1, o.out.find('\n', o.out.find('\n') + 1) - o.out.find('\n') - 1);
  // The search starts before the final line end, so it finds the one ahead of the last row. The
  // row keeps its own line end, hence the 1 added to the heading's size below.
  const std::string row = o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1);
  EXPECT_NE(row.find("  250.000 32767.000"), std::string::npos) << o.out;
  // Each value ends under its label.
  EXPECT_EQ(heading.find("birdies") + 7, row.find("32767.000") + 9) << o.out;
  EXPECT_EQ(heading.size() + 1, row.size()) << o.out;
}

// Names can hold any byte: control bytes, bytes above 127, markup and quotes.
TEST_F(HistoryCommandTest, NamesAreFoundByTheirGlyphsAndEscapedInTheReport) {
  // In code page 437 byte 0x01 shows as U+263A and 0x82 as U+00E9, the characters typed in the
  // first search below.
  const std::string odd = std::string("\x01<b>&\"Jo\x82'");
  Import({Played(odd, 4, 290, 36, 66), Played("PLAIN", 2, 150)}, kMonday);
  Import({Played(odd, 6, 430, 48, 90), Played("PLAIN", 3, 230)}, kMonday + kWeek);

  // By the UTF-8 of the glyphs the screen shows, and byte for byte.
  const Output byGlyphs = History({"\u263a<b>&\"Jo\u00e9'"});
  EXPECT_EQ(byGlyphs.status, 0);
  EXPECT_EQ(byGlyphs.out.substr(0, byGlyphs.out.find('\n')), "\u263a<b>&\"Jo\u00e9'");
  // The raw bytes are not valid UTF-8, since 0x82 cannot begin a sequence, so the name is taken
  // byte for byte and meets the same key.
  EXPECT_EQ(History({odd}).status, 0);

  // In CSV the glyphs are quoted, the quote doubled.
  std::ostringstream csv, err;
  ASSERT_EQ(RunRankCommand("oakstats.dbi", 0, {"scoring", "--csv"}, csv, err), 0);
  // The score is 430 strokes over 6 rounds, 71.667, ahead of PLAIN with 230 over 3.
  EXPECT_NE(csv.str().find("\n1,\"\u263a<b>&\"\"Jo\u00e9'\",71.667,6\n"), std::string::npos) << csv.str();

  ASSERT_EQ(Report("report.html").status, 0);
  const std::string html = ReadWholeFile("report.html");
  EXPECT_NE(html.find("\u263a&lt;b&gt;&amp;&quot;Jo\u00e9&#39;"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Byte 0x01 of the name must reach the page as its glyph; the line end is the one control
  // character allowed.
  for (char c = 1; c < 0x20; ++c) {
    if (c != '\n') {
      EXPECT_EQ(html.find(c), std::string::npos) << int(c);
    }
  }
  // Self-contained: nothing is fetched.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "http:", "https:"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
}

TEST_F(HistoryCommandTest, ReportRanksAsTheScreenAndPutsTheMostImprovedFirst) {
  // Before: ANN 72.5, BOB 78.0, CY 81.0; the last periods of three rounds:
  // ANN 74 (worse), BOB 74 (4 better), CY 79 (2 better).
  Import({Played("ANN", 4, 290), Played("BOB", 4, 312), Played("CY", 4, 324)}, kMonday);
  // The differences give the last periods: ANN 512 - 290 = 222 and BOB 534 - 312 = 222 strokes, 74
  // a round over three rounds, and CY 561 - 324 = 237, which is 79.
  Import({Played("ANN", 7, 512), Played("BOB", 7, 534), Played("CY", 7, 561)}, kMonday + kWeek);
  ASSERT_EQ(Report("r.html").status, 0);
  const std::string html = ReadWholeFile("r.html");
  const std::size_t recent = html.find("id=\"recent-form\"");
  ASSERT_NE(recent, std::string::npos);
  const std::size_t bob = html.find(">BOB<", recent);
  const std::size_t cy = html.find(">CY<", recent);
  const std::size_t ann = html.find(">ANN<", recent);
  EXPECT_LT(bob, cy);
  EXPECT_LT(cy, ann);
  // Scoring ranks lowest first, as the ranking window does.
  const std::size_t scoring = html.find("data-stat=\"scoring\"");
  ASSERT_NE(scoring, std::string::npos);
  // The ranking goes by the whole career, not the last period: ANN 512 / 7 = 73.1, BOB 76.3 and CY
  // 80.1, so ANN leads here though last in recent form.
  EXPECT_LT(html.find(">ANN<", scoring), html.find(">BOB<", scoring));
  EXPECT_LT(html.find(">BOB<", scoring), html.find(">CY<", scoring));
  std::size_t tables = 0;
  // Stepping one past each match keeps the next search from finding the same one again.
  for (std::size_t at = 0; (at = html.find("class=\"ranking\"", at)) != std::string::npos; ++at) ++tables;
  EXPECT_EQ(tables, 9u);
  std::size_t charts = 0;
  for (std::size_t at = 0; (at = html.find("<svg", at)) != std::string::npos; ++at) ++charts;
  EXPECT_EQ(charts, 3u);
}

// A hot single round does not top the recent form: it is weighed with the
// rounds before it up to the minimum, three unless the setting says.
TEST_F(HistoryCommandTest, RecentFormWeighsAHotRoundWithTheRoundsBeforeIt) {
  // HOT: 6 rounds of 75, 3 more of 75, then one of 64. STEADY: 6 of 76,
  // then 4 of 73.
  Import({Played("HOT", 6, 450), Played("STEADY", 6, 456)}, kMonday);
  Import({Played("HOT", 9, 675), Played("STEADY", 10, 748)}, kMonday + kWeek);
  // HOT adds a single round of 739 - 675 = 64, while STEADY's totals stand still, so its form
  // remains the 4 rounds of the import before.
  Import({Played("HOT", 10, 739), Played("STEADY", 10, 748)}, kMonday + 2 * kWeek);
  // Reads the name in the first body row after the recent form's id, up to the next tag. It
  // depends on the exact markup of that row.
  const auto firstOfTheForm = [](const std::string& html) {
    const std::size_t table = html.find("id=\"recent-form\"");
    const std::string rowStart = "<tbody><tr><td class=\"name\">";
    const std::size_t name = html.find(rowStart, table) + rowStart.size();
    return html.substr(name, html.find('<', name) - name);
  };
  ASSERT_EQ(Report("three.html").status, 0);
  const std::string three = ReadWholeFile("three.html");
  // HOT's last three rounds and more: 4 rounds, 72.25 against 75.
  EXPECT_EQ(firstOfTheForm(three), "STEADY") << three;
  EXPECT_NE(three.find("<td>4</td><td>72.250</td><td>75.000</td><td class=\"up\">-2.750</td>"),
            std::string::npos);
  // With a minimum of one round the single 64 counts alone.
  install_.Close();
  std::ostringstream out, err;
  ASSERT_EQ(RunReportCommand("oakstats.dbi", {"--html", "one.html", "--min-rounds", "1"}, out, err), 0)
      << err.str();
  // Now 64 stands against 75, 11 better, which beats STEADY's 3.
  EXPECT_EQ(firstOfTheForm(ReadWholeFile("one.html")), "HOT");
  // No "-0.000" anywhere: a change of nothing is 0.000.
  EXPECT_EQ(three.find("-0.000"), std::string::npos);
}

TEST_F(HistoryCommandTest, HistoryAndReportLeaveTheDatabasesAsTheyFoundThem) {
  Import({Played("ANN", 4, 290)}, kMonday);
  Import({Played("ANN", 6, 440)}, kMonday + kWeek);
  // Closed before the first reading, so that the bytes kept for comparison are those the commands
  // will find on disk.
  install_.Close();
  const char* files[] = {"oakstats.dbi", "oakstats.dbd", kHistoryIndexName, kHistoryDataName};
  std::vector<std::string> before;
  for (const char* file : files) before.push_back(ReadWholeFile(file));
  EXPECT_EQ(History({"ANN"}).status, 0);
  EXPECT_EQ(Report("r.html").status, 0);
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(ReadWholeFile(files[i]), before[i]) << files[i];
}

TEST_F(HistoryCommandTest, ReportWithoutAHistoryStillRanks) {
  WriteWholeFile(kMemberListName, MemberList({Played("ANN", 4, 290)}));
  // This import records no history, so the report has only the player database to work from.
  ImportMembers(install_.engine(), install_.definitions());
  ASSERT_EQ(Report("r.html").status, 0);
  // The report must not create the history it looked for.
  EXPECT_FALSE(FileExists(kHistoryIndexName));
  const std::string html = ReadWholeFile("r.html");
  EXPECT_NE(html.find(">ANN<"), std::string::npos);
  EXPECT_NE(html.find("No imports recorded yet"), std::string::npos);
}

}  // namespace
}  // namespace oak::stats
