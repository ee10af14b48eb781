// SPDX-License-Identifier: MIT
// The terminal console in a real terminal: the demo program runs in tmux at
// 80 x 25 and is read back through the screen tmux keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux/tmux_session.h"

namespace oak::console {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;
constexpr std::size_t kKeysShown = 12;  // the demo echoes the last twelve keys

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux::Session::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  void TearDown() override { KillLeftoverDemo(); }

  // A demo left running by a failed check must not outlive its session.
  void KillLeftoverDemo() {
    if (demoPid_ > 0 && tmux::ProcessAlive(demoPid_)) ::kill(demoPid_, SIGKILL);
    demoPid_ = 0;
  }

  // The demo runs under a shell that first says "ready" and waits for Enter,
  // so that the terminal's modes can be read before the demo changes them;
  // afterwards the shell keeps the pane open until the terminal goes away.
  void StartDemo(std::string locale = "C.UTF-8", std::string arguments = "", std::string shellSetup = "",
                 std::string term = "tmux-256color") {
    KillLeftoverDemo();
    tmux::SessionOptions options;
    options.term = term;
    options.command = shellSetup + "printf 'ready\\n'; read go; '" + OAK_CONSOLE_DEMO + "' " +
                      arguments + "; echo demo-ended $?; exec cat >/dev/null";
    options.directory = std::filesystem::temp_directory_path().string();
    options.environment = {"LANG=" + locale, "LC_ALL=" + locale};
    session_ = std::make_unique<tmux::Session>(options);
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitForText("ready", kPatience)) << session_->Capture();
    modesBefore_ = session_->TerminalModes();
    ASSERT_FALSE(modesBefore_.empty());
    session_->SendKeys({"Enter"});
    ASSERT_TRUE(session_->WaitForText("Console Demo", kPatience)) << session_->Capture();
    std::vector<int> children = tmux::ChildProcesses(session_->PanePid());
    ASSERT_EQ(children.size(), 1u);
    demoPid_ = children[0];
  }

  void ExpectKeysShown(const std::vector<std::string>& keyNames, const std::string& codes) {
    session_->SendKeys(keyNames);
    EXPECT_TRUE(session_->WaitForText("Keys: " + codes + " ", kPatience)) << session_->Capture();
  }

  // After the demo has ended: the shell's screen is back with the terminal
  // modes, mouse reporting and cursor as they were.
  void ExpectTerminalGivenBack(const std::string& ending) {
    ASSERT_TRUE(session_->WaitForText(ending, kPatience)) << session_->Capture();
    EXPECT_EQ(session_->TerminalModes(), modesBefore_);
    EXPECT_EQ(session_->Format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}"), "0 0 1");
    EXPECT_EQ(session_->Capture().find("Console Demo"), std::string::npos);
  }

  std::unique_ptr<tmux::Session> session_;
  std::string modesBefore_;
  int demoPid_ = 0;
};

TEST_F(TerminalConsoleTest, ShowsTheBoxInColourEchoesKeysAndGivesTheTerminalBackOnSigterm) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  std::string screen = session_->Capture();
  for (const char* glyph : {"╔", "═", "╗", "║", "╚", "╝", "☺☻♥♦", "⌂", "░▒▓█", "┌─┐"}) {
    EXPECT_NE(screen.find(glyph), std::string::npos) << glyph << "\n" << screen;
  }
  std::string colours = session_->CaptureWithAttributes();
  for (const char* code : {"\x1b[44m", "\x1b[93m", "\x1b[97m", "\x1b[41m"}) {
    EXPECT_NE(colours.find(code), std::string::npos) << code + 1;
  }
  EXPECT_EQ(session_->Format("#{alternate_on} #{mouse_all_flag}"), "1 1");

  ExpectKeysShown(
      {"x", "F1", "F10", "Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC"},
      "120 0+59 0+68 0+72 0+80 0+75 0+77 0+71 0+79 0+73 0+81 0+82");
  // (Ctrl+Z suspends: the e2e tests stop and continue the program.)
  ExpectKeysShown({"DC", "BTab", "Tab", "BSpace", "C-h", "Enter", "C-j", "C-y", "é"},
                  "0+73 0+81 0+82 0+83 0+15 9 8 8 13 13 25 130");
  ExpectKeysShown({"Escape"}, "0+81 0+82 0+83 0+15 9 8 8 13 13 25 130 27");

  session_->SendKeys({"b"});
  EXPECT_TRUE(session_->WaitForText(" 27 98 ", kPatience));
  EXPECT_EQ(session_->Format("#{window_bell_flag}"), "1");

  ASSERT_EQ(::kill(demoPid_, SIGTERM), 0);
  ExpectTerminalGivenBack("demo-ended 143");
}

// Raw sequences as terminals of each kind send them, and the key each must
// give (empty: none, the sequence is dropped with the bell).
struct RawKey {
  const char* bytes;
  const char* code;
};
constexpr RawKey kRawKeys[] = {
    {"\x1b[A", "0+72"},      {"\x1bOB", "0+80"},     {"\x1b[1;5B", "0+80"}, {"\x1b[a", "0+72"},
    {"\x1bOd", "0+75"},      {"\x1b\x1b[C", "0+77"}, {"\x1b[H", "0+71"},    {"\x1bOF", "0+79"},
    {"\x1b[1~", "0+71"},     {"\x1b[4~", "0+79"},    {"\x1b[7~", "0+71"},   {"\x1b[8$", "0+79"},
    {"\x1b[1;2H", "0+71"},   {"\x1b[2~", "0+82"},    {"\x1b[3;5~", "0+83"}, {"\x1b[5~", "0+73"},
    {"\x1b[6^", "0+81"},     {"\x1bOP", "0+59"},     {"\x1b[11~", "0+59"},  {"\x1b[[B", "0+60"},
    {"\x1b[1;2R", "0+61"},   {"\x1b[15~", "0+63"},   {"\x1b[21~", "0+68"},  {"\x1b[23~", "0+133"},
    {"\x1b[24;5~", "0+134"}, {"\x1bOM", "13"},       {"\x1bOp", "48"},      {"\x1bOy", "57"},
    {"\x1bOk", "43"},        {"\x1b[Z", "0+15"},     {"\x1bx", ""},         {"\x1b[99~", ""},
    {"\x1b[E", ""},          {"\x1b[?1;2c", ""},     {"\x1b[201~", ""},     {"\x1bOz", ""},
    {"\x1b[1 q", ""},        {"\x1b[1;5E", ""},      {"\x1b\xc3\xa9", ""},
};

TEST_F(TerminalConsoleTest, RawSequencesOfEveryTerminalReadAsTheirKeysWhateverTermSays) {
  for (const char* term : {"xterm-256color", "screen-256color"}) {
    SCOPED_TRACE(term);
    ASSERT_NO_FATAL_FAILURE(StartDemo("C.UTF-8", "", "", term));
    EXPECT_EQ(session_->Format("#{window_bell_flag}"), "0");
    // Twelve keys at a time, as many as the demo shows, so that the echo
    // is exactly the keys of one batch; the dropped ones lie between.
    std::string bytes;
    std::vector<std::string> codes;
    auto sendBatch = [&] {
      while (codes.size() < kKeysShown) {
        bytes += "x";
        codes.push_back("120");
      }
      std::string shown;
      for (const std::string& code : codes) shown += (shown.empty() ? "" : " ") + code;
      session_->SendText(bytes);
      EXPECT_TRUE(session_->WaitForText("Keys: " + shown + " ", kPatience)) << session_->Capture();
      bytes.clear();
      codes.clear();
    };
    for (const RawKey& key : kRawKeys) {
      bytes += key.bytes;
      if (*key.code != '\0') codes.push_back(key.code);
      if (codes.size() == kKeysShown) sendBatch();
    }
    sendBatch();
    EXPECT_EQ(session_->Format("#{window_bell_flag}"), "1");
    session_->SendKeys({"q"});
    ExpectTerminalGivenBack("demo-ended 0");
  }
}

TEST_F(TerminalConsoleTest, CtrlCEndsTheProgramAsSigintDoes) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  session_->SendKeys({"C-c"});
  ExpectTerminalGivenBack("demo-ended 130");
}

TEST_F(TerminalConsoleTest, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  ExpectKeysShown({"a"}, "97");
  session_->Resize(60, 20);
  ASSERT_TRUE(session_->WaitForText("Please enlarge", kPatience)) << session_->Capture();
  session_->SendText("bcd\x1b[A");
  ASSERT_TRUE(session_->WaitForInputTaken(kPatience));
  session_->Resize(80, 25);
  ASSERT_TRUE(session_->WaitForText("Console Demo", kPatience)) << session_->Capture();
  ExpectKeysShown({"e"}, "97 101");
}

TEST_F(TerminalConsoleTest, QuitGivesTheTerminalBackAndLeavesTheLinePrintedAfter) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  session_->SendKeys({"q"});
  ExpectTerminalGivenBack("demo-ended 0");
  EXPECT_NE(session_->Capture().find("Console demo ended"), std::string::npos);
}

TEST_F(TerminalConsoleTest, SignalsFromOutsideAndCrashesGiveTheTerminalBack) {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(::strsignal(signal));
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    ASSERT_EQ(::kill(demoPid_, signal), 0);
    ExpectTerminalGivenBack("demo-ended");
  }
}

TEST_F(TerminalConsoleTest, ClosedTerminalEndsTheProgram) {
  // Also when the hangup signal is ignored (as under nohup): the end of the
  // input then ends the program instead of a loop on a dead terminal.
  for (const char* shellSetup : {"", "trap '' HUP; "}) {
    SCOPED_TRACE(shellSetup);
    ASSERT_NO_FATAL_FAILURE(StartDemo("C.UTF-8", "", shellSetup));
    session_->KillPane();
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (tmux::ProcessAlive(demoPid_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(tmux::ProcessAlive(demoPid_));
  }
}

TEST_F(TerminalConsoleTest, SmallTerminalAsksToBeEnlargedAndTheScreenComesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  session_->Resize(60, 20);
  EXPECT_TRUE(session_->WaitForText("Please enlarge the terminal to 80 x 25", kPatience))
      << session_->Capture();
  EXPECT_EQ(session_->Capture().find("Console Demo"), std::string::npos);

  session_->Resize(100, 30);
  ASSERT_TRUE(session_->WaitForText("Console Demo", kPatience)) << session_->Capture();
  std::string screen = session_->Capture();
  EXPECT_EQ(screen.find("Please enlarge"), std::string::npos);
  // At the top left: the box's corner on row 5, column 3, as at 80 x 25.
  std::size_t row5 = 0;
  for (int row = 0; row < 4; ++row) row5 = screen.find('\n', row5) + 1;
  EXPECT_EQ(screen.compare(row5, std::string("▒▒╔").size(), "▒▒╔"), 0) << screen;
  EXPECT_NE(screen.find("║ Press q to end"), std::string::npos);
}

// Mouse reports as an xterm sends them: ESC [ M, then the button, column and
// row, each plus 32 (columns and rows from 1).
std::string MouseReport(int button, int col, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(33 + col) +
         static_cast<char>(33 + row);
}

TEST_F(TerminalConsoleTest, MouseButtonsMovementAndWheel) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  EXPECT_TRUE(session_->WaitForText("buttons seen 0 at column 40 row 12", kPatience));
  // Movement only: the pointer moves by the cells moved since the last report.
  constexpr int kMotion = 32 + 3;
  session_->SendText(MouseReport(kMotion, 30, 10));
  session_->SendText(MouseReport(kMotion, 33, 8));
  EXPECT_TRUE(session_->WaitForText("buttons seen 0 at column 43 row 10", kPatience))
      << session_->Capture();
  // A left click, pressed and released before the program looks, is seen.
  session_->SendText(MouseReport(0, 33, 8) + MouseReport(3, 33, 8));
  EXPECT_TRUE(session_->WaitForText("buttons seen 1 at", kPatience)) << session_->Capture();
  session_->SendText(MouseReport(2, 33, 8) + MouseReport(3, 33, 8));
  EXPECT_TRUE(session_->WaitForText("buttons seen 3 at", kPatience)) << session_->Capture();
  // The wheel gives Up and Down.
  session_->SendText(MouseReport(64, 33, 8) + MouseReport(65, 33, 8));
  EXPECT_TRUE(session_->WaitForText("Keys: 0+72 0+80 ", kPatience)) << session_->Capture();
}

TEST_F(TerminalConsoleTest, WaitingForAKeyUsesNoCpuEvenAfterTheMouseMoved) {
  // A resource check, not a timing test: a program that waits for a key
  // blocks in the kernel and so uses next to no processor time, also when
  // it reads only keys and the mouse has moved.
  for (const char* arguments : {"", "--keys-only"}) {
    SCOPED_TRACE(arguments);
    ASSERT_NO_FATAL_FAILURE(StartDemo("C.UTF-8", arguments));
    session_->SendText(MouseReport(32 + 3, 30, 10) + MouseReport(32 + 3, 31, 11));
    session_->SendKeys({"x"});
    ASSERT_TRUE(session_->WaitForText("Keys: 120 ", kPatience)) << session_->Capture();
    double before = tmux::CpuSeconds(demoPid_);
    std::this_thread::sleep_for(3s);
    EXPECT_LT(tmux::CpuSeconds(demoPid_) - before, 0.05);
    EXPECT_TRUE(tmux::ProcessAlive(demoPid_));
  }
}

TEST_F(TerminalConsoleTest, WithoutUnicodeTheBoxIsDrawnWithLineDrawingCharacters) {
  ASSERT_NO_FATAL_FAILURE(StartDemo("C"));
  // tmux shows cells of the line-drawing set as their letters (l q k for
  // the corners and the line), with the set's shift codes among the
  // attributes.
  std::string screen = session_->Capture();
  EXPECT_NE(screen.find("lqqq"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Console Demo"), std::string::npos);
  EXPECT_EQ(screen.find("☺"), std::string::npos);
  EXPECT_NE(session_->CaptureWithAttributes().find('\x0e'), std::string::npos);
  session_->SendKeys({"q"});
  ExpectTerminalGivenBack("demo-ended 0");
}

TEST(TerminalConsoleWithoutTerminal, SaysSoInOneLineAndExitsWithOneTouchingNoFile) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("oak_console_notty_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string output =
      tmux::RunProgram({"sh", "-c", "cd \"$1\" && \"$2\" </dev/null 2>&1; echo \"status $?\"", "sh",
                        dir.string(), OAK_CONSOLE_DEMO});
  EXPECT_EQ(output, "console_demo: standard input and output must be a terminal\nstatus 1\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oak::console
