// SPDX-License-Identifier: MIT
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"

namespace oak {

// Opens an ordinary file for reading and takes its size once, which the later calls then rely on.
// The content is reached either through a mapping, made at the first call that needs it and kept
// until destruction, or through reads at explicit offsets. Failures to open, map or read are
// raised with the file's name and the system's reason.
ReadOnlyFile::ReadOnlyFile(const std::string& name) : name_(name) {
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the S_ISREG check can
  // then refuse it.
  fd_ = FileDescriptor(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_.IsOpen()) {
    Raise(errno == ENOENT ? errc::kFileNotFound : errc::kPermissionDenied, name + ": " + std::strerror(errno));
  }
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) Raise(errc::kDeviceIo, name + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Raise(errc::kIllegalCall, name + ": not an ordinary file");
  size_ = st.st_size;
}

// The source's map_ becomes null, so only one of the two destructors unmaps the memory.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::move(other.fd_)),
      size_(other.size_),
      map_(std::exchange(other.map_, nullptr)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (map_) ::munmap(map_, static_cast<std::size_t>(size_));
}

std::int64_t ReadOnlyFile::FirstHole() const {
#ifdef SEEK_HOLE
  off_t hole = ::lseek(fd_.get(), 0, SEEK_HOLE);
  // The end of a file counts as a hole, so a file without gaps gives size_ either way.
  if (hole >= 0 && hole < size_) return hole;
#endif
  return size_;
}

std::span<const std::uint8_t> ReadOnlyFile::Bytes() {
  // mmap refuses a length of 0.
  if (size_ == 0) return {};
  if (!map_) {
    void* at = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_SHARED, fd_.get(), 0);
    if (at == MAP_FAILED) Raise(errc::kOutOfMemory, name_ + ": " + std::strerror(errno));
    map_ = at;
  }
  return {static_cast<const std::uint8_t*>(map_), static_cast<std::size_t>(size_)};
}

std::int64_t ReadOnlyFile::LengthBeforeZeroTail(std::size_t unit) {
  return oak::LengthBeforeZeroTail(fd_.get(), Bytes(), unit);
}

std::string ReadOnlyFile::ReadStart(std::size_t limit) const {
  std::string content(std::min(limit, static_cast<std::size_t>(size_)), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    ssize_t r = ::pread(fd_.get(), content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Raise(errc::kDeviceIo, name_ + ": " + std::strerror(errno));
    // The file may have become shorter since its size was taken; the resize below drops the
    // unfilled part.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  content.resize(got);
  return content;
}

}  // namespace oak
