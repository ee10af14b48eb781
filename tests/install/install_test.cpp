// SPDX-License-Identifier: MIT
// The build installed with `cmake --install` into a temporary prefix, and a
// new installation set up from it by the README's steps: `oakmake --defaults`
// in an empty directory, a member list, oakdb check, and the installed
// oakstats reaching its menu in a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/tmux/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kScreenTimeout = 20s;
const char* const kPrograms[] = {"oakstats", "oakmake", "Reindex", "oakdb"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command line; its standard output, and the exit status.
std::string Shell(const std::string& line, int* status) {
  return oak::tmux::RunProgram({"/bin/sh", "-c", line}, status);
}

fs::path SourceDir() {
  const char* source = std::getenv("OAK_SOURCE_DIR");
  return source ? source : ".";
}

class Installed : public ::testing::Test {
 protected:
  // One installation of the build for all the tests.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "oak_install_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    prefix_ = new fs::path(pattern);
    int status = -1;
    std::string log = Shell(Quoted(OAK_CMAKE_COMMAND) + " --install " + Quoted(OAK_BUILD_DIR) + " --prefix " +
                                Quoted(*prefix_) + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << log;
  }
  static void TearDownTestSuite() {
    if (prefix_ != nullptr) fs::remove_all(*prefix_);
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(prefix_, nullptr);
    std::string pattern = (fs::temp_directory_path() / "oak_golf_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    golf_ = pattern;
  }
  void TearDown() override {
    session_.reset();
    fs::remove_all(golf_);
  }

  static fs::path Bin(const char* program) { return *prefix_ / "bin" / program; }

  // Runs a line in the installation directory, expecting status 0.
  std::string InGolf(const std::string& line) {
    int status = -1;
    std::string out = Shell("cd " + Quoted(golf_) + " && " + line, &status);
    EXPECT_EQ(status, 0) << line << "\n" << out;
    return out;
  }

  static fs::path DataDirectory() { return *prefix_ / OAK_INSTALL_DATA_DIR; }

  // The README's steps: the default files and the empty database by one
  // command, then the game's member list (here the build's sample of 40
  // players).
  void SetUpInstallation() {
    const std::string said = InGolf(Quoted(Bin("oakmake")) + " --defaults");
    EXPECT_NE(said.find("from " + DataDirectory().string() + "\n"), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("\nCreate Ended\n")) << said;
    InGolf(Quoted(OAK_SAMPLE_MEMBERS));
    ASSERT_TRUE(fs::exists(golf_ / "members.lst"));
  }

  // Starts `line` in an 80 x 25 tmux pane in the installation, with a PATH
  // that holds none of the build's programs. The pane stays after it ends.
  void StartInTerminal(const std::string& line) {
    if (!oak::tmux::Session::Available()) GTEST_SKIP() << "tmux is not installed";
    session_ = std::make_unique<oak::tmux::Session>(
        oak::tmux::SessionOptions{.command = line + "; echo \"ended $?\"; exec sleep 600",
                                  .directory = golf_.string(),
                                  .environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"}});
    ASSERT_TRUE(session_->started());
  }

  // oakstats from its menu to its normal end: Esc, "Oak Stats Ended", status 0.
  void LeaveThroughTheMenu() {
    session_->SendKeys({"Escape"});
    ASSERT_TRUE(session_->WaitForText("ended 0", kScreenTimeout)) << session_->Capture();
    EXPECT_NE(session_->Capture().find("Oak Stats Ended"), std::string::npos) << session_->Capture();
    EXPECT_EQ(ReadFile(golf_ / "Normal.fil"), "Yes\r\n");
  }

  static fs::path* prefix_;
  fs::path golf_;
  std::unique_ptr<oak::tmux::Session> session_;
};

fs::path* Installed::prefix_ = nullptr;

TEST_F(Installed, HoldsTheProgramsTheDefaultFilesAndTheManualPages) {
  for (const char* program : kPrograms) {
    struct stat st {};
    ASSERT_EQ(::stat(Bin(program).c_str(), &st), 0) << program;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
    EXPECT_TRUE(fs::exists(*prefix_ / "share" / "man" / "man1" / (std::string(program) + ".1"))) << program;
  }
  std::vector<std::string> expected, installed;
  for (const auto& entry : fs::directory_iterator(SourceDir() / "data")) {
    if (entry.path().filename() != "CMakeLists.txt") expected.push_back(entry.path().filename().string());
  }
  for (const auto& entry : fs::directory_iterator(DataDirectory())) {
    installed.push_back(entry.path().filename().string());
    EXPECT_EQ(ReadFile(entry.path()), ReadFile(SourceDir() / "data" / entry.path().filename()));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, expected);
}

TEST_F(Installed, ANewInstallationReachesTheMenu) {
  SetUpInstallation();
  EXPECT_EQ(InGolf(Quoted(Bin("oakdb")) + " check").substr(0, 3), "ok\n");
  StartInTerminal(Quoted(Bin("oakstats")));
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  LeaveThroughTheMenu();
  // The member list was imported: 40 players and the two sentinels.
  const std::string check = InGolf(Quoted(Bin("oakdb")) + " check");
  EXPECT_EQ(check.rfind("ok\n42 keys,", 0), 0u) << check;
}

// Every default file of the data directory, each the same as the one
// installed, the empty database beside them; run again, nothing changes, and
// a user's own file is kept.
TEST_F(Installed, OakmakeDefaultsMakesANewInstallationOnce) {
  InGolf(Quoted(Bin("oakmake")) + " --defaults");
  for (const auto& entry : fs::directory_iterator(DataDirectory()))
    EXPECT_EQ(ReadFile(golf_ / entry.path().filename()), ReadFile(entry.path())) << entry.path();
  EXPECT_EQ(InGolf(Quoted(Bin("oakdb")) + " check").rfind("ok\n2 keys,", 0), 0u);

  std::ofstream(golf_ / "Helpline.scn", std::ios::binary) << "\"my own help line\"\r\n";
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(golf_))
    before[entry.path().string()] = ReadFile(entry.path());
  EXPECT_EQ(InGolf(Quoted(Bin("oakmake")) + " --defaults"),
            "oakmake: this directory holds an installation already; nothing was changed\n");
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(golf_))
    after[entry.path().string()] = ReadFile(entry.path());
  EXPECT_EQ(after, before);
}

// An installed tree moved elsewhere as a whole still finds its own files:
// nothing of the prefix it was installed to is built into the programs.
TEST_F(Installed, AMovedInstallationFindsItsDefaultFiles) {
  const fs::path moved = golf_ / "moved";
  fs::create_directory(golf_ / "here");
  InGolf("cp -R " + Quoted(*prefix_) + " " + Quoted(moved));
  const std::string said = InGolf("cd here && " + Quoted(moved / "bin" / "oakmake") + " --defaults");
  EXPECT_NE(said.find("from " + (moved / OAK_INSTALL_DATA_DIR).string() + "\n"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(golf_ / "here" / "oakstats.DD"));
  EXPECT_TRUE(fs::exists(golf_ / "here" / "oakstats.dbi"));
}

// After an unclean end the installed oakstats finds the installed Reindex
// beside it (PATH holds neither), which rewrites the index by a rename.
TEST_F(Installed, OakstatsRebuildsWithTheReindexBesideIt) {
  SetUpInstallation();
  std::ofstream(golf_ / "Normal.fil", std::ios::binary) << "No\r\n";
  struct stat before {};
  ASSERT_EQ(::stat((golf_ / "oakstats.dbi").c_str(), &before), 0);
  StartInTerminal(Quoted(Bin("oakstats")));
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
  struct stat after {};
  ASSERT_EQ(::stat((golf_ / "oakstats.dbi").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the index was not rebuilt";
  LeaveThroughTheMenu();
}

// In a terminal too, --help and --version are answered on the line, without
// the full screen and without a look at the installation.
TEST_F(Installed, OptionsInATerminalLeaveTheInstallationAlone) {
  SetUpInstallation();
  std::ofstream(golf_ / "Normal.fil", std::ios::binary) << "No\r\n";
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(golf_))
    before[entry.path().string()] = ReadFile(entry.path());
  StartInTerminal(Quoted(Bin("oakstats")) + " --help && " + Quoted(Bin("oakstats")) + " --version");
  ASSERT_TRUE(session_->WaitForText("ended 0", kScreenTimeout)) << session_->Capture();
  const std::string screen = session_->Capture();
  EXPECT_EQ(screen.rfind("usage: oakstats", 0), 0u) << screen;
  EXPECT_NE(screen.find("oakstats 1.00"), std::string::npos) << screen;
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(golf_))
    after[entry.path().string()] = ReadFile(entry.path());
  EXPECT_EQ(after, before);
}

}  // namespace
