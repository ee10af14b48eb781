// Files of the current directory: random-access files of fixed-length
// records, whole text files, existence, deletion and renaming. Failures of the
// operating system are run-time errors (RuntimeError), never silent.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace oak {

// A file of fixed-length records numbered from 1. Writes go straight to the
// operating system (pwrite), so nothing written is lost if the process dies.
class RandomFile {
 public:
  RandomFile() = default;
  ~RandomFile();
  RandomFile(const RandomFile&) = delete;
  RandomFile& operator=(const RandomFile&) = delete;
  RandomFile(RandomFile&& other) noexcept;
  RandomFile& operator=(RandomFile&& other) noexcept;

  // Opens for reading and writing; a missing file is created empty.
  void Open(const std::string& name, int recordLength);
  bool IsOpen() const { return fd_ >= 0; }
  // Reads record n (from 1) into `into` (recordLength bytes); bytes beyond
  // the end of the file read as zero. n < 1 is the run-time error 63.
  void Read(std::int64_t n, std::span<std::uint8_t> into) const;
  // Writes record n from `from` (recordLength bytes); n < 1 is error 63.
  void Write(std::int64_t n, std::span<const std::uint8_t> from);
  std::int64_t LengthInBytes() const;
  int recordLength() const { return recordLength_; }
  const std::string& name() const { return name_; }
  void Close();

 private:
  int fd_ = -1;
  int recordLength_ = 0;
  std::string name_;
};

// True when an ordinary file (not a directory) of that name exists.
bool FileExists(const std::string& name);
// The whole content of a file; a missing file is the run-time error 53.
std::string ReadWholeFile(const std::string& name);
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
