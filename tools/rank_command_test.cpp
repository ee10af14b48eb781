// SPDX-License-Identifier: MIT
#include "tools/rank_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

using testing::Member;

// Runs the rank command on files that the shared installation has written. The command opens them
// with an engine of its own, so each test closes the installation before calling Run.
class RankCommandTest : public testing::ImportedPlayersTest {
 protected:
  std::string Run(const std::vector<std::string>& args, int expectedStatus = 0) {
    std::ostringstream out, err;
    // Zero cache buffers leaves the engine's own setting; the command's error text is shown when
    // the status differs.
    EXPECT_EQ(RunRankCommand("oakstats.dbi", 0, args, out, err), expectedStatus) << err.str();
    return out.str();
  }
};

TEST_F(RankCommandTest, CsvQuotesNamesAndShowsGlyphs) {
  // The names cover a comma, inner quotes and two code page 437 bytes, 0x81 for ü and 0x01 for a
  // smiling face. The falling totals 3, 2 and 1 fix the order of the rows.
  Import({Member("Smith, Jo").Set(kTotalEagles, 3), Member("Say \"Hi\"").Set(kTotalEagles, 2),
          Member("M\x81ller\x01").Set(kTotalEagles, 1)});
  install_.Close();
  EXPECT_EQ(Run({"eagles", "--csv"}),
            "rank,name,value,rounds\n"
            "1,\"Smith, Jo\",3.000,0\n"
            "2,\"Say \"\"Hi\"\"\",2.000,0\n"
            "3,M\u00fcller\u263a,1.000,0\n");
  // The 23 characters are the heading row with its line end, enough to show that --csv may come
  // before the statistic.
  EXPECT_EQ(Run({"--csv", "eagles"}).substr(0, 23), "rank,name,value,rounds\n");
  EXPECT_EQ(Run({"eagles"}).substr(0, 13), "Total Eagles\n");
  EXPECT_NE(Run({"eagles"}).find("M\u00fcller\u263a"), std::string::npos);
}

TEST_F(RankCommandTest, RefusesUnknownStatisticsAndMissingDatabases) {
  install_.Close();
  Run({"handicap"}, 2);
  Run({}, 2);
  // Once a statistic is set, a further word is refused without being looked up.
  Run({"scoring", "greens"}, 2);
  // The index stays and still names the data file. Opening would create that file again, so its
  // absence is checked after the failed run.
  std::filesystem::remove("oakstats.dbd");
  Run({"scoring"}, 3);
  EXPECT_FALSE(FileExists("oakstats.dbd"));
}

}  // namespace
}  // namespace oak::stats

namespace oak::stats {
namespace {

using testing::Member;

// Type, tee, sex and skill codes of the default code tables.
Member Golfer(std::string_view name, int type, int tee, int sex, int skill, int rounds, int strokes) {
  // The scoring average is strokes divided by rounds: 720 strokes in 10 rounds rank as 72.000.
  return Member(name, static_cast<std::int16_t>(type))
      .Set(kTeeCode, tee)
      .Set(kSexCode, sex)
      .Set(kSkillLevel, skill)
      .Set(kRoundsPlayed, rounds)
      .Set(kTotalStrokes, strokes);
}

class RankFilterTest : public testing::ImportedPlayersTest {
 protected:
  // The scoring averages are ONE 64, ANN 72, CY 74 and BOB 75, and ZERO counts as 0; the lowest
  // leads.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // ZERO has no round and ONE a single 64: without a minimum they lead.
    Import({Golfer("ANN", 1, 8, 1, 2, 10, 720), Golfer("BOB", 0, 5, 0, 4, 4, 300),
            Golfer("CY", 1, 5, 0, 3, 3, 222), Golfer("ONE", 1, 7, 0, 2, 1, 64),
            Golfer("ZERO", 1, 7, 0, 2, 0, 0)});
    // Closed once here, so the tests of this fixture can call Run straight away.
    install_.Close();
  }
  std::pair<int, std::string> Run(std::vector<std::string> args, std::string* errText = nullptr) {
    std::ostringstream out, err;
    const int status = RunRankCommand("oakstats.dbi", 0, args, out, err);
    if (errText != nullptr) *errText = err.str();
    return {status, out.str()};
  }
  // The names of a CSV ranking, in order.
  std::string Names(std::vector<std::string> args) {
    // args is a copy, so the caller's list does not gain the --csv.
    args.push_back("--csv");
    const auto [status, csv] = Run(args);
    EXPECT_EQ(status, 0);
    std::string names;
    std::istringstream lines(csv);
    std::string line;
    // Drops the heading row, which would otherwise be read as a player.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      const std::size_t comma = line.find(',');
      // Takes the text between the first two commas: in "1,ANN,72.000,10" they are at 1 and 5,
      // which leaves three characters from 2. This works for names that need no CSV quoting.
      names += (names.empty() ? "" : " ") + line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    }
    return names;
  }
};

TEST_F(RankFilterTest, EachFilterAndTheMinimumKeepTheirPlayers) {
  // Words are tried in other cases and shortened: "C" finds Computer, "champ" Championship. The
  // skill "exp" fits ANN, ONE and ZERO, and the minimum of one round then drops ZERO. The last
  // case is empty because ANN, the one player on the Ladies tee, is female.
  struct Case {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{"scoring"}, "ZERO ONE ANN CY BOB"},
      {{"scoring", "--min-rounds", "3"}, "ANN CY BOB"},
      {{"scoring", "--min-rounds", "1"}, "ONE ANN CY BOB"},
      {{"scoring", "--type", "human"}, "ZERO ONE ANN CY"},
      {{"scoring", "--type", "C"}, "BOB"},
      {{"scoring", "--tee", "champ"}, "CY BOB"},
      {{"scoring", "--sex", "FEMALE"}, "ANN"},
      {{"scoring", "--skill", "exp", "--min-rounds", "1"}, "ONE ANN"},
      {{"--min-rounds", "3", "scoring", "--type", "Human", "--tee", "Championship"}, "CY"},
      {{"scoring", "--tee", "Ladies", "--sex", "Male"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.args), c.names) << ::testing::PrintToString(c.args);
}

TEST_F(RankFilterTest, TheTextSaysWhatIsAppliedAndWhoIsLeftOut) {
  const auto [status, text] = Run({"scoring", "--min-rounds", "3", "--type", "hu"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Scoring \u00b7 3+ rounds \u00b7 Human");
  // The two are ONE and ZERO. BOB has four rounds and is left out by his type, so he is not
  // counted here.
  EXPECT_TRUE(text.ends_with("\n2 below 3 rounds\n")) << text;
  EXPECT_NE(text.find("  1.  ANN                72.000\n  2.  CY                 74.000\n"),
            std::string::npos)
      << text;
  // Without the type filter BOB is back, and the CSV form has neither the title nor the line about
  // players left out.
  EXPECT_EQ(Run({"scoring", "--csv", "--min-rounds", "3"}).second,
            "rank,name,value,rounds\n1,ANN,72.000,10\n2,CY,74.000,3\n3,BOB,75.000,4\n");
}

TEST_F(RankFilterTest, WordsThatAreNoChoiceAndBadNumbersAreUsageErrors) {
  // Each list fails at a different point: an unknown word, a number out of range, text that is no
  // number, a missing value. --from is no option of rank, so it stays as a leftover word and is
  // refused there.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"scoring", "--type", "robot"},
                                             {"scoring", "--tee", "z"},
                                             {"scoring", "--min-rounds", "-1"},
                                             {"scoring", "--min-rounds", "three"},
                                             {"scoring", "--sex"},
                                             {"scoring", "--from", "2026-03-01"}}) {
    std::string err;
    EXPECT_EQ(Run(args, &err).first, 2) << ::testing::PrintToString(args);
    EXPECT_NE(err.find("oakdb rank: "), std::string::npos) << err;
    EXPECT_NE(err.find("Try 'oakdb --help'"), std::string::npos) << err;
  }
  std::string err;
  Run({"scoring", "--tee", "z"}, &err);
  EXPECT_NE(err.find("--tee must be one of Championship, Pro, Mens, Ladies, not \"z\""), std::string::npos)
      << err;
}

// Three imports a week apart, the third after the game reset BOB's totals.
class SeasonCommandTest : public testing::ImportedPlayersTest {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Writes the member list and imports it as if at the given time. It works through the
  // installation's engine, so imports have to come before the first Season call, which closes it.
  void ImportAt(const std::vector<Member>& members, ImportTime time) {
    WriteWholeFile(kMemberListName, testing::MemberList(members));
    ImportMembersWithHistory(install_.engine(), install_.definitions(), time, kMemberListName);
  }
  std::pair<int, std::string> Season(std::vector<std::string> args, std::string* errText = nullptr) {
    // Tests call Season several times, so closing an installation that is already closed must do
    // no harm.
    install_.Close();
    std::ostringstream out, err;
    const int status = RunSeasonCommand("oakstats.dbi", 0, args, out, err);
    if (errText != nullptr) *errText = err.str();
    return {status, out.str()};
  }
  static constexpr ImportTime kMarch1 = 1772359200;  // 2026-03-01 10:00 UTC
  static constexpr ImportTime kWeek = 7 * 24 * 3600;
};

TEST_F(SeasonCommandTest, RanksTheRoundsBetweenTheDatesWithAResetCountedAnew) {
  ImportAt({Golfer("ANN", 1, 8, 1, 2, 10, 800), Golfer("BOB", 0, 5, 0, 4, 10, 700)}, kMarch1);
  ImportAt({Golfer("ANN", 1, 8, 1, 2, 12, 944), Golfer("BOB", 0, 5, 0, 4, 14, 980)}, kMarch1 + kWeek);
  ImportAt({Golfer("ANN", 1, 8, 1, 2, 15, 1157), Golfer("BOB", 0, 5, 0, 4, 2, 150),
            Golfer("CY", 1, 5, 0, 3, 5, 400)},
           kMarch1 + 2 * kWeek);
  // After the first import: ANN 2 rounds of 72 and 3 of 71; BOB 4 of 70,
  // then a reset to 2 of 75; CY, new, 5 of 80. A season that begins before
  // the first import counts what it recorded as well.
  EXPECT_EQ(Season({"--from", "2026-03-01", "--to", "2026-03-31", "scoring", "--csv"}).second,
            "rank,name,value,rounds\n1,BOB,70.625,16\n2,ANN,77.133,15\n3,CY,80.000,5\n");
  // The first import is now the starting point: ANN has 1157 - 800 = 357 strokes in 5 rounds, and
  // BOB 280 + 150 = 430 in 6.
  EXPECT_EQ(Season({"--from", "2026-03-02", "--to", "2026-03-31", "scoring", "--csv"}).second,
            "rank,name,value,rounds\n1,ANN,71.400,5\n2,BOB,71.667,6\n3,CY,80.000,5\n");
  // The end falls on the very minute of the second import, which still counts.
  EXPECT_EQ(Season({"--from", "2026-03-02", "--to", "2026-03-08 10:00", "scoring", "--csv"}).second,
            "rank,name,value,rounds\n1,BOB,70.000,4\n2,ANN,72.000,2\n");
  // Only a beginning of the day: the import at 10:00 is after it.
  EXPECT_EQ(Season({"--from", "2026-03-08 09:59", "--to", "2026-03-08", "scoring", "--csv"}).second,
            "rank,name,value,rounds\n1,BOB,70.000,4\n2,ANN,72.000,2\n");
  // The last import was on March 15, so no rounds fall in this season and the heading stands
  // alone.
  EXPECT_EQ(Season({"--from", "2026-03-16", "--to", "2026-03-31", "scoring", "--csv"}).second,
            "rank,name,value,rounds\n");
  // The minimum is held against the season's rounds, and BOB's 4 + 2 just meet it. ANN and CY have
  // 5 each, but the type leaves them out, so no closing line counts them.
  const auto [status, text] = Season(
      {"--to", "2026-03-31", "--from", "2026-03-02", "scoring", "--min-rounds", "6", "--type", "computer"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text,
            "Scoring \u00b7 2026-03-02 to 2026-03-31 \u00b7 6+ rounds \u00b7 Computer\n"
            "  1.  BOB                71.667     6\n");
}

TEST_F(SeasonCommandTest, NeedsBothDatesAndAHistory) {
  ImportAt({Golfer("ANN", 1, 8, 1, 2, 10, 800)}, kMarch1);
  EXPECT_EQ(Season({"--from", "2026-03-01", "scoring"}).first, 2);
  // February 30 has the right form but is no calendar date.
  EXPECT_EQ(Season({"--from", "2026-03-01", "--to", "2026-02-30", "scoring"}).first, 2);
  EXPECT_EQ(Season({"--from", "2026-03-01", "--to", "2026-03-02"}).first, 2);
  // With the arguments complete, a missing history is a failure, status 3, and not a usage error.
  std::filesystem::remove(kHistoryIndexName);
  std::string err;
  EXPECT_EQ(Season({"--from", "2026-03-01", "--to", "2026-03-02", "scoring"}, &err).first, 3);
  EXPECT_NE(err.find("no history"), std::string::npos) << err;
}

}  // namespace
}  // namespace oak::stats
