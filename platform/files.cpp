#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/file_descriptor.h"

namespace oak {
namespace {

// The first mapping of a file covers at least this much address space.
constexpr std::size_t kMinimumMapping = std::size_t{1} << 20;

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

RandomFile::RandomFile(RandomFile&& other) noexcept { *this = std::move(other); }

RandomFile& RandomFile::operator=(RandomFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    recordLength_ = other.recordLength_;
    readOnly_ = other.readOnly_;
    name_ = std::move(other.name_);
    knownLength_ = std::exchange(other.knownLength_, 0);
    map_ = std::exchange(other.map_, nullptr);
    mapSize_ = std::exchange(other.mapSize_, 0);
    mapFailed_ = std::exchange(other.mapFailed_, false);
  }
  return *this;
}

void RandomFile::Open(const std::string& name, int recordLength, Access access) {
  Close();
  if (recordLength < 1) Raise(errc::kIllegalCall, name + ": record length " + std::to_string(recordLength));
  const bool readOnly = access == Access::readOnly;
  FileDescriptor fd(readOnly ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC)
                             : ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.IsOpen()) RaiseFromErrno(name);
  fd_ = std::move(fd);
  recordLength_ = recordLength;
  readOnly_ = readOnly;
  name_ = name;
  knownLength_ = LengthInBytes();
}

bool RandomFile::MapThrough(std::int64_t end) const {
  if (mapFailed_) return false;
  // Grow in doubling steps, so that a file growing by our own writes is
  // mapped again only now and then. Mapping past the end of the file is
  // harmless as long as nothing there is touched.
  std::size_t newSize = std::max<std::size_t>(mapSize_, kMinimumMapping);
  while (newSize < static_cast<std::uint64_t>(end)) newSize *= 2;
  void* at = MAP_FAILED;
#ifdef __linux__
  if (map_) at = ::mremap(const_cast<std::uint8_t*>(map_), mapSize_, newSize, MREMAP_MAYMOVE);
#else
  // Without mremap the old mapping gives way to a new, larger one.
  Unmap();
#endif
  if (!map_) at = ::mmap(nullptr, newSize, PROT_READ, MAP_SHARED, fd_.get(), 0);
  if (at == MAP_FAILED) {
    // Not every file can be mapped; pread serves it all the same.
    Unmap();
    mapFailed_ = true;
    return false;
  }
  map_ = static_cast<const std::uint8_t*>(at);
  mapSize_ = newSize;
  return true;
}

void RandomFile::Unmap() const {
  if (map_) ::munmap(const_cast<std::uint8_t*>(map_), mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
}

void RandomFile::Read(std::int64_t n, std::span<std::uint8_t> into) const {
  if (!fd_.IsOpen()) Raise(errc::kBadFileNumber, name_);
  if (n < 1) Raise(errc::kBadRecordNumber, name_ + " record " + std::to_string(n));
  std::size_t want = std::min<std::size_t>(into.size(), static_cast<std::size_t>(recordLength_));
  off_t offset = static_cast<off_t>((n - 1) * recordLength_);
  if (Mapped(offset, want)) {
    std::memcpy(into.data(), map_ + offset, want);
    if (want < into.size()) std::memset(into.data() + want, 0, into.size() - want);
    return;
  }
  std::size_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd_.get(), into.data() + got, want - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      RaiseFromErrno(name_);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  std::memset(into.data() + got, 0, into.size() - got);
}

void RandomFile::Prefetch(std::int64_t n) const {
  if (!fd_.IsOpen() || n < 1) return;
  std::int64_t offset = (n - 1) * recordLength_;
  if (!Mapped(offset, static_cast<std::size_t>(recordLength_))) return;
  constexpr int kCacheLine = 64;
  for (std::int64_t at = offset & ~std::int64_t{kCacheLine - 1}; at < offset + recordLength_; at += kCacheLine)
    __builtin_prefetch(map_ + at);
}

void RandomFile::CheckWritable() const {
  if (!fd_.IsOpen()) Raise(errc::kBadFileNumber, name_);
  if (readOnly_) Raise(errc::kPermissionDenied, name_ + ": opened for reading only");
}

void RandomFile::Write(std::int64_t n, std::span<const std::uint8_t> from) {
  CheckWritable();
  if (n < 1) Raise(errc::kBadRecordNumber, name_ + " record " + std::to_string(n));
  const auto length = static_cast<std::size_t>(recordLength_);  // at least 1, as Open checks
  std::vector<std::uint8_t> padded;
  std::span<const std::uint8_t> bytes = from.first(std::min(from.size(), length));
  if (bytes.size() < length) {
    padded.assign(bytes.begin(), bytes.end());
    padded.resize(length, 0);
    bytes = padded;
  }
  WriteBytes((n - 1) * recordLength_, bytes.data(), bytes.size());
}

void RandomFile::WriteRun(std::int64_t first, std::span<const std::uint8_t* const> records) {
  CheckWritable();
  if (first < 1) Raise(errc::kBadRecordNumber, name_ + " record " + std::to_string(first));
  constexpr std::size_t kBatch = 64;
  std::array<iovec, kBatch> pieces;
  const auto L = static_cast<std::size_t>(recordLength_);
  for (std::size_t i = 0; i < records.size(); i += kBatch) {
    std::size_t count = std::min(kBatch, records.size() - i);
    for (std::size_t j = 0; j < count; ++j) pieces[j] = {const_cast<std::uint8_t*>(records[i + j]), L};
    std::int64_t offset = (first - 1 + static_cast<std::int64_t>(i)) * recordLength_;
    ssize_t w;
    do {
      w = ::pwritev(fd_.get(), pieces.data(), static_cast<int>(count), static_cast<off_t>(offset));
    } while (w < 0 && errno == EINTR);
    if (w < 0) RaiseFromErrno(name_);
    // After a short write the rest goes record by record.
    for (auto done = static_cast<std::size_t>(w); done < count * L;) {
      std::size_t within = done % L;
      WriteBytes(offset + static_cast<std::int64_t>(done), records[i + done / L] + within, L - within);
      done += L - within;
    }
    knownLength_ = std::max<std::int64_t>(knownLength_, offset + static_cast<std::int64_t>(count * L));
  }
}

void RandomFile::WriteBytes(std::int64_t offset, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t w =
        ::pwrite(fd_.get(), bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseFromErrno(name_);
    }
    done += static_cast<std::size_t>(w);
  }
  knownLength_ = std::max<std::int64_t>(knownLength_, offset + static_cast<std::int64_t>(size));
}

std::int64_t RandomFile::LengthInBytes() const {
  if (!fd_.IsOpen()) Raise(errc::kBadFileNumber, name_);
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) RaiseFromErrno(name_);
  return st.st_size;
}

void RandomFile::Close() {
  Unmap();
  mapFailed_ = false;
  knownLength_ = 0;
  fd_.Close();
}

bool FileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& name) {
  FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) RaiseFromErrno(name);
  std::string content;
  char chunk[8192];
  for (;;) {
    ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      RaiseFromErrno(name);
    }
    if (r == 0) break;
    content.append(chunk, static_cast<std::size_t>(r));
  }
  return content;
}

void WriteAll(int fd, const std::string& name, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseFromErrno(name);
    }
    done += static_cast<std::size_t>(w);
  }
}

void WriteWholeFile(const std::string& name, const std::string& content) {
  FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.IsOpen()) RaiseFromErrno(name);
  WriteAll(fd.get(), name, content);
}

void ReplaceFileAtomically(const std::string& name, const std::string& content) {
  std::string temp = name + ".tmp" + std::to_string(::getpid());
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.IsOpen()) RaiseFromErrno(temp);
  try {
    WriteAll(fd.get(), temp, content);
    if (::fsync(fd.get()) != 0) RaiseFromErrno(temp);
    fd.Close();
    if (::rename(temp.c_str(), name.c_str()) != 0) RaiseFromErrno(name);
  } catch (...) {
    // Whatever failed, only the old file remains.
    fd.Close();
    ::unlink(temp.c_str());
    throw;
  }
}

void DeleteFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) RaiseFromErrno(name);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseFromErrno(from);
}

}  // namespace oak
