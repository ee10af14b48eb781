// SPDX-License-Identifier: MIT
// Who owns a database: a program that opens it to change it holds an
// exclusive lock, a program that only reads it a shared one. The locks are
// the operating system's advisory locks (open file description locks where
// there are such, flock elsewhere), so the end of a process, however it ends,
// lets go of its locks and nothing stale can block the next program. They are
// held on a small lock file beside the database, named after it
// ("oakstats.lock" for "oakstats.dbi"), never on the database files, which a
// rebuild replaces by renaming. The lock file may stay on disk; only the lock
// counts.
//
// The lock file also tells whether the database was left half written. Its
// first line is the process number of the last exclusive holder; a second
// line "writing" marks the database as being written. A writer marks it
// before its first change and clears the mark only after a clean, flushed
// close, so a mark found by whoever takes the lock next was left by a writer
// that is gone: the database must be rebuilt before it is written again, and
// what it answers may be stale.
#pragma once

#include <span>
#include <string>

#include "platform/file_descriptor.h"

namespace oak {

enum class LockMode { kShared, kExclusive };

// The environment variable through which a program hands the exclusive locks
// it holds to a program it starts and waits for: their descriptor numbers,
// separated by commas.
inline constexpr const char* kHandedLocksVariable = "OAK_HANDED_LOCKS";

// The lock file of a database, given by its index file name or its base
// name: "oakstats.dbi" and "oakstats" both give "oakstats.lock".
std::string LockFileName(const std::string& database);

class DatabaseLock {
 public:
  DatabaseLock() = default;

  // Takes the lock of `database` (as LockFileName reads it) in `mode`,
  // trying again for up to waitSeconds while another program holds it.
  // Returns false when it stays taken; refusal() then names the database and,
  // where the system can tell, the other process. An exclusive lock creates
  // the lock file when it is missing and writes the holder's process number
  // into it, for the refusal of others; it takes over a lock handed to this
  // program (kHandedLocksVariable) on the same file. A shared lock creates no
  // file and writes nothing: without a lock file there is no writer to keep
  // out and nothing is taken. Failures of the system (the lock file cannot be
  // made, as on a read-only file system) are run-time errors.
  bool Take(const std::string& database, LockMode mode, int waitSeconds = 0);

  bool held() const { return fd_.IsOpen(); }
  // The mark of a writer that is gone, as the lock file held it when the
  // lock was taken.
  bool leftUnclean() const { return leftUnclean_; }
  // Marks the database as being written, on the disk when this returns, so
  // that neither a kill nor a power cut can hide the changes that follow.
  // Needs the exclusive lock; failures are run-time errors.
  void MarkWriting();
  // Takes the mark away after the database was closed and flushed; also
  // what a rebuild does. Failures are run-time errors.
  void ClearMark();
  // The descriptor that holds the lock, to hand to a program started next.
  int descriptor() const { return fd_.get(); }
  const std::string& refusal() const { return refusal_; }

 private:
  bool TakeHandedLock(const std::string& lockName);

  FileDescriptor fd_;
  std::string refusal_;
  std::string lockName_;
  bool leftUnclean_ = false;
  // This Take made the lock file: the directory must be flushed with it.
  bool createdFile_ = false;
};

// The value of kHandedLocksVariable for the locks held among `locks`.
std::string HandoverText(std::span<const DatabaseLock> locks);

}  // namespace oak
