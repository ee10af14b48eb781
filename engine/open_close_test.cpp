// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "engine/engine_probe.h"
#include "engine/test_support.h"
#include "platform/error.h"

namespace oak::db {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing::RuntimeErrorOf;
using testing::ScratchDirectory;
using testing::TestDatabase;

TEST(OpenClose, CreateThenCloseWritesHeaderAndRootOnly) {
  ScratchDirectory dir;
  Engine engine;
  engine.DbInit();
  std::int16_t f = 0;
  engine.DbCreate(1, f, "players.dbi", 16, "players.dbd", 106);
  ASSERT_EQ(engine.dbStatus, kOk);
  EXPECT_EQ(f, 4);
  engine.DbClose(1);
  ASSERT_EQ(engine.dbStatus, kOk);

  std::vector<std::uint8_t> index(1024, ' ');
  PutLe32(index, 0, 0);   // freePage
  PutLe32(index, 4, 1);   // pageCount
  PutLe32(index, 8, 3);   // nextPage
  PutLe32(index, 12, 0);  // keyCount
  PutLe32(index, 16, 2);  // rootPage
  index[20] = 16;
  index[21] = 1;
  std::string descriptor = std::string("players.dbi ") + '\0' + "j" + '\0' + " players.dbd ";
  std::copy(descriptor.begin(), descriptor.end(), index.begin() + 22);
  PutLe32(index, 512, 0);
  PutLe32(index, 516, 0);
  index[520] = 1;
  std::fill_n(index.begin() + 521, 16, 0xff);
  PutLe32(index, 537, 0);
  EXPECT_EQ(FileBytes("players.dbi"), index);

  std::vector<std::uint8_t> data(106, 0);
  PutLe32(data, 12, 2);
  EXPECT_EQ(FileBytes("players.dbd"), data);
}

TEST(OpenClose, OpenHandsBackTheHeadersLengths) {
  TestDatabase db(20, 90);
  db.Close();
  std::int16_t k = 16, l = 106;  // as a definition file might have them
  db.engine.DbOpen(1, db.file, "t.dbi", k, l);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(k, 20);
  EXPECT_EQ(l, 90);
}

TEST(OpenClose, CreateRefusesExistingFilesAndBadLengths) {
  TestDatabase db;
  db.Close();
  auto before = FileBytes("t.dbi");
  std::int16_t f = 0;
  db.engine.DbCreate(1, f, "t.dbi", 16, "new.dbd", 106);
  EXPECT_EQ(db.engine.dbStatus, kFileExists);
  EXPECT_EQ(FileBytes("t.dbi"), before);
  EXPECT_FALSE(FileExists("new.dbd"));

  db.engine.DbCreate(2, f, "neg.dbi", 16, "neg.dbd", -1);
  EXPECT_EQ(db.engine.dbStatus, kNegativeRecordLength);
  db.engine.DbClose(2);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  // The data file's header needs 16 bytes of record 1.
  db.engine.DbCreate(3, f, "short.dbi", 4, "short.dbd", 15);
  EXPECT_EQ(db.engine.dbStatus, kNegativeRecordLength);
}

TEST(OpenClose, OpenFailures) {
  TestDatabase db;
  db.Close();
  std::int16_t k = 0, l = 0;
  db.engine.DbOpen(1, db.file, "missing.dbi", k, l);
  EXPECT_EQ(db.engine.dbStatus, kIndexMissingOrDamaged);

  // The data file the header names is missing: it is created empty.
  std::remove("t.dbd");
  db.engine.DbOpen(1, db.file, "t.dbi", k, l);
  EXPECT_EQ(db.engine.dbStatus, kBadHeader);
  EXPECT_TRUE(FileExists("t.dbd"));
  db.engine.DbClose(1);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  EXPECT_EQ(EngineProbe::Of(db.engine).databases[1].indexFile, 0);
}

TEST(OpenClose, LongDataFileNameIsStoredCutToTwelve) {
  ScratchDirectory dir;
  Engine engine;
  engine.DbInit();
  std::int16_t f = 0, k = 0, l = 0;
  engine.DbCreate(1, f, "long.dbi", 16, "playersdata.dbd", 106);
  ASSERT_EQ(engine.dbStatus, kOk);
  EXPECT_TRUE(FileExists("playersdata.dbd"));
  engine.DbClose(1);
  engine.DbOpen(1, f, "long.dbi", k, l);
  EXPECT_EQ(engine.dbStatus, kBadHeader) << "the cut name names no data file yet";
  EXPECT_TRUE(FileExists("playersdata."));
  engine.DbClose(1);
}

// The header of a damaged or foreign index: each field that bounds a page
// access is checked at open, and the data file name may only name a file of
// the current directory; nothing else is opened or created.
TEST(OpenClose, DamagedHeaderIsRefused) {
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    std::int16_t status;
  };
  auto name = [](std::string text) {
    text.resize(12, ' ');
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  const std::vector<Case> cases = {
      {"root page 1", 16, {1, 0, 0, 0}, kBadHeader},
      {"key length 0", 20, {0}, kBadHeader},
      {"key length 129", 20, {129}, kBadHeader},
      {"tree height 0", 21, {0}, kBadHeader},
      {"tree height 6", 21, {6}, kBadHeader},
      {"record length 0", 35, {0, 0}, kNoDataFile},
      {"record length 15", 35, {15, 0}, kNoDataFile},
      {"blank data name", 38, name(""), kNoDataFile},
      {"parent directory", 38, name("../t.dbd"), kNoDataFile},
      {"sub-directory", 38, name("sub/t.dbd"), kNoDataFile},
      {"backslash", 38, name("..\\t.dbd"), kNoDataFile},
      {"dot", 38, name("."), kNoDataFile},
      {"dot dot", 38, name(".."), kNoDataFile},
      {"control character", 38, name("t\x01.dbd"), kNoDataFile},
      {"repeated keys", 34, {1}, kRepeatedKeysIndex},
      // The file holds pages 1 and 2: nextPage 3 at the most.
      {"next page 2", 8, {2, 0, 0, 0}, kBadHeader},
      {"next page two past the end", 8, {4, 0, 0, 0}, kBadHeader},
      {"next page 0x7fffffff", 8, {0xff, 0xff, 0xff, 0x7f}, kBadHeader},
      {"root page at the next page", 16, {3, 0, 0, 0}, kBadHeader},
      {"page count 0", 4, {0, 0, 0, 0}, kBadHeader},
      {"page count above the pages", 4, {2, 0, 0, 0}, kBadHeader},
      {"key count -1", 12, {0xff, 0xff, 0xff, 0xff}, kBadHeader},
      {"key count beyond a page", 12, {25, 0, 0, 0}, kBadHeader},
      {"key count 0x7fffffff", 12, {0xff, 0xff, 0xff, 0x7f}, kBadHeader},
      {"free page 1", 0, {1, 0, 0, 0}, kBadHeader},
      {"free page past the next page", 0, {4, 0, 0, 0}, kBadHeader},
  };
  TestDatabase db;
  db.Close();
  const auto good = FileBytes("t.dbi");
  for (const Case& c : cases) {
    auto bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    PutFileBytes("t.dbi", bad);
    std::remove("t.dbd");
    std::int16_t k = 0, l = 0;
    db.engine.DbOpen(1, db.file, "t.dbi", k, l);
    EXPECT_EQ(db.engine.dbStatus, c.status) << c.what;
    EXPECT_FALSE(FileExists("t.dbd")) << c.what;
    db.engine.DbClose(1);
  }
}

std::vector<std::string> NamesInCurrentDirectory() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The access mode this process holds each open file of that name with, as
// the system reports it; empty where the system does not tell.
std::vector<int> AccessModesOf(const std::string& name) {
  std::vector<int> modes;
  std::error_code error;
  const auto wanted = std::filesystem::absolute(name);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) != wanted) continue;
    std::string info = ReadWholeFile("/proc/self/fdinfo/" + fd.path().filename().string());
    auto at = info.find("flags:");
    if (at != std::string::npos) modes.push_back(std::stoi(info.substr(at + 6), nullptr, 8) & O_ACCMODE);
  }
  return modes;
}

// A read-only engine opens both files for reading only, reads and walks
// them, refuses every change with the run-time error 70, creates no file
// and leaves every byte as it was, even on files nobody may write.
TEST(OpenClose, ReadOnlyEngineReadsAndWritesNothing) {
  TestDatabase made;
  made.PutRange(1, 60);
  made.Close();
  const auto index = FileBytes("t.dbi"), data = FileBytes("t.dbd");
  ::chmod("t.dbi", 0444);
  ::chmod("t.dbd", 0444);
  const auto names = NamesInCurrentDirectory();

  Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  std::int16_t f = 0, k = 0, l = 0;
  engine.DbOpen(1, f, "t.dbi", k, l);
  ASSERT_EQ(engine.dbStatus, kOk);
  EXPECT_TRUE(engine.HeadersAgreeWithFiles(1));
  const bool systemTells = std::filesystem::exists("/proc/self/fdinfo");
  for (const char* name : {"t.dbi", "t.dbd"}) {
    auto modes = AccessModesOf(name);
    EXPECT_EQ(modes.size(), systemTells ? 1u : 0u) << name;
    for (int mode : modes) EXPECT_EQ(mode, O_RDONLY) << name;
  }
  engine.DbReadByKey(1, TestDatabase::Key(30));
  EXPECT_EQ(engine.dbStatus, kOk);
  std::string key;
  int forward = 0;
  for (engine.DbReadByKey(1, TestDatabase::Key(1)); engine.dbStatus == kOk; engine.DbNext(1, key)) ++forward;
  EXPECT_EQ(forward, 60);
  int backward = 0;
  for (engine.DbPrevious(1, key); engine.dbStatus == kOk; engine.DbPrevious(1, key)) ++backward;
  EXPECT_EQ(backward, 60);

  EXPECT_EQ(RuntimeErrorOf([&] { engine.DbWrite(1, TestDatabase::Key(30)); }), errc::kPermissionDenied);
  EXPECT_EQ(RuntimeErrorOf([&] { engine.DbWrite(1, "new key"); }), errc::kPermissionDenied);
  EXPECT_EQ(RuntimeErrorOf([&] { engine.DbDelete(1, TestDatabase::Key(30)); }), errc::kPermissionDenied);
  EXPECT_EQ(RuntimeErrorOf([&] { engine.DbCreate(2, f, "u.dbi", 16, "u.dbd", 106); }), errc::kPermissionDenied);
  engine.DbClose(1);
  EXPECT_EQ(engine.dbStatus, kOk);
  EXPECT_EQ(FileBytes("t.dbi"), index);
  EXPECT_EQ(FileBytes("t.dbd"), data);
  EXPECT_EQ(NamesInCurrentDirectory(), names);

  // A missing data file is not created: it fails as an empty one does.
  ::chmod("t.dbd", 0644);
  std::remove("t.dbd");
  engine.DbOpen(1, f, "t.dbi", k, l);
  EXPECT_EQ(engine.dbStatus, kBadHeader);
  EXPECT_FALSE(FileExists("t.dbd"));
  EXPECT_FALSE(engine.HeadersAgreeWithFiles(1));
  engine.DbClose(1);
  EXPECT_EQ(FileBytes("t.dbi"), index);
}

#ifdef __linux__
// On a file system mounted read-only (a tmpfs in a mount namespace of a
// child process, where the system allows one) a read-only engine opens,
// reads and walks the database; one set for writing cannot even open it.
TEST(OpenClose, ReadOnlyEngineWorksOnAReadOnlyFileSystem) {
  TestDatabase made;
  made.PutRange(1, 200);
  made.Close();
  const std::string index = ReadWholeFile("t.dbi"), data = ReadWholeFile("t.dbd");
  enum Outcome { kWalked = 0, kNoMount = 77, kOpenFailed, kWalkFailed, kWriterOpened };
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::filesystem::create_directory("ro");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "ro", "tmpfs", 0, nullptr) != 0)
      ::_exit(kNoMount);
    WriteWholeFile("ro/t.dbi", index);
    WriteWholeFile("ro/t.dbd", data);
    if (::mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(kNoMount);
    std::filesystem::current_path("ro");
    std::int16_t f = 0, k = 0, l = 0;
    {
      Engine writer;
      writer.DbInit();
      if (RuntimeErrorOf([&] { writer.DbOpen(1, f, "t.dbi", k, l); }) != errc::kPermissionDenied)
        ::_exit(kWriterOpened);
    }
    Engine reader;
    reader.readOnly = true;
    reader.DbInit();
    reader.DbOpen(1, f, "t.dbi", k, l);
    if (reader.dbStatus != kOk || !reader.HeadersAgreeWithFiles(1)) ::_exit(kOpenFailed);
    std::string key;
    int steps = 0;
    for (reader.DbNext(1, key); reader.dbStatus == kOk; reader.DbNext(1, key)) ++steps;
    for (reader.DbPrevious(1, key); reader.dbStatus == kOk; reader.DbPrevious(1, key)) ++steps;
    reader.DbClose(1);
    ::_exit(steps == 400 && reader.dbStatus == kOk ? kWalked : kWalkFailed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no read-only file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), kWalked);
}
#endif

// Closing writes the headers only after a change; a change is written as
// always: the data header record carries the record buffer behind its 16
// bytes.
TEST(OpenClose, CloseWritesOnlyWhatChanged) {
  TestDatabase db;
  db.PutRange(1, 40);
  db.Close();
  const auto index = FileBytes("t.dbi"), data = FileBytes("t.dbd");

  db.Open();
  std::string key;
  db.engine.DbReadByKey(1, TestDatabase::Key(7));
  for (int i = 0; i < 10; ++i) db.engine.DbNext(1, key);
  db.engine.DbDelete(2, "absent");  // another database number, never opened
  db.Close();
  EXPECT_EQ(FileBytes("t.dbi"), index);
  EXPECT_EQ(FileBytes("t.dbd"), data);

  db.Open();
  db.engine.DbDelete(1, "absent");
  EXPECT_EQ(db.engine.dbStatus, kKeyNotFound);
  db.Close();
  EXPECT_EQ(FileBytes("t.dbd"), data) << "a delete that found nothing changes nothing";

  db.Open();
  db.engine.DbReadByKey(1, TestDatabase::Key(9));
  db.Buffer()[60] = '#';
  EXPECT_EQ((db.engine.DbWrite(1, TestDatabase::Key(9)), db.engine.dbStatus), kKeyReplaced);
  const std::vector<std::uint8_t> written(db.Buffer().begin(), db.Buffer().end());
  db.Close();
  auto after = FileBytes("t.dbd");
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 16, data.begin())) << "the header's counts";
  EXPECT_TRUE(std::equal(after.begin() + 16, after.begin() + 106, written.begin() + 16));
  EXPECT_EQ(FileBytes("t.dbi"), index);
  EXPECT_EQ(testing::CheckDatabaseFiles("t.dbi", "t.dbd", 2), "");
}

// The flush of the data file alone writes nothing to the index, whose new
// keys wait in the cache for the close; the records are in the data file.
TEST(OpenClose, FlushOfTheDataFileLeavesTheIndexToTheClose) {
  TestDatabase db;
  db.PutRange(1, 5);
  db.Close();
  db.Open();
  const auto index = FileBytes("t.dbi");
  db.PutRange(6, 8);
  db.engine.DbFlushData(1);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(FileBytes("t.dbi"), index);
  db.engine.DbFlushData(2);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  db.Close();
  EXPECT_NE(FileBytes("t.dbi"), index);
  EXPECT_EQ(testing::CheckDatabaseFiles("t.dbi", "t.dbd", 2), "");
}

// A writer that ends without DbClose (the engine dropped with its files
// open, as a killed process leaves them) leaves headers from the last close
// beside files that grew since.
TEST(OpenClose, HeadersAgreeWithFilesUntilAWriterEndsWithoutClosing) {
  TestDatabase db;
  EXPECT_TRUE(db.engine.HeadersAgreeWithFiles(1));
  EXPECT_FALSE(db.engine.HeadersAgreeWithFiles(2));
  db.PutRange(1, 20);
  db.Close();
  EXPECT_FALSE(db.engine.HeadersAgreeWithFiles(1)) << "not open";
  db.Open();
  EXPECT_TRUE(db.engine.HeadersAgreeWithFiles(1));
  db.Close();

  struct Case {
    const char* what;
    int first, last;
    bool dataAgrees, indexAgrees;
  };
  const Case cases[] = {
      {"replacements only", 1, 20, true, true},
      {"new records, their pages still cached", 21, 25, false, true},
      {"new pages written back", 100, 1500, false, false},
  };
  for (const Case& c : cases) {
    TestDatabase fresh;
    fresh.PutRange(1, 20);
    fresh.Close();
    const auto index = FileBytes("t.dbi"), data = FileBytes("t.dbd");
    testing::PutWithoutClosing(c.first, c.last);
    EXPECT_EQ(FileBytes("t.dbd").size() == data.size(), c.dataAgrees) << c.what;
    EXPECT_EQ(FileBytes("t.dbi").size() == index.size(), c.indexAgrees) << c.what;
    fresh.Open();
    EXPECT_EQ(fresh.engine.HeadersAgreeWithFiles(1), c.dataAgrees && c.indexAgrees) << c.what;
    fresh.Close();
  }
}

}  // namespace
}  // namespace oak::db
