// SPDX-License-Identifier: MIT
#include "shell/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/memory_console.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "shell/sample_members.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "tests/damaged_index.h"

namespace oak::shell {
namespace {

namespace fs = std::filesystem;

// A fresh installation directory, made current for the test: the default
// data files, an empty player database and, on request, a member list.
class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "oak_shell_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* source = std::getenv("OAK_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "OAK_SOURCE_DIR names the source tree";
    fs::path data = fs::path(source) / "data";
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path().filename() != "CMakeLists.txt") fs::copy_file(entry.path(), dir_ / entry.path().filename());
    }
    fs::current_path(dir_);
    CreatePlayerDatabase();
  }
  void TearDown() override {
    fs::current_path(original_);
    fs::remove_all(dir_);
  }

  static void CreatePlayerDatabase() {
    db::Engine engine;
    engine.DbInit();
    std::int16_t dataFile = 0;
    engine.DbCreate(1, dataFile, "oakstats.dbi", 16, "oakstats.dbd", 106);
    ASSERT_EQ(engine.dbStatus, db::kOk);
    db::View key = engine.RecordView(dataFile, 4, 16);
    engine.RecordView(dataFile, 20, 86).Set("");
    for (char sentinel : {'\0', '\xff'}) {
      key.Set(std::string(1, sentinel));
      engine.DbWrite(1, key.Get());
    }
    engine.DbClose(1);
  }

  // Runs the whole program with the keys given; Reindex is only counted.
  int Run() {
    Program program(console_);
    program.rebuildIndexes = [this] { ++rebuilds_; };
    return ProgramMain(program);
  }

  // The players reachable through the index on disk.
  static int PlayersOnDisk() {
    db::Engine engine;
    engine.DbInit();
    std::int16_t dataFile = 0, keyLength = 0, recordLength = 0;
    engine.DbOpen(1, dataFile, "oakstats.dbi", keyLength, recordLength);
    EXPECT_EQ(engine.dbStatus, db::kOk);
    engine.DbReadByKey(1, std::string(1, '\0'));
    int players = -1;  // the high sentinel ends the walk
    for (std::string key; key.empty() || key[0] != '\xff'; ++players) engine.DbNext(1, key);
    engine.DbClose(1);
    return players;
  }

  std::string Row(int row) const { return console_.RowText(row); }
  // The report's detail, joined from its line and the lines it continues on.
  std::string ShownDetail() const {
    std::string detail = Row(17).substr(14);
    for (int row = 18; row < console::kRows && Row(row).substr(0, 14) == std::string(14, ' '); ++row) {
      detail += Row(row).substr(14);
    }
    return Trimmed(detail);
  }
  static std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  console::MemoryConsole console_;
  int rebuilds_ = 0;
  fs::path dir_;
  fs::path original_;
};

constexpr char kEsc[] = "\x1b";

TEST_F(InstallationTest, EscFromTheMenuEndsNormally) {
  WriteWholeFile(stats::kMemberListName, SampleMemberList(3));
  console_.PushKeys(kEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  EXPECT_EQ(Trimmed(Row(0)), "Oak Stats Ended");
  for (int row = 1; row < console::kRows; ++row) EXPECT_EQ(Trimmed(Row(row)), "") << row;
  EXPECT_EQ(rebuilds_, 0);
  EXPECT_EQ(PlayersOnDisk(), 3);  // the database was closed
}

// The menu waits for a key: the program stops there when the script runs
// out, with the screen as the user sees it.
TEST_F(InstallationTest, StartUpShowsTitleHelpLineAndMenuAndLeavesNo) {
  Program program(console_);
  StartUp(program);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "No\r\n");
  EXPECT_THROW(RunMainMenu(program), console::InputExhausted);

  std::string title = Row(0);
  EXPECT_NE(title.find(" Oak Player Stats "), std::string::npos);
  std::string date = TitleDate(Today());
  EXPECT_EQ(Row(2).substr(80 - date.size() - 2, date.size()), date);
  EXPECT_EQ(console_.At(0, 0).ch, 0xC9);  // the title bar's double frame
  EXPECT_EQ(console_.At(0, 0).attr, 0x1F);

  const std::string& help = program.definitions.helpLine;
  int helpColumn = 40 - static_cast<int>(help.size()) / 2;
  EXPECT_EQ(Row(24).substr(static_cast<std::size_t>(helpColumn), help.size()), help);
  EXPECT_EQ(console_.At(24, helpColumn).attr, 0x5F);

  // Ten items of at most 20 characters: 36 columns wide, rows 9 to 20.
  EXPECT_EQ(program.state.menuWidth, 36);
  EXPECT_EQ(console_.At(8, 21).ch, 0xC9);
  EXPECT_EQ(console_.At(19, 21).ch, 0xC8);
  EXPECT_NE(Row(8).find(std::string(kMenuTitle)), std::string::npos);
  EXPECT_NE(Row(9).find("Maintain Players"), std::string::npos);
  EXPECT_EQ(console_.At(9, 22).attr, 0x70);  // the bar on item 1
}

// The history's index kept to one page: the import of 20 players fills it.
// The players are imported, and the start tells what the history missed
// before the menu, until a key.
TEST_F(InstallationTest, AFullHistoryIsToldBeforeTheMenu) {
  WriteWholeFile(stats::kMemberListName, SampleMemberList(20));
  Program program(console_);
  program.engine.depthLimit = 1;
  StartUp(program);
  EXPECT_THROW(RunMainMenu(program), console::InputExhausted);
  std::string shown;
  for (int row = 0; row < console::kRows; ++row) shown += Trimmed(Row(row)) + "\n";
  EXPECT_NE(shown.find("The history could not take 3 entries of this import:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("history.dbi is full (its index is at its height limit): run Reindex,"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("The players were imported. Press a key."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Maintain Players"), std::string::npos) << shown;
  CloseDatabase(program.engine);
  EXPECT_EQ(PlayersOnDisk(), 20);

  // A key, and the menu.
  Program next(console_);
  next.engine.depthLimit = 1;
  StartUp(next);
  console_.PushKeys(" ");
  EXPECT_THROW(RunMainMenu(next), console::InputExhausted);
  EXPECT_NE(Row(9).find("Maintain Players"), std::string::npos);
}

TEST_F(InstallationTest, AMenuOfThreeItemsOpensAtRowTwelve) {
  WriteWholeFile("OakStats.M", "\"Players\"\r\n\"Scoring\"\r\n\"Fairways\"\r\n");
  Program program(console_);
  StartUp(program);
  EXPECT_THROW(RunMainMenu(program), console::InputExhausted);
  EXPECT_EQ(console_.At(11, 21).ch, 0xC9);
  EXPECT_EQ(console_.At(15, 21).ch, 0xC8);
  EXPECT_EQ(Trimmed(Row(12).substr(22, 34)).find("Players"), 14u);
}

TEST(PlaceMenuTest, RoundsHalvesToEven) {
  struct Case {
    int longest, count;
    ui::Rect expected;
  } cases[] = {
      {31, 9, {10, 22, 11, 37}},  // (80-37)/2 = 21.5 -> 22; 3 + 13/2 = 9.5 -> 10
      {29, 3, {12, 22, 5, 36}},   // 3 + 19/2 = 12.5 -> 12
      {33, 10, {9, 20, 12, 39}},  // (80-39)/2 = 20.5 -> 20
      {20, 1, {14, 22, 3, 36}},   // 3 + 21/2 = 13.5 -> 14
      {79, 2, {13, 0, 4, 80}},    // never wider than the screen
  };
  for (const Case& c : cases) {
    ui::Rect got = PlaceMenu(kMenuTitle, c.longest, c.count);
    EXPECT_EQ(got.top, c.expected.top) << c.longest << " " << c.count;
    EXPECT_EQ(got.left, c.expected.left) << c.longest << " " << c.count;
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.width, c.expected.width);
  }
  EXPECT_EQ(PlaceMenu(std::string(40, 'T'), 0, 3).width, 46);  // a long title widens it
}

TEST_F(InstallationTest, OnlyExactlyNoRebuildsTheIndexes) {
  struct Case {
    const char* flag;
    int rebuilds;
  } cases[] = {{"No\r\n", 1}, {"No", 1}, {"no\r\n", 0}, {"NO\r\n", 0}, {"Yes\r\n", 0}, {"No \r\n", 0}, {"", 0}};
  for (const Case& c : cases) {
    WriteWholeFile(kHealthFileName, c.flag);
    console_.PushKeys(kEsc);
    rebuilds_ = 0;
    EXPECT_EQ(Run(), 0) << c.flag;
    EXPECT_EQ(rebuilds_, c.rebuilds) << c.flag;
    EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  }
}

// The rebuild runs after the health check and before the database is
// opened, with its window on the screen.
TEST_F(InstallationTest, RebuildRunsBeforeTheDatabaseIsOpened) {
  WriteWholeFile(kHealthFileName, "No\r\n");
  Program program(console_);
  bool engineReady = true;
  std::string shown;
  program.rebuildIndexes = [&] {
    engineReady = program.engineReady;
    shown = console_.RowText(12);
  };
  console_.PushKeys(kEsc);
  EXPECT_EQ(ProgramMain(program), 0);
  EXPECT_FALSE(engineReady);
  EXPECT_EQ(shown.substr(27, 25), std::string(kRebuildingText));
}

TEST_F(InstallationTest, EveryMenuItemOpensItsScreen) {
  struct Case {
    int item;
    const char* title;
  } cases[] = {{2, " Scoring "},           {3, " Fairways Hit "},      {4, " Greens in Regulation "},
               {5, " Putts per Green "},   {6, " Driving Distance "},  {7, " Total Birdies "},
               {8, " Birdies per Round "}, {9, " Total Eagles "},      {10, " Eagles per Round "}};
  WriteWholeFile(stats::kMemberListName, SampleMemberList(3));
  for (const Case& c : cases) {
    console::MemoryConsole console;
    Program program(console);
    program.rebuildIndexes = [] {};
    StartUp(program);
    stats::ImportMembers(program.engine, program.definitions);
    program.state.windowTitle = std::string(kMenuTitle);
    program.state.menuWidth = 36;
    EXPECT_THROW(ActOnMenuChoice(program, c.item), console::InputExhausted);
    EXPECT_EQ(program.state.windowTitle, c.title);
    // Three players: a window of five rows from row 12.
    EXPECT_NE(console.RowText(11).find(c.title), std::string::npos) << c.item;
    EXPECT_NE(console.RowText(12).find("1."), std::string::npos) << c.item;
    CloseDatabase(program.engine);
  }
}

TEST_F(InstallationTest, MissingHealthFlagEndsWithErrorFiftyThree) {
  DeleteFile(kHealthFileName);
  console_.PushKeys("\r");
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(FileExists(kHealthFileName));
  EXPECT_EQ(Trimmed(Row(15)), "Error Number   53");
  EXPECT_EQ(Row(17).find("Detail        Normal.fil"), 0u);
  EXPECT_EQ(Trimmed(Row(19)), "Press the [Enter] key to continue");
}

// A failure leaves "No", so that the next start rebuilds.
TEST_F(InstallationTest, FailuresDuringStartUpReachTheHandlerAndLeaveNo) {
  struct Case {
    const char* file;
    const char* content;  // nullptr: deleted
    const char* detail;
    const char* code;
  } cases[] = {
      {"OakStats.M", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\n", "menuLines(11)", "9"},
      {"oakstats.Cho", nullptr, "oakstats.Cho", "53"},
      {"OakStats.M", nullptr, "OakStats.M", "53"},
      // Another installation's database, which its lock does not cover.
      {"Files.Dat", "../A/oakstats\r\n", "Files.Dat item 1: \"../A/oakstats\" is no plain file name", "5"},
  };
  for (const Case& c : cases) {
    std::string saved = ReadWholeFile(c.file);
    if (c.content) {
      WriteWholeFile(c.file, c.content);
    } else {
      DeleteFile(c.file);
    }
    WriteWholeFile(kHealthFileName, "No\r\n");
    console_.PushKeys("\r");
    EXPECT_EQ(Run(), 1) << c.file;
    EXPECT_EQ(ReadWholeFile(kHealthFileName), "No\r\n");
    EXPECT_EQ(Trimmed(Row(15)), std::string("Error Number   ") + c.code) << c.file;
    EXPECT_EQ(Row(17).find(std::string("Detail        ") + c.detail), 0u);
    WriteWholeFile(c.file, saved);
  }
}

// The import runs after start-up: its failure leaves the "No" of step 13.
TEST_F(InstallationTest, FailureInTheImportReachesTheHandler) {
  fs::create_directory(stats::kMemberListName);
  console_.PushKeys("\r");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "No\r\n");
  EXPECT_EQ(Row(15).find("Error Number"), 0u);
  EXPECT_EQ(Row(17).find("Detail        members.lst"), 0u) << Row(17);
}

// The record definition as the installation has it, cut to its first lines
// and with the line ends given.
std::string RecordDefinitionLines(std::size_t lines, std::string_view lineEnd) {
  const std::string full = ReadWholeFile("oakstats.DD");
  std::string cut;
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines && at < full.size(); ++i) {
    std::size_t end = full.find("\r\n", at);
    if (end == std::string::npos) end = full.size();
    cut += full.substr(at, end - at);
    cut += lineEnd;
    at = end + 2;
  }
  return cut;
}

// A record definition without all the fields of the player record ends in
// the error report naming the file and the first field missing, before the
// member list is imported: the list and the database are left as they were.
TEST_F(InstallationTest, AShortRecordDefinitionEndsInTheErrorReportBeforeAnyRecordIsTouched) {
  const std::string members = SampleMemberList(3);
  struct Case {
    const char* what;
    std::string content;
    const char* detail;
  } cases[] = {
      {"an empty file", "", "oakstats.DD field 1 (playerName) is missing: the file defines 0 of the 39"},
      {"the header line only", RecordDefinitionLines(1, "\r\n"), "oakstats.DD field 1 (playerName) is missing"},
      {"cut after 29 fields", RecordDefinitionLines(30, "\r\n"), "oakstats.DD field 30 (scoringAverage) is missing"},
      {"cut short, in line feeds", RecordDefinitionLines(35, "\n"), "oakstats.DD field 35 (birdiesPerRound) is missing"},
      {"a field of another width", [] {
         std::string dd = RecordDefinitionLines(40, "\r\n");
         dd.replace(dd.find("gameWord6,I,2"), 13, "gameWord6,I,1");
         dd.replace(dd.find("gameByte1,O,1"), 13, "gameByte1,O,2");
         return dd;
       }(), "oakstats.DD field 6 (gameWord6) is 1 bytes wide; the player record needs 2"},
      {"a byte field typed as a single", [] {
         std::string dd = RecordDefinitionLines(40, "\r\n");
         dd.replace(dd.find("gameByte3,O,1"), 13, "gameByte3,S,1");
         return dd;
       }(), "oakstats.DD field 10 (gameByte3) of type \"S\" needs 4 bytes; it has 1"},
  };
  const std::string saved = ReadWholeFile("oakstats.DD");
  for (const Case& c : cases) {
    WriteWholeFile("oakstats.DD", c.content);
    WriteWholeFile(stats::kMemberListName, members);
    WriteWholeFile(kHealthFileName, "Yes\r\n");
    console_.PushKeys("\r");
    EXPECT_EQ(Run(), 1) << c.what;
    EXPECT_EQ(Trimmed(Row(15)), "Error Number   9") << c.what;
    EXPECT_EQ(ShownDetail().find(c.detail), 0u) << c.what << ": " << ShownDetail();
    EXPECT_EQ(ReadWholeFile(stats::kMemberListName), members) << c.what;
    EXPECT_EQ(PlayersOnDisk(), 0) << c.what;
  }
  WriteWholeFile("oakstats.DD", saved);
}

// Every file the program reads may be saved with line feeds alone: the
// program starts, imports, opens the form and ends as with CR LF, and what
// it writes keeps CR LF.
TEST_F(InstallationTest, DefinitionFilesInLineFeedsWorkAsInCarriageReturnLineFeeds) {
  for (const char* file : {"Helpline.scn", "Files.Dat", "oakstats.DD", "oakstats.Cho", "oakstats.scn", "OakStats.M"}) {
    std::string text = ReadWholeFile(file);
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    WriteWholeFile(file, text);
  }
  WriteWholeFile(stats::kMemberListName, SampleMemberList(3));
  console_.PushKeys("\r\x1b\x1b");  // the player form, back, and the end
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  EXPECT_EQ(PlayersOnDisk(), 3);
}

TEST_F(InstallationTest, EngineMessagesAppearOnTheScreen) {
  Program program(console_);
  console_.SetCursorPosition(5, 0);
  program.engine.messageSink("INDEX FILE CORRUPTION");
  EXPECT_EQ(Trimmed(Row(5)), "INDEX FILE CORRUPTION");
  EXPECT_EQ(console_.CursorRow(), 6);
}

TEST(ErrorReportTest, LinesAndPrintZones) {
  console::MemoryConsole console;
  ShowErrorReport(console, "1.00", {53, 1234, "members.lst"});
  const char* expected[] = {
      "          A Stockpal Error has Occured",
      "",
      "",
      "What you have just done has created an error condition",
      "in the Stockpal program. Please write down the information",
      "that follows and call the Orvo Tech Support # Immediately",
      "to report the problem. We will advise you how to proceed in",
      "continuing with your inventory, and will fix the problem and",
      "send you an update as soon as we have made the appropriate",
      "change to the program. Thank you for your help!!!",
      "",
      "",
      "Error Resolution Information",
      "",
      "Version       1.00",
      "Error Number   53 ",
      "Error Line     1234 ",
      "Detail        members.lst",
  };
  for (int row = 0; row < 18; ++row) {
    std::string text = console.RowText(row);
    EXPECT_EQ(text.substr(0, std::string(expected[row]).size()), expected[row]) << row;
    EXPECT_EQ(text.find_first_not_of(' ', std::string(expected[row]).size()), std::string::npos) << row;
  }
  EXPECT_EQ(console.CursorRow(), 18);
  EXPECT_EQ(NumericPrintForm(-7), "-7 ");
}

// A detail longer than its line goes on from the value column of the next
// lines; the prompt that follows stays on the screen.
TEST(ErrorReportTest, ALongDetailContinuesOnTheNextLines) {
  console::MemoryConsole console;
  std::string detail;
  for (int i = 0; detail.size() < 150; ++i) detail += "part" + std::to_string(i) + " ";
  ShowErrorReport(console, "1.00", {9, 12, detail});
  EXPECT_EQ(console.RowText(17), "Detail        " + detail.substr(0, 66));
  EXPECT_EQ(console.RowText(18), std::string(14, ' ') + detail.substr(66, 66));
  std::string last = console.RowText(19);
  EXPECT_EQ(last.substr(0, 14 + detail.size() - 132), std::string(14, ' ') + detail.substr(132));
  EXPECT_EQ(console.CursorRow(), 20);
}

TEST(ErrorReportTest, NoticeLines) {
  console::MemoryConsole console;
  ShowReorganisationNotice(console);
  EXPECT_EQ(console.RowText(0).substr(0, 9), "Notice : ");
  EXPECT_EQ(console.RowText(3).substr(0, 48), "Stockpal has detected a need to reorganize your ");
  EXPECT_EQ(console.RowText(8).substr(0, 53), "restart processing for the current day's information.");
  EXPECT_EQ(console.CursorRow(), 9);
}

TEST(ErrorReportTest, PromptAsksAgainUntilANumberOrAnEmptyLine) {
  console::MemoryConsole console;
  console.PushKeys("abc\r12\r");
  AwaitEnter(console);
  EXPECT_EQ(console.RowText(0).substr(0, 37), "Press the [Enter] key to continueabc ");
  EXPECT_EQ(console.RowText(1).substr(0, 16), "?Redo from start");
  EXPECT_EQ(console.RowText(2).substr(0, 35), "Press the [Enter] key to continue12");
  EXPECT_FALSE(console.InputPending());

  console::MemoryConsole empty;
  empty.PushKeys("x\b\r");
  AwaitEnter(empty);
  EXPECT_EQ(empty.RowText(1).substr(0, 16), std::string(16, ' '));
}

TEST(ErrorReportTest, StandardExceptionsMapOntoErrorCodes) {
  auto codeOf = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return DescribeCurrentException();
    }
    return ErrorReport{};
  };
  EXPECT_EQ(codeOf([] { throw std::bad_alloc(); }).code, 7);
  EXPECT_EQ(codeOf([] { throw std::ios_base::failure("read"); }).code, 57);
  EXPECT_EQ(codeOf([] { throw fs::filesystem_error("x", "gone.dat", std::make_error_code(std::errc::no_such_file_or_directory)); }).detail,
            "gone.dat");
  EXPECT_EQ(codeOf([] { throw fs::filesystem_error("x", std::make_error_code(std::errc::no_space_on_device)); }).code, 61);
  EXPECT_EQ(codeOf([] { throw std::out_of_range("at"); }).code, 9);
  EXPECT_EQ(codeOf([] { throw std::runtime_error("odd"); }).code, 5);
  ErrorReport raised = codeOf([] { Raise(errc::kBadRecordNumber, "oakstats.dbd(99)"); });
  EXPECT_EQ(raised.code, 63);
  EXPECT_GT(raised.line, 0);
  EXPECT_EQ(raised.detail, "oakstats.dbd(99)");
}

// One flipped bit in a record number of the index: the next import must not
// write the player 134 million records out, filling the disk; the index is
// damaged, and the program says so with the notice that asks for a rebuild.
TEST_F(InstallationTest, ARecordNumberBeyondTheDataFileIsDamageNotAPlaceToWrite) {
  WriteWholeFile(stats::kMemberListName, SampleMemberList(20));
  console_.PushKeys(kEsc);
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
  std::string index = ReadWholeFile("oakstats.dbi");
  ASSERT_EQ(index[db::kTreeHeightAt], 1) << "the one page of the tree is a leaf";
  auto bytes = std::span(reinterpret_cast<std::uint8_t*>(index.data()), index.size());
  const std::int32_t root = db::GetLe32(bytes, db::kRootPageAt);
  // The pointer of the first player, after the low sentinel's entry.
  const auto pointer = static_cast<std::size_t>((root - 1) * db::kPageSize + db::EntryOffset(1, 20) + 16);
  db::PutLe32(bytes, pointer, db::GetLe32(bytes, pointer) | (1 << 27));
  WriteWholeFile("oakstats.dbi", index);
  const auto dataLength = fs::file_size("oakstats.dbd");

  // The start finds the damage and asks for the rebuild, which here is
  // only counted and mends nothing.
  console_.PushKeys("\r");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(rebuilds_, 1);
  EXPECT_EQ(Trimmed(Row(0)), "Notice :");
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "No\r\n");
  EXPECT_EQ(fs::file_size("oakstats.dbd"), dataLength);
}

// A leaf overwritten by a copy of the last one: a walk meets the end entry
// early and would write the game a list short of the players after it. The
// start finds the damage and rebuilds first; here the rebuild is only
// counted and mends nothing, so the walk of the export finds it again and
// the program stops with the notice that asks for a rebuild, the game's
// list as it was.
TEST_F(InstallationTest, AWalkThatMissesPlayersWritesNoMemberList) {
  WriteWholeFile(stats::kMemberListName, SampleMemberList(kSampleMemberCount));
  console_.PushKeys(kEsc);
  ASSERT_EQ(Run(), 0);
  const std::string index = oak::testing::WithLeafCopied(ReadWholeFile("oakstats.dbi"), -1, 0);
  ASSERT_FALSE(index.empty());
  WriteWholeFile("oakstats.dbi", index);
  const std::string members = ReadWholeFile(stats::kMemberListName);

  console_.PushKeys(std::string("\r") + kEsc + kEsc + "\r");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(rebuilds_, 1);
  EXPECT_EQ(Trimmed(Row(0)), "Notice :");
  EXPECT_EQ(ReadWholeFile(stats::kMemberListName), members);
}

// A console that, once its script has run out, runs `meanwhile` and goes on
// with what that pushed.
class ConsoleWithAnInterlude : public console::MemoryConsole {
 public:
  std::function<void()> meanwhile;
  void WaitForInput(int timeoutMs) override {
    if (!InputPending() && meanwhile) std::exchange(meanwhile, nullptr)();
    MemoryConsole::WaitForInput(timeoutMs);
  }
};

// Players deleted from the database while the form is open, by no edit of
// the user's, leave an index that is sound: the walk of the export meets
// every key the index counts. Leaving the form then reports the error 62
// and writes nothing, the game's list as the import read it.
TEST_F(InstallationTest, PlayersLostBehindTheFormsBackStopTheExport) {
  WriteWholeFile(stats::kMemberListName, SampleMemberList(kSampleMemberCount));
  const std::string members = ReadWholeFile(stats::kMemberListName);
  ConsoleWithAnInterlude console;
  Program program(console);
  program.rebuildIndexes = [] {};
  console.PushKeys("\r");  // Maintain Players
  console.meanwhile = [&] {
    for (const std::string& name : {members.substr(0, 16), members.substr(62, 16)}) {
      program.engine.DbDelete(1, name);
      ASSERT_EQ(program.engine.dbStatus, db::kOk);
    }
    console.PushKeys(std::string(kEsc) + "\r");
  };
  EXPECT_EQ(ProgramMain(program), 1);
  EXPECT_EQ(console.RowText(15).substr(0, 18), "Error Number   62 ");
  EXPECT_NE(console.RowText(17).find("oakstats.dbi: 2 players fewer than the import"), std::string::npos)
      << console.RowText(17);
  EXPECT_EQ(ReadWholeFile(stats::kMemberListName), members);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "No\r\n");
}

// The game's list as the game keeps it: a symbolic link into the game's
// folder stays a link and the game reads the export through it, a list of
// mode 0600 stays 0600, and links planted under the names of the
// temporaries never lead a write to another file.
TEST_F(InstallationTest, TheExportKeepsTheGamesLinkAndModeAndFollowsNoPlantedLink) {
  fs::create_directory("game");
  WriteWholeFile("game/members.lst", SampleMemberList(3));
  ASSERT_EQ(::chmod("game/members.lst", 0600), 0);
  fs::create_symlink("game/members.lst", stats::kMemberListName);
  WriteWholeFile("victim", "precious");
  const std::string pid = std::to_string(::getpid());
  for (const std::string& planted : {"game/members.lst.tmp" + pid, std::string(stats::kMemberListName) + ".tmp" + pid,
                                     std::string(kHealthFileName) + ".tmp" + pid})
    fs::create_symlink("victim", planted);
  console_.PushKeys(std::string("\r") + kEsc + kEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadWholeFile("victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(stats::kMemberListName));
  EXPECT_EQ(ReadWholeFile("game/members.lst").size(), 3u * 62);
  EXPECT_EQ(fs::status("game/members.lst").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "Yes\r\n");
}

// A FIFO in the place of the list: the start-up ends at once in the error
// report (an open for writing would wait for a reader for ever; the alarm
// ends the test if it does).
TEST_F(InstallationTest, AFifoForTheMemberListIsAnErrorAtOnce) {
  ASSERT_EQ(::mkfifo(stats::kMemberListName, 0644), 0);
  console_.PushKeys("\r");
  ::alarm(20);
  EXPECT_EQ(Run(), 1);
  ::alarm(0);
  EXPECT_EQ(Trimmed(Row(15)), "Error Number   5");
  EXPECT_EQ(Row(17).find("Detail        members.lst: not an ordinary file"), 0u) << Row(17);
}

// Members whose names the database keeps for itself (the sentinels' names,
// the end key): one warning names them at the start, the sentinels stay
// as oakmake made them, and leaving the player form writes them back to
// the game's list as they were, after the players.
TEST_F(InstallationTest, MembersWithReservedNamesAreNamedOnceAndWrittenBack) {
  const std::string players = SampleMemberList(3);
  std::string reserved;
  for (const std::string& name : {std::string(1, '\0'), std::string(16, '\xff'), std::string("\xff" "Z", 2)}) {
    std::string record(62, '\x07');
    record.replace(0, 16, name + std::string(16 - name.size(), ' '));
    reserved += record;
  }
  WriteWholeFile(stats::kMemberListName, players + reserved);
  const std::string data = ReadWholeFile("oakstats.dbd");
  {
    Program program(console_);
    StartUp(program);
    EXPECT_THROW(RunMainMenu(program), console::InputExhausted);
    std::string shown;
    for (int row = 8; row < 16; ++row) shown += Row(row);
    EXPECT_NE(shown.find("3 members of members.lst with a name the database keeps"), std::string::npos) << shown;
    for (const char* name : {" 00 ", "ffffffffffffffffffffffffffffffff", "ff5a"})
      EXPECT_NE(shown.find(name), std::string::npos) << name << "\n" << shown;
    EXPECT_NE(shown.find("Press a key"), std::string::npos) << shown;
    CloseDatabase(program.engine);
  }
  // The sentinels are records 2 and 3, as oakmake left them.
  EXPECT_EQ(ReadWholeFile("oakstats.dbd").substr(106, 2 * 106), data.substr(106, 2 * 106));
  console_.PushKeys(std::string(" \r") + kEsc + kEsc);
  EXPECT_EQ(Run(), 0);
  const std::string list = ReadWholeFile(stats::kMemberListName);
  EXPECT_EQ(list.size(), players.size() + reserved.size());
  EXPECT_EQ(list.substr(players.size()), reserved);
  EXPECT_EQ(PlayersOnDisk(), 3);
}

// While the program runs, the game adds a round to a player and a new
// member to the list. Leaving the form must not write the game's changes
// over: the list stays as the game left it, the players go beside it, and a
// window says so.
TEST_F(InstallationTest, TheGamesChangesMeanwhileAreKeptAndTheExportGoesBesideThem) {
  const std::string before = SampleMemberList(3);
  WriteWholeFile(stats::kMemberListName, before);
  Program program(console_);
  program.rebuildIndexes = [] {};
  StartUp(program);
  program.memberList = stats::ImportMembersWithHistory(program.engine, program.definitions, 1,
                                                       stats::kMemberListName).listPrint;
  std::string games = before;
  games[28] = static_cast<char>(games[28] + 1);  // a round more, in the totals
  games += SampleMemberList(4).substr(3 * 62);
  WriteWholeFile(stats::kMemberListName, games);

  // Esc leaves the form; the window then waits for a key.
  console_.PushKeys(kEsc);
  EXPECT_THROW(ActOnMenuChoice(program, 1), console::InputExhausted);
  std::string shown;
  for (int row = 9; row < 16; ++row) shown += Row(row);
  EXPECT_NE(shown.find("members.lst was changed by another program since it was read"), std::string::npos) << shown;
  EXPECT_NE(shown.find("It is kept as it is; the players are written to members.lst.oakstats"), std::string::npos) << shown;
  EXPECT_EQ(ReadWholeFile(stats::kMemberListName), games);
  EXPECT_EQ(ReadWholeFile(stats::ExportBesideName(stats::kMemberListName)).size(), before.size());
  CloseDatabase(program.engine);
}

TEST_F(InstallationTest, ErrorSixtyThreeShowsTheReorganisationNotice) {
  Program program(console_);
  StartUp(program);
  console_.PushKeys("\r");
  HandleRuntimeError(program, {errc::kBadRecordNumber, 10, "oakstats.dbd(99)"});
  EXPECT_EQ(Trimmed(Row(0)), "Notice :");
  EXPECT_EQ(Trimmed(Row(10)), "Press the [Enter] key to continue");
  EXPECT_EQ(console_.At(0, 0).attr & 0x0F, 15);
  EXPECT_EQ(ReadWholeFile(kHealthFileName), "No\r\n");
}

}  // namespace
}  // namespace oak::shell
