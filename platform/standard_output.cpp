// SPDX-License-Identifier: MIT
#include "platform/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

namespace oak {
namespace {

// Writes to a descriptor through a buffer of its own. After the first
// failure everything is dropped and every flush fails, so that the stream
// goes bad and the failure's errno stays known.
class CheckedOutput : public std::streambuf {
 public:
  explicit CheckedOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const char* at = pbase();
    while (error_ == 0 && at < pptr()) {
      const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        break;
      }
      at += written;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
  }

  int fd_;
  int error_ = 0;
  char buffer_[8192];
};

// Kept for the whole run and never destroyed: the standard streams are
// flushed once more after the program's own objects are gone.
CheckedOutput* watched = nullptr;

}  // namespace

void WatchStandardOutput() {
  if (watched == nullptr) watched = new CheckedOutput(STDOUT_FILENO);
  std::cout.rdbuf(watched);
}

int FinishStandardOutput(std::string_view program, int status, int failureStatus) {
  std::cout.flush();
  int error = watched != nullptr ? watched->error() : 0;
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) error = error != 0 ? error : errno != 0 ? errno : EIO;
  // Closing tells of a failure the system found only then (a file on a
  // network file system).
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && error == 0) error = errno;
  if (error == 0) return status;
  std::cerr << program << ": standard output: write error: " << std::strerror(error) << std::endl;
  return status == 0 ? failureStatus : status;
}

}  // namespace oak
