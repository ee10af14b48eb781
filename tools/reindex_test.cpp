// SPDX-License-Identifier: MIT
#include "tools/reindex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "engine/layout.h"
#include "platform/database_lock.h"
#include "platform/error.h"
#include "stats/history.h"
#include "tools/check.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

using testing::EngineSession;
using testing::InTempDirectory;
using testing::WriteDefinitions;

constexpr int kKey = 16;
constexpr int kRecord = 106;

std::string Key(const std::string& name) {
  std::string key = name;
  key.resize(kKey, ' ');
  return key;
}

std::string Record(const std::string& name, char fill) {
  return Key(name) + std::string(kRecord - 4 - kKey, fill);
}

std::string LowSentinel() { return Key(std::string(1, '\0')); }
std::string HighSentinel() { return Key(std::string(1, '\xff')); }

// Record n of a data file, its link field first.
std::string RawRecord(std::int32_t link, const std::string& application) {
  std::string record(4, '\0');
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(record.data()), 4);
  db::PutLe32(bytes, 0, link);
  return record + application;
}

class Reindex : public InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    WriteDefinitions("oakstats", kKey, kRecord);
  }

  // A player database as oakmake leaves it.
  void CreateWithSentinels() {
    EngineSession session;
    session.Create("oakstats.dbi", kKey, "oakstats.dbd", kRecord);
    session.Put(LowSentinel());
    session.Put(HighSentinel());
    session.Close();
  }

  void ExpectSound() {
    CheckResult check = CheckDatabaseFiles("oakstats.dbi");
    EXPECT_TRUE(check.ok()) << check.problems.front();
  }
};

// A run that ends without DbClose leaves stale headers and an index missing
// its cached pages; the rebuild keeps every record under its number.
TEST_F(Reindex, RepairsADatabaseLeftOpen) {
  CreateWithSentinels();
  EngineSession session;
  session.Open("oakstats.dbi");
  for (int i = 0; i < 300; ++i)
    session.Put(Record("player" + std::to_string(i), static_cast<char>('a' + i % 26)));
  for (int i = 0; i < 300; i += 3) ASSERT_EQ(session.Delete(Key("player" + std::to_string(i))), db::kOk);
  session.Put(Record("player1", 'Z'));
  const std::string leftData = ReadWholeFile("oakstats.dbd");
  const std::string leftIndex = ReadWholeFile("oakstats.dbi");
  session.Close();
  WriteWholeFile("oakstats.dbd", leftData);
  WriteWholeFile("oakstats.dbi", leftIndex);

  RebuildReport report = RebuildDatabase("oakstats");
  ExpectSound();
  EXPECT_EQ(report.liveRecords, 2 + 200);
  EXPECT_EQ(report.freeRecords, 100);
  EXPECT_TRUE(report.notices.empty());
  EngineSession reopened;
  reopened.Open("oakstats.dbi");
  for (int i = 0; i < 300; ++i) {
    std::string name = "player" + std::to_string(i);
    std::string expected = i % 3 == 0 ? "" : Record(name, i == 1 ? 'Z' : static_cast<char>('a' + i % 26));
    EXPECT_EQ(reopened.Get(Key(name)), expected) << name;
  }
  EXPECT_EQ(reopened.Put(Record("newcomer", 'n')), db::kOk);
  reopened.Close();
  ExpectSound();
}

TEST_F(Reindex, MendsTheDataFileAndReportsWhatItFreed) {
  // Header stale (zero); record 2 free; 3 and 5 share a key; 4 holds the end
  // key; no sentinels; a short tail.
  std::string data = RawRecord(0, std::string(kRecord - 4, ' '));
  data += RawRecord(9, Record("gone", 'g'));
  data += RawRecord(0, Record("twin", '1'));
  data += RawRecord(0, std::string(kKey, '\xff') + std::string(kRecord - 4 - kKey, 'e'));
  data += RawRecord(0, Record("twin", '2'));
  data += "tail";
  RebuiltDatabase rebuilt = RebuildFromData(data, {kKey, kRecord}, "oakstats");

  const std::string notices = [&] {
    std::string all;
    for (const std::string& notice : rebuilt.report.notices) all += notice + "\n";
    return all;
  }();
  EXPECT_NE(notices.find("short last record of 4 bytes"), std::string::npos) << notices;
  EXPECT_NE(notices.find("record 3 has the same key as record 5"), std::string::npos) << notices;
  EXPECT_NE(notices.find("record 4 holds the reserved end key"), std::string::npos) << notices;
  EXPECT_NE(notices.find("low sentinel was missing and is record 6"), std::string::npos) << notices;
  EXPECT_NE(notices.find("high sentinel was missing and is record 7"), std::string::npos) << notices;

  ASSERT_EQ(rebuilt.data.size(), 7u * kRecord);
  auto bytes = [&](std::int32_t n) {
    return std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(rebuilt.data.data()) + (n - 1) * kRecord, kRecord);
  };
  db::DataHeader header = db::DecodeDataHeader(bytes(1));
  EXPECT_EQ(header.recordCount, 3);
  EXPECT_EQ(header.nextRecord, 8);
  EXPECT_EQ(header.freeRecord, 2);
  EXPECT_EQ(header.freeRecordLink, 3);
  EXPECT_EQ(db::GetLe32(bytes(3), 0), 4);
  EXPECT_EQ(db::GetLe32(bytes(4), 0), 8);
  EXPECT_EQ(rebuilt.data.substr(6 * kRecord + 4), Record(std::string(1, '\xff'), ' '));
  EXPECT_EQ(rebuilt.data.substr(2 * kRecord + 20, 10), std::string(10, '1'))
      << "a freed record keeps its bytes";

  WriteWholeFile("oakstats.dbd", rebuilt.data);
  WriteWholeFile("oakstats.dbi", rebuilt.index);
  ExpectSound();
  EngineSession session;
  session.Open("oakstats.dbi");
  EXPECT_EQ(session.Get(Key("twin")), Record("twin", '2'));
  EXPECT_EQ(session.Get(LowSentinel()), Record(std::string(1, '\0'), ' '));
  session.Close();
}

TEST_F(Reindex, TakesTheShapeFromTheIndexHeaderWhenTheDefinitionIsMissing) {
  CreateWithSentinels();
  DeleteFile("oakstats.DD");
  RebuildReport report = RebuildDatabase("oakstats");
  ASSERT_FALSE(report.notices.empty());
  EXPECT_NE(report.notices.front().find("oakstats.DD is missing"), std::string::npos);
  ExpectSound();

  WriteWholeFile("oakstats.dbi", std::string(512, '\0'));
  try {
    RebuildDatabase("oakstats");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kFileNotFound);
    EXPECT_NE(e.detail().find("oakstats.DD"), std::string::npos);
  }
}

TEST_F(Reindex, RefusesADefinitionOutsideTheEngineLimits) {
  CreateWithSentinels();
  for (auto [key, record] : {std::pair{0, 106}, std::pair{129, 200}, std::pair{16, 19}, std::pair{4, 15}}) {
    WriteDefinitions("oakstats", key, record);
    EXPECT_THROW(RebuildDatabase("oakstats"), RuntimeError) << key << " " << record;
  }
}

// A rebuild killed before its renames leaves its temporary files beside the
// old ones, which stay whole; the next run goes through.
TEST_F(Reindex, IgnoresTheTemporaryFilesOfAnInterruptedRun) {
  CreateWithSentinels();
  WriteWholeFile("oakstats.dbd.rebuild", "half");
  WriteWholeFile("oakstats.dbi.rebuild", "half");
  RebuildDatabase("oakstats");
  ExpectSound();
  EXPECT_FALSE(FileExists("oakstats.dbd.rebuild"));
  EXPECT_FALSE(FileExists("oakstats.dbi.rebuild"));
}

TEST_F(Reindex, ProgramPrintsASummaryPerDatabaseAndFailsClearly) {
  CreateWithSentinels();
  auto result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "oakstats: 2 records live, 0 free, 1 pages, height 1\n");

  DeleteFile("oakstats.dbd");
  result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("error 53"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("oakstats.dbd"), std::string::npos) << result.err;

  DeleteFile("Files.Dat");
  result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("Files.Dat"), std::string::npos) << result.err;
}

// A record length that one of the three sources tells wrong: the ".DD",
// the index header or both against the data file. Rebuilt with it, 300
// players would be cut into a few records; the rebuild refuses instead,
// naming all three, and changes no byte.
TEST_F(Reindex, RefusesAShapeTheFilesDoNotShare) {
  struct Case {
    int definitionLength;
    int headerLength;
  };
  for (const Case& c : {Case{100, kRecord}, Case{kRecord, 100}, Case{100, 100}}) {
    SCOPED_TRACE(std::to_string(c.definitionLength) + " " + std::to_string(c.headerLength));
    for (const char* name : {"oakstats.dbi", "oakstats.dbd"}) std::filesystem::remove(name);
    WriteDefinitions("oakstats", kKey, kRecord);
    CreateWithSentinels();
    EngineSession session;
    session.Open("oakstats.dbi");
    for (int n = 0; n < 300; ++n) session.Put(Record("Player " + std::to_string(n), static_cast<char>('a' + n % 26)));
    session.Close();
    WriteDefinitions("oakstats", kKey, c.definitionLength);
    std::string index = ReadWholeFile("oakstats.dbi");
    db::PutLe16(std::span(reinterpret_cast<std::uint8_t*>(index.data()), index.size()),
                db::kDescriptorAt + db::kRecordLengthAt, static_cast<std::int16_t>(c.headerLength));
    WriteWholeFile("oakstats.dbi", index);
    const std::string data = ReadWholeFile("oakstats.dbd");

    testing::ProgramResult result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    for (const std::string& said : {"oakstats.dbi says key length 16, record length " + std::to_string(c.headerLength),
                                   "oakstats.DD says key length 16, record length " + std::to_string(c.definitionLength),
                                   std::string("oakstats.dbd (32118 bytes) fits record length 106"), std::string("nothing changed")}) {
      if (c.headerLength == c.definitionLength && said.find("fits") != std::string::npos) continue;
      EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
    }
    EXPECT_EQ(ReadWholeFile("oakstats.dbi"), index);
    EXPECT_EQ(ReadWholeFile("oakstats.dbd"), data);
  }
}

// Reindex through coreutils' timeout: a run that blocks ends with status 124
// instead of hanging the test.
testing::ProgramResult RunReindexGuarded() {
  return testing::RunProgram("/usr/bin/timeout", {"60", testing::ProgramPath("Reindex")});
}

// Only ordinary files are opened: a FIFO in place of either file is refused
// at once, with nothing changed.
TEST_F(Reindex, RefusesAFifoWithoutBlocking) {
  for (const char* name : {"oakstats.dbd", "oakstats.dbi"}) {
    CreateWithSentinels();
    const std::string other = ReadWholeFile(name == std::string("oakstats.dbd") ? "oakstats.dbi" : "oakstats.dbd");
    DeleteFile(name);
    ASSERT_EQ(::mkfifo(name, 0644), 0);
    testing::ProgramResult result = RunReindexGuarded();
    EXPECT_EQ(result.exitStatus, 1) << name << ": " << result.err;
    EXPECT_NE(result.err.find(std::string(name) + ": not an ordinary file"), std::string::npos) << result.err;
    EXPECT_EQ(ReadWholeFile(name == std::string("oakstats.dbd") ? "oakstats.dbi" : "oakstats.dbd"), other);
    DeleteFile(name);
    DeleteFile(name == std::string("oakstats.dbd") ? "oakstats.dbi" : "oakstats.dbd");
  }
}

// Files reached through symbolic links are rebuilt where they lie; the
// links stay links.
TEST_F(Reindex, RebuildsTheTargetsOfSymbolicLinks) {
  std::filesystem::create_directory("store");
  std::filesystem::current_path("store");
  WriteDefinitions("oakstats", kKey, kRecord);
  CreateWithSentinels();
  EngineSession session;
  session.Open("oakstats.dbi");
  session.Put(Record("linked", 'l'));
  const std::string leftData = ReadWholeFile("oakstats.dbd");
  session.Close();
  WriteWholeFile("oakstats.dbd", leftData);  // headers stale, as a kill leaves them
  std::filesystem::current_path("..");
  std::filesystem::create_symlink("store/oakstats.dbd", "oakstats.dbd");
  std::filesystem::create_symlink("store/oakstats.dbi", "oakstats.dbi");

  RebuildReport report = RebuildDatabase("oakstats");
  EXPECT_EQ(report.liveRecords, 3);
  for (const char* name : {"oakstats.dbd", "oakstats.dbi"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(name)) << name;
    EXPECT_FALSE(std::filesystem::exists(std::string("store/") + name + ".rebuild"));
  }
  ExpectSound();
  EngineSession reopened;
  reopened.Open("oakstats.dbi");
  EXPECT_EQ(reopened.Get(Key("linked")), Record("linked", 'l'));
  reopened.Close();
}

// A missing data file is never replaced by an empty one; an empty data
// file beside an index that holds keys is refused, for the players would be
// gone without a word. Without the index an empty data file starts afresh.
TEST_F(Reindex, RefusesToLosePlayersToAMissingOrEmptyDataFile) {
  CreateWithSentinels();
  const std::string index = ReadWholeFile("oakstats.dbi");
  DeleteFile("oakstats.dbd");
  testing::ProgramResult result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists("oakstats.dbd"));

  WriteWholeFile("oakstats.dbd", "");
  result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("oakstats.dbd holds no records, but oakstats.dbi holds 2 keys"), std::string::npos)
      << result.err;
  EXPECT_EQ(ReadWholeFile("oakstats.dbi"), index);
  EXPECT_EQ(ReadWholeFile("oakstats.dbd"), "");

  DeleteFile("oakstats.dbi");
  result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("low sentinel was missing"), std::string::npos) << result.out;
  ExpectSound();
}

TEST_F(Reindex, RefusesNamesOutsideTheDirectory) {
  CreateWithSentinels();
  for (const char* item : {"../v", "/tmp/v", "a/b", ".."}) {
    WriteWholeFile("Files.Dat", std::string(item) + "\r\noakstats\r\n");
    testing::ProgramResult result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
    EXPECT_EQ(result.exitStatus, 1) << item;
    EXPECT_NE(result.err.find("no plain file name"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("oakstats: 2 records live"), std::string::npos) << "the next item is rebuilt";
  }
  EXPECT_FALSE(std::filesystem::exists("../v.lock"));
}

// While another program has the database open to change it, Reindex
// changes nothing.
TEST_F(Reindex, LeavesALockedDatabaseAlone) {
  CreateWithSentinels();
  const std::string data = ReadWholeFile("oakstats.dbd");
  DatabaseLock owner;
  ASSERT_TRUE(owner.Take("oakstats", LockMode::kExclusive));
  testing::ProgramResult result = testing::RunProgram(testing::ProgramPath("Reindex"), {});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("the database oakstats is in use: process " + std::to_string(::getpid())),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("oakstats not rebuilt, nothing changed"), std::string::npos) << result.err;
  EXPECT_EQ(ReadWholeFile("oakstats.dbd"), data);
}

// Reindex killed at random moments, then run again: the last run removes
// what the killed ones left and loses no record.
TEST_F(Reindex, AKilledRunIsCleanedUpByTheNext) {
  CreateWithSentinels();
  EngineSession session;
  session.Open("oakstats.dbi");
  for (int i = 0; i < 20000; ++i) session.Put(Record("player" + std::to_string(i), 'p'));
  session.Close();
  std::mt19937 random(12);
  const std::string program = testing::ProgramPath("Reindex");
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(random() % 40000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  testing::ProgramResult result = testing::RunProgram(program, {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_EQ(entry.path().string().find(".rebuild"), std::string::npos) << entry.path();
  ExpectSound();
  EngineSession reopened;
  reopened.Open("oakstats.dbi");
  for (int i = 0; i < 20000; i += 997)
    EXPECT_EQ(reopened.Get(Key("player" + std::to_string(i))), Record("player" + std::to_string(i), 'p'));
  reopened.Close();
}

// A writer killed with its data file open leaves an all-zero tail after its
// last record, the space it had reserved ahead: free space, cut off, so the
// rebuild is the one of the file without it.
TEST_F(Reindex, CutsTheAllZeroTailAfterTheLastRecord) {
  CreateWithSentinels();
  {
    EngineSession session;
    session.Open("oakstats.dbi");
    for (int i = 0; i < 50; ++i) session.Put(Record("player " + std::to_string(i), 'x'));
    session.Close();
  }
  const std::string data = ReadWholeFile("oakstats.dbd");
  const RebuildReport plain = RebuildDatabase("oakstats");
  const std::string rebuiltData = ReadWholeFile("oakstats.dbd");
  const std::string rebuiltIndex = ReadWholeFile("oakstats.dbi");
  WriteWholeFile("oakstats.dbd", data + std::string(70000, '\0'));
  const RebuildReport tailed = RebuildDatabase("oakstats");
  EXPECT_EQ(tailed.liveRecords, plain.liveRecords);
  EXPECT_EQ(tailed.freeRecords, plain.freeRecords);
  EXPECT_EQ(tailed.notices, plain.notices);
  EXPECT_EQ(ReadWholeFile("oakstats.dbd"), rebuiltData);
  EXPECT_EQ(ReadWholeFile("oakstats.dbi"), rebuiltIndex);
  ExpectSound();
}

// A write a damaged header sent far past the end leaves a huge sparse data
// file: refused with its reason, not read into memory.
TEST_F(Reindex, RefusesAHugeSparseDataFile) {
  CreateWithSentinels();
  ASSERT_EQ(::truncate("oakstats.dbd", off_t{1} << 40), 0);
  try {
    RebuildDatabase("oakstats");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_NE(e.detail().find("oakstats.dbd: 1099511627776 bytes, never written from byte"), std::string::npos)
        << e.detail();
  }
  EXPECT_FALSE(std::filesystem::exists("oakstats.dbd.rebuild"));
}

// A failed write leaves no temporary file behind and the old files whole.
TEST_F(Reindex, AFailedRunLeavesNoTemporary) {
  CreateWithSentinels();
  const std::string data = ReadWholeFile("oakstats.dbd");
  // The index's temporary cannot be made: a directory holds its name.
  std::filesystem::create_directory("oakstats.dbi.rebuild");
  EXPECT_THROW(RebuildDatabase("oakstats"), RuntimeError);
  EXPECT_FALSE(std::filesystem::exists("oakstats.dbd.rebuild"));
  EXPECT_EQ(ReadWholeFile("oakstats.dbd"), data);
}

}  // namespace
}  // namespace oak::tools

namespace oak::tools {
namespace {

// A creation cut short, an index that holds no key (or not even its
// header) beside no data file, is finished as an empty database; the
// history in that state is rebuilt too, not passed over. Every rebuilt
// database is left without a mark, and what was replaced is said.
TEST_F(Reindex, FinishesACreationCutShortAndClearsTheMark) {
  {
    EngineSession session;
    session.Create("oakstats.dbi", kKey, "oakstats.dbd", kRecord);
    session.Close();
  }
  DeleteFile("oakstats.dbd");
  WriteWholeFile(stats::kHistoryIndexName, "");
  WriteWholeFile("oakstats.lock", "1\nwriting\n");
  std::ostringstream out, err;
  EXPECT_EQ(ReindexFileSet(out, err), 0) << err.str();
  EXPECT_NE(out.str().find("oakstats: 2 records live"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("history: 2 records live"), std::string::npos) << out.str();
  ExpectSound();
  EXPECT_FALSE(stats::HistoryIsHalfMade());
  EXPECT_EQ(ReadWholeFile("oakstats.lock"), std::to_string(::getpid()) + "\n");

  // An index that holds keys beside no data file is a lost data file.
  DeleteFile("oakstats.dbd");
  std::ostringstream out2, err2;
  EXPECT_EQ(ReindexFileSet(out2, err2), 1);
  EXPECT_NE(err2.str().find("Reindex: oakstats: error 53"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace oak::tools
