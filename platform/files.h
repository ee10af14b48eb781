// SPDX-License-Identifier: MIT
// Files of the current directory: random-access files of fixed-length
// records, whole text files, existence, deletion and renaming. Failures of the
// operating system are run-time errors (RuntimeError), never silent.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace oak {

// A file of fixed-length records numbered from 1. Writes go straight to the
// operating system's cache of the file, so nothing written is lost if the
// process dies; Close flushes a file that was written to the disk (and its
// directory, when Open made the file), so that it survives a power cut too: where the system can reserve disk space ahead (fallocate),
// they are copied into a shared writable mapping of the file, which grows in
// chunks, each reserved before anything is written into it, so that a full
// disk is the run-time error 61 of the write that needs the space; Close cuts
// the file back to the end of the last record written. Elsewhere each write is
// a pwrite. A process killed while the file is open leaves an all-zero tail
// after its last record (LengthBeforeZeroTail). Reads within the length this
// object knows (the length at opening, grown by its own writes) are copied
// from the mapping, that is from the operating system's own cache without a
// system call; anything else is read with pread.
class RandomFile {
 public:
  RandomFile() = default;
  ~RandomFile();
  RandomFile(const RandomFile&) = delete;
  RandomFile& operator=(const RandomFile&) = delete;
  RandomFile(RandomFile&& other) noexcept;
  RandomFile& operator=(RandomFile&& other) noexcept;

  enum class Access { readWrite, readOnly };
  // Opens for reading and writing, a missing file created empty (never
  // through a symbolic link to a missing file); or for reading only, where a
  // missing file is the run-time error 53 and any write the run-time error
  // 70. Anything but an ordinary file is the run-time error 5 at once.
  void Open(const std::string& name, int recordLength, Access access = Access::readWrite);
  bool IsOpen() const { return fd_.IsOpen(); }
  // Reads record n (from 1) into `into` (recordLength bytes); bytes beyond
  // the end of the file read as zero. n < 1 is the run-time error 63.
  void Read(std::int64_t n, std::span<std::uint8_t> into) const;
  // Record n's bytes in place in the mapping, or nothing where they cannot
  // be mapped (beyond the length this object knows, or no mapping). Reads
  // never move the mapping once it covers that length, so the bytes stay
  // where they are until the next write to this file.
  std::span<const std::uint8_t> View(std::int64_t n) const;
  // A hint that record n will be read soon: where the record is mapped, its
  // bytes start on their way into the processor's cache. Changes nothing.
  void Prefetch(std::int64_t n) const;
  // Writes record n from `from` (recordLength bytes); n < 1 is error 63.
  void Write(std::int64_t n, std::span<const std::uint8_t> from);
  // Writes records first, first + 1, ... from `records` (recordLength bytes
  // at each address), a run of them in each system call.
  void WriteRun(std::int64_t first, std::span<const std::uint8_t* const> records);
  // The length of the file up to the end of its last record written: while
  // this object has grown the file ahead, the reserved tail is not counted.
  std::int64_t LengthInBytes() const;
  // The length up to the end of the last record that holds a byte other
  // than zero: the all-zero tail a killed writer leaves is not counted.
  std::int64_t LengthBeforeZeroTail() const;
  int recordLength() const { return recordLength_; }
  const std::string& name() const { return name_; }
  // Flushes what was written to the disk, the file staying open and its
  // reserved tail in place (a kill leaves the tail, which Close cuts off).
  // A failure is a run-time error.
  void Flush();
  // Closes the file: one that was written is cut back to its last record
  // and flushed to the disk first. A failure of either is a run-time error
  // (the file is closed all the same).
  void Close();

 private:
  // Close, where a failure can be neither reported nor resumed (the
  // destructor, a move over an open file): it is dropped, as a kill would.
  void CloseQuietly() noexcept;
  // True when [offset, offset + size) can be copied from the mapping.
  bool Mapped(std::int64_t offset, std::size_t size) const {
    std::int64_t end = offset + static_cast<std::int64_t>(size);
    return end <= knownLength_ && (static_cast<std::uint64_t>(end) <= mapSize_ || MapThrough(end));
  }
  // Maps (or maps again, larger) at least the first `end` bytes.
  bool MapThrough(std::int64_t end) const;
  void Unmap() const;
  // Where [offset, offset + size) can be written in the mapping, the file
  // grown and space reserved for it first; nullptr where only pwrite serves.
  std::uint8_t* WritableBytes(std::int64_t offset, std::size_t size);
  // Reserves disk space and grows the file to at least `end` bytes; false
  // where the system cannot reserve space. A full disk is the error 61.
  bool GrowTo(std::int64_t end);
  // Writes zeros over the reserved bytes from the last record written to a
  // little past `end`: a write into the mapping that finds the system's cache
  // of the file without the page costs several times what these system
  // calls do, and pages they bring in come in large pieces.
  void ZeroAhead(std::int64_t end);
  void WriteBytes(std::int64_t offset, const std::uint8_t* bytes, std::size_t size);
  // A write needs an open file that was opened for writing; it marks the
  // file as written, for Close to flush.
  void CheckWritable();

  FileDescriptor fd_;
  int recordLength_ = 0;
  bool readOnly_ = false;
  std::string name_;
  // The file is at least this long unless someone else shortens it while it
  // is open (the database files are only ever grown), so bytes below it are
  // read from the mapping without a fault.
  std::int64_t knownLength_ = 0;
  // The file's length on disk while this object has grown it ahead of its
  // records (0 while it has not): the bytes from knownLength_ to here are
  // reserved and zero, and Close cuts them off.
  std::int64_t grownLength_ = 0;
  // The reserved bytes below this are written as zeros (ZeroAhead).
  std::int64_t zeroedLength_ = 0;
  // The system reserves no space for this file: writes are pwrites.
  bool growFailed_ = false;
  // Open made the file; something was written since Open.
  bool created_ = false;
  bool written_ = false;
  // The mapping is made and grown by reads and writes, as they need it;
  // writable unless the file was opened for reading only.
  mutable std::uint8_t* map_ = nullptr;  // nullptr: not mapped (yet, or never)
  mutable std::size_t mapSize_ = 0;
  mutable bool mapFailed_ = false;
};

// The length of the file open on `fd`, whose whole content `bytes` maps, up
// to the end of the last unit (record or page of `unit` bytes) that holds a
// byte other than zero, where the all-zero tail after it is no longer than
// a RandomFile reserves ahead; the whole length otherwise. Stretches never
// written are passed over without being read.
std::int64_t LengthBeforeZeroTail(int fd, std::span<const std::uint8_t> bytes, std::size_t unit);
// True when an ordinary file (not a directory) of that name exists.
bool FileExists(const std::string& name);
// The whole content of a file; a missing file is the run-time error 53, and
// anything but an ordinary file (a FIFO, a device, a directory) the
// run-time error 5, at once and without blocking.
std::string ReadWholeFile(const std::string& name);
// Writes all of `content` to a descriptor the caller owns and keeps open;
// `name` names it in the run-time error a failure raises.
void WriteAll(int fd, const std::string& name, std::string_view content);
// Replaces the content of a file (created when missing): written to a new
// temporary file beside it, with its permissions, and renamed over it. A
// symbolic link is written through to its target and stays a link; a link
// to a missing file and anything but an ordinary file are the run-time
// error 5 (write_target.h).
void WriteWholeFile(const std::string& name, const std::string& content);
// The same, the temporary flushed to the disk before the rename, so that a
// failure, a kill or a crash leaves the old file whole.
void ReplaceFileAtomically(const std::string& name, const std::string& content);
// Flushes the directory that holds `name` (the current one for a plain
// name), so that a file made or renamed in it survives a power cut.
void SyncDirectoryOf(const std::string& name);
// The temporary beside `name` of a ReplaceFileAtomically of this process.
std::string TemporaryNameOf(const std::string& name);
// Removes the temporaries beside `name` that ReplaceFileAtomically of a
// process no longer running left behind (a kill while it wrote), and a
// directory of such a name with the files in it.
void RemoveStaleTemporaries(const std::string& name);
// The run-time error for the system's errno about `name`: 61 for a full
// disk, 53 for a missing file, 70 for a refusal, 7 for memory, 57 else.
[[noreturn]] void RaiseSystemError(const std::string& name,
                                   std::source_location where = std::source_location::current());
// Deletes a file; a missing file is the run-time error 53.
void DeleteFile(const std::string& name);
// Renames, replacing the target; failure is a run-time error.
void RenameFile(const std::string& from, const std::string& to);
// True when both names lead to one existing file (the same device and
// inode, links followed).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace oak
