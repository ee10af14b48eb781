// SPDX-License-Identifier: MIT
// A file taken from outside to be read: only an ordinary file is opened (a
// FIFO, a device or a directory of that name is refused at once, without
// blocking), and nothing is ever written to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/file_descriptor.h"

namespace oak {

class ReadOnlyFile {
 public:
  // Opens `name`, following a symbolic link. A missing file is the run-time
  // error 53, anything but an ordinary file the run-time error 5.
  explicit ReadOnlyFile(const std::string& name);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;

  std::int64_t size() const { return size_; }
  // Where the first stretch that was never written starts (a hole of a
  // sparse file), or size() when there is none or the system cannot tell.
  std::int64_t FirstHole() const;
  // The whole file as bytes, mapped and read only as they are touched, so
  // that a large file costs no memory of the program's own.
  std::span<const std::uint8_t> Bytes();
  // The length up to the end of the last unit of `unit` bytes that is not
  // all zero, as LengthBeforeZeroTail in platform/files.h gives it.
  std::int64_t LengthBeforeZeroTail(std::size_t unit);
  // The first `limit` bytes at most.
  std::string ReadStart(std::size_t limit) const;

 private:
  std::string name_;
  FileDescriptor fd_;
  std::int64_t size_ = 0;
  void* map_ = nullptr;
};

}  // namespace oak
