// SPDX-License-Identifier: MIT
// The installation every end-to-end test of oakstats starts from: a fresh
// directory with the default files, an empty database and the sample member
// list, and an 80 x 25 tmux pane with an interactive shell in it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux/test_installation.h"
#include "tests/tmux/tmux_session.h"

namespace oak::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kScreenTimeout = 20s;
constexpr int kMemberBytes = 62;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// One row of the screen as characters (the pane shows line drawing as UTF-8).
inline std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t code = extra == 0 ? c : c & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    out += code;
    i += 1 + extra;
  }
  return out;
}

inline std::u32string Ascii(std::string_view text) { return std::u32string(text.begin(), text.end()); }

// A player of the member list, with what the rankings show of him.
struct Member {
  std::string record;  // the 62 bytes
  std::string Name() const { return record.substr(0, 16); }
  int Word(std::size_t memberByte) const {  // 1-based member byte of a 16-bit field
    auto low = static_cast<unsigned char>(record[memberByte - 1]);
    auto high = static_cast<unsigned char>(record[memberByte]);
    return static_cast<std::int16_t>(low | (high << 8));
  }
  int Type() const { return Word(23); }
};

inline std::vector<Member> Members(const std::string& list) {
  std::vector<Member> members;
  for (std::size_t at = 0; at + kMemberBytes <= list.size(); at += kMemberBytes) {
    members.push_back({list.substr(at, kMemberBytes)});
  }
  return members;
}

// The member list as the player screen writes it back: human players, then
// computer players, each group in name order.
inline std::string ExportOrder(std::vector<Member> members) {
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    if (a.Type() != b.Type()) return a.Type() > b.Type();
    return a.Name() < b.Name();
  });
  std::string list;
  for (const Member& m : members) list += m.record;
  return list;
}

// The nine rankings as the menu offers them (items 2 to 10).
struct Ranking {
  int item;
  const char* title;
  bool ascending;
  double (*value)(const Member&);
};

// A derived statistic as the import stores it: single precision, 0 without
// a divisor.
inline double Ratio(int a, int b) { return b > 0 ? static_cast<float>(static_cast<double>(a) / b) : 0.0; }

inline const Ranking kRankings[] = {
    {2, " Scoring ", true, [](const Member& m) { return Ratio(m.Word(43), m.Word(39)); }},
    {3, " Fairways Hit ", false, [](const Member& m) { return Ratio(m.Word(47), m.Word(49)); }},
    {4, " Greens in Regulation ", false, [](const Member& m) { return Ratio(m.Word(55), 18 * m.Word(39)); }},
    {5, " Putts per Green ", true, [](const Member& m) { return Ratio(m.Word(57), m.Word(55)); }},
    {6, " Driving Distance ", false, [](const Member& m) { return Ratio(m.Word(45), 2 * m.Word(39)); }},
    {7, " Total Birdies ", false, [](const Member& m) { return double(m.Word(53)); }},
    {8, " Birdies per Round ", false, [](const Member& m) { return Ratio(m.Word(53), m.Word(39)); }},
    {9, " Total Eagles ", false, [](const Member& m) { return double(m.Word(51)); }},
    {10, " Eagles per Round ", false, [](const Member& m) { return Ratio(m.Word(51), m.Word(39)); }},
};

// The first page of a ranking: "  1.  name            value".
inline std::vector<std::string> ExpectedRankingPage(const std::vector<Member>& members,
                                                    const Ranking& ranking) {
  std::vector<std::string> sortLines;
  for (const Member& m : members) {
    char value[32];
    std::snprintf(value, sizeof value, "%9.3f", ranking.value(m));
    sortLines.push_back(std::string(value) + "  " + m.Name());
  }
  std::sort(sortLines.begin(), sortLines.end());
  if (!ranking.ascending) std::reverse(sortLines.begin(), sortLines.end());
  std::vector<std::string> page;
  for (std::size_t i = 0; i < sortLines.size() && i < 10; ++i) {
    char rank[8];
    std::snprintf(rank, sizeof rank, "%3zu.", i + 1);
    page.push_back(rank + sortLines[i].substr(9) + sortLines[i].substr(0, 9));
  }
  return page;
}

class OakstatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!oak::tmux::Session::Available()) GTEST_SKIP() << "tmux is not installed";
    bin_ = fs::read_symlink("/proc/self/exe").parent_path();
    dir_ = oak::tmux::NewInstallationDirectory("oak_e2e");
    ASSERT_FALSE(dir_.empty());
    RunHere(bin_ / "oakmake");
    RunHere(bin_ / "sample_members");
    members_ = ReadFile(dir_ / "members.lst");
    ASSERT_EQ(members_.size(), 40u * kMemberBytes);
    session_ = std::make_unique<oak::tmux::Session>(oak::tmux::SessionOptions{
        .command = "bash --norc --noprofile -i",
        .directory = dir_.string(),
        .environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PS1=$ ", "HISTFILE=/dev/null"},
        .term = term_});
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitForText("$", kScreenTimeout));
  }

  void TearDown() override {
    session_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void RunHere(const fs::path& program) {
    int status = -1;
    oak::tmux::RunProgram({"/bin/sh", "-c", "cd '" + dir_.string() + "' && '" + program.string() + "'"},
                          &status);
    ASSERT_EQ(status, 0) << program;
  }

  // A directory "programs" with a copy of oakstats and, beside it, a
  // Reindex that is the shell script `script`; returns the oakstats there.
  fs::path OakstatsBesideReindex(const std::string& script) {
    const fs::path programs = dir_ / "programs";
    fs::create_directory(programs);
    fs::copy_file(bin_ / "oakstats", programs / "oakstats");
    WriteFile(programs / "Reindex", "#!/bin/sh\n" + script);
    fs::permissions(programs / "Reindex", fs::perms::owner_all);
    return programs / "oakstats";
  }
  // One that shows where it ran and takes long enough for its window to be
  // seen, then runs the real one.
  fs::path OakstatsBesideASlowReindex() {
    return OakstatsBesideReindex("pwd > reindex.ran\nsleep 1\nexec '" + (bin_ / "Reindex").string() + "'\n");
  }

  // Starts oakstats from the shell, between two readings of the terminal
  // modes, and waits for `shown`.
  void Start(const std::string& shown = " Oak Stats Menu ", const fs::path& program = {}) {
    StartCommand("'" + (program.empty() ? bin_ / "oakstats" : program).string() + "'", shown);
  }
  // The same for a command line of the shell (settings, a program and its
  // arguments); its exit status goes to "status.after".
  void StartCommand(const std::string& command, const std::string& shown = " Oak Stats Menu ") {
    fs::remove(dir_ / "modes.after");
    session_->SendText("stty -g > modes.before; " + command + "; echo $? > status.after; stty -g > modes.after");
    session_->SendKeys({"Enter"});
    ASSERT_TRUE(session_->WaitForText(shown, kScreenTimeout)) << session_->Capture();
  }

  // Waits for the program to end; the shell then reads the modes again. The
  // modes are one line: the file is whole once its newline is there.
  void ExpectEndedWithModesRestored() {
    auto whole = [this] {
      const std::string modes = ReadFile(dir_ / "modes.after");
      return !modes.empty() && modes.back() == '\n';
    };
    ASSERT_TRUE(WaitFor(whole, true)) << session_->Capture();
    EXPECT_EQ(ReadFile(dir_ / "modes.after"), ReadFile(dir_ / "modes.before"));
  }

  // The program ended by itself: status 0 and a clean end marked.
  void ExpectNormalEnd() {
    ExpectEndedWithModesRestored();
    EXPECT_EQ(ReadFile(dir_ / "status.after"), "0\n");
    EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
  }

  // oakstats among the processes below the pane (its shell may run in a
  // shell of its own).
  int ProgramPid() const {
    std::vector<int> pending{session_->PanePid()};
    while (!pending.empty()) {
      int pid = pending.back();
      pending.pop_back();
      if (ReadFile("/proc/" + std::to_string(pid) + "/comm").rfind("oakstats", 0) == 0) return pid;
      for (int child : oak::tmux::ChildProcesses(pid)) pending.push_back(child);
    }
    return 0;
  }

  std::vector<std::u32string> Rows() const {
    std::vector<std::u32string> rows;
    std::istringstream lines(session_->Capture());
    for (std::string line; std::getline(lines, line);) rows.push_back(DecodeUtf8(line));
    rows.resize(25);
    for (auto& row : rows) row.resize(80, U' ');
    return rows;
  }

  void Keys(const std::vector<std::string>& keys) const { session_->SendKeys(keys); }

  // F10 ends the edit of a changed field, a second F10 saves; any key
  // answers the prompt.
  void SaveTheForm() {
    Keys({"F10"});
    std::this_thread::sleep_for(200ms);
    Keys({"F10"});
    ASSERT_TRUE(session_->WaitForText("Record Saved - Press any key to Continue", kScreenTimeout))
        << session_->Capture();
    Keys({"x"});
    ASSERT_TRUE(session_->WaitForTextGone("Record Saved", kScreenTimeout));
  }

  // The row whose frame carries the window title, -1 when none does.
  static int TitleRow(const std::vector<std::u32string>& rows, std::string_view title) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
      std::size_t at = rows[row].find(Ascii(title));
      if (at != std::u32string::npos && at > 0 && rows[row][at - 1] == U'═') return static_cast<int>(row);
    }
    return -1;
  }

  // Waits until the ranking `ranking` shows its first page, checks it and
  // closes it again.
  void CheckRankingShown(const Ranking& ranking) {
    ASSERT_TRUE(session_->WaitForText("[Pg Dn]", kScreenTimeout)) << ranking.title;
    // Forty players: ten lines in a window of 12 rows at column 23, from
    // row 3 + (21 - 10) / 2 = 8.5, which rounds to 8.
    std::vector<std::u32string> rows = Rows();
    int titleRow = TitleRow(rows, ranking.title);
    EXPECT_EQ(titleRow, 7) << ranking.title;
    ASSERT_GE(titleRow, 0) << ranking.title;
    std::vector<std::string> expected = ExpectedRankingPage(Members(members_), ranking);
    auto firstLine = static_cast<std::size_t>(titleRow) + 1;
    for (std::size_t line = 0; line < 10; ++line) {
      EXPECT_EQ(rows[firstLine + line].substr(24, 31), Ascii(expected[line]))
          << ranking.title << " line " << line + 1;
    }
    Keys({"Enter"});
    ASSERT_TRUE(session_->WaitForTextGone("[Pg Dn]", kScreenTimeout));
    ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  }

  // Polls `state` until it gives `expected`; false after the timeout.
  template <typename State, typename Value>
  bool WaitFor(State state, const Value& expected) const {
    auto deadline = std::chrono::steady_clock::now() + kScreenTimeout;
    while (state() != expected) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The menu item (1 to 10) under the bar, 0 when none is.
  int HighlightedItem() const {
    std::istringstream lines(session_->CaptureWithAttributes());
    std::string line;
    for (int row = 1; std::getline(lines, line); ++row) {
      // The bar is black on white; the items stand on rows 10 to 19.
      if (row >= 10 && row <= 19 && line.find("\x1b[47m") != std::string::npos) return row - 9;
    }
    return 0;
  }

  // The rank on the first line of the ranking's page, "" when none is shown.
  std::u32string FirstRank() const {
    std::vector<std::u32string> rows = Rows();
    int title = TitleRow(rows, " Scoring ");
    return title < 0 ? U"" : rows[static_cast<std::size_t>(title) + 1].substr(24, 4);
  }

  std::string Cursor() const { return session_->Format("#{cursor_x},#{cursor_y}"); }

  std::string term_ = "tmux-256color";  // TERM in the pane
  fs::path bin_;
  fs::path dir_;
  std::string members_;
  std::unique_ptr<oak::tmux::Session> session_;
};

}  // namespace oak::e2e
