// SPDX-License-Identifier: MIT
// oakstats reads the keys of every kind of terminal whatever TERM says, and
// nothing acts that the user did not mean: raw escape sequences sent on the
// menu, in a ranking and on the player form with an edit pending; a click
// on the form; keys typed while the terminal is too small; Ctrl+C.
#include "tests/e2e/each_terminal.h"

namespace oak::e2e {
namespace {

struct Sent {
  const char* bytes;
  const char* what;
};

// The same key as terminals of each kind send it, with Shift, Ctrl or Alt.
const std::vector<Sent> kUp = {{"\x1b[A", "xterm"},         {"\x1bOA", "xterm application"},
                               {"\x1b[1;5A", "xterm Ctrl"}, {"\x1b[a", "rxvt Shift"},
                               {"\x1bOa", "rxvt Ctrl"},     {"\x1b\x1b[A", "rxvt Alt"}};
const std::vector<Sent> kDown = {{"\x1b[B", "xterm"},         {"\x1bOB", "xterm application"},
                                 {"\x1b[1;5B", "xterm Ctrl"}, {"\x1b[b", "rxvt Shift"},
                                 {"\x1bOb", "rxvt Ctrl"},     {"\x1b\x1b[B", "rxvt Alt"}};
const std::vector<Sent> kHome = {
    {"\x1b[H", "xterm"}, {"\x1bOH", "xterm application"}, {"\x1b[1~", "tmux, Linux, PuTTY"},
    {"\x1b[7~", "rxvt"}, {"\x1b[1;2H", "xterm Shift"},    {"\x1b[7$", "rxvt Shift"}};
const std::vector<Sent> kEnd = {
    {"\x1b[F", "xterm"}, {"\x1bOF", "xterm application"}, {"\x1b[4~", "tmux, Linux, PuTTY"},
    {"\x1b[8~", "rxvt"}, {"\x1b[1;5F", "xterm Ctrl"},     {"\x1b[8^", "rxvt Ctrl"}};
const std::vector<Sent> kPgUp = {{"\x1b[5~", "all"}, {"\x1b[5;5~", "xterm Ctrl"}, {"\x1b[5$", "rxvt Shift"}};
const std::vector<Sent> kPgDn = {{"\x1b[6~", "all"}, {"\x1b[6;2~", "xterm Shift"}, {"\x1b[6^", "rxvt Ctrl"}};
// Sequences that are no key of the program; their last letters are hot
// letters of the menu.
const std::vector<Sent> kUnknown = {{"\x1bx", "Alt+x"},
                                    {"\x1b"
                                     "b",
                                     "Alt+b"},
                                    {"\x1bS", "Alt+S"},
                                    {"\x1b[99~", "CSI 99 ~"},
                                    {"\x1b[25~", "rxvt F13"},
                                    {"\x1b[E", "keypad 5"},
                                    {"\x1b[1;5E", "Ctrl+keypad 5"},
                                    {"\x1b[G", "PuTTY keypad 5"},
                                    {"\x1bOz", "SS3 z"},
                                    {"\x1b[?1;2c", "a reply"},
                                    {"\x1b[201~", "a paste's end mark alone"},
                                    {"\x1b\xc3\xa9", "Alt+é"}};
// Keys that the menu and the rankings have no use for (F1 opens their help).
const std::vector<Sent> kIdleOnMenus = {{"\x1b[13~", "rxvt F3"},
                                        {"\x1bOR", "xterm F3"},
                                        {"\x1b[[C", "Linux F3"},
                                        {"\x1b[2~", "Insert"},
                                        {"\x1b[3;5~", "Ctrl+Delete"},
                                        {"\x1bOp", "keypad 0, application"},
                                        {"\x1bOw", "keypad 7, application"}};
// In a ranking F3 opens its setting: F4, which it has no use for, stands in.
const std::vector<Sent> kIdleInRankings = {{"\x1b[14~", "rxvt F4"},
                                           {"\x1bOS", "xterm F4"},
                                           {"\x1b[[D", "Linux F4"},
                                           {"\x1b[2~", "Insert"},
                                           {"\x1b[3;5~", "Ctrl+Delete"},
                                           {"\x1bOp", "keypad 0, application"},
                                           {"\x1bOw", "keypad 7, application"}};

std::vector<Sent> Joined(std::initializer_list<std::vector<Sent>> lists) {
  std::vector<Sent> all;
  for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

class KeysTest : public EachTerminalTest {
 protected:
  // Sends each sequence, then `after`; the state must then be `expected`.
  template <typename State, typename Value>
  void ExpectEach(const std::vector<Sent>& sent, const std::string& after, State state,
                  const Value& expected) {
    for (const Sent& s : sent) {
      session_->SendText(std::string(s.bytes) + after);
      EXPECT_TRUE(WaitFor(state, expected)) << s.what << "\n" << session_->Capture();
    }
  }
};

TEST_P(KeysTest, RawSequencesOnTheMenuInARankingAndOnTheFormWithAnEditPending) {
  Start();
  auto item = [this] { return HighlightedItem(); };
  ASSERT_EQ(item(), 1);
  // The menu: each known key moves the bar, the others do nothing.
  for (std::size_t i = 0; i < kHome.size(); ++i) {
    ExpectEach({kEnd[i]}, "", item, 10);
    ExpectEach({kHome[i]}, "", item, 1);
  }
  for (std::size_t i = 0; i < kUp.size(); ++i) {
    ExpectEach({kDown[i]}, "", item, 2);
    ExpectEach({kUp[i]}, "", item, 1);
  }
  // Each dropped one is followed by Down and Up.
  ExpectEach(Joined({kUnknown, kIdleOnMenus, kPgUp, kPgDn}), "\x1b[B\x1b[A", item, 1);
  ASSERT_FALSE(HasFailure());

  // A ranking: PgDn, PgUp, End and Home turn its pages (PgDn and PgUp
  // first take the bar to the end of the page, then turn it).
  Keys({"S"});
  ASSERT_TRUE(session_->WaitForText("[Pg Dn]", kScreenTimeout)) << session_->Capture();
  auto rank = [this] { return FirstRank(); };
  ASSERT_EQ(rank(), U"  1.");
  for (std::size_t i = 0; i < kPgUp.size(); ++i) {
    ExpectEach({kPgDn[i]}, kPgDn[i].bytes, rank, std::u32string(U" 11."));
    ExpectEach({kPgUp[i]}, kPgUp[i].bytes, rank, std::u32string(U"  1."));
  }
  Keys({"End"});
  ASSERT_TRUE(WaitFor(rank, std::u32string(U" 31.")));
  for (std::size_t i = 0; i < kHome.size(); ++i) {
    ExpectEach({kHome[i]}, "", rank, std::u32string(U"  1."));
    ExpectEach({kEnd[i]}, "", rank, std::u32string(U" 31."));
  }
  // Each dropped one is followed by Home, which only shows in its effect.
  ExpectEach(Joined({kUnknown, kIdleInRankings, kUp, kDown}), "\x1b[H\x1b[6~\x1b[5~", rank,
             std::u32string(U"  1."));
  ASSERT_FALSE(HasFailure());
  // Esc alone still closes it.
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone("[Pg Dn]", kScreenTimeout));
  ASSERT_TRUE(WaitFor(item, 2));

  // The form, with a changed field not yet saved.
  session_->SendText(std::string(kHome[2].bytes) + "\r");
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout)) << session_->Capture();
  auto cursor = [this] { return Cursor(); };
  const std::string nameField = Cursor();
  Keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
  session_->SendText("77");
  Keys({"Up"});
  ASSERT_TRUE(session_->WaitForText("77", kScreenTimeout));
  Keys({"Home"});
  ASSERT_TRUE(WaitFor(cursor, nameField));
  Keys({"Down"});
  ASSERT_TRUE(WaitFor([&] { return Cursor() != nameField; }, true));
  const std::string secondField = Cursor();
  for (std::size_t i = 0; i < kHome.size(); ++i) {
    ExpectEach({kUp[i]}, "", cursor, nameField);
    ExpectEach({kDown[i]}, "", cursor, secondField);
    ExpectEach({kHome[i]}, "", cursor, nameField);
    ExpectEach({kDown[i]}, "", cursor, secondField);
  }
  ExpectEach(kUnknown, "\x1b[A\x1b[B", cursor, secondField);
  ASSERT_EQ(session_->Capture().find("Record "), std::string::npos) << session_->Capture();

  // The change is still pending: Esc asks about it.
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText("Record Not Saved", kScreenTimeout)) << session_->Capture();
  Keys({"C"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  EXPECT_EQ(ReadFile(dir_ / "members.lst"), ExportOrder(Members(members_)));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
}

// Mouse reports in the X10 form: button, column and row, each plus 32.
std::string Click(int button, int col, int row) {
  auto report = [&](int code) {
    return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(33 + col) +
           static_cast<char>(33 + row);
  };
  return report(button) + report(3);
}

TEST_P(KeysTest, AClickOnTheFormIsNotActedOnLater) {
  Start();
  auto item = [this] { return HighlightedItem(); };
  // A right click would be Esc on the menu, a left one Enter.
  for (int button : {2, 0}) {
    SCOPED_TRACE(button);
    Keys({"Home", "Enter"});
    ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout)) << session_->Capture();
    session_->SendText(Click(button, 40, 12));
    Keys({"Escape"});
    ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
    // The next key is the next thing the menu acts on.
    Keys({"Down"});
    EXPECT_TRUE(WaitFor(item, 2)) << session_->Capture();
    EXPECT_FALSE(fs::exists(dir_ / "modes.after"));
  }
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

TEST_P(KeysTest, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
  Start();
  auto item = [this] { return HighlightedItem(); };
  Keys({"Down"});
  ASSERT_TRUE(WaitFor(item, 2));
  session_->Resize(70, 20);
  ASSERT_TRUE(session_->WaitForText("Please enlarge the terminal to 80 x 25", kScreenTimeout));
  // A hot letter, Down and Enter, each of which would act on the menu (Esc
  // would end the program: the message says so).
  session_->SendText("S\x1b[B\r");
  ASSERT_TRUE(session_->WaitForInputTaken(kScreenTimeout));
  session_->Resize(80, 25);
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  EXPECT_EQ(item(), 2);
  EXPECT_EQ(session_->Capture().find("Please enlarge"), std::string::npos);
  Keys({"Down"});
  EXPECT_TRUE(WaitFor(item, 3)) << session_->Capture();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "No\r\n");
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

TEST_P(KeysTest, CtrlCEndsAsSigintDoesAndKeepsWhatWasSaved) {
  auto gameWord6 = [this] {
    std::istringstream screen(session_->Capture());
    for (std::string line; std::getline(screen, line);) {
      std::size_t at = line.find("Game Word 6 ");
      if (at == std::string::npos) continue;
      std::istringstream rest(line.substr(at + 12));
      std::string value;
      rest >> value;
      // A number wider than its column is shown after a '%'.
      return value.starts_with('%') ? value.substr(1) : value;
    }
    return std::string();
  };
  Start();
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
  Keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
  session_->SendText("4242");
  SaveTheForm();
  if (HasFatalFailure()) return;
  // A second change, never saved.
  Keys({"Home", "Enter", "Enter", "Enter", "Enter", "Enter"});
  session_->SendText("99");
  Keys({"Up"});
  ASSERT_TRUE(WaitFor(gameWord6, std::string("99"))) << session_->Capture();
  Keys({"C-c"});
  // The shell stops the rest of the command line, as after SIGINT; its
  // next command sees how the program ended.
  ASSERT_TRUE(WaitFor([this] { return ProgramPid(); }, 0));
  session_->SendText("echo $? > status.after; stty -g > modes.after");
  Keys({"Enter"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "status.after"), "130\n");
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "No\r\n");

  // The next start rebuilds; what the database holds shows, not what the
  // member list would bring back.
  WriteFile(dir_ / "members.lst", "");
  Start();
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
  EXPECT_TRUE(WaitFor(gameWord6, std::string("4242"))) << session_->Capture();
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysTest, ::testing::ValuesIn(kUsualTerminals), TerminalTestName);

}  // namespace
}  // namespace oak::e2e
