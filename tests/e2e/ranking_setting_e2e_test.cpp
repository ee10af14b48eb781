// SPDX-License-Identifier: MIT
// The ranking window's setting in a real terminal, under two TERMs: F3
// opens its form, F10 applies a minimum and a group, the title and the
// bottom line say so, and the next run ranks the same way.
#include "tests/e2e/each_terminal.h"

namespace oak::e2e {
namespace {

class RankingSettingTest : public EachTerminalTest {
 protected:
  void OpenScoring() {
    Keys({"Home", "Down", "Enter"});
    ASSERT_TRUE(session_->WaitForText(" Scoring ", kScreenTimeout)) << session_->Capture();
  }
  // The title row's ranking lines, from the row below the title on.
  void ExpectRanking(const std::vector<std::string>& expected, std::u32string_view title) {
    ASSERT_TRUE(session_->WaitForText(std::string(DecodeBack(title)), kScreenTimeout)) << session_->Capture();
    const std::vector<std::u32string> rows = Rows();
    int titleRow = -1;
    for (std::size_t row = 0; row < rows.size(); ++row) {
      if (rows[row].find(title) != std::u32string::npos) titleRow = static_cast<int>(row);
    }
    ASSERT_GE(titleRow, 0) << session_->Capture();
    for (std::size_t line = 0; line < expected.size(); ++line) {
      EXPECT_NE(rows[static_cast<std::size_t>(titleRow) + 1 + line].find(Ascii(expected[line])),
                std::u32string::npos)
          << "line " << line + 1 << "\n"
          << session_->Capture();
    }
  }
  static std::string DecodeBack(std::u32string_view text) {
    std::string utf8;
    for (char32_t c : text) {
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return utf8;
  }
};

TEST_P(RankingSettingTest, F3AppliesAMinimumAndAGroupAndTheNextRunKeepsThem) {
  // Human players with three rounds or more, and the humans left out.
  std::vector<Member> qualified;
  int below = 0;
  for (const Member& m : Members(members_)) {
    if (m.Type() != 1) continue;
    if (m.Word(39) >= 3) {
      qualified.push_back(m);
    } else {
      ++below;
    }
  }
  ASSERT_GT(qualified.size(), 10u);
  const std::vector<std::string> expected = ExpectedRankingPage(qualified, kRankings[0]);
  const std::u32string title = U" Scoring \u00b7 3+ rounds \u00b7 Human ";

  Start();
  OpenScoring();
  Keys({"F3"});
  ASSERT_TRUE(session_->WaitForText(" Ranking setting ", kScreenTimeout)) << session_->Capture();
  session_->SendText("3");
  Keys({"Enter"});
  session_->SendText("hu");
  Keys({"Enter"});
  std::this_thread::sleep_for(200ms);
  // The picture of the form for the README.
  WriteFile(fs::path(OAK_PICTURES_DIR) / ("ranking-setting-" + std::string(GetParam()) + ".txt"),
            session_->Capture());
  Keys({"F10"});
  ExpectRanking(expected, title);
  if (below > 0) {
    EXPECT_TRUE(session_->WaitForText(" " + std::to_string(below) + " below 3 rounds ", kScreenTimeout))
        << session_->Capture();
  }
  WriteFile(fs::path(OAK_PICTURES_DIR) / ("ranking-limited-" + std::string(GetParam()) + ".txt"),
            session_->Capture());
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  EXPECT_NE(ReadFile(dir_ / "Ranking.fil").find("min-rounds=3\n"), std::string::npos);

  Start();
  OpenScoring();
  ExpectRanking(expected, title);
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, RankingSettingTest, ::testing::ValuesIn(kUsualTerminals),
                         TerminalTestName);

}  // namespace
}  // namespace oak::e2e
