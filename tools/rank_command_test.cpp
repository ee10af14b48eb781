#include "tools/rank_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

using testing::Member;

class RankCommandTest : public testing::ImportedPlayersTest {
 protected:
  std::string Run(const std::vector<std::string>& args, int expectedStatus = 0) {
    std::ostringstream out, err;
    EXPECT_EQ(RunRankCommand("oakstats.dbi", 0, args, out, err), expectedStatus) << err.str();
    return out.str();
  }
};

TEST_F(RankCommandTest, CsvQuotesNamesAndShowsGlyphs) {
  Import({Member("Smith, Jo").Set(kTotalEagles, 3), Member("Say \"Hi\"").Set(kTotalEagles, 2),
          Member("M\x81ller\x01").Set(kTotalEagles, 1)});
  install_.Close();
  EXPECT_EQ(Run({"eagles", "--csv"}),
            "rank,name,value,rounds\n"
            "1,\"Smith, Jo\",3.000,0\n"
            "2,\"Say \"\"Hi\"\"\",2.000,0\n"
            "3,M\u00fcller\u263a,1.000,0\n");
  EXPECT_EQ(Run({"--csv", "eagles"}).substr(0, 23), "rank,name,value,rounds\n");
  EXPECT_EQ(Run({"eagles"}).substr(0, 13), "Total Eagles\n");
  EXPECT_NE(Run({"eagles"}).find("M\u00fcller\u263a"), std::string::npos);
}

TEST_F(RankCommandTest, RefusesUnknownStatisticsAndMissingDatabases) {
  install_.Close();
  Run({"handicap"}, 2);
  Run({}, 2);
  Run({"scoring", "greens"}, 2);
  std::filesystem::remove("oakstats.dbd");
  Run({"scoring"}, 3);
  EXPECT_FALSE(FileExists("oakstats.dbd"));
}

}  // namespace
}  // namespace oak::stats
