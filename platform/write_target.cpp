// SPDX-License-Identifier: MIT
#include "platform/write_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace oak {
namespace {

// Reads errno first, because building the message may change it; callers must make no other call
// between the failure and this one.
[[noreturn]] void RaiseOpenFailure(const std::string& name) {
  const int e = errno;
  int code = errc::kDeviceIo;
  if (e == ENOENT) code = errc::kFileNotFound;
  else if (e == ENOSPC || e == EDQUOT) code = errc::kDiskFull;
  else if (e == EACCES || e == EPERM || e == EROFS) code = errc::kPermissionDenied;
  Raise(code, name + ": " + std::strerror(e));
}

}  // namespace

WriteTarget ResolveWriteTarget(const std::string& name) {
  WriteTarget target{name, 0644, false};
  struct stat st;
  // A missing name is no error: the target keeps mode 0644 and exists false, so CreateTemporary
  // skips its fchmod.
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) RaiseOpenFailure(name);
    return target;
  }
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(name.c_str(), resolved) == nullptr) {
      Raise(errc::kIllegalCall, name + ": a symbolic link to a missing file");
    }
    target.path = resolved;
    // Until here st describes the link itself; the type check and the mode below need the file it
    // leads to.
    if (::stat(resolved, &st) != 0) RaiseOpenFailure(name);
  }
  if (!S_ISREG(st.st_mode)) Raise(errc::kIllegalCall, name + ": not an ordinary file");
  target.mode = st.st_mode & 07777;
  target.exists = true;
  return target;
}

FileDescriptor CreateTemporary(const std::string& temp, const WriteTarget& target) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor fd(::open(temp.c_str(), kFlags, 0644));
  if (!fd.IsOpen() && errno == EEXIST) {
    // Left by a run of the same process number, or planted: only the name
    // goes, whatever it leads to stays as it is.
    ::unlink(temp.c_str());
    // Still O_EXCL: if the name is taken again after the unlink, this fails instead of opening
    // what is there.
    fd = FileDescriptor(::open(temp.c_str(), kFlags, 0644));
  }
  if (!fd.IsOpen()) RaiseOpenFailure(temp);
  // The umask trims the mode given to open but not fchmod's: 0666 under umask 022 stays 0666.
  if (target.exists && ::fchmod(fd.get(), target.mode) != 0) {
    // Close and unlink can overwrite errno, which RaiseOpenFailure reads.
    const int e = errno;
    fd.Close();
    ::unlink(temp.c_str());
    errno = e;
    RaiseOpenFailure(temp);
  }
  return fd;
}

}  // namespace oak
