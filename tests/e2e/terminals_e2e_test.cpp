// SPDX-License-Identifier: MIT
// oakstats on terminals as they come: keys whose sequences arrive in pieces
// over a slow link (written into the program's input with exact gaps by
// timed_input), a terminal smaller than the screen, terminals that cannot
// run it, monochrome ones and ones without an alternate screen, Ctrl+Z,
// characters that code page 437 cannot hold, and the mouse turned off.
#include <sys/stat.h>

#include <regex>

#include "tests/e2e/each_terminal.h"

namespace oak::e2e {
namespace {

struct Piece {
  int gapMs;  // after the piece before
  std::string bytes;
};

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char ch : bytes) {
    hex += kDigits[static_cast<unsigned char>(ch) >> 4];
    hex += kDigits[static_cast<unsigned char>(ch) & 15];
  }
  return hex;
}

class TerminalsTest : public EachTerminalTest {
 protected:
  // oakstats under timed_input, with `settings` before it on the command line.
  void StartTimed(const std::string& settings) {
    script_ = dir_ / "keys.script";
    ASSERT_EQ(::mkfifo(script_.c_str(), 0600), 0);
    StartCommand(settings + " '" + (bin_ / "timed_input").string() + "' '" + script_.string() + "' -- '" +
                 (bin_ / "oakstats").string() + "'");
  }

  // The pieces reach the program with their gaps between them.
  void Send(const std::vector<Piece>& pieces) const {
    std::string lines;
    for (const Piece& piece : pieces) lines += std::to_string(piece.gapMs) + " " + Hex(piece.bytes) + "\n";
    std::ofstream(script_) << lines;
  }

  std::u32string FirstRank(std::string_view title) const {
    std::vector<std::u32string> rows = Rows();
    int row = TitleRow(rows, title);
    return row < 0 ? U"" : rows[static_cast<std::size_t>(row) + 1].substr(24, 4);
  }

  std::string Bell() const { return session_->Format("#{window_bell_flag}"); }

  fs::path script_;
};

TEST_P(TerminalsTest, AKeyInPiecesIsTheKeyAndEscAloneActsAtOnce) {
  StartTimed("");
  auto item = [this] { return HighlightedItem(); };
  // Down with 10 and 150 ms after its Esc, End cut after "Esc [", Home in
  // three pieces: on the menu each would have been Esc, the end.
  Send({{0, "\x1b"}, {10, "[B"}});
  EXPECT_TRUE(WaitFor(item, 2)) << session_->Capture();
  Send({{0, "\x1b"}, {150, "[B"}});
  EXPECT_TRUE(WaitFor(item, 3)) << session_->Capture();
  Send({{0, "\x1b["}, {150, "F"}});
  EXPECT_TRUE(WaitFor(item, 10)) << session_->Capture();
  Send({{0, "\x1b"}, {100, "[1"}, {100, "~"}});
  ASSERT_TRUE(WaitFor(item, 1)) << session_->Capture();

  // A ranking turns its page with PgDn in pieces (the first takes the bar
  // to the bottom of the page), and Esc alone still closes it.
  Keys({"Down", "Enter"});
  ASSERT_TRUE(session_->WaitForText("[Pg Dn]", kScreenTimeout)) << session_->Capture();
  Send({{0, "\x1b"}, {150, "[6~"}, {200, "\x1b["}, {150, "6~"}});
  EXPECT_TRUE(WaitFor([&] { return FirstRank(" Scoring "); }, std::u32string(U" 11.")))
      << session_->Capture();
  Send({{0, "\x1b"}});
  ASSERT_TRUE(session_->WaitForTextGone("[Pg Dn]", kScreenTimeout));
  EXPECT_TRUE(WaitFor(item, 2));

  // The History window: PgDn in pieces pages (or beeps) there and types
  // nothing into the form after it.
  Keys({"Home", "Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout)) << session_->Capture();
  const std::string form = session_->Capture();
  Keys({"F5"});
  ASSERT_TRUE(session_->WaitForText("═ History ═", kScreenTimeout)) << session_->Capture();
  Send({{0, "\x1b"}, {150, "[6~"}});
  std::this_thread::sleep_for(400ms);
  EXPECT_NE(session_->Capture().find("═ History ═"), std::string::npos);
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone("═ History ═", kScreenTimeout));
  EXPECT_EQ(session_->Capture(), form);
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();

  // Esc alone on the menu ends the program soon after the escape delay.
  const int pid = ProgramPid();
  ASSERT_GT(pid, 0);
  const auto sent = std::chrono::steady_clock::now();
  Send({{0, "\x1b"}});
  while (tmux::ProcessAlive(pid) && std::chrono::steady_clock::now() - sent < kScreenTimeout) {
    std::this_thread::sleep_for(2ms);
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  RecordProperty("lone_esc_to_end_ms", static_cast<int>(ms.count()));
  // A resource check with a wide margin, not a timing test: curses' own
  // default would take a whole second.
  EXPECT_LT(ms, 900ms);
  ExpectNormalEnd();
}

TEST_P(TerminalsTest, TheRestOfASequenceAfterTheDelayActsAsNothing) {
  StartTimed("ESCDELAY=1000");
  auto item = [this] { return HighlightedItem(); };
  EXPECT_EQ(Bell(), "0");
  Send({{0, "\x1b"}, {250, "[B"}});
  EXPECT_TRUE(WaitFor(item, 2)) << session_->Capture();
  Send({{0, "\x1b"}, {600, "[B"}});
  ASSERT_TRUE(WaitFor(item, 3)) << session_->Capture();
  // In a ranking, Esc whose rest comes late: Esc closes the ranking, and
  // the rest, "[B", opens nothing on the menu (B would be "Birdies per
  // Round"); it is refused with the bell.
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("[Pg Dn]", kScreenTimeout)) << session_->Capture();
  Send({{0, "\x1b"}, {1400, "[B"}});
  ASSERT_TRUE(session_->WaitForTextGone("[Pg Dn]", kScreenTimeout));
  std::this_thread::sleep_for(1200ms);
  EXPECT_LT(TitleRow(Rows(), " Birdies per Round "), 0) << session_->Capture();
  EXPECT_EQ(item(), 3);
  EXPECT_EQ(Bell(), "1");
  Keys({"Down"});
  EXPECT_TRUE(WaitFor(item, 4));
  Keys({"Escape"});
  ExpectNormalEnd();
}

TEST_P(TerminalsTest, TheSizeMessageIsAWayOut) {
  // Each way out, q from the form with a change pending, which the way out
  // saves on its way to the normal end.
  for (const char* key : {"Escape", "q", "C-c"}) {
    SCOPED_TRACE(key);
    Start();
    const bool form = std::string_view(key) == "q";
    if (form) {
      Keys({"Enter"});
      ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
      Keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
      session_->SendText("77");
    }
    session_->Resize(80, 24);
    ASSERT_TRUE(session_->WaitForText("Esc to quit", kScreenTimeout)) << session_->Capture();
    EXPECT_NE(session_->Capture().find("Please enlarge the terminal to 80 x 25"), std::string::npos);
    Keys({key});
    ExpectNormalEnd();
    EXPECT_NE(session_->Capture().find("Oak Stats Ended"), std::string::npos) << session_->Capture();
    session_->Resize(80, 25);
    if (HasFatalFailure()) return;
  }
}

TEST_P(TerminalsTest, CtrlZSuspendsAndFgComesBackAsBefore) {
  session_->SendText("'" + (bin_ / "oakstats").string() + "'");
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  auto item = [this] { return HighlightedItem(); };
  Keys({"Down"});
  ASSERT_TRUE(WaitFor(item, 2));
  Keys({"C-z"});
  ASSERT_TRUE(session_->WaitForText("Stopped", kScreenTimeout)) << session_->Capture();
  EXPECT_EQ(session_->Format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}"), "0 0 1");
  // What is typed now is the shell's.
  session_->SendText("echo typed-$((6 * 7))");
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("typed-42", kScreenTimeout)) << session_->Capture();
  session_->SendText("fg");
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  EXPECT_EQ(session_->Format("#{alternate_on} #{mouse_any_flag}"), "1 1");
  EXPECT_EQ(item(), 2);
  EXPECT_EQ(session_->Capture().find("typed"), std::string::npos);
  Keys({"Down"});
  EXPECT_TRUE(WaitFor(item, 3)) << session_->Capture();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor([this] { return ProgramPid(); }, 0));
  session_->SendText("echo $? > status.after");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor([this] { return fs::exists(dir_ / "status.after"); }, true));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadFile(dir_ / "status.after"), "0\n");
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
}

TEST_P(TerminalsTest, ACharacterCodePage437CannotHoldIsRefusedAndLeavesNothing) {
  Start();
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
  EXPECT_EQ(Bell(), "0");
  session_->SendText(
      "Ab\xe6\x97\xa5\xe6\x9c\xac"
      "c\xf0\x9f\x98\x80"
      "d");
  ASSERT_TRUE(session_->WaitForText("Name              Abcd\n", kScreenTimeout)) << session_->Capture();
  EXPECT_EQ(Bell(), "1");
  // Esc ends the changed field's edit, the next one leaves the form.
  Keys({"Escape", "Escape"});
  ASSERT_TRUE(session_->WaitForText("Record Not Saved", kScreenTimeout)) << session_->Capture();
  Keys({"C"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  Keys({"Escape"});
  ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalsTest, ::testing::ValuesIn(kUsualTerminals), TerminalTestName);

// Terminals of other kinds, each named by TERM on the command line.
class OtherTerminalsTest : public OakstatsTest {
 protected:
  std::string Program() const { return "'" + (bin_ / "oakstats").string() + "'"; }
};

TEST_F(OtherTerminalsTest, ATerminalThatCannotRunItIsRefusedAndNothingIsTouched) {
  struct Case {
    const char* settings;
    const char* message;
  };
  const Case cases[] = {
      {"TERM=dumb", "oakstats: the terminal \"dumb\" cannot be used: it has no cursor addressing"},
      {"env -u TERM", "oakstats: TERM is not set"},
      {"TERM=", "oakstats: TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Keys({"C-l"});
    session_->SendText(std::string(c.settings) + " " + Program() + "; echo status $?");
    Keys({"Enter"});
    ASSERT_TRUE(session_->WaitForText("status 1", kScreenTimeout)) << session_->Capture();
    EXPECT_NE(session_->Capture().find(c.message), std::string::npos) << session_->Capture();
    EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
  }
}

TEST_F(OtherTerminalsTest, WithoutColoursTheBarAndTheFieldBeingEditedAreReverseVideo) {
  for (const char* settings : {"TERM=vt100", "NO_COLOR=1"}) {
    SCOPED_TRACE(settings);
    StartCommand(std::string(settings) + " " + Program());
    // The row that shows the text, with its attributes.
    auto row = [this](std::string_view text) {
      std::istringstream plain(session_->Capture());
      std::istringstream attributed(session_->CaptureWithAttributes());
      for (std::string line, withAttributes;
           std::getline(plain, line) && std::getline(attributed, withAttributes);) {
        if (line.find(text) != std::string::npos) return withAttributes;
      }
      return std::string();
    };
    // tmux writes each change of attributes as one SGR sequence.
    auto has = [](const std::string& line, const char* attribute) {
      return std::regex_search(line, std::regex(std::string("\x1b\\[([0-9]+;)*") + attribute + "m"));
    };
    auto reverse = [&](std::string_view text) { return has(row(text), "7"); };
    const std::string screen = session_->CaptureWithAttributes();
    EXPECT_FALSE(has(screen, "(3|4|9|10)[0-7]")) << screen;  // no colour
    EXPECT_TRUE(has(screen, "1"));                           // bold stays
    EXPECT_TRUE(reverse("Maintain Players"));
    EXPECT_FALSE(reverse("Scoring Average"));
    Keys({"Enter"});
    ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
    EXPECT_TRUE(WaitFor([&] { return reverse("Name   "); }, true)) << session_->CaptureWithAttributes();
    EXPECT_FALSE(reverse("Skill Level"));
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([&] { return reverse("Skill Level"); }, true)) << session_->CaptureWithAttributes();
    EXPECT_FALSE(reverse("Name   "));
    Keys({"Escape"});
    ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
    Keys({"Escape"});
    ExpectNormalEnd();
  }
}

TEST_F(OtherTerminalsTest, WithoutAnAlternateScreenTheEndClearsItAndSaysSoOnTheFirstLine) {
  for (const char* term : {"linux", "vt220"}) {
    SCOPED_TRACE(term);
    StartCommand(std::string("TERM=") + term + " " + Program());
    EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
    Keys({"Escape"});
    ExpectNormalEnd();
    std::vector<std::u32string> rows = Rows();
    EXPECT_EQ(rows[0].substr(0, 16), U"Oak Stats Ended ");
    EXPECT_EQ(session_->Capture().find("Oak Stats Menu"), std::string::npos) << session_->Capture();
    Keys({"C-l"});
  }
}

TEST_F(OtherTerminalsTest, TheMouseCanBeTurnedOff) {
  struct Case {
    const char* setting;
    const char* option;
    const char* reporting;
  };
  const Case cases[] = {{"", "", "1"}, {"", " --no-mouse", "0"}, {"OAKSTATS_NO_MOUSE=1 ", "", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + c.option);
    StartCommand(c.setting + Program() + c.option);
    EXPECT_EQ(session_->Format("#{mouse_any_flag}"), c.reporting);
    Keys({"Escape"});
    ExpectNormalEnd();
  }
}

}  // namespace
}  // namespace oak::e2e
