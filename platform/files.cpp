#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace oak {
namespace {

[[noreturn]] void RaiseFromErrno(const std::string& name, std::source_location where =
                                                              std::source_location::current()) {
  int e = errno;
  int code = errc::kDeviceIo;
  if (e == ENOENT) code = errc::kFileNotFound;
  else if (e == ENOSPC || e == EDQUOT) code = errc::kDiskFull;
  else if (e == EACCES || e == EPERM || e == EROFS) code = errc::kPermissionDenied;
  else if (e == ENOMEM) code = errc::kOutOfMemory;
  Raise(code, name + ": " + std::strerror(e), where);
}

}  // namespace

RandomFile::~RandomFile() { Close(); }

RandomFile::RandomFile(RandomFile&& other) noexcept
    : fd_(other.fd_), recordLength_(other.recordLength_), name_(std::move(other.name_)) {
  other.fd_ = -1;
}

RandomFile& RandomFile::operator=(RandomFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    recordLength_ = other.recordLength_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

void RandomFile::Open(const std::string& name, int recordLength) {
  Close();
  if (recordLength < 1) Raise(errc::kIllegalCall, name + ": record length " + std::to_string(recordLength));
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFromErrno(name);
  fd_ = fd;
  recordLength_ = recordLength;
  name_ = name;
}

void RandomFile::Read(std::int64_t n, std::span<std::uint8_t> into) const {
  if (fd_ < 0) Raise(errc::kBadFileNumber, name_);
  if (n < 1) Raise(errc::kBadRecordNumber, name_ + " record " + std::to_string(n));
  std::size_t want = std::min<std::size_t>(into.size(), static_cast<std::size_t>(recordLength_));
  off_t offset = static_cast<off_t>((n - 1) * recordLength_);
  std::size_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd_, into.data() + got, want - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      RaiseFromErrno(name_);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  std::memset(into.data() + got, 0, into.size() - got);
}

void RandomFile::Write(std::int64_t n, std::span<const std::uint8_t> from) {
  if (fd_ < 0) Raise(errc::kBadFileNumber, name_);
  if (n < 1) Raise(errc::kBadRecordNumber, name_ + " record " + std::to_string(n));
  std::vector<std::uint8_t> padded;
  std::span<const std::uint8_t> bytes = from.first(std::min<std::size_t>(from.size(), recordLength_));
  if (bytes.size() < static_cast<std::size_t>(recordLength_)) {
    padded.assign(bytes.begin(), bytes.end());
    padded.resize(static_cast<std::size_t>(recordLength_), 0);
    bytes = padded;
  }
  off_t offset = static_cast<off_t>((n - 1) * recordLength_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseFromErrno(name_);
    }
    done += static_cast<std::size_t>(w);
  }
}

std::int64_t RandomFile::LengthInBytes() const {
  if (fd_ < 0) Raise(errc::kBadFileNumber, name_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) RaiseFromErrno(name_);
  return st.st_size;
}

void RandomFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool FileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFromErrno(name);
  std::string content;
  char chunk[8192];
  for (;;) {
    ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      RaiseFromErrno(name);
    }
    if (r == 0) break;
    content.append(chunk, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return content;
}

namespace {

void WriteAll(int fd, const std::string& name, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      RaiseFromErrno(name);
    }
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace

void WriteWholeFile(const std::string& name, const std::string& content) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFromErrno(name);
  WriteAll(fd, name, content);
  ::close(fd);
}

void ReplaceFileAtomically(const std::string& name, const std::string& content) {
  std::string temp = name + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFromErrno(temp);
  WriteAll(fd, temp, content);
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = e;
    RaiseFromErrno(temp);
  }
  ::close(fd);
  if (::rename(temp.c_str(), name.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    errno = e;
    RaiseFromErrno(name);
  }
}

void DeleteFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) RaiseFromErrno(name);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseFromErrno(from);
}

}  // namespace oak
