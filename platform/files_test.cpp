// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "tests/temp_directory.h"

namespace oak {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = oak::testing::NewTemporaryDirectory("oak_files");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::vector<std::string> FilesInDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, RecordsBeyondTheEndReadAsZeroAndWritesGrowTheFile) {
  RandomFile f;
  f.Open(Path("r.dat"), 4);
  EXPECT_EQ(f.LengthInBytes(), 0);
  std::vector<std::uint8_t> rec{1, 2, 3, 4};
  f.Write(2, rec);
  EXPECT_EQ(f.LengthInBytes(), 8);
  std::vector<std::uint8_t> got(4, 9);
  f.Read(1, got);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  f.Read(2, got);
  EXPECT_EQ(got, rec);
  f.Read(7, got);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// Reads come from a mapping of the file while writes go through pwrite: every
// read must see the latest write, however far the file has grown, and bytes
// that another writer added beyond what this file knows must still be read.
TEST_F(FilesTest, ReadsSeeEveryWriteAsTheFileGrowsAndAfterReopening) {
  constexpr int kLength = 512;
  constexpr int kRecords = 5000;  // well past the first mapping
  auto record = [](int n, int version) {
    std::vector<std::uint8_t> r(kLength);
    for (int i = 0; i < kLength; ++i)
      r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n * 7 + i + version);
    return r;
  };
  RandomFile f;
  f.Open(Path("g.dat"), kLength);
  std::vector<std::uint8_t> got(kLength);
  for (int n = 1; n <= kRecords; ++n) {
    f.Write(n, record(n, 0));
    f.Read(n, got);
    ASSERT_EQ(got, record(n, 0)) << "record " << n;
    if (n % 97 == 0) {
      f.Read(n / 2 + 1, got);  // an earlier record, rewritten, read at once
      ASSERT_EQ(got, record(n / 2 + 1, 0));
      f.Write(n / 2 + 1, record(n / 2 + 1, 1));
      f.Read(n / 2 + 1, got);
      ASSERT_EQ(got, record(n / 2 + 1, 1));
      f.Write(n / 2 + 1, record(n / 2 + 1, 0));
    }
  }
  f.Read(kRecords + 1, got);
  EXPECT_EQ(got, std::vector<std::uint8_t>(kLength, 0));
  f.Close();

  f.Open(Path("g.dat"), kLength);
  RandomFile other;
  other.Open(Path("g.dat"), kLength);
  for (int n : {1, kRecords / 2, kRecords}) {
    f.Read(n, got);
    EXPECT_EQ(got, record(n, 0)) << "record " << n << " after reopening";
  }
  other.Write(3, record(3, 2));
  other.Write(kRecords + 2, record(kRecords + 2, 0));
  f.Read(3, got);
  EXPECT_EQ(got, record(3, 2));
  f.Read(kRecords + 2, got);
  EXPECT_EQ(got, record(kRecords + 2, 0));
  f.Read(kRecords + 1, got);
  EXPECT_EQ(got, std::vector<std::uint8_t>(kLength, 0));
}

// A view is the record in place: it shows later writes of that record, stays
// where it is while the file is only read, and there is none beyond the
// length the file object knows.
TEST_F(FilesTest, AViewIsTheRecordInPlaceUntilTheNextWrite) {
  constexpr int kLength = 512;
  constexpr int kRecords = 5000;  // past the first mapping
  std::vector<std::uint8_t> bytes(kLength);
  {
    RandomFile writer;
    writer.Open(Path("v.dat"), kLength);
    for (int n = 1; n <= kRecords; ++n) {
      std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(n));
      writer.Write(n, bytes);
    }
  }
  for (auto access : {RandomFile::Access::readOnly, RandomFile::Access::readWrite}) {
    RandomFile f;
    f.Open(Path("v.dat"), kLength, access);
    auto first = f.View(1);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kLength));
    for (int n : {kRecords, 2, kRecords / 2}) {
      auto view = f.View(n);
      ASSERT_EQ(view.size(), static_cast<std::size_t>(kLength));
      EXPECT_TRUE(std::all_of(view.begin(), view.end(), [n](std::uint8_t b) { return b == static_cast<std::uint8_t>(n); }));
      std::vector<std::uint8_t> got(kLength);
      f.Read(n, got);
      EXPECT_EQ(f.View(1).data(), first.data()) << "reads moved the mapping";
    }
    EXPECT_TRUE(f.View(kRecords + 1).empty());
    EXPECT_TRUE(f.View(0).empty());
    if (access == RandomFile::Access::readWrite) {
      std::fill(bytes.begin(), bytes.end(), 0xAB);
      f.Write(2, bytes);
      EXPECT_EQ(f.View(2)[0], 0xAB);
      f.Write(kRecords + 1, bytes);
      EXPECT_EQ(f.View(kRecords + 1)[kLength - 1], 0xAB);
    }
  }
}

TEST_F(FilesTest, ARunOfRecordsIsWrittenInPlaceAndGrowsTheFile) {
  RandomFile f;
  f.Open(Path("w.dat"), 3);
  std::vector<std::uint8_t> rec(3, 0);
  f.Write(1, rec);
  f.Read(1, rec);  // mapped from here on
  // More records than one system call takes, from record 2 to past the end.
  std::vector<std::vector<std::uint8_t>> run;
  std::vector<const std::uint8_t*> at;
  for (int i = 0; i < 150; ++i) run.push_back({static_cast<std::uint8_t>(i), 'r', static_cast<std::uint8_t>(i / 7)});
  for (const auto& r : run) at.push_back(r.data());
  f.WriteRun(2, at);
  EXPECT_EQ(f.LengthInBytes(), 3 * 151);
  std::vector<std::uint8_t> got(3);
  for (int i = 0; i < 150; ++i) {
    f.Read(2 + i, got);
    ASSERT_EQ(got, run[static_cast<std::size_t>(i)]) << "record " << 2 + i;
  }
  EXPECT_THROW(f.WriteRun(0, at), RuntimeError);
}

// A file written through its mapping is grown ahead of its records; closed,
// it ends with its last record. A process that dies with it open leaves the
// reserved zeros after the last record, which LengthBeforeZeroTail passes
// over.
TEST_F(FilesTest, AFileGrownAheadEndsWithItsLastRecordWhenClosedAndAfterAKill) {
  constexpr int kLength = 6;
  constexpr int kRecords = 30000;
  auto record = [](int n) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0, 7, 0};
  };
  auto writeRecords = [&](RandomFile& f) {
    for (int n = 1; n <= kRecords; ++n) f.Write(n, record(n));
  };
  RandomFile f;
  f.Open(Path("g.dat"), kLength);
  writeRecords(f);
  EXPECT_EQ(f.LengthInBytes(), kRecords * kLength);
  EXPECT_EQ(f.LengthBeforeZeroTail(), kRecords * kLength);
  f.Close();
  const std::string closed = ReadWholeFile(Path("g.dat"));
  ASSERT_EQ(closed.size(), std::size_t{kRecords * kLength});
  for (int n : {1, kRecords / 3, kRecords}) {
    const auto r = record(n);
    EXPECT_EQ(closed.substr(static_cast<std::size_t>((n - 1) * kLength), kLength), std::string(r.begin(), r.end()));
  }

  DeleteFile(Path("g.dat"));
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    RandomFile killed;
    killed.Open(Path("g.dat"), kLength);
    writeRecords(killed);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string left = ReadWholeFile(Path("g.dat"));
  EXPECT_EQ(left.substr(0, closed.size()), closed);
  EXPECT_TRUE(std::all_of(left.begin() + static_cast<std::ptrdiff_t>(closed.size()), left.end(),
                          [](char c) { return c == 0; }));
  f.Open(Path("g.dat"), kLength);
  EXPECT_EQ(f.LengthBeforeZeroTail(), kRecords * kLength);
}

// The reserved bytes ahead of the last record are written as zeros before
// the mapping writes them: writes far ahead, back again and between must all
// keep what was written, while open, after reopening and after a kill.
TEST_F(FilesTest, WritesInAnyOrderKeepEveryRecordWhileTheFileIsReservedAhead) {
  constexpr int kLength = 100;
  constexpr std::int64_t kMostRecord = 40000;  // 4 MB: many reserved chunks
  std::mt19937 random(7);
  std::vector<std::uint8_t> model;
  // Without a file the writes go into the model only.
  auto write = [&](RandomFile* f, std::int64_t n) {
    std::vector<std::uint8_t> r(kLength, static_cast<std::uint8_t>(random() | 1));
    if (f != nullptr) f->Write(n, r);
    const auto end = static_cast<std::size_t>(n * kLength);
    if (model.size() < end) model.resize(end, 0);
    std::copy(r.begin(), r.end(), model.begin() + static_cast<std::ptrdiff_t>(end - kLength));
  };
  auto writeMany = [&](RandomFile* f) {
    std::int64_t n = 1;
    for (int i = 0; i < 3000; ++i) {
      // Mostly the next records, now and then a jump ahead or back.
      const auto kind = random() % 10;
      if (kind == 0) n = std::min<std::int64_t>(kMostRecord, n + 1 + static_cast<std::int64_t>(random() % 6000));
      else if (kind == 1) n = 1 + static_cast<std::int64_t>(random()) % n;
      else n = std::min<std::int64_t>(kMostRecord, n + 1);
      write(f, n);
    }
  };
  auto expectModel = [&](const std::string& bytes, const char* when) {
    ASSERT_GE(bytes.size(), model.size()) << when;
    EXPECT_TRUE(std::equal(model.begin(), model.end(), bytes.begin(),
                           [](std::uint8_t m, char b) { return m == static_cast<std::uint8_t>(b); }))
        << when;
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(model.size()), bytes.end(),
                            [](char c) { return c == 0; }))
        << when;
  };
  {
    RandomFile f;
    f.Open(Path("z.dat"), kLength);
    writeMany(&f);
    expectModel(ReadWholeFile(Path("z.dat")), "while open");
    f.Close();
    EXPECT_EQ(ReadWholeFile(Path("z.dat")).size(), model.size());
    f.Open(Path("z.dat"), kLength);
    writeMany(&f);  // from a file that has records already
  }
  expectModel(ReadWholeFile(Path("z.dat")), "after reopening");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    RandomFile killed;
    killed.Open(Path("z.dat"), kLength);
    writeMany(&killed);
    ::raise(SIGKILL);
  }
  writeMany(nullptr);  // the child's writes, as its copy of the generator makes them
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  expectModel(ReadWholeFile(Path("z.dat")), "after a kill");
}

// The end of the last record or page that is not all zero, where the zeros
// after it are no more than a file reserves ahead.
TEST_F(FilesTest, LengthBeforeZeroTailCountsWholeUnitsUpToTheLastNonZeroByte) {
  struct Case {
    std::string content;
    std::size_t unit;
    std::int64_t expected;
  };
  const std::string r = std::string("ab\0\0", 4);
  const Case cases[] = {
      {"", 4, 0},
      {r, 4, 4},                                                  // zeros inside the last record stay
      {r + r + std::string(1000, '\0'), 4, 8},                    // a short tail
      {r + std::string(2, '\0'), 4, 4},                           // a partial record of zeros too
      {std::string(5000, '\0'), 4, 0},                            // nothing but zeros
      {r + std::string(70000, '\0'), 4, 4},                       // a tail of one growth step
      {r + std::string(600000, '\0'), 4, 600004},                 // longer than any reserve
      {std::string(300000, 'x') + std::string(400000, '\0'), 512, 300032},
  };
  for (const Case& c : cases) {
    WriteWholeFile(Path("z.dat"), c.content);
    FileDescriptor fd(::open(Path("z.dat").c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes = ReadWholeFile(Path("z.dat"));
    EXPECT_EQ(LengthBeforeZeroTail(fd.get(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, c.unit),
              c.expected)
        << c.content.size() << " bytes";
  }
}

TEST_F(FilesTest, APartialRecordAtTheEndReadsAsZeroBeyondIt) {
  WriteWholeFile(Path("p.dat"), "abcdef");
  RandomFile f;
  f.Open(Path("p.dat"), 4);
  std::vector<std::uint8_t> got(4, 9);
  f.Read(1, got);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
  f.Read(2, got);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{'e', 'f', 0, 0}));
  RandomFile moved(std::move(f));
  moved.Read(1, got);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST_F(FilesTest, RecordNumberBelowOneIsRunTimeError63) {
  RandomFile f;
  f.Open(Path("r.dat"), 4);
  std::vector<std::uint8_t> rec(4);
  for (std::int64_t n : {0, -1}) {
    try {
      f.Read(n, rec);
      FAIL() << "no error for record " << n;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kBadRecordNumber);
    }
    EXPECT_THROW(f.Write(n, rec), RuntimeError);
  }
}

// Opened for reading only: a missing file is error 53 and stays missing,
// and every kind of write is error 70 with the file's bytes untouched.
TEST_F(FilesTest, ReadOnlyFileCreatesNothingAndRefusesWrites) {
  auto codeOf = [](auto operation) {
    try {
      operation();
    } catch (const RuntimeError& e) {
      return e.code();
    }
    return 0;
  };
  RandomFile f;
  EXPECT_EQ(codeOf([&] { f.Open(Path("none.dat"), 4, RandomFile::Access::readOnly); }), errc::kFileNotFound);
  EXPECT_TRUE(FilesInDirectory().empty());

  WriteWholeFile(Path("r.dat"), "abcdefgh");
  f.Open(Path("r.dat"), 4, RandomFile::Access::readOnly);
  std::vector<std::uint8_t> rec(4);
  f.Read(2, rec);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), "efgh");
  const std::uint8_t* at[] = {rec.data()};
  EXPECT_EQ(codeOf([&] { f.Write(1, rec); }), errc::kPermissionDenied);
  EXPECT_EQ(codeOf([&] { f.Write(3, rec); }), errc::kPermissionDenied);
  EXPECT_EQ(codeOf([&] { f.WriteRun(1, at); }), errc::kPermissionDenied);
  EXPECT_EQ(ReadWholeFile(Path("r.dat")), "abcdefgh");
  f.Open(Path("r.dat"), 4);  // opened again for writing
  f.Write(1, rec);
  EXPECT_EQ(ReadWholeFile(Path("r.dat")), "efghefgh");
}

TEST_F(FilesTest, MissingFileIsError53NamingTheFile) {
  try {
    ReadWholeFile(Path("none.txt"));
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kFileNotFound);
    EXPECT_NE(e.detail().find("none.txt"), std::string::npos);
  }
  EXPECT_FALSE(FileExists(Path("none.txt")));
  EXPECT_FALSE(FileExists(dir_.string()));  // a directory is no ordinary file
}

TEST_F(FilesTest, ReadingAnythingButAnOrdinaryFileIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // A writer holds the FIFO open, so a read of it would wait for ever; the
  // alarm ends the test if it does.
  FileDescriptor writer(::open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK));
  ASSERT_TRUE(writer.IsOpen());
  ::alarm(10);
  for (const char* name : {"fifo", "."}) {
    try {
      ReadWholeFile(Path(name));
      ADD_FAILURE() << name;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kIllegalCall) << name;
    }
  }
  ::alarm(0);
}

// Writing and creating anything but an ordinary file is refused at once as
// well, however the file is opened: a FIFO no one reads would block an open
// for writing for ever (the alarm ends the test if it does).
TEST_F(FilesTest, WritingAnythingButAnOrdinaryFileIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder"));
  std::filesystem::create_symlink(Path("fifo"), Path("link-to-fifo"));
  ::alarm(10);
  for (const char* name : {"fifo", "folder", "link-to-fifo", "/dev/null"}) {
    const std::string path = name[0] == '/' ? name : Path(name);
    const std::function<void()> writes[] = {
        [&] { WriteWholeFile(path, "x"); },
        [&] { ReplaceFileAtomically(path, "x"); },
        [&] { RandomFile().Open(path, 10); },
        [&] { RandomFile().Open(path, 10, RandomFile::Access::readOnly); },
    };
    for (const auto& write : writes) {
      try {
        write();
        ADD_FAILURE() << name;
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code(), errc::kIllegalCall) << name << ": " << e.detail();
      }
    }
  }
  ::alarm(0);
  EXPECT_EQ(FilesInDirectory(), (std::vector<std::string>{"fifo", "folder", "link-to-fifo"}));
}

// Links under the names a write uses: a temporary's name planted with a link
// to another file never reaches that file; a link to the file itself is
// written through, and stays a link; a link to a missing file is refused,
// creating nothing. The permissions of the file replaced stay.
TEST_F(FilesTest, WritesNeverFollowAPlantedLinkAndKeepTheFilesLinksAndMode) {
  WriteWholeFile(Path("victim"), "precious");
  WriteWholeFile(Path("m.lst"), "old");
  ASSERT_EQ(::chmod(Path("m.lst").c_str(), 0600), 0);
  const std::string temp = Path("m.lst") + ".tmp" + std::to_string(::getpid());
  std::filesystem::create_symlink(Path("victim"), temp);
  ReplaceFileAtomically(Path("m.lst"), "new");
  EXPECT_EQ(ReadWholeFile(Path("victim")), "precious");
  EXPECT_EQ(ReadWholeFile(Path("m.lst")), "new");
  EXPECT_EQ(std::filesystem::status(Path("m.lst")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::filesystem::create_directory(Path("game"));
  WriteWholeFile(Path("game/members.lst"), "game's");
  std::filesystem::create_symlink("game/members.lst", Path("linked.lst"));
  WriteWholeFile(Path("linked.lst"), "exported");
  ReplaceFileAtomically(Path("linked.lst"), "exported again");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("linked.lst")));
  EXPECT_EQ(ReadWholeFile(Path("game/members.lst")), "exported again");

  std::filesystem::create_symlink(Path("nowhere"), Path("dangling"));
  for (const std::function<void()>& create : std::initializer_list<std::function<void()>>{
           [&] { WriteWholeFile(Path("dangling"), "x"); }, [&] { RandomFile().Open(Path("dangling"), 10); }}) {
    try {
      create();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kIllegalCall) << e.detail();
      EXPECT_NE(e.detail().find("a symbolic link to a missing file"), std::string::npos) << e.detail();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  EXPECT_EQ(FilesInDirectory(), (std::vector<std::string>{"dangling", "game", "linked.lst", "m.lst", "victim"}));
}

TEST_F(FilesTest, AtomicReplaceLeavesOnlyTheNewContent) {
  WriteWholeFile(Path("m.lst"), "old");
  ReplaceFileAtomically(Path("m.lst"), "new content");
  EXPECT_EQ(ReadWholeFile(Path("m.lst")), "new content");
  EXPECT_EQ(FilesInDirectory(), std::vector<std::string>{"m.lst"});
}

// While it lives, no file this process writes may grow past `bytes`; a write
// beyond fails (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedAction_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedAction_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedAction_)(int) = SIG_DFL;
};

// The lowest free descriptor number: a descriptor left open raises it.
int LowestFreeDescriptor() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

// Whatever step fails (the writing, or the renaming over the target), the
// target keeps its old content, the temporary file is gone and no descriptor
// is left open.
TEST_F(FilesTest, AFailedAtomicReplaceLeavesTheOldFileAndNothingElse) {
  WriteWholeFile(Path("m.lst"), "old");
  const int freeBefore = LowestFreeDescriptor();
  {
    FileSizeLimit limit(4);
    EXPECT_THROW(ReplaceFileAtomically(Path("m.lst"), "content longer than the limit"), RuntimeError);
  }
  EXPECT_EQ(ReadWholeFile(Path("m.lst")), "old");
  EXPECT_EQ(FilesInDirectory(), std::vector<std::string>{"m.lst"});
  EXPECT_EQ(LowestFreeDescriptor(), freeBefore);

  // A directory that is not empty cannot be renamed over.
  std::filesystem::create_directories(dir_ / "d.lst" / "inside");
  EXPECT_THROW(ReplaceFileAtomically(Path("d.lst"), "new"), RuntimeError);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "d.lst" / "inside"));
  EXPECT_EQ(FilesInDirectory(), (std::vector<std::string>{"d.lst", "m.lst"}));
  EXPECT_EQ(LowestFreeDescriptor(), freeBefore);
}

// WriteAll is lent the descriptor: it stays open after a write, and after a
// failed one, for its owner to use and close.
TEST_F(FilesTest, WriteAllLeavesTheLentDescriptorOpenEvenWhenTheWriteFails) {
  WriteWholeFile(Path("r.txt"), "abc");
  FileDescriptor writable(::open(Path("w.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  FileDescriptor readOnly(::open(Path("r.txt").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(writable.IsOpen() && readOnly.IsOpen());
  WriteAll(writable.get(), "w.txt", "one ");
  EXPECT_THROW(WriteAll(readOnly.get(), "r.txt", "refused"), RuntimeError);
  EXPECT_NE(::fcntl(readOnly.get(), F_GETFD), -1) << "the failed write closed its descriptor";
  WriteAll(writable.get(), "w.txt", "two");
  writable.Close();
  EXPECT_EQ(ReadWholeFile(Path("w.txt")), "one two");
}

}  // namespace
}  // namespace oak

namespace oak {
namespace {

// Only the temporaries of processes that are gone go: one of a running
// process (this one) stays, and so does any other name.
TEST_F(FilesTest, StaleTemporariesOfDeadProcessesAreRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string flag = Path("Normal.fil");
  const std::string left = flag + ".tmp" + std::to_string(dead);
  const std::string mine = TemporaryNameOf(flag);
  const std::string others[] = {flag + ".tmpx1", flag + ".tmp", Path("members.lst") + ".tmp" + std::to_string(dead)};
  for (const std::string& name : {left, mine, others[0], others[1], others[2]}) WriteWholeFile(name, "x");
  RemoveStaleTemporaries(flag);
  EXPECT_FALSE(FileExists(left));
  EXPECT_TRUE(FileExists(mine)) << "a running process's";
  for (const std::string& name : others) EXPECT_TRUE(FileExists(name)) << name;
}

}  // namespace
}  // namespace oak
