// SPDX-License-Identifier: MIT
// `oakdb rank` prints the lines the ranking window shows, and leaves the
// database's bytes as they were.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/files.h"
#include "screens/ranking_window.h"
#include "screens/test_terminal.h"
#include "stats/ranking.h"
#include "stats/test_installation.h"
#include "tools/rank_command.h"

namespace oak::stats {
namespace {

using testing::Terminal;
using RankCommandAgreesWithWindowTest = testing::ImportedPlayersTest;

TEST_F(RankCommandAgreesWithWindowTest, PrintsTheWindowsLinesAndChangesNothing) {
  Import(Players(12));
  Terminal terminal(install_);
  // The key is typed ahead, because ShowRanking is called directly and the test cannot type again
  // until it returns.
  terminal.Type("\r");
  ShowRanking(terminal.context, *FindRankedStatistic("putts"), Terminal::kMenuWidth);
  std::string expected = "Putts per Green\n";
  for (const std::string& line : terminal.listLines) expected += line + "\n";
  // The command opens the same files by name, so the fixture's engine must have written everything
  // out and let go of them first.
  install_.Close();

  // Both copies are taken after the close and before the command, so that writes of the fixture's
  // own engine cannot show up as a difference below.
  const std::string index = ReadWholeFile("oakstats.dbi"), data = ReadWholeFile("oakstats.dbd");
  std::ostringstream out, err;
  EXPECT_EQ(RunRankCommand("oakstats.dbi", 0, {"putts"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(ReadWholeFile("oakstats.dbi"), index);
  EXPECT_EQ(ReadWholeFile("oakstats.dbd"), data);
}

}  // namespace
}  // namespace oak::stats
