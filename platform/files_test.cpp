#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/error.h"

namespace oak {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("oak_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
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

TEST_F(FilesTest, AtomicReplaceLeavesOnlyTheNewContent) {
  WriteWholeFile(Path("m.lst"), "old");
  ReplaceFileAtomically(Path("m.lst"), "new content");
  EXPECT_EQ(ReadWholeFile(Path("m.lst")), "new content");
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace oak
