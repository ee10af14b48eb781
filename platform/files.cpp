// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/write_target.h"

namespace oak {
namespace {

// The first mapping of a file covers at least this much address space.
constexpr std::size_t kMinimumMapping = std::size_t{1} << 20;
// A file written through the mapping grows by a quarter of its length at a
// time, by this much at least, so that growing costs few system calls and
// the reserved tail stays small beside the file.
constexpr std::int64_t kLeastGrowth = std::int64_t{64} << 10;
// Reserved bytes are written as zeros this far ahead of the writes that
// reach them, at most this much in one system call, which gives one block
// of kZeroPiece zeros several times over.
constexpr std::size_t kZeroAhead = std::size_t{256} << 10;
constexpr std::size_t kZeroPiece = std::size_t{64} << 10;
const std::array<std::uint8_t, kZeroPiece> kZeros{};

// Whether process `pid` still runs (or runs under another user).
bool Running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

void RaiseSystemError(const std::string& name, std::source_location where) {
  int e = errno;
  int code = errc::kDeviceIo;
  if (e == ENOENT) code = errc::kFileNotFound;
  else if (e == ENOSPC || e == EDQUOT) code = errc::kDiskFull;
  else if (e == EACCES || e == EPERM || e == EROFS) code = errc::kPermissionDenied;
  else if (e == ENOMEM) code = errc::kOutOfMemory;
  Raise(code, name + ": " + std::strerror(e), where);
}

namespace {

// Opens an ordinary file, for reading only or for reading and writing. To
// write, an existing file is opened through its links and a missing one is
// created new where the name is (a link planted to a missing file is not
// followed), which `created` tells. A FIFO, a device or a directory is the
// run-time error 5 at once.
FileDescriptor OpenOrdinaryFile(const std::string& name, bool readOnly, bool& created) {
  const int flags = (readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC;
  FileDescriptor fd(::open(name.c_str(), flags));
  created = false;
  if (!fd.IsOpen() && errno == ENOENT && !readOnly) {
    fd = FileDescriptor(::open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
    if (!fd.IsOpen() && errno == EEXIST) Raise(errc::kIllegalCall, name + ": a symbolic link to a missing file");
    created = fd.IsOpen();
  }
  if (!fd.IsOpen() && (errno == EISDIR || errno == ENXIO)) Raise(errc::kIllegalCall, name + ": not an ordinary file");
  if (!fd.IsOpen()) RaiseSystemError(name);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) RaiseSystemError(name);
  if (!S_ISREG(st.st_mode)) Raise(errc::kIllegalCall, name + ": not an ordinary file");
  return fd;
}

}  // namespace

RandomFile::~RandomFile() { CloseQuietly(); }

RandomFile::RandomFile(RandomFile&& other) noexcept { *this = std::move(other); }

RandomFile& RandomFile::operator=(RandomFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    fd_ = std::move(other.fd_);
    recordLength_ = other.recordLength_;
    readOnly_ = other.readOnly_;
    name_ = std::move(other.name_);
    knownLength_ = std::exchange(other.knownLength_, 0);
    grownLength_ = std::exchange(other.grownLength_, 0);
    zeroedLength_ = std::exchange(other.zeroedLength_, 0);
    growFailed_ = std::exchange(other.growFailed_, false);
    created_ = std::exchange(other.created_, false);
    written_ = std::exchange(other.written_, false);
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
  bool created = false;
  FileDescriptor fd = OpenOrdinaryFile(name, readOnly, created);
  fd_ = std::move(fd);
  created_ = created;
  written_ = false;
  recordLength_ = recordLength;
  readOnly_ = readOnly;
  name_ = name;
  knownLength_ = LengthInBytes();
}

bool RandomFile::MapThrough(std::int64_t end) const {
  if (mapFailed_) return false;
  // Grow in doubling steps, so that a file growing by our own writes is
  // mapped again only now and then, and cover at once all that reads may
  // reach, so that no read moves the mapping under a View. Mapping past the
  // end of the file is harmless as long as nothing there is touched.
  std::size_t newSize = std::max<std::size_t>(mapSize_, kMinimumMapping);
  while (newSize < static_cast<std::uint64_t>(std::max(end, knownLength_))) newSize *= 2;
  void* at = MAP_FAILED;
#ifdef __linux__
  if (map_) at = ::mremap(map_, mapSize_, newSize, MREMAP_MAYMOVE);
#else
  // Without mremap the old mapping gives way to a new, larger one.
  Unmap();
#endif
  if (!map_) at = ::mmap(nullptr, newSize, readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  if (at == MAP_FAILED) {
    // Not every file can be mapped; pread serves it all the same.
    Unmap();
    mapFailed_ = true;
    return false;
  }
  map_ = static_cast<std::uint8_t*>(at);
  mapSize_ = newSize;
  return true;
}

void RandomFile::Unmap() const {
  if (map_) ::munmap(map_, mapSize_);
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
      RaiseSystemError(name_);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  std::memset(into.data() + got, 0, into.size() - got);
}

std::span<const std::uint8_t> RandomFile::View(std::int64_t n) const {
  if (!fd_.IsOpen() || n < 1) return {};
  const auto length = static_cast<std::size_t>(recordLength_);
  const std::int64_t offset = (n - 1) * recordLength_;
  if (!Mapped(offset, length)) return {};
  return {map_ + offset, length};
}

void RandomFile::Prefetch(std::int64_t n) const {
  if (!fd_.IsOpen() || n < 1) return;
  std::int64_t offset = (n - 1) * recordLength_;
  if (!Mapped(offset, static_cast<std::size_t>(recordLength_))) return;
  constexpr int kCacheLine = 64;
  for (std::int64_t at = offset & ~std::int64_t{kCacheLine - 1}; at < offset + recordLength_; at += kCacheLine)
    __builtin_prefetch(map_ + at);
}

void RandomFile::CheckWritable() {
  if (!fd_.IsOpen()) Raise(errc::kBadFileNumber, name_);
  if (readOnly_) Raise(errc::kPermissionDenied, name_ + ": opened for reading only");
  written_ = true;
}

void RandomFile::Write(std::int64_t n, std::span<const std::uint8_t> from) {
  CheckWritable();
  if (n < 1) Raise(errc::kBadRecordNumber, name_ + " record " + std::to_string(n));
  const auto length = static_cast<std::size_t>(recordLength_);  // at least 1, as Open checks
  std::span<const std::uint8_t> bytes = from.first(std::min(from.size(), length));
  const std::int64_t offset = (n - 1) * recordLength_;
  if (std::uint8_t* at = WritableBytes(offset, length)) {
    std::memcpy(at, bytes.data(), bytes.size());
    std::memset(at + bytes.size(), 0, length - bytes.size());
    return;
  }
  std::vector<std::uint8_t> padded;
  if (bytes.size() < length) {
    padded.assign(bytes.begin(), bytes.end());
    padded.resize(length, 0);
    bytes = padded;
  }
  WriteBytes(offset, bytes.data(), bytes.size());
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
    if (std::uint8_t* at = WritableBytes(offset, count * L)) {
      for (std::size_t j = 0; j < count; ++j) std::memcpy(at + j * L, records[i + j], L);
      continue;
    }
    ssize_t w;
    do {
      w = ::pwritev(fd_.get(), pieces.data(), static_cast<int>(count), static_cast<off_t>(offset));
    } while (w < 0 && errno == EINTR);
    if (w < 0) RaiseSystemError(name_);
    // After a short write the rest goes record by record.
    for (auto done = static_cast<std::size_t>(w); done < count * L;) {
      std::size_t within = done % L;
      WriteBytes(offset + static_cast<std::int64_t>(done), records[i + done / L] + within, L - within);
      done += L - within;
    }
    knownLength_ = std::max<std::int64_t>(knownLength_, offset + static_cast<std::int64_t>(count * L));
  }
}

bool RandomFile::GrowTo(std::int64_t end) {
#ifdef __linux__
  const std::int64_t from = std::max(grownLength_, knownLength_);
  const std::int64_t ahead = std::max(end, from + std::max(kLeastGrowth, from / 4));
  // Where the disk cannot hold the chunk, the bytes this write needs may
  // still fit.
  for (std::int64_t target : {ahead, end}) {
    int r;
    do r = ::fallocate(fd_.get(), 0, static_cast<off_t>(from), static_cast<off_t>(target - from));
    while (r != 0 && errno == EINTR);
    if (r == 0) {
      grownLength_ = target;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
      growFailed_ = true;
      return false;
    }
    if (errno != ENOSPC && errno != EDQUOT) break;
  }
  RaiseSystemError(name_);
#else
  // Without fallocate nothing reserves space ahead of a write into the
  // mapping: every write is a pwrite.
  (void)end;
  growFailed_ = true;
  return false;
#endif
}

std::uint8_t* RandomFile::WritableBytes(std::int64_t offset, std::size_t size) {
  if (growFailed_ || mapFailed_) return nullptr;
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  // Below the length at opening the file's blocks exist already.
  if (end > std::max(grownLength_, knownLength_) && !GrowTo(end)) return nullptr;
  if (static_cast<std::uint64_t>(end) > mapSize_ && !MapThrough(end)) return nullptr;
  if (end > std::max(zeroedLength_, knownLength_)) ZeroAhead(end);
  knownLength_ = std::max(knownLength_, end);
  return map_ + offset;
}

void RandomFile::ZeroAhead(std::int64_t end) {
  std::int64_t at = std::max(zeroedLength_, knownLength_);
  const auto most = static_cast<std::int64_t>(kZeroAhead);
  const std::int64_t to = std::min(grownLength_, std::max(end, at + most));
  std::array<iovec, kZeroAhead / kZeroPiece> pieces;
  pieces.fill({const_cast<std::uint8_t*>(kZeros.data()), kZeroPiece});
  while (at < to) {
    const auto want = static_cast<std::size_t>(std::min(to - at, most));
    const std::size_t count = (want + kZeroPiece - 1) / kZeroPiece;
    pieces[count - 1].iov_len = want - (count - 1) * kZeroPiece;
    const ssize_t w = ::pwritev(fd_.get(), pieces.data(), static_cast<int>(count), static_cast<off_t>(at));
    pieces[count - 1].iov_len = kZeroPiece;
    if (w < 0 && errno == EINTR) continue;
    // The zeros are only a head start: where they fail, the writes into the
    // mapping bring the pages in themselves.
    if (w <= 0) break;
    at += w;
  }
  zeroedLength_ = to;
}

void RandomFile::WriteBytes(std::int64_t offset, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t w =
        ::pwrite(fd_.get(), bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(name_);
    }
    done += static_cast<std::size_t>(w);
  }
  knownLength_ = std::max<std::int64_t>(knownLength_, offset + static_cast<std::int64_t>(size));
}

std::int64_t RandomFile::LengthInBytes() const {
  if (!fd_.IsOpen()) Raise(errc::kBadFileNumber, name_);
  if (grownLength_ > 0) return knownLength_;
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) RaiseSystemError(name_);
  return st.st_size;
}

std::int64_t RandomFile::LengthBeforeZeroTail() const {
  const std::int64_t length = LengthInBytes();
  if (length == 0 || !Mapped(0, static_cast<std::size_t>(length))) return length;
  return oak::LengthBeforeZeroTail(fd_.get(), {map_, static_cast<std::size_t>(length)},
                                   static_cast<std::size_t>(recordLength_));
}

void RandomFile::Flush() {
  if (!fd_.IsOpen() || !written_) return;
#ifndef __linux__
  if (map_ && ::msync(map_, mapSize_, MS_SYNC) != 0) RaiseSystemError(name_);
#endif
  if (::fdatasync(fd_.get()) != 0) RaiseSystemError(name_);
  if (created_) SyncDirectoryOf(name_);
}

void RandomFile::Close() {
  if (!fd_.IsOpen()) return CloseQuietly();
  const bool flush = written_;
  int failed = 0;
#ifndef __linux__
  // POSIX leaves the pages written through a shared mapping to msync; on
  // Linux they are the file's own cached pages, which fdatasync writes
  // back with the rest, in one flush.
  if (flush && map_ && ::msync(map_, mapSize_, MS_SYNC) != 0) failed = errno;
#endif
  Unmap();
  // The reserved tail goes: a closed file ends with its last record.
  if (!failed && grownLength_ > knownLength_) {
    if (::ftruncate(fd_.get(), static_cast<off_t>(knownLength_)) != 0) failed = errno;
    else grownLength_ = 0;
  }
  if (!failed && flush && ::fdatasync(fd_.get()) != 0) failed = errno;
  const bool syncDirectory = flush && created_;
  const std::string name = name_;
  CloseQuietly();
  if (failed) {
    errno = failed;
    RaiseSystemError(name);
  }
  if (syncDirectory) SyncDirectoryOf(name);
}

void RandomFile::CloseQuietly() noexcept {
  Unmap();
  // A tail left by a failure is what a kill leaves.
  if (grownLength_ > knownLength_ && fd_.IsOpen()) {
    [[maybe_unused]] int cut = ::ftruncate(fd_.get(), static_cast<off_t>(knownLength_));
  }
  grownLength_ = 0;
  zeroedLength_ = 0;
  growFailed_ = false;
  mapFailed_ = false;
  created_ = false;
  written_ = false;
  knownLength_ = 0;
  fd_.Close();
}

std::int64_t LengthBeforeZeroTail(int fd, std::span<const std::uint8_t> bytes, std::size_t unit) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  // The tail a RandomFile reserves ahead of its last record is never longer
  // than two of its growth steps, below the length before it and the least
  // growth twice over; only that much of the end is looked at.
  const std::int64_t longestTail = (size + 4 * kLeastGrowth) / 2;
  std::int64_t end = size;
  std::int64_t stop = size - std::min(size, longestTail);
#ifdef SEEK_DATA
  // Where the file was never written it reads as zero: the search starts
  // at the end of the last stretch of data.
  std::int64_t lastData = stop;
  for (std::int64_t at = stop; at < size;) {
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 || data >= size) break;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole <= data) {
      lastData = size;
      break;
    }
    lastData = std::min<std::int64_t>(hole, size);
    at = hole;
  }
  end = lastData;
#else
  (void)fd;
#endif
  while (end > stop && bytes[static_cast<std::size_t>(end - 1)] == 0) --end;
  if (end == stop && stop > 0) return size;  // too long a tail: not one reserved ahead
  const auto units = static_cast<std::int64_t>(unit);
  return std::min(size, (end + units - 1) / units * units);
}

bool FileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& name) {
  FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) RaiseSystemError(name);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) RaiseSystemError(name);
  if (!S_ISREG(st.st_mode)) Raise(errc::kIllegalCall, name + ": not an ordinary file");
  std::string content;
  char chunk[8192];
  for (;;) {
    ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(name);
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
      RaiseSystemError(name);
    }
    done += static_cast<std::size_t>(w);
  }
}

std::string TemporaryNameOf(const std::string& name) { return name + ".tmp" + std::to_string(::getpid()); }

namespace {

// Writes the content to a new temporary file beside the file `name` stands
// for and renames it over that file, flushed to the disk first (the file,
// then its directory) where `flush` asks for it; a failure or a kill leaves
// the old file whole.
void WriteThroughTemporary(const std::string& name, const std::string& content, bool flush) {
  const WriteTarget target = ResolveWriteTarget(name);
  const std::string temp = TemporaryNameOf(target.path);
  FileDescriptor fd = CreateTemporary(temp, target);
  try {
    WriteAll(fd.get(), temp, content);
    if (flush && ::fsync(fd.get()) != 0) RaiseSystemError(temp);
    fd.Close();
    if (::rename(temp.c_str(), target.path.c_str()) != 0) RaiseSystemError(name);
  } catch (...) {
    // Whatever failed, only the old file remains.
    fd.Close();
    ::unlink(temp.c_str());
    throw;
  }
  if (flush) SyncDirectoryOf(target.path);
}

}  // namespace

void WriteWholeFile(const std::string& name, const std::string& content) {
  WriteThroughTemporary(name, content, false);
}

void ReplaceFileAtomically(const std::string& name, const std::string& content) {
  WriteThroughTemporary(name, content, true);
}

void SyncDirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) RaiseSystemError(directory);
  // Some file systems flush no directory (EINVAL): theirs is on the disk
  // with the file.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) RaiseSystemError(directory);
}

void RemoveStaleTemporaries(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".tmp";
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view file = entry->d_name;
    if (!file.starts_with(prefix)) continue;
    const std::string_view digits = file.substr(prefix.size());
    long pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || Running(pid)) continue;
    const std::string path = slash == std::string::npos ? std::string(file) : directory + std::string(file);
    if (FileExists(path)) {
      ::unlink(path.c_str());
    } else if (std::unique_ptr<DIR, int (*)(DIR*)> inside(::opendir(path.c_str()), ::closedir); inside) {
      // A directory of a temporary's name holds files built to be renamed
      // out of it: what is left of them goes with it.
      while (const dirent* left = ::readdir(inside.get())) {
        const std::string leftPath = path + "/" + left->d_name;
        if (FileExists(leftPath)) ::unlink(leftPath.c_str());
      }
      ::rmdir(path.c_str());
    }
  }
}

void DeleteFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) RaiseSystemError(name);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseSystemError(from);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace oak
