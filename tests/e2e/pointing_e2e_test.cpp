// SPDX-License-Identifier: MIT
// oakstats with a mouse that points (SGR reports), pastes of both kinds,
// F7 on a player created in the same visit, and the help of each screen.
#include "tests/e2e/each_terminal.h"

namespace oak::e2e {
namespace {

// An SGR mouse report pressed and released at a cell (rows and columns
// from 1); 64 and 65 are steps of the wheel, which have no release.
std::string Click(int button, int row, int col) {
  const std::string at = std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row);
  return "\x1b[<" + at + "M\x1b[<" + at + "m";
}
std::string Wheel(bool down, int row, int col) {
  return "\x1b[<" + std::to_string(down ? 65 : 64) + ";" + std::to_string(col) + ";" + std::to_string(row) +
         "M";
}
constexpr int kLeft = 0, kRight = 2;
// The menu's item i stands on row 9 + i, the ranking's line i on row 8 + i.
constexpr int kMenuRow = 9, kRankingRow = 8;

class PointingTest : public EachTerminalTest {
 protected:
  std::u32string FirstRank(std::string_view title) const {
    std::vector<std::u32string> rows = Rows();
    int row = TitleRow(rows, title);
    return row < 0 ? U"" : rows[static_cast<std::size_t>(row) + 1].substr(24, 4);
  }
  // The text in the Name field.
  std::string Name() const {
    std::istringstream lines(session_->Capture());
    for (std::string line; std::getline(lines, line);) {
      std::size_t at = line.find("Name     ");
      if (at != std::string::npos) return line.size() > 26 ? line.substr(26) : std::string();
    }
    return {};
  }
  std::string SkillRow() const {
    std::istringstream lines(session_->Capture());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Skill Level") != std::string::npos) return line;
    }
    return {};
  }
  std::vector<std::string> SortedNames() const {
    // In key order: the names as stored, blank-padded.
    std::vector<std::string> names;
    for (const Member& m : Members(members_)) names.push_back(m.Name());
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name.erase(name.find_last_not_of(' ') + 1);
    return names;
  }
};

TEST_P(PointingTest, AClickChoosesWhatIsUnderThePointerAndTheWheelScrolls) {
  Start();
  auto item = [this] { return HighlightedItem(); };
  // A right click on the menu, and clicks beside its items, do nothing.
  session_->SendText(Click(kRight, kMenuRow + 3, 40) + Click(kLeft, 5, 40) + Click(kLeft, kMenuRow + 3, 10));
  Keys({"Down"});
  ASSERT_TRUE(WaitFor(item, 2)) << session_->Capture();
  // The wheel moves the bar; a click on the fourth item opens its ranking.
  session_->SendText(Wheel(true, 12, 40) + Wheel(true, 12, 40) + Wheel(false, 12, 40));
  ASSERT_TRUE(WaitFor(item, 3)) << session_->Capture();
  session_->SendText(Click(kLeft, kMenuRow + 4, 40));
  const std::string_view greens = " Greens in Regulation ";
  ASSERT_TRUE(WaitFor([&] { return FirstRank(greens); }, std::u32string(U"  1."))) << session_->Capture();
  // In the ranking the wheel scrolls three lines a step; a click on a line
  // closes it, as Enter does.
  session_->SendText(Wheel(true, 12, 40));
  EXPECT_TRUE(WaitFor([&] { return FirstRank(greens); }, std::u32string(U"  4."))) << session_->Capture();
  session_->SendText(Wheel(false, 12, 40) + Wheel(false, 12, 40));
  EXPECT_TRUE(WaitFor([&] { return FirstRank(greens); }, std::u32string(U"  1."))) << session_->Capture();
  session_->SendText(Click(kLeft, kRankingRow + 5, 40));
  ASSERT_TRUE(WaitFor([&] { return FirstRank(greens); }, std::u32string())) << session_->Capture();
  EXPECT_TRUE(WaitFor(item, 4));
  // A right click in a ranking is Esc.
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor([&] { return FirstRank(greens); }, std::u32string(U"  1.")));
  session_->SendText(Click(kRight, kRankingRow + 5, 40));
  ASSERT_TRUE(WaitFor([&] { return FirstRank(greens); }, std::u32string())) << session_->Capture();

  // On the form the wheel pages through the players.
  const std::vector<std::string> names = SortedNames();
  Keys({"Home", "Enter"});
  ASSERT_TRUE(WaitFor([this] { return Name(); }, names[0])) << session_->Capture();
  session_->SendText(Wheel(true, 12, 40) + Wheel(true, 12, 40));
  EXPECT_TRUE(WaitFor([this] { return Name(); }, names[2])) << session_->Capture();
  session_->SendText(Wheel(false, 12, 40));
  EXPECT_TRUE(WaitFor([this] { return Name(); }, names[1])) << session_->Capture();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor(item, 1)) << session_->Capture();
  Keys({"Escape"});
  ExpectNormalEnd();
}

TEST_P(PointingTest, APasteStaysInTheNameFieldWithOrWithoutItsMarks) {
  Start();
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout)) << session_->Capture();
  const std::string skill = SkillRow();
  const std::string field = Cursor();
  const std::string pasted = "Bartholomew Richardson-Smythe\rNovice\tExpert";
  // A bracketed paste, then the same characters at once without marks, as
  // a terminal without bracketed paste sends them.
  session_->Paste(pasted);
  EXPECT_TRUE(WaitFor([this] { return Name(); }, std::string("Bartholomew Ric"))) << session_->Capture();
  EXPECT_EQ(session_->Format("#{window_bell_flag}"), "1");
  Keys({"C-y"});
  ASSERT_TRUE(WaitFor([this] { return Name(); }, std::string()));
  session_->SendText("Richardson-Smythe Bartholomew");
  EXPECT_TRUE(WaitFor([this] { return Name(); }, std::string("Richardson-Smyt"))) << session_->Capture();
  // Still in the Name field, nothing else changed, no list or prompt open.
  EXPECT_EQ(Cursor().substr(Cursor().find(',')), field.substr(field.find(',')));
  EXPECT_EQ(SkillRow(), skill);
  EXPECT_EQ(session_->Capture().find(" Choose : "), std::string::npos);
  EXPECT_EQ(session_->Capture().find("Record "), std::string::npos);
  Keys({"Escape", "Escape"});
  ASSERT_TRUE(session_->WaitForText("Record Not Saved", kScreenTimeout)) << session_->Capture();
  // A paste answers no prompt; C does.
  session_->Paste("Save it");
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(session_->Capture().find("Record Not Saved"), std::string::npos) << session_->Capture();
  Keys({"C"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  // On the menu a paste is refused: none of its letters chooses an item.
  session_->Paste("Scoring");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(HighlightedItem(), 1);
  EXPECT_NE(session_->Capture().find(" Oak Stats Menu "), std::string::npos);
  Keys({"Escape"});
  ExpectNormalEnd();
  EXPECT_EQ(ReadFile(dir_ / "members.lst"), ExportOrder(Members(members_)));
}

TEST_P(PointingTest, F7RenamesAPlayerCreatedAndSavedInTheSameVisit) {
  Start();
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout)) << session_->Capture();
  Keys({"F9"});
  ASSERT_TRUE(WaitFor([this] { return Name(); }, std::string()));
  session_->SendText("Zed Newman");
  SaveTheForm();
  if (HasFatalFailure()) return;
  Keys({"Home", "C-y"});
  session_->SendText("Zed Oldman");
  Keys({"Enter", "F7"});
  ASSERT_TRUE(session_->WaitForText("Press [R] to Replace this record", kScreenTimeout))
      << session_->Capture();
  Keys({"R"});
  ASSERT_TRUE(session_->WaitForText("Record Saved", kScreenTimeout)) << session_->Capture();
  Keys({"x"});
  ASSERT_TRUE(session_->WaitForTextGone("Record Saved", kScreenTimeout));
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  const std::string list = ReadFile(dir_ / "members.lst");
  EXPECT_EQ(list.size(), 41u * kMemberBytes);
  EXPECT_NE(list.find("Zed Oldman"), std::string::npos);
  EXPECT_EQ(list.find("Zed Newman"), std::string::npos);
  Keys({"Escape"});
  ExpectNormalEnd();
}

TEST_P(PointingTest, F1ShowsTheKeysOfEachScreenAndEscLeavesItAsItWas) {
  Start();
  // Opens the help with `key`, expects `text` in it, and closes it again.
  auto help = [this](const char* key, std::string_view text) {
    const std::string before = session_->Capture();
    Keys({key});
    ASSERT_TRUE(session_->WaitForText(text, kScreenTimeout)) << key << "\n" << session_->Capture();
    EXPECT_NE(session_->Capture().find("Esc closes"), std::string::npos);
    Keys({"Escape"});
    ASSERT_TRUE(session_->WaitForTextGone(text, kScreenTimeout)) << session_->Capture();
    EXPECT_EQ(session_->Capture(), before) << key;
  };
  help("F1", "end Oak Stats");
  help("?", "end Oak Stats");
  Keys({"Down", "Enter"});
  ASSERT_TRUE(session_->WaitForText("[Pg Dn]", kScreenTimeout));
  help("F1", "Ranking keys");
  help("?", "Ranking keys");
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone("[Pg Dn]", kScreenTimeout));
  Keys({"Home", "Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
  help("F1", "find the name typed in Name");
  // On the form ? is typed: it is a character of the name.
  Keys({"F5"});
  ASSERT_TRUE(session_->WaitForText("═ History ═", kScreenTimeout));
  help("F1", "History keys");
  help("?", "History keys");
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone("═ History ═", kScreenTimeout));
  Keys({"Enter", "F8"});
  ASSERT_TRUE(session_->WaitForText(" Choose : ", kScreenTimeout)) << session_->Capture();
  help("F1", "Choice list keys");
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone(" Choose : ", kScreenTimeout));
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  Keys({"Escape"});
  ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Terminals, PointingTest, ::testing::ValuesIn(kUsualTerminals), TerminalTestName);

}  // namespace
}  // namespace oak::e2e
