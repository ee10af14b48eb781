// SPDX-License-Identifier: MIT
#include "platform/database_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/files.h"

namespace oak {
namespace {

class DatabaseLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "oak-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    ::unsetenv(kHandedLocksVariable);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, previous_;
};

// A child process that holds a lock until it is killed or told to end.
class LockHolder {
 public:
  LockHolder(const std::string& database, LockMode mode) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      DatabaseLock lock;
      char answer = lock.Take(database, mode) ? 'y' : 'n';
      [[maybe_unused]] ssize_t w = ::write(ready[1], &answer, 1);
      char byte;
      [[maybe_unused]] ssize_t r = ::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    taken_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    Release();
    Kill();
  }
  bool taken() const { return taken_; }
  pid_t pid() const { return pid_; }
  // Ends the child by closing the pipe it waits on.
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    Reap();
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Reap();
  }

 private:
  void Reap() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int release_ = -1;
  bool taken_ = false;
};

TEST(LockFileName, IsTheDatabaseNameWithLock) {
  EXPECT_EQ(LockFileName("oakstats.dbi"), "oakstats.lock");
  EXPECT_EQ(LockFileName("oakstats"), "oakstats.lock");
  EXPECT_EQ(LockFileName("dir/x.dbi"), "dir/x.lock");
  EXPECT_EQ(LockFileName("x.idx"), "x.idx.lock");
  EXPECT_EQ(LockFileName(".dbi"), ".dbi.lock");
}

// Which second lock another process's lock lets through, and what the
// refusal says of the holder.
TEST_F(DatabaseLockTest, WritersExcludeEveryoneReadersOnlyWriters) {
  WriteWholeFile("db.lock", "");
  struct Case {
    LockMode held, wanted;
    bool granted;
    const char* says;  // in the refusal; "PID" stands for the holder's process number
  } cases[] = {
      {LockMode::kExclusive, LockMode::kExclusive, false, "process PID has it open to change it"},
      {LockMode::kExclusive, LockMode::kShared, false, "process PID has it open to change it"},
      {LockMode::kShared, LockMode::kExclusive, false, "another program is reading it"},
      {LockMode::kShared, LockMode::kShared, true, ""},
  };
  for (const Case& c : cases) {
    LockHolder holder("db.dbi", c.held);
    ASSERT_TRUE(holder.taken());
    DatabaseLock lock;
    EXPECT_EQ(lock.Take("db.dbi", c.wanted), c.granted);
    if (!c.granted) {
      std::string says = c.says;
      if (auto at = says.find("PID"); at != std::string::npos) says.replace(at, 3, std::to_string(holder.pid()));
      EXPECT_EQ(lock.refusal(), "the database db.dbi is in use: " + says);
      EXPECT_FALSE(lock.held());
    }
  }
}

TEST_F(DatabaseLockTest, TwoLocksOfOneProcessExcludeEachOtherToo) {
  DatabaseLock first, second;
  ASSERT_TRUE(first.Take("db", LockMode::kExclusive));
  EXPECT_FALSE(second.Take("db", LockMode::kExclusive));
  EXPECT_NE(second.refusal().find(std::to_string(::getpid())), std::string::npos) << second.refusal();
  first = DatabaseLock();
  EXPECT_TRUE(second.Take("db", LockMode::kExclusive));
}

// A killed holder leaves its lock file behind, and its process number in
// it, but no lock: the next program takes it at once.
TEST_F(DatabaseLockTest, AKilledHolderBlocksNobody) {
  LockHolder holder("db", LockMode::kExclusive);
  ASSERT_TRUE(holder.taken());
  DatabaseLock lock;
  EXPECT_FALSE(lock.Take("db", LockMode::kExclusive));
  holder.Kill();
  EXPECT_TRUE(FileExists("db.lock"));
  EXPECT_TRUE(lock.Take("db", LockMode::kExclusive));
  EXPECT_EQ(ReadWholeFile("db.lock"), std::to_string(::getpid()) + "\n");
}

TEST_F(DatabaseLockTest, WaitingTakesTheLockOnceItIsFree) {
  LockHolder holder("db", LockMode::kExclusive);
  ASSERT_TRUE(holder.taken());
  // The holder ends while this process waits.
  pid_t releaser = ::fork();
  if (releaser == 0) {
    ::usleep(200 * 1000);
    ::kill(holder.pid(), SIGKILL);
    ::_exit(0);
  }
  DatabaseLock lock;
  EXPECT_TRUE(lock.Take("db", LockMode::kExclusive, 60));
  ::waitpid(releaser, nullptr, 0);
}

// A reader creates no file and writes nothing: without a lock file no
// writer is about, and nothing is locked.
TEST_F(DatabaseLockTest, ASharedLockCreatesNoFile) {
  DatabaseLock lock;
  EXPECT_TRUE(lock.Take("db", LockMode::kShared));
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(std::filesystem::exists("db.lock"));

  WriteWholeFile("db.lock", "123\n");
  std::filesystem::permissions("db.lock", std::filesystem::perms::owner_read);
  EXPECT_TRUE(lock.Take("db", LockMode::kShared));
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(ReadWholeFile("db.lock"), "123\n");
}

TEST_F(DatabaseLockTest, AnExclusiveLockThatCannotMakeItsFileIsARuntimeError) {
  std::filesystem::create_directory("db.lock");
  DatabaseLock lock;
  EXPECT_THROW(lock.Take("db", LockMode::kExclusive), RuntimeError);
}

// A lock handed down is taken over only when it is a descriptor of the same
// lock file that still holds the lock.
TEST_F(DatabaseLockTest, AHandedLockIsTakenOverOnlyForItsOwnFile) {
  DatabaseLock parent;
  ASSERT_TRUE(parent.Take("db", LockMode::kExclusive));
  DatabaseLock other;
  ASSERT_TRUE(other.Take("other", LockMode::kExclusive));
  // What a started program inherits: the same open file under another number.
  int inherited = ::dup(parent.descriptor());
  ASSERT_GE(inherited, 0);
  std::string handed = "x,-3,99999," + std::to_string(other.descriptor()) + "," + std::to_string(inherited);
  ::setenv(kHandedLocksVariable, handed.c_str(), 1);

  // Taken over twice in turn, as for a database that "Files.Dat" names
  // twice.
  for (int taking = 0; taking < 2; ++taking) {
    DatabaseLock child;
    EXPECT_TRUE(child.Take("db", LockMode::kExclusive)) << child.refusal();
  }
  // The owner's number stays in the file, and its lock in place.
  EXPECT_EQ(ReadWholeFile("db.lock"), std::to_string(::getpid()) + "\n");
  ::close(inherited);
  DatabaseLock stranger;
  ::unsetenv(kHandedLocksVariable);
  EXPECT_FALSE(stranger.Take("db", LockMode::kExclusive));
}

TEST_F(DatabaseLockTest, AHandedDescriptorWhoseLockIsGoneIsNotTrusted) {
  LockHolder holder("db", LockMode::kExclusive);
  ASSERT_TRUE(holder.taken());
  // A descriptor of the right file, but not the one holding the lock.
  FileDescriptor unrelated(::open("db.lock", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(unrelated.IsOpen());
  ::setenv(kHandedLocksVariable, std::to_string(unrelated.get()).c_str(), 1);
  DatabaseLock lock;
  EXPECT_FALSE(lock.Take("db", LockMode::kExclusive));
  EXPECT_NE(lock.refusal().find(std::to_string(holder.pid())), std::string::npos) << lock.refusal();
}

TEST_F(DatabaseLockTest, HandoverTextListsTheHeldLocks) {
  DatabaseLock locks[3];
  ASSERT_TRUE(locks[0].Take("a", LockMode::kExclusive));
  ASSERT_TRUE(locks[2].Take("c", LockMode::kExclusive));
  EXPECT_EQ(HandoverText(locks),
            std::to_string(locks[0].descriptor()) + "," + std::to_string(locks[2].descriptor()));
}

}  // namespace
}  // namespace oak

namespace oak {
namespace {

// A writer's mark, byte for byte: the holder's line, then "writing".
// Killed while marked, it is found by the next program to take the lock,
// shared or exclusive, and kept until that one clears it; a rewritten
// holder line keeps it too.
TEST_F(DatabaseLockTest, AMarkOutlivesAKilledWriterUntilItIsCleared) {
  const pid_t writer = ::fork();
  if (writer == 0) {
    DatabaseLock lock;
    if (!lock.Take("db", LockMode::kExclusive)) ::_exit(1);
    lock.MarkWriting();
    ::raise(SIGKILL);
  }
  ASSERT_GT(writer, 0);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(ReadWholeFile("db.lock"), std::to_string(writer) + "\nwriting\n");

  DatabaseLock reader;
  ASSERT_TRUE(reader.Take("db", LockMode::kShared));
  EXPECT_TRUE(reader.leftUnclean());
  reader = DatabaseLock();
  DatabaseLock next;
  ASSERT_TRUE(next.Take("db", LockMode::kExclusive));
  EXPECT_TRUE(next.leftUnclean());
  EXPECT_EQ(ReadWholeFile("db.lock"), std::to_string(::getpid()) + "\nwriting\n");
  next.ClearMark();
  EXPECT_FALSE(next.leftUnclean());
  EXPECT_EQ(ReadWholeFile("db.lock"), std::to_string(::getpid()) + "\n");
  next = DatabaseLock();

  DatabaseLock clean;
  ASSERT_TRUE(clean.Take("db", LockMode::kExclusive));
  EXPECT_FALSE(clean.leftUnclean());
  clean.MarkWriting();
  clean.ClearMark();
  clean = DatabaseLock();
  ASSERT_TRUE(clean.Take("db", LockMode::kExclusive));
  EXPECT_FALSE(clean.leftUnclean()) << "a mark cleared after a clean close";
}

// The program a lock is handed to finds the mark of the writer before,
// and its clearing is what the giver finds afterwards.
TEST_F(DatabaseLockTest, AHandedLockSeesAndClearsTheMark) {
  WriteWholeFile("db.lock", "1\nwriting\n");
  DatabaseLock giver;
  ASSERT_TRUE(giver.Take("db", LockMode::kExclusive));
  ASSERT_TRUE(giver.leftUnclean());
  ::setenv(kHandedLocksVariable, std::to_string(giver.descriptor()).c_str(), 1);
  DatabaseLock taker;
  ASSERT_TRUE(taker.Take("db", LockMode::kExclusive));
  EXPECT_TRUE(taker.leftUnclean());
  taker.ClearMark();
  EXPECT_EQ(ReadWholeFile("db.lock"), std::to_string(::getpid()) + "\n");
}

// A lock file whose second line is anything but the whole mark (the end of
// a longer holder line, cut by a kill) marks nothing; a lock file without
// any line marks nothing either.
TEST_F(DatabaseLockTest, OnlyTheWholeSecondLineMarks) {
  for (const char* content : {"12\n345\n", "12\nwrit", "", "writing\n", "12\n\nwriting\n"}) {
    WriteWholeFile("db.lock", content);
    DatabaseLock lock;
    ASSERT_TRUE(lock.Take("db", LockMode::kShared));
    EXPECT_FALSE(lock.leftUnclean()) << content;
  }
}

}  // namespace
}  // namespace oak
