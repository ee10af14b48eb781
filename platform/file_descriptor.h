// SPDX-License-Identifier: MIT
// An open file descriptor with one owner, closed exactly once: when the owner
// closes it, ends, or takes another descriptor. Functions that are only lent a
// descriptor take a plain int and never close it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace oak {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes ownership of fd; a negative fd (a failed open) owns nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.release();
    }
    return *this;
  }

  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives up ownership without closing: the caller now owns the descriptor.
  int release() { return std::exchange(fd_, -1); }
  // Closes now. errno is kept, so that closing on the way out of a failure
  // does not change the error being reported.
  void Close() {
    if (fd_ < 0) return;
    int e = errno;
    ::close(std::exchange(fd_, -1));
    errno = e;
  }

 private:
  int fd_ = -1;
};

}  // namespace oak
