// SPDX-License-Identifier: MIT
#include "tools/batch_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"

namespace oak::tools {

namespace {

// Room for a few hundred lines of the longest records.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

}  // namespace

BatchInput::int_type BatchInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Answers that can no longer be delivered end the input: a caller
  // waiting for them is not kept waiting for a line of his own.
  if (!answers_.flush()) return traits_type::eof();
  block_.resize(kBlockBytes);
  ssize_t got;
  do got = ::read(fd_, block_.data(), block_.size());
  while (got < 0 && errno == EINTR);
  if (got < 0) Raise(errc::kDeviceIo, std::string("standard input: ") + std::strerror(errno));
  if (got == 0) return traits_type::eof();
  setg(block_.data(), block_.data(), block_.data() + got);
  return traits_type::to_int_type(*gptr());
}

}  // namespace oak::tools
