// SPDX-License-Identifier: MIT
// The window framework in a real terminal: the demo program runs from an
// interactive shell in an 80 x 25 tmux pane and is read back, with its
// colours, through the screen tmux keeps.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/tmux/tmux_session.h"

namespace {

using namespace std::chrono_literals;

// Generous, for the sanitizer builds; every wait polls and ends early.
constexpr auto kPatience = 30s;
constexpr std::string_view kPrompt = "ui-demo-shell$";

// Colour numbers as the terminal counts them (red is 1, blue 4).
constexpr int kTerminalBlack = 0;
constexpr int kTerminalRed = 1;
constexpr int kTerminalBlue = 4;
constexpr int kTerminalGrey = 7;
constexpr int kTerminalDarkGrey = 8;
constexpr int kDefaultColour = -1;

// Where the demo's window of entries has its bottom right corner (0-based).
constexpr std::size_t kEntriesBottomRow = 11;
constexpr std::size_t kEntriesRightColumn = 42;

struct Cell {
  char32_t ch = U' ';
  int foreground = kDefaultColour;
  int background = kDefaultColour;
};
using Row = std::vector<Cell>;

void ApplySgr(std::string_view parameters, Cell& pen) {
  std::vector<int> codes;
  int value = 0;
  for (char c : parameters) {
    if (c == ';') {
      codes.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
    }
  }
  codes.push_back(value);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0) {
      pen.foreground = pen.background = kDefaultColour;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = code - 30;
    } else if (code >= 90 && code <= 97) {
      pen.foreground = code - 90 + 8;
    } else if (code >= 40 && code <= 47) {
      pen.background = code - 40;
    } else if (code >= 100 && code <= 107) {
      pen.background = code - 100 + 8;
    } else if (code == 39) {
      pen.foreground = kDefaultColour;
    } else if (code == 49) {
      pen.background = kDefaultColour;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (code == 38 ? pen.foreground : pen.background) = codes[i + 2];
      i += 2;
    }
  }
}

// The screen as capture-pane -e shows it: UTF-8 text with the escape
// sequences that set the colours, which carry over from row to row.
std::vector<Row> DecodeScreen(const std::string& captured) {
  std::vector<Row> rows(1);
  Cell pen;
  for (std::size_t i = 0; i < captured.size();) {
    auto byte = static_cast<unsigned char>(captured[i]);
    if (byte == '\n') {
      rows.emplace_back();
      ++i;
    } else if (byte == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
      // A control sequence ends with its first byte from '@' to '~'.
      std::size_t end = i + 2;
      while (end < captured.size() && (captured[end] < '@' || captured[end] > '~')) ++end;
      if (end == captured.size()) break;
      if (captured[end] == 'm') {
        ApplySgr(std::string_view(captured).substr(i + 2, end - i - 2), pen);
      }
      i = end + 1;
    } else {
      std::size_t extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
      char32_t code = extra == 0 ? byte : byte & (0x3Fu >> extra);
      for (std::size_t k = 1; k <= extra && i + k < captured.size(); ++k) {
        code = (code << 6) | (static_cast<unsigned char>(captured[i + k]) & 0x3Fu);
      }
      Cell cell = pen;
      cell.ch = code;
      rows.back().push_back(cell);
      i += 1 + extra;
    }
  }
  return rows;
}

// The cells of a menu item: the item's text inside the menu's single-line
// frame; empty when the menu is not on the screen.
Row MenuItemCells(const std::vector<Row>& screen, std::string_view asciiItem) {
  std::u32string item(asciiItem.begin(), asciiItem.end());
  for (const Row& row : screen) {
    std::u32string text;
    for (const Cell& cell : row) text += cell.ch;
    std::size_t frame = text.find(U'│');
    if (frame == std::u32string::npos) continue;
    std::size_t start = text.find_first_not_of(U' ', frame + 1);
    if (start == std::u32string::npos || text.compare(start, item.size(), item) != 0) continue;
    return Row(row.begin() + static_cast<std::ptrdiff_t>(start),
               row.begin() + static_cast<std::ptrdiff_t>(start + item.size()));
  }
  return {};
}

bool AllOnBackground(const Row& cells, int background) {
  if (cells.empty()) return false;
  for (const Cell& cell : cells) {
    if (cell.background != background) return false;
  }
  return true;
}

// Mouse reports as an xterm sends them: ESC [ M, then the button, column and
// row (0-based), each plus 32 and the position plus one more.
std::string MouseReport(int button, int col, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(33 + col) +
         static_cast<char>(33 + row);
}
constexpr int kLeftButton = 0, kRightButton = 2, kReleased = 3, kMotion = 32 + 3;

// The demo among the processes below the pane's, which are shells; 0 when
// it is not running.
int DemoProcess(int panePid) {
  std::vector<int> pending{panePid};
  while (!pending.empty()) {
    int pid = pending.back();
    pending.pop_back();
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && std::filesystem::equivalent(program, OAK_UI_DEMO, error)) return pid;
    for (int child : oak::tmux::ChildProcesses(pid)) pending.push_back(child);
  }
  return 0;
}

class UiTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!oak::tmux::Session::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // A shell at its prompt, whose terminal modes are read before the demo is
  // started from it.
  void StartDemo() {
    oak::tmux::SessionOptions options;
    options.command = "sh -i";
    options.directory = std::filesystem::temp_directory_path().string();
    // The demo's path comes from the environment, so that the command line
    // stays on one row however deep the build tree lies.
    options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PS1=" + std::string(kPrompt) + " ",
                           "ENV=", std::string("UI_DEMO=") + OAK_UI_DEMO};
    session_ = std::make_unique<oak::tmux::Session>(options);
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitForText(kPrompt, kPatience)) << session_->Capture();
    modesBefore_ = session_->TerminalModes();
    ASSERT_FALSE(modesBefore_.empty());
    session_->SendText("\"$UI_DEMO\"; echo ui-demo-ended $?");
    session_->SendKeys({"Enter"});
    ASSERT_TRUE(WaitForScreen([](const std::vector<Row>& screen) {
      return AllOnBackground(MenuItemCells(screen, "Name"), kTerminalRed);
    })) << session_->Capture();
    demoPid_ = DemoProcess(session_->PanePid());
    ASSERT_NE(demoPid_, 0);
  }

  bool WaitForScreen(const std::function<bool(const std::vector<Row>&)>& ready) const {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (ready(DecodeScreen(session_->CaptureWithAttributes()))) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Only this item of the menu stands on the highlight bar.
  void ExpectHighlightOn(std::string_view item) const {
    bool moved = WaitForScreen([&](const std::vector<Row>& screen) {
      return AllOnBackground(MenuItemCells(screen, item), kTerminalRed);
    });
    EXPECT_TRUE(moved) << session_->CaptureWithAttributes();
    std::vector<Row> screen = DecodeScreen(session_->CaptureWithAttributes());
    for (std::string_view other : {"Name", "Town", "Club", "Quit"}) {
      if (other == item) continue;
      Row cells = MenuItemCells(screen, other);
      ASSERT_FALSE(cells.empty()) << other;
      EXPECT_TRUE(AllOnBackground(cells, kTerminalGrey)) << other;
      // Off the bar the hot letter is red.
      EXPECT_EQ(cells[0].foreground, kTerminalRed) << other;
    }
  }

  // Types an entry into the edit window the item opened and keeps it.
  void EnterEntry(const std::string& item, const std::string& entry) const {
    ASSERT_TRUE(session_->WaitForText("Entry:", kPatience)) << session_->Capture();
    EXPECT_NE(session_->Capture().find("═ " + item + " ═"), std::string::npos)
        << session_->Capture();
    session_->SendText(entry);
    session_->SendKeys({"Enter"});
    EXPECT_TRUE(session_->WaitForTextGone("Entry:", kPatience)) << session_->Capture();
    EXPECT_TRUE(session_->WaitForText(item + ": " + entry, kPatience)) << session_->Capture();
  }

  // The shell's screen and prompt are back, with the terminal modes, mouse
  // reporting and cursor as they were.
  void ExpectTerminalGivenBack(const std::string& ending) const {
    ASSERT_TRUE(session_->WaitForText(ending + "\n" + std::string(kPrompt), kPatience))
        << session_->Capture();
    EXPECT_EQ(session_->TerminalModes(), modesBefore_);
    EXPECT_EQ(session_->Format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}"), "0 0 1");
    std::string screen = session_->Capture();
    EXPECT_EQ(screen.find("Menu"), std::string::npos) << screen;
    EXPECT_FALSE(oak::tmux::ProcessAlive(demoPid_));
  }

  // Ended by itself, the demo leaves nothing on the shell's screen.
  void ExpectNothingPrinted() const {
    std::string screen = session_->Capture();
    EXPECT_NE(screen.find("$?\nui-demo-ended 0\n"), std::string::npos) << screen;
  }

  std::unique_ptr<oak::tmux::Session> session_;
  std::string modesBefore_;
  int demoPid_ = 0;
};

TEST_F(UiTerminalTest, WindowsAndMenuInColourWorkByKeysAndSigtermGivesTheTerminalBack) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  std::string screen = session_->Capture();
  for (const char* text : {"╔═", "═╗", "║ Name:", "╚═", "═╝", "═ Oak UI Demo ═",
                           "═ Q or Esc ends ═", "┌─", "─ Menu ─", "─┐", "│     Quit     │", "└─",
                           "─┘", "▒▒▒"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  std::string colours = session_->CaptureWithAttributes();
  for (const char* code : {"\x1b[44m", "\x1b[41m", "\x1b[47m", "\x1b[40m", "\x1b[93m"}) {
    EXPECT_NE(colours.find(code), std::string::npos) << code + 1;
  }
  // The backdrop is blue; a shadow, dark grey on black, falls right of the window.
  std::vector<Row> cells = DecodeScreen(colours);
  ASSERT_GE(cells.size(), 25u);
  EXPECT_EQ(cells[0][0].background, kTerminalBlue);
  Row& bottomFrame = cells[kEntriesBottomRow];
  ASSERT_GT(bottomFrame.size(), kEntriesRightColumn + 1);
  EXPECT_EQ(bottomFrame[kEntriesRightColumn].ch, U'╝');
  EXPECT_EQ(bottomFrame[kEntriesRightColumn + 1].background, kTerminalBlack);
  EXPECT_EQ(bottomFrame[kEntriesRightColumn + 1].foreground, kTerminalDarkGrey);
  EXPECT_EQ(session_->Format("#{alternate_on} #{mouse_any_flag}"), "1 1");
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Name"));

  session_->SendKeys({"Down"});
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Town"));
  session_->SendKeys({"Up", "Up"});
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Quit"));

  // A hot letter, in either case, picks its item at once.
  session_->SendKeys({"c"});
  ASSERT_NO_FATAL_FAILURE(EnterEntry("Club", "Oak Hill"));
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Club"));
  session_->SendKeys({"N"});
  ASSERT_NO_FATAL_FAILURE(EnterEntry("Name", "Ann Smith"));
  EXPECT_NE(session_->Capture().find("Club: Oak Hill"), std::string::npos);

  ASSERT_EQ(::kill(demoPid_, SIGTERM), 0);
  ExpectTerminalGivenBack("ui-demo-ended 143");
}

TEST_F(UiTerminalTest, AClickChoosesTheItemUnderThePointerAndRightClickIsEsc) {
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  // The terminal says where the pointer is: movement alone moves nothing,
  // a click beside the menu does nothing, a click on "Town" (the menu's
  // second item, on row 7 from column 53) chooses it.
  session_->SendText(MouseReport(kMotion, 30, 10));
  session_->SendText(MouseReport(kMotion, 30, 12));
  session_->SendText(MouseReport(kLeftButton, 30, 12) + MouseReport(kReleased, 30, 12));
  session_->SendKeys({"Down"});
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Town"));
  session_->SendKeys({"Up"});
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Name"));

  session_->SendText(MouseReport(kLeftButton, 57, 6) + MouseReport(kReleased, 57, 6));
  ASSERT_NO_FATAL_FAILURE(EnterEntry("Town", "Leeds"));
  ASSERT_NO_FATAL_FAILURE(ExpectHighlightOn("Town"));

  session_->SendText(MouseReport(kRightButton, 30, 12) + MouseReport(kReleased, 30, 12));
  ExpectTerminalGivenBack("ui-demo-ended 0");
  ExpectNothingPrinted();
}

TEST_F(UiTerminalTest, QuitAndEscEndTheProgramNormally) {
  for (const char* key : {"q", "Escape"}) {
    SCOPED_TRACE(key);
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    session_->SendKeys({key});
    ExpectTerminalGivenBack("ui-demo-ended 0");
    ExpectNothingPrinted();
  }
}

}  // namespace
