// SPDX-License-Identifier: MIT
// oakstats in a real terminal: an 80 x 25 tmux pane running an interactive
// shell, as a user's, in a fresh installation directory per test, with the
// programs of the build (oakmake, sample_members, oakstats, Reindex).
#include "tests/e2e/oakstats_fixture.h"

#include <sys/wait.h>

#include "tests/damaged_index.h"

namespace oak::e2e {
namespace {

TEST_F(OakstatsTest, TitleHelpLineMenuAndNormalEnd) {
  Start();
  std::vector<std::u32string> rows = Rows();
  EXPECT_EQ(rows[0].substr(31, 18), U" Oak Player Stats ");
  std::time_t now = std::time(nullptr);
  char date[16];
  std::strftime(date, sizeof date, " %m-%d-%Y ", std::localtime(&now));
  EXPECT_EQ(rows[2].substr(66, 12), Ascii(date));

  std::string help = ReadFile(dir_ / "Helpline.scn");
  help = help.substr(1, help.find('"', 1) - 1);
  EXPECT_EQ(rows[24].substr(40 - help.size() / 2, help.size()), Ascii(help));

  // Ten items of at most 20 characters: 36 columns from column 22, rows 9-20.
  EXPECT_EQ(rows[8][21], U'╔');
  EXPECT_EQ(rows[8].substr(31, 16), U" Oak Stats Menu ");
  EXPECT_EQ(rows[19][21], U'╚');
  EXPECT_EQ(rows[19][56], U'╝');
  EXPECT_NE(rows[9].find(U"Maintain Players"), std::u32string::npos);
  EXPECT_NE(rows[18].find(U"Eagles per Round"), std::u32string::npos);
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "No\r\n");

  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  EXPECT_NE(session_->Capture().find("Oak Stats Ended"), std::string::npos) << session_->Capture();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
}

TEST_F(OakstatsTest, RankingsByArrowKeysAndByHotLetters) {
  Start();
  for (const Ranking& ranking : kRankings) {
    std::vector<std::string> keys{"Home"};
    for (int i = 1; i < ranking.item; ++i) keys.push_back("Down");
    keys.push_back("Enter");
    Keys(keys);
    CheckRankingShown(ranking);
  }
  std::vector<std::string> items;
  std::istringstream menu(ReadFile(dir_ / "OakStats.M"));
  for (std::string line; std::getline(menu, line);) items.push_back(line.substr(line.find('"') + 1, 1));
  for (const Ranking& ranking : kRankings) {
    Keys({items[static_cast<std::size_t>(ranking.item - 1)]});
    CheckRankingShown(ranking);
  }
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

TEST_F(OakstatsTest, PlayerScreenEditSaveAndExport) {
  std::vector<Member> members = Members(members_);
  std::vector<std::string> names;
  for (const Member& m : members) names.push_back(m.Name());
  std::sort(names.begin(), names.end());
  auto trimmed = [](std::string name) { return name.erase(name.find_last_not_of(' ') + 1); };

  Start();
  Keys({"Enter"});  // Maintain Players, the first item
  ASSERT_TRUE(session_->WaitForText("Name              " + trimmed(names[0]), kScreenTimeout)) << session_->Capture();
  Keys({"PageDown"});
  ASSERT_TRUE(session_->WaitForText("Name              " + trimmed(names[1]), kScreenTimeout));
  Keys({"PageDown"});
  ASSERT_TRUE(session_->WaitForText("Name              " + trimmed(names[2]), kScreenTimeout));
  Keys({"PageUp"});
  ASSERT_TRUE(session_->WaitForText("Name              " + trimmed(names[1]), kScreenTimeout));

  // From the name through the coded fields to "Game Word 6", a new value,
  // F10 to end the edit and F10 to save.
  Keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
  session_->SendText("4242");
  SaveTheForm();
  if (HasFatalFailure()) return;
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();

  for (Member& m : members) {
    if (m.Name() == names[1]) {
      m.record[24] = static_cast<char>(4242 & 0xFF);
      m.record[25] = static_cast<char>(4242 >> 8);
    }
  }
  EXPECT_EQ(ReadFile(dir_ / "members.lst"), ExportOrder(members));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

TEST_F(OakstatsTest, KillAtTheMenuRebuildsAndKeepsEverySavedPlayer) {
  const fs::path oakstats = OakstatsBesideASlowReindex();
  Start(" Oak Stats Menu ", oakstats);
  // A new player, saved on the player screen.
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
  Keys({"F9"});
  session_->SendText("Zoe Newcomer");
  SaveTheForm();
  if (HasFatalFailure()) return;
  // The new player's skill level has no word yet, so its choice list opens.
  if (session_->WaitForText(" Choose : ", 3s)) Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForTextGone(" Choose : ", kScreenTimeout));
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();

  int pid = ProgramPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "No\r\n");
  // Nothing comes back through the import: what the next start shows is
  // what the rebuilt index holds.
  WriteFile(dir_ / "members.lst", "");

  Start("Rebuilding DataBase Files", oakstats);
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  EXPECT_EQ(ReadFile(dir_ / "reindex.ran"), dir_.string() + "\n");

  // Every player, through the ranking: 41 lines, paged ten at a time.
  Keys({"S"});
  std::set<std::u32string> shown;
  ASSERT_TRUE(session_->WaitForText("[Pg Dn]", kScreenTimeout));
  for (int page = 0; page < 7; ++page) {
    std::vector<std::u32string> rows = Rows();
    int titleRow = TitleRow(rows, " Scoring ");
    ASSERT_GE(titleRow, 0);
    auto firstLine = static_cast<std::size_t>(titleRow) + 1;
    for (std::size_t line = 0; line < 10; ++line) {
      std::u32string text = rows[firstLine + line].substr(24, 31);
      if (text.find(U'.') != std::u32string::npos) shown.insert(text.substr(6, 16));
    }
    Keys({"PageDown"});
    std::this_thread::sleep_for(300ms);
  }
  std::set<std::u32string> expected{Ascii("Zoe Newcomer    ")};
  for (const Member& m : Members(members_)) expected.insert(Ascii(m.Name()));
  EXPECT_EQ(shown, expected);
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

// A second oakstats in the same installation, in a terminal of its own, is
// refused before it touches the terminal or any file: its message stays in
// the shell, and the first goes on undisturbed.
TEST_F(OakstatsTest, ASecondOakstatsIsRefusedInItsShell) {
  Start();
  const std::string flag = ReadFile(dir_ / "Normal.fil");
  const std::string data = ReadFile(dir_ / "oakstats.dbd");
  oak::tmux::Session second(oak::tmux::SessionOptions{
      .command = "bash --norc --noprofile -i",
      .directory = dir_.string(),
      .environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PS1=$ ", "HISTFILE=/dev/null"},
      .term = term_});
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.WaitForText("$", kScreenTimeout));
  second.SendText("'" + (bin_ / "oakstats").string() + "'; echo \"status $?\"");
  second.SendKeys({"Enter"});
  ASSERT_TRUE(second.WaitForText("status 1", kScreenTimeout)) << second.Capture();
  const std::string shown = second.Capture();
  EXPECT_NE(shown.find("oakstats: the database oakstats is in use: process " + std::to_string(ProgramPid())),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("nothing was changed"), std::string::npos) << shown;
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), flag);
  EXPECT_EQ(ReadFile(dir_ / "oakstats.dbd"), data);

  // The first still answers, and ends normally.
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
}

TEST_F(OakstatsTest, MissingHealthFlagGivesTheErrorReport) {
  fs::remove(dir_ / "Normal.fil");
  Start("Press the [Enter] key to continue");
  std::vector<std::u32string> rows = Rows();
  EXPECT_EQ(rows[0].substr(0, 38), U"          A Stockpal Error has Occured");
  EXPECT_EQ(rows[15].substr(0, 18), U"Error Number   53 ");
  EXPECT_EQ(rows[17].substr(0, 24), U"Detail        Normal.fil");
  Keys({"Enter"});
  ExpectEndedWithModesRestored();
  // The report stays readable in the shell.
  std::string after = session_->Capture();
  EXPECT_NE(after.find("Error Number   53"), std::string::npos) << after;
  EXPECT_NE(after.find("Press the [Enter] key to continue"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "Normal.fil"));
}

// A record definition saved with line feeds alone and cut short is
// reported, naming the first field missing, before the member list is
// touched; the whole definition in line feeds reaches the menu.
TEST_F(OakstatsTest, ARecordDefinitionInLineFeedsCutShortGivesTheErrorReport) {
  std::string definition = ReadFile(dir_ / "oakstats.DD");
  for (std::size_t at = definition.find("\r\n"); at != std::string::npos; at = definition.find("\r\n", at)) {
    definition.erase(at, 1);
  }
  std::size_t cut = 0;
  for (int line = 0; line < 30; ++line) cut = definition.find('\n', cut) + 1;
  WriteFile(dir_ / "oakstats.DD", definition.substr(0, cut));

  Start("Press the [Enter] key to continue");
  std::vector<std::u32string> rows = Rows();
  EXPECT_EQ(rows[15].substr(0, 17), U"Error Number   9 ");
  EXPECT_EQ(rows[17].substr(0, 62), U"Detail        oakstats.DD field 30 (scoringAverage) is missing") << session_->Capture();
  Keys({"Enter"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "status.after"), "1\n");
  EXPECT_EQ(ReadFile(dir_ / "members.lst"), members_);

  WriteFile(dir_ / "oakstats.DD", definition);
  Start();
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
}

// A damaged index is found at the start, before the import, and rebuilt
// as after an unclean end, "Normal.fil" saying "Yes" notwithstanding: a leaf
// overwritten by a copy of the last one (which a walk meets as an early end,
// no key out of order) and a leaf emptied. Leaving the form then writes the
// game a list of all 300 players.
TEST_F(OakstatsTest, ADamagedIndexIsRebuiltAtTheStartAndTheExportKeepsEveryPlayer) {
  fs::remove(dir_ / "members.lst");
  int status = -1;
  oak::tmux::RunProgram({"/bin/sh", "-c", "cd '" + dir_.string() + "' && '" + (bin_ / "sample_members").string() + "' 300"},
                        &status);
  ASSERT_EQ(status, 0);
  const std::string everyone = ExportOrder(Members(ReadFile(dir_ / "members.lst")));
  ASSERT_EQ(everyone.size(), 300u * kMemberBytes);
  Start();
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  const std::string sound = ReadFile(dir_ / "oakstats.dbi");

  const fs::path oakstats = OakstatsBesideASlowReindex();
  struct Damage {
    const char* what;
    std::string index;
  };
  for (const Damage& damage : {Damage{"a leaf copied over the first", oak::testing::WithLeafCopied(sound, -1, 0)},
                               Damage{"the first leaf emptied", oak::testing::WithLeafEmptied(sound, 0)}}) {
    SCOPED_TRACE(damage.what);
    ASSERT_FALSE(damage.index.empty());
    WriteFile(dir_ / "oakstats.dbi", damage.index);
    fs::remove(dir_ / "reindex.ran");
    ASSERT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
    Start("Rebuilding DataBase Files", oakstats);
    ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
    EXPECT_TRUE(fs::exists(dir_ / "reindex.ran"));
    Keys({"Enter"});
    ASSERT_TRUE(session_->WaitForText("Name   ", kScreenTimeout));
    Keys({"Escape"});
    ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();
    EXPECT_EQ(ReadFile(dir_ / "members.lst"), everyone);
    Keys({"Escape"});
    ExpectEndedWithModesRestored();
    EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
    session_->SendText("clear");
    Keys({"Enter"});
    ASSERT_TRUE(session_->WaitForTextGone("Oak Stats Ended", kScreenTimeout));
  }
}

// The user's own deletes and renames lose no player: F4 deletes the first
// player, F7 renames the next onto the name of the one after him (two
// players become one), and leaving the form writes the list of the 38 left,
// with no error.
TEST_F(OakstatsTest, OwnDeletesAndARenameOntoANameAreWrittenBack) {
  std::vector<Member> members = Members(members_);
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.Name() < b.Name(); });
  auto trimmed = [](std::string name) { return name.erase(name.find_last_not_of(' ') + 1); };
  const std::string first = members[0].Name(), second = members[1].Name(), third = members[2].Name();

  Start();
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForText("Name              " + trimmed(first), kScreenTimeout)) << session_->Capture();
  Keys({"F4"});
  ASSERT_TRUE(session_->WaitForText("Press [D] to Delete this record", kScreenTimeout)) << session_->Capture();
  Keys({"D"});
  ASSERT_TRUE(session_->WaitForText("Name              " + trimmed(second), kScreenTimeout)) << session_->Capture();
  Keys({"C-y"});
  session_->SendText(trimmed(third));
  // As with F10, the first F7 ends the edit of the changed field.
  Keys({"F7"});
  std::this_thread::sleep_for(200ms);
  Keys({"F7"});
  ASSERT_TRUE(session_->WaitForText("Press [R] to Replace this record", kScreenTimeout)) << session_->Capture();
  Keys({"R"});
  ASSERT_TRUE(session_->WaitForText("Record Saved - Press any key to Continue", kScreenTimeout)) << session_->Capture();
  Keys({"x"});
  ASSERT_TRUE(session_->WaitForTextGone("Record Saved", kScreenTimeout));
  Keys({"Escape"});
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout)) << session_->Capture();

  // The second's record under the third's name, in the third's place.
  members[1].record.replace(0, 16, third);
  members.erase(members.begin() + 2);
  members.erase(members.begin());
  EXPECT_EQ(ReadFile(dir_ / "members.lst"), ExportOrder(members));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");
}

TEST_F(OakstatsTest, AnIdleMenuUsesNoProcessor) {
  Start();
  int pid = ProgramPid();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(500ms);
  double before = oak::tmux::CpuSeconds(pid);
  std::this_thread::sleep_for(5s);
  double used = oak::tmux::CpuSeconds(pid) - before;
  EXPECT_LT(used, 0.05);
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
}

}  // namespace
}  // namespace oak::e2e

namespace oak::e2e {
namespace {

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (char c : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    hex += pair;
  }
  return hex;
}

// An oakdb batch killed once it has answered `answers` lines of `input`;
// returns what it answered.
std::string KilledBatch(const fs::path& oakdb, const fs::path& dir, const std::string& input, int answers) {
  int toBatch[2];
  if (::pipe(toBatch) != 0) return {};
  const fs::path answered = dir / "batch.out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toBatch[0], 0);
    ::close(toBatch[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::freopen(answered.c_str(), "w", stdout);
    ::execl(oakdb.c_str(), "oakdb", "batch", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toBatch[0]);
  [[maybe_unused]] ssize_t written = ::write(toBatch[1], input.data(), input.size());
  auto deadline = std::chrono::steady_clock::now() + kScreenTimeout;
  std::string out;
  while (std::count(out.begin(), out.end(), '\n') < answers && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    out = ReadFile(answered);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(toBatch[1]);
  return out;
}

// A batch killed after it acknowledged a put into a record it had freed
// leaves "Normal.fil" at "Yes" and the files as long as their headers say;
// the mark it left makes the next oakstats rebuild before its import, so
// the import cannot write a returning member over the acknowledged record.
TEST_F(OakstatsTest, AKilledBatchIsRebuiltBeforeTheImportWhateverNormalFilSays) {
  fs::path programs = dir_ / "programs";
  fs::create_directory(programs);
  fs::copy_file(bin_ / "oakstats", programs / "oakstats");
  WriteFile(programs / "Reindex", "#!/bin/sh\nsleep 1\nexec '" + (bin_ / "Reindex").string() + "'\n");
  fs::permissions(programs / "Reindex", fs::perms::owner_all);
  Start();
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  ASSERT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");

  const std::vector<Member> members = Members(members_);
  const std::string zed = Hex("Zed Newcomer    " + members[0].record.substr(16) + std::string(40, '\0'));
  const std::string answers =
      KilledBatch(bin_ / "oakdb", dir_, "del " + Hex(members[5].Name()) + "\nput " + zed + "\n", 2);
  ASSERT_EQ(std::count(answers.begin(), answers.end(), '\n'), 2) << answers;
  const std::size_t firstEnd = answers.find('\n');
  const std::string reused = answers.substr(firstEnd + 1, answers.size() - firstEnd - 2);
  EXPECT_EQ(answers.substr(0, firstEnd), reused) << "the freed record is reused";
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "Yes\r\n");

  Start("Rebuilding DataBase Files", programs / "oakstats");
  ASSERT_TRUE(session_->WaitForText(" Oak Stats Menu ", kScreenTimeout));
  Keys({"Escape"});
  ExpectEndedWithModesRestored();
  int status = -1;
  const std::string oakdb = (bin_ / "oakdb").string();
  const std::string got = oak::tmux::RunProgram(
      {"/bin/sh", "-c", "cd '" + dir_.string() + "' && echo 'get " + Hex("Zed Newcomer") + "' | '" + oakdb + "' batch"},
      &status);
  EXPECT_EQ(got, reused + " " + zed + "\n");
  const std::string dump = oak::tmux::RunProgram({"/bin/sh", "-c", "cd '" + dir_.string() + "' && '" + oakdb + "' dump"});
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 43) << "40 members, the new player, the sentinels";
  oak::tmux::RunProgram({"/bin/sh", "-c", "cd '" + dir_.string() + "' && '" + oakdb + "' check"}, &status);
  EXPECT_EQ(status, 0);
}

// A rebuild that fails, or a Reindex that cannot be run, is the error
// report with Reindex's own message as its detail; "Normal.fil" keeps "No"
// (written over a "Yes" that a mark overruled), so the next start tries
// again, and the database is not used.
TEST_F(OakstatsTest, AFailedOrMissingRebuildIsShownAndTriedAgain) {
  const fs::path oakstats = OakstatsBesideReindex(
      "echo 'Reindex: oakstats: error 61: oakstats.dbd.rebuild: No space left on device' >&2\nexit 1\n");
  WriteFile(dir_ / "Normal.fil", "Yes\r\n");
  WriteFile(dir_ / "oakstats.lock", "1\nwriting\n");
  Start("Press the [Enter] key to continue", oakstats);
  std::vector<std::u32string> rows = Rows();
  EXPECT_EQ(rows[15].substr(0, 18), U"Error Number   61 ");
  EXPECT_EQ(rows[17].substr(0, 45), U"Detail        Reindex: oakstats: error 61: oa");
  Keys({"Enter"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "No\r\n");
  const std::string dump = oak::tmux::RunProgram(
      {"/bin/sh", "-c", "cd '" + dir_.string() + "' && '" + (bin_ / "oakdb").string() + "' dump 2>/dev/null"});
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2) << "nothing was imported";

  fs::remove(oakstats.parent_path() / "Reindex");
  // The first report stays in the shell until the screen is cleared.
  session_->SendText("clear");
  Keys({"Enter"});
  ASSERT_TRUE(session_->WaitForTextGone("Press the [Enter] key", kScreenTimeout));
  Start("Press the [Enter] key to continue", oakstats);
  rows = Rows();
  EXPECT_EQ(rows[15].substr(0, 18), U"Error Number   53 ");
  EXPECT_EQ(rows[17].substr(0, 41), U"Detail        Reindex: could not be run  ");
  Keys({"Enter"});
  ExpectEndedWithModesRestored();
  EXPECT_EQ(ReadFile(dir_ / "Normal.fil"), "No\r\n");
}

}  // namespace
}  // namespace oak::e2e
