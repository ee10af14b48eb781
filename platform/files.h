// Files of the current directory: random-access files of fixed-length
// records, whole text files, existence, deletion and renaming. Failures of the
// operating system are run-time errors (RuntimeError), never silent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace oak {

// A file of fixed-length records numbered from 1. Writes go straight to the
// operating system (pwrite), so nothing written is lost if the process dies.
// Reads within the length this object knows (the length at opening, grown by
// its own writes) are copied from a read-only shared mapping of the file, that
// is from the operating system's own cache without a system call; anything
// else is read with pread.
class RandomFile {
 public:
  RandomFile() = default;
  ~RandomFile();
  RandomFile(const RandomFile&) = delete;
  RandomFile& operator=(const RandomFile&) = delete;
  RandomFile(RandomFile&& other) noexcept;
  RandomFile& operator=(RandomFile&& other) noexcept;

  enum class Access { readWrite, readOnly };
  // Opens for reading and writing, a missing file created empty; or for
  // reading only, where a missing file is the run-time error 53 and any
  // write the run-time error 70.
  void Open(const std::string& name, int recordLength, Access access = Access::readWrite);
  bool IsOpen() const { return fd_.IsOpen(); }
  // Reads record n (from 1) into `into` (recordLength bytes); bytes beyond
  // the end of the file read as zero. n < 1 is the run-time error 63.
  void Read(std::int64_t n, std::span<std::uint8_t> into) const;
  // A hint that record n will be read soon: where the record is mapped, its
  // bytes start on their way into the processor's cache. Changes nothing.
  void Prefetch(std::int64_t n) const;
  // Writes record n from `from` (recordLength bytes); n < 1 is error 63.
  void Write(std::int64_t n, std::span<const std::uint8_t> from);
  // Writes records first, first + 1, ... from `records` (recordLength bytes
  // at each address), a run of them in each system call.
  void WriteRun(std::int64_t first, std::span<const std::uint8_t* const> records);
  std::int64_t LengthInBytes() const;
  int recordLength() const { return recordLength_; }
  const std::string& name() const { return name_; }
  void Close();

 private:
  // True when [offset, offset + size) can be copied from the mapping.
  bool Mapped(std::int64_t offset, std::size_t size) const {
    std::int64_t end = offset + static_cast<std::int64_t>(size);
    return end <= knownLength_ && (static_cast<std::uint64_t>(end) <= mapSize_ || MapThrough(end));
  }
  // Maps (or maps again, larger) at least the first `end` bytes.
  bool MapThrough(std::int64_t end) const;
  void Unmap() const;
  void WriteBytes(std::int64_t offset, const std::uint8_t* bytes, std::size_t size);
  // A write needs an open file that was opened for writing.
  void CheckWritable() const;

  FileDescriptor fd_;
  int recordLength_ = 0;
  bool readOnly_ = false;
  std::string name_;
  // The file is at least this long unless someone else shortens it while it
  // is open (the database files are only ever grown), so bytes below it are
  // read from the mapping without a fault.
  std::int64_t knownLength_ = 0;
  // The mapping is made and grown by reads, as they need it.
  mutable const std::uint8_t* map_ = nullptr;  // nullptr: not mapped (yet, or never)
  mutable std::size_t mapSize_ = 0;
  mutable bool mapFailed_ = false;
};

// True when an ordinary file (not a directory) of that name exists.
bool FileExists(const std::string& name);
// The whole content of a file; a missing file is the run-time error 53.
std::string ReadWholeFile(const std::string& name);
// Writes all of `content` to a descriptor the caller owns and keeps open;
// `name` names it in the run-time error a failure raises.
void WriteAll(int fd, const std::string& name, std::string_view content);
// Replaces the content of a file (created when missing).
void WriteWholeFile(const std::string& name, const std::string& content);
// Writes the content to a temporary file beside `name`, flushes it and renames
// it over `name`, so that a failure or a kill leaves the old file whole.
void ReplaceFileAtomically(const std::string& name, const std::string& content);
// Deletes a file; a missing file is the run-time error 53.
void DeleteFile(const std::string& name);
// Renames, replacing the target; failure is a run-time error.
void RenameFile(const std::string& from, const std::string& to);

}  // namespace oak
