// SPDX-License-Identifier: MIT
// The History window in a real terminal: oakstats run twice in a tmux pane
// of 80 x 25, with the game's totals of one player grown in between; F5 on
// the form shows his two periods and the chart, Esc gives the form back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux/test_installation.h"
#include "tests/tmux/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kScreenTimeout = 20s;
constexpr std::size_t kMemberBytes = 62;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

int Word(const std::string& record, int memberByte) {
  const auto low = static_cast<unsigned char>(record[static_cast<std::size_t>(memberByte - 1)]);
  const auto high = static_cast<unsigned char>(record[static_cast<std::size_t>(memberByte)]);
  return static_cast<std::int16_t>(low | (high << 8));
}

void SetWord(std::string& record, int memberByte, int value) {
  record[static_cast<std::size_t>(memberByte - 1)] = static_cast<char>(value & 0xFF);
  record[static_cast<std::size_t>(memberByte)] = static_cast<char>((value >> 8) & 0xFF);
}

// Member bytes of the totals the test changes.
constexpr int kRounds = 39, kStrokes = 43;

[[maybe_unused]] bool IsDay(const std::string& text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
         std::isdigit(static_cast<unsigned char>(text[0])) &&
         std::isdigit(static_cast<unsigned char>(text[9]));
}

class HistoryWindowE2e : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!oak::tmux::Session::Available()) GTEST_SKIP() << "tmux is not installed";
    bin_ = fs::read_symlink("/proc/self/exe").parent_path();
    dir_ = oak::tmux::NewInstallationDirectory("oak_history");
    ASSERT_FALSE(dir_.empty());
    for (const char* program : {"oakmake", "sample_members"}) {
      int status = -1;
      oak::tmux::RunProgram(
          {"/bin/sh", "-c", "cd '" + dir_.string() + "' && '" + (bin_ / program).string() + "'"}, &status);
      ASSERT_EQ(status, 0) << program;
    }
    session_ = std::make_unique<oak::tmux::Session>(oak::tmux::SessionOptions{
        .command = "bash --norc --noprofile -i",
        .directory = dir_.string(),
        .environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PS1=$ ", "HISTFILE=/dev/null"},
        .term = GetParam()});
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->WaitForText("$", kScreenTimeout));
  }
  void TearDown() override {
    session_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void StartOakstats() {
    session_->SendText("'" + (bin_ / "oakstats").string() + "'");
    session_->SendKeys({"Enter"});
    ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  }
  void EndOakstats() {
    session_->SendKeys({"Escape"});
    ASSERT_TRUE(session_->WaitForText("Oak Stats Ended", kScreenTimeout)) << session_->Capture();
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream lines(session_->Capture());
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }

  fs::path bin_, dir_;
  std::unique_ptr<oak::tmux::Session> session_;
};

TEST_P(HistoryWindowE2e, F5ShowsThePeriodsOfAPlayerAndEscGivesTheFormBack) {
  StartOakstats();
  EndOakstats();
  ASSERT_TRUE(fs::exists(dir_ / "history.dbi"));

  // The player the form shows first, the lowest name, plays two rounds of
  // 75 before the next start, then three of 70 before the one after; each
  // start a second later than the one before, so the imports' times differ.
  std::string list = ReadFile(dir_ / "members.lst");
  std::size_t first = 0;
  for (std::size_t at = 0; at + kMemberBytes <= list.size(); at += kMemberBytes) {
    if (list.compare(at, 16, list, first, 16) < 0) first = at;
  }
  const int rounds = Word(list.substr(first, kMemberBytes), kRounds);
  const int strokes = Word(list.substr(first, kMemberBytes), kStrokes);
  for (const auto& [played, score] : {std::pair{2, 75}, std::pair{3, 70}}) {
    std::string record = list.substr(first, kMemberBytes);
    SetWord(record, kRounds, Word(record, kRounds) + played);
    SetWord(record, kStrokes, Word(record, kStrokes) + played * score);
    // Drives, fairways hit and tried, birdies, greens and putts per round.
    for (const auto& [memberByte, perRound] :
         {std::pair{45, 500}, {47, 9}, {49, 14}, {53, 3}, {55, 10}, {57, 17}}) {
      SetWord(record, memberByte, Word(record, memberByte) + played * perRound);
    }
    list.replace(first, kMemberBytes, record);
    WriteFile(dir_ / "members.lst", list);
    std::this_thread::sleep_for(1100ms);
    StartOakstats();
    if (played == 3) break;
    EndOakstats();
  }

  session_->SendKeys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Skill Level", kScreenTimeout)) << session_->Capture();
  const std::vector<std::string> form = Rows();
  session_->SendKeys({"F5"});
  ASSERT_TRUE(session_->WaitForText(" History ", kScreenTimeout)) << session_->Capture();
  ASSERT_TRUE(session_->WaitForText("Page 1/1", kScreenTimeout)) << session_->Capture();
  const std::string capture = session_->Capture();
  // The picture of the window for the README.
  WriteFile(fs::path(OAK_PICTURES_DIR) / ("history-window-" + std::string(GetParam()) + ".txt"), capture);

  const std::vector<std::string> rows = Rows();
  const std::string name = list.substr(first, 16).substr(0, list.substr(first, 16).find_last_not_of(' ') + 1);
  EXPECT_NE(rows[3].find(" History "), std::string::npos) << capture;
  EXPECT_NE(rows[3].find(" " + name + " "), std::string::npos) << capture;
  char careerFigures[64];
  std::snprintf(careerFigures, sizeof careerFigures, "%6d%7.3f", rounds + 5,
                static_cast<float>(strokes + 360) / static_cast<float>(rounds + 5));
  EXPECT_NE(rows[5].find("Career" + std::string(19, ' ') + careerFigures), std::string::npos) << capture;
  // Newest first: the three rounds of 70, the two of 75, then the totals
  // from before the history. The imports fall in one minute: the periods
  // show their day and seconds.
  const auto period = [&](std::size_t row) { return rows[row].substr(rows[row].find("\u2551") + 3, 25); };
  const auto figures = [&](std::size_t row) {
    return rows[row].substr(rows[row].find("\u2551") + 3 + 25, 13);
  };
  EXPECT_EQ(period(7).size(), 25u) << capture;
  EXPECT_EQ(period(7).substr(14, 3), " - ") << capture;
  EXPECT_EQ(
      period(7).substr(2, 1) + period(7).substr(8, 1) + period(7).substr(11, 1) + period(7).substr(19, 1),
      "-:::")
      << capture;
  EXPECT_EQ(figures(7), "     3 70.000") << capture;
  EXPECT_EQ(figures(8), "     2 75.000") << capture;
  char firstPeriod[64];
  std::snprintf(firstPeriod, sizeof firstPeriod, "%6d%7.3f", rounds,
                static_cast<float>(strokes) / static_cast<float>(rounds));
  EXPECT_EQ(period(9), "before the history       ") << capture;
  EXPECT_EQ(figures(9), firstPeriod) << capture;
  // The chart's scale of whole strokes and its legend.
  EXPECT_NE(capture.find(" 70\u2524"), std::string::npos) << capture;
  EXPECT_NE(capture.find("Strokes, lower is better"), std::string::npos) << capture;

  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone("Page 1/1", kScreenTimeout)) << session_->Capture();
  EXPECT_EQ(Rows(), form);
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  EndOakstats();

  // After a run that did not end normally, the start-up's rebuild (Reindex,
  // with the locks oakstats hands it) writes the history anew, and it keeps
  // every entry.
  WriteFile(dir_ / "Normal.fil", "No\r\n");
  const auto before = fs::last_write_time(dir_ / "history.dbi");
  const std::string entries = oak::tmux::RunProgram(
      {"/bin/sh", "-c",
       "cd '" + dir_.string() + "' && '" + (bin_ / "oakdb").string() + "' history '" + name + "' --csv"});
  std::this_thread::sleep_for(20ms);
  StartOakstats();
  EndOakstats();
  EXPECT_NE(fs::last_write_time(dir_ / "history.dbi"), before);
  EXPECT_EQ(oak::tmux::RunProgram({"/bin/sh", "-c",
                                   "cd '" + dir_.string() + "' && '" + (bin_ / "oakdb").string() +
                                       "' history '" + name + "' --csv"}),
            entries);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 4) << entries;
}

INSTANTIATE_TEST_SUITE_P(Terminals, HistoryWindowE2e, ::testing::Values("tmux-256color", "screen"),
                         [](const auto& parameter) {
                           std::string name = parameter.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
