// SPDX-License-Identifier: MIT
#include "platform/database_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"

namespace oak {
namespace {

// Who holds the lock that refused us, as far as the system tells.
enum class Holder { kWriter, kReader, kUnknown };

[[noreturn]] void RaiseLockFailure(const std::string& lockName) {
  int e = errno;
  int code = errc::kDeviceIo;
  if (e == ENOENT) code = errc::kFileNotFound;
  else if (e == ENOSPC || e == EDQUOT) code = errc::kDiskFull;
  else if (e == EACCES || e == EPERM || e == EROFS) code = errc::kPermissionDenied;
  Raise(code, lockName + ": " + std::strerror(e));
}

bool Busy(int e) { return e == EAGAIN || e == EACCES || e == EWOULDBLOCK; }

#ifdef F_OFD_SETLK
// Open file description locks: owned by the open file, like flock, and
// told apart as readers and writers by F_OFD_GETLK.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

bool TryLock(int fd, LockMode mode, const std::string& lockName) {
  struct flock range = WholeFile(mode == LockMode::kShared ? F_RDLCK : F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
  if (Busy(errno)) return false;
  RaiseLockFailure(lockName);
}

Holder WhoHolds(int fd, LockMode mode) {
  // A writer is what refuses a reader; a writer is refused by either.
  if (mode == LockMode::kShared) return Holder::kWriter;
  struct flock range = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return Holder::kUnknown;
  if (range.l_type == F_RDLCK) return Holder::kReader;
  return range.l_type == F_WRLCK ? Holder::kWriter : Holder::kUnknown;
}
#else
bool TryLock(int fd, LockMode mode, const std::string& lockName) {
  if (::flock(fd, (mode == LockMode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return true;
  if (Busy(errno)) return false;
  RaiseLockFailure(lockName);
}

Holder WhoHolds(int, LockMode mode) { return mode == LockMode::kShared ? Holder::kWriter : Holder::kUnknown; }
#endif

// The process number a writer left in the lock file, when that process
// still runs; 0 otherwise. The file is outside input: only a short run of
// digits is taken.
pid_t RecordedHolder(int fd) {
  char text[24];
  ssize_t got = ::pread(fd, text, sizeof text, 0);
  if (got <= 0) return 0;
  std::string_view digits(text, static_cast<std::size_t>(got));
  digits = digits.substr(0, digits.find('\n'));
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return ::kill(pid, 0) == 0 || errno == EPERM ? pid : 0;
}

std::string RefusalText(const std::string& database, Holder holder, pid_t pid) {
  std::string text = "the database " + database + " is in use: ";
  if (holder == Holder::kReader) return text + "another program is reading it";
  if (pid != 0) return text + "process " + std::to_string(pid) + " has it open to change it";
  if (holder == Holder::kWriter) return text + "another program has it open to change it";
  return text + "another program has it open";
}

// The second line of a lock file whose database is being written.
constexpr std::string_view kWritingLine = "writing\n";

// The start of the lock file: as much as its two lines need.
std::string LockFileText(int fd) {
  char text[64];
  ssize_t got = ::pread(fd, text, sizeof text, 0);
  return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The holder's line with its line end; empty when there is none.
std::string_view HolderLine(std::string_view text) {
  std::size_t end = text.find('\n');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool MarkedWriting(std::string_view text) {
  std::string_view holder = HolderLine(text);
  return !holder.empty() && text.substr(holder.size()).starts_with(kWritingLine);
}

// Replaces the lock file's content by `text`: one write over the old
// content, then the file cut to it, so that a kill between them leaves
// the new first lines, and after them at most the end of the old ones.
bool ReplaceLockText(int fd, std::string_view text) {
  ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
  return written == static_cast<ssize_t>(text.size()) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

// The holder's process number goes in for the refusals of others; a mark
// stays. A failure changes nothing that matters: the mark is written over
// with itself.
void RecordHolder(int fd, bool marked) {
  std::string text = std::to_string(::getpid()) + "\n";
  if (marked) text += kWritingLine;
  ReplaceLockText(fd, text);
}

bool SameFile(int fd, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string LockFileName(const std::string& database) {
  constexpr std::string_view kIndexSuffix = ".dbi";
  std::string base = database;
  if (base.size() > kIndexSuffix.size() && base.ends_with(kIndexSuffix)) base.resize(base.size() - 4);
  return base + ".lock";
}

bool DatabaseLock::TakeHandedLock(const std::string& lockName) {
  const char* handed = std::getenv(kHandedLocksVariable);
  if (handed == nullptr) return false;
  std::string_view list(handed);
  while (!list.empty()) {
    std::string_view item = list.substr(0, list.find(','));
    list.remove_prefix(std::min(list.size(), item.size() + 1));
    int fd = -1;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), fd);
    if (ec != std::errc() || end != item.data() + item.size() || fd < 0) continue;
    // Only a descriptor of this very lock file is taken over, and it must
    // hold the lock still: taking it again through the same open file
    // succeeds exactly when no other program holds it.
    if (!SameFile(fd, lockName) || !TryLock(fd, LockMode::kExclusive, lockName)) continue;
    // A copy serves, so that the handed descriptor stays for a second
    // taking; closing the copy leaves the lock to the handed one.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!fd_.IsOpen()) RaiseLockFailure(lockName);
    leftUnclean_ = MarkedWriting(LockFileText(fd_.get()));
    return true;
  }
  return false;
}

bool DatabaseLock::Take(const std::string& database, LockMode mode, int waitSeconds) {
  const std::string lockName = LockFileName(database);
  fd_.Close();
  refusal_.clear();
  lockName_ = lockName;
  leftUnclean_ = false;
  createdFile_ = false;
  if (mode == LockMode::kExclusive && TakeHandedLock(lockName)) return true;
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  FileDescriptor fd(::open(lockName.c_str(), (mode == LockMode::kShared ? O_RDONLY : O_RDWR) | kFlags));
  if (!fd.IsOpen() && errno == ENOENT) {
    if (mode == LockMode::kShared) return true;
    fd = FileDescriptor(::open(lockName.c_str(), O_RDWR | O_CREAT | kFlags, 0644));
    createdFile_ = true;
  }
  if (!fd.IsOpen()) RaiseLockFailure(lockName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (!TryLock(fd.get(), mode, lockName)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Holder holder = WhoHolds(fd.get(), mode);
      refusal_ = RefusalText(database, holder, holder == Holder::kReader ? 0 : RecordedHolder(fd.get()));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Only now, with the lock taken, is a mark known to be a writer's that
  // is gone.
  leftUnclean_ = MarkedWriting(LockFileText(fd.get()));
  if (mode == LockMode::kExclusive) RecordHolder(fd.get(), leftUnclean_);
  fd_ = std::move(fd);
  return true;
}

void DatabaseLock::MarkWriting() {
  if (!fd_.IsOpen()) Raise(errc::kIllegalCall, lockName_ + ": marked without its lock");
  std::string text(HolderLine(LockFileText(fd_.get())));
  if (text.empty()) text = std::to_string(::getpid()) + "\n";
  text += kWritingLine;
  if (!ReplaceLockText(fd_.get(), text) || ::fdatasync(fd_.get()) != 0) RaiseLockFailure(lockName_);
  // A lock file made by this Take is on the disk only once its directory is.
  if (std::exchange(createdFile_, false)) SyncDirectoryOf(lockName_);
}

void DatabaseLock::ClearMark() {
  if (!fd_.IsOpen()) Raise(errc::kIllegalCall, lockName_ + ": cleared without its lock");
  // One cut takes the mark away. It is not flushed: a clear lost to a power
  // cut only costs a rebuild that was not needed.
  const std::string text = LockFileText(fd_.get());
  if (::ftruncate(fd_.get(), static_cast<off_t>(HolderLine(text).size())) != 0) RaiseLockFailure(lockName_);
  leftUnclean_ = false;
}

std::string HandoverText(std::span<const DatabaseLock> locks) {
  std::string text;
  for (const DatabaseLock& lock : locks) {
    if (!lock.held()) continue;
    if (!text.empty()) text += ',';
    text += std::to_string(lock.descriptor());
  }
  return text;
}

}  // namespace oak
