// SPDX-License-Identifier: MIT
#include "tools/reindex.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <functional>
#include <ostream>
#include <span>

#include "engine/database.h"
#include "engine/layout.h"
#include "engine/status.h"
#include "platform/error.h"
#include "platform/database_lock.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/read_only_file.h"
#include "platform/item_reader.h"
#include "stats/history.h"
#include "tools/index_builder.h"

namespace oak::tools {

namespace {

// The data file name must survive the 12 bytes of the index descriptor, or
// the engine would look for a cut name.
constexpr std::size_t kMaxStoredName = db::kNameFieldBytes;

std::string ShapeProblem(const DatabaseShape& shape) {
  if (shape.keyLength < 1 || shape.keyLength > db::kMaxKeyLength) {
    return "key length " + std::to_string(shape.keyLength) + " is outside 1 to " +
           std::to_string(db::kMaxKeyLength);
  }
  int least = db::LeastRecordLength(shape.keyLength);
  if (shape.recordLength < least || shape.recordLength > db::kMaxRecordLength) {
    return "record length " + std::to_string(shape.recordLength) + " is outside " + std::to_string(least) +
           " to " + std::to_string(db::kMaxRecordLength);
  }
  return {};
}

// Sorts record numbers by their keys, equal keys by record number. The
// first 16 key bytes travel with each number as two integers, so that most
// comparisons (all of them for K <= 16) stay out of the data file.
template <typename KeyOf>
void SortByKey(std::vector<std::int32_t>& records, KeyOf keyOf, std::size_t keyLength) {
  struct Item {
    std::uint64_t high, low;
    std::int32_t record;
  };
  constexpr std::size_t half = sizeof(std::uint64_t);
  constexpr std::size_t prefixBytes = 2 * half;
  auto prefix = [&](std::span<const std::uint8_t> key, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + half; ++i) value = value << 8 | (i < key.size() ? key[i] : 0u);
    return value;
  };
  std::vector<Item> items;
  items.reserve(records.size());
  for (std::int32_t n : records) items.push_back({prefix(keyOf(n), 0), prefix(keyOf(n), half), n});
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (keyLength > prefixBytes) {
      int c = std::memcmp(keyOf(a.record).data() + prefixBytes, keyOf(b.record).data() + prefixBytes,
                          keyLength - prefixBytes);
      if (c != 0) return c < 0;
    }
    return a.record < b.record;
  });
  for (std::size_t i = 0; i < items.size(); ++i) records[i] = items[i].record;
}

// A name from "Files.Dat" names files of the current directory only.
void RequireDatabaseName(const std::string& baseName) {
  if (!db::IsPlainFileName(baseName)) {
    Raise(errc::kIllegalCall, "\"" + baseName + "\" is no plain file name of this directory");
  }
  const std::string dataName = baseName + ".dbd";
  if (dataName.size() > kMaxStoredName) {
    Raise(errc::kIllegalCall, dataName + ": the name is longer than the index header holds (" +
                                  std::to_string(kMaxStoredName) + ")");
  }
}

// The header of an existing index file, or nothing when there is no index
// file or it is shorter than its header page.
std::optional<db::IndexHeader> ReadIndexHeader(const std::string& indexName) {
  struct stat st;
  if (::stat(indexName.c_str(), &st) != 0) return std::nullopt;
  const std::string page = ReadOnlyFile(indexName).ReadStart(db::kPageSize);
  if (page.size() < static_cast<std::size_t>(db::kPageSize)) return std::nullopt;
  return db::DecodeIndexHeader(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
}

// The file a database file name stands for: the name itself, or where its
// symbolic link leads.
std::string LinkTarget(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char target[PATH_MAX];
  if (::realpath(name.c_str(), target) == nullptr) {
    Raise(errc::kFileNotFound, name + ": a symbolic link to a missing file");
  }
  return target;
}

std::string TemporaryName(const std::string& target) { return target + ".rebuild"; }

std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".") : name.substr(0, slash);
}

// Removes the temporaries of rebuilds of `target`, also those a killed run
// left behind (under this name or a longer one made from it).
void RemoveTemporaries(const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path path(target);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = fs::path(TemporaryName(target)).filename().string();
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    if (entry.path().filename().string().starts_with(prefix) && entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
  }
}

// The records of the data file, which must be an ordinary file written
// without gaps. An all-zero tail after the last record, the space a killed
// writer had reserved ahead, is free space and is left out; so the test for
// gaps, which such space may pass for, comes after it.
std::string ReadDataFile(const std::string& target, const std::string& dataName, const DatabaseShape& shape) {
  ReadOnlyFile file(target);
  const std::int64_t length = file.LengthBeforeZeroTail(static_cast<std::size_t>(shape.recordLength));
  if (std::int64_t hole = file.FirstHole(); hole < length) {
    Raise(errc::kIllegalCall, dataName + ": " + std::to_string(file.size()) + " bytes, never written from byte " +
                                  std::to_string(hole) + " on; a damaged header sent a write past the end");
  }
  return file.ReadStart(static_cast<std::size_t>(length));
}

// Why the records of `data` are not records of length L, or nothing when
// they may be. The engine leaves every link field 0 (live) or a record
// number of the file or the one past its end (free); read with another
// length the fields land inside names and totals. A few such fields are
// damage to single records, which the rebuild frees; a quarter of the
// records and more is the wrong length.
std::string DataMisfit(const std::string& data, int recordLength) {
  const auto length = static_cast<std::size_t>(recordLength);
  const auto records = static_cast<std::int64_t>(data.size() / length);
  std::int64_t outside = 0;
  for (std::int64_t n = db::kFirstDataRecord; n <= records; ++n) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(data.data()) + static_cast<std::size_t>(n - 1) * length;
    const std::int32_t link = db::RecordLink(std::span(at, length));
    if (link != 0 && (link < db::kFirstDataRecord || link > records + 1)) ++outside;
  }
  const std::int64_t dataRecords = std::max<std::int64_t>(records - 1, 0);
  if (outside < 2 || outside * 4 < dataRecords) return {};
  return std::to_string(outside) + " of its " + std::to_string(dataRecords) +
         " records would link outside the file";
}

std::string ShapeText(const DatabaseShape& shape) {
  return "key length " + std::to_string(shape.keyLength) + ", record length " + std::to_string(shape.recordLength);
}

// The shape an index header gives, when the header is usable.
std::optional<DatabaseShape> HeaderShape(const std::optional<db::IndexHeader>& header) {
  if (!header) return std::nullopt;
  DatabaseShape shape{header->keyLength, db::SplitDescriptor(header->descriptor).recordLength};
  if (!ShapeProblem(shape).empty()) return std::nullopt;
  return shape;
}

// The index header, the definition and the data file must tell of one
// shape: a rebuild with another would cut every record at the wrong byte.
// Refuses, naming all three, when they do not.
void RequireOneShape(const DatabaseShape& shape, const std::string& shapeSource,
                     const std::optional<DatabaseShape>& headerShape, const std::string& data,
                     const std::string& dataName, const std::string& indexName) {
  const bool headerAgrees = !headerShape || shape.fromData ||
                            (headerShape->keyLength == shape.keyLength && headerShape->recordLength == shape.recordLength);
  if (headerAgrees && DataMisfit(data, shape.recordLength).empty()) return;
  std::vector<int> lengths{shape.recordLength};
  if (headerShape && headerShape->recordLength != shape.recordLength) lengths.push_back(headerShape->recordLength);
  std::string fits, fitsNot;
  for (int length : lengths) {
    const std::string misfit = DataMisfit(data, length);
    if (misfit.empty()) {
      fits += (fits.empty() ? "fits record length " : " and ") + std::to_string(length);
    } else {
      fitsNot += (fitsNot.empty() ? "not record length " : ", nor ") + std::to_string(length) + " (" + misfit + ")";
    }
  }
  const std::string dataSays = dataName + " (" + std::to_string(data.size()) + " bytes) " + fits +
                               (fits.empty() || fitsNot.empty() ? "" : ", ") + fitsNot;
  const std::string headerSays =
      indexName + (headerShape ? " says " + ShapeText(*headerShape) : " has no usable header");
  Raise(errc::kIllegalCall, "the shape of the database is in doubt: " + headerSays + "; " + shapeSource + " says " +
                                ShapeText(shape) + "; " + dataSays + "; nothing changed");
}

// A data file without records beside an index that holds keys is a lost
// data file, not an empty database: rebuilding would drop every player
// without a word.
void RequireRecordsForKeys(const std::string& data, const DatabaseShape& shape,
                           const std::optional<db::IndexHeader>& header, const std::string& dataName,
                           const std::string& indexName) {
  if (data.size() >= 2 * static_cast<std::size_t>(shape.recordLength)) return;
  if (!header || header->keyCount <= 0) return;
  Raise(errc::kIllegalCall, dataName + " holds no records, but " + indexName + " holds " +
                                std::to_string(header->keyCount) +
                                " keys; nothing changed (restore the data file, or delete " + indexName +
                                " to start with an empty database)");
}

// Writes a temporary file in full and to the disk, with the permissions of
// the file it is to replace.
void WriteTemporary(const std::string& name, const std::string& content, const std::string& replaced) {
  struct stat st;
  const mode_t mode = ::stat(replaced.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.IsOpen()) RaiseSystemError(name);
  WriteAll(fd.get(), name, content);
  if (::fsync(fd.get()) != 0) RaiseSystemError(name);
}

// A database whose creation was cut short: an index file that holds no key
// (none of the two sentinels every database starts with) or not even its
// header, and no data file. Nothing was ever stored in it.
bool HalfCreated(const std::string& indexTarget, const std::string& dataTarget,
                 const std::optional<db::IndexHeader>& header) {
  return FileExists(indexTarget) && !FileExists(dataTarget) && (!header || header->keyCount <= 0);
}

// What a failure after `replaced` of the files were renamed into place
// leaves, for the message: the rest are the old files.
[[noreturn]] void RaiseAfterReplacing(const RuntimeError& e, const std::vector<std::string>& replaced,
                                      const std::vector<std::string>& all) {
  std::string what;
  for (const std::string& name : all) {
    const bool isNew = std::find(replaced.begin(), replaced.end(), name) != replaced.end();
    what += (what.empty() ? "" : ", ") + name + (isNew ? " replaced" : " not replaced");
  }
  Raise(e.code(), e.detail() + " (" + what + ")", e.where());
}

// The rebuilt database must open with the engine, and with its shape.
void RequireOpens(const std::string& indexName, const DatabaseShape& shape) {
  db::Engine engine;
  engine.readOnly = true;
  engine.DbInit();
  std::int16_t fileNumber = 0;
  std::int16_t keyLength = 0;
  std::int16_t recordLength = 0;
  engine.DbOpen(1, fileNumber, indexName, keyLength, recordLength);
  std::int16_t openStatus = engine.dbStatus;
  engine.DbClose(1);
  if (openStatus != db::kOk || keyLength != shape.keyLength || recordLength != shape.recordLength) {
    Raise(errc::kIllegalCall,
          indexName + ": the rebuilt database does not open: " + db::StatusMeaning(openStatus));
  }
}

std::vector<std::uint8_t> SentinelKey(std::uint8_t first, int keyLength) {
  std::vector<std::uint8_t> key(static_cast<std::size_t>(keyLength), ' ');
  key[0] = first;
  return key;
}

}  // namespace

RebuiltDatabase RebuildFromData(std::string data, const DatabaseShape& shape, const std::string& baseName) {
  const std::string dataName = baseName + ".dbd";
  const std::string indexName = baseName + ".dbi";
  const std::size_t length = static_cast<std::size_t>(shape.recordLength);
  const std::size_t keyLength = static_cast<std::size_t>(shape.keyLength);
  RebuiltDatabase rebuilt;
  RebuildReport& report = rebuilt.report;

  if (std::size_t tail = data.size() % length; tail != 0) {
    report.notices.push_back(dataName + ": a short last record of " + std::to_string(tail) +
                             " bytes is ignored");
    data.resize(data.size() - tail);
  }
  if (data.empty()) data.assign(length, ' ');

  // Record n >= 1 of the data.
  auto record = [&](std::int32_t n) {
    return std::span<std::uint8_t>(
        reinterpret_cast<std::uint8_t*>(data.data()) + static_cast<std::size_t>(n - 1) * length, length);
  };
  auto key = [&](std::int32_t n) { return record(n).subspan(db::kRecordKeyAt, keyLength); };
  auto sameKey = [&](std::int32_t a, std::int32_t b) {
    return std::memcmp(key(a).data(), key(b).data(), keyLength) == 0;
  };
  auto recordCount = [&] { return static_cast<std::int32_t>(data.size() / length); };

  std::vector<std::int32_t> live;
  for (std::int32_t n = db::kFirstDataRecord; n <= recordCount(); ++n) {
    if (db::RecordLink(record(n)) != 0) continue;
    if (db::IsEndKey(key(n))) {
      report.notices.push_back(dataName + ": record " + std::to_string(n) +
                               " holds the reserved end key and is freed");
      continue;
    }
    live.push_back(n);
  }
  SortByKey(
      live, [&](std::int32_t n) { return key(n); }, keyLength);

  // Of a run of equal keys the last, the highest record number, stays.
  std::vector<std::int32_t> kept;
  kept.reserve(live.size() + 2);
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (i + 1 < live.size() && sameKey(live[i], live[i + 1])) {
      std::size_t last = i + 1;
      while (last + 1 < live.size() && sameKey(live[last], live[last + 1])) ++last;
      for (std::size_t j = i; j < last; ++j) {
        report.notices.push_back(dataName + ": record " + std::to_string(live[j]) +
                                 " has the same key as record " + std::to_string(live[last]) +
                                 " and is freed");
      }
      i = last;
    }
    kept.push_back(live[i]);
  }

  // The player screens start after the low sentinel and stop at the high one.
  std::vector<std::vector<std::uint8_t>> sentinels = {SentinelKey(0, shape.keyLength)};
  if (shape.keyLength > 1) sentinels.push_back(SentinelKey(db::kEndKeyByte, shape.keyLength));
  for (const auto& sentinel : sentinels) {
    auto at = std::lower_bound(kept.begin(), kept.end(), sentinel, [&](std::int32_t n, const auto& k) {
      return std::memcmp(key(n).data(), k.data(), keyLength) < 0;
    });
    if (at != kept.end() && std::equal(sentinel.begin(), sentinel.end(), key(*at).begin())) continue;
    std::ptrdiff_t position = at - kept.begin();
    data.append(length, ' ');
    std::int32_t n = recordCount();
    db::SetRecordLink(record(n), 0);
    std::copy(sentinel.begin(), sentinel.end(), key(n).begin());
    kept.insert(kept.begin() + position, n);
    report.notices.push_back(dataName + ": the " + std::string(sentinel[0] == 0 ? "low" : "high") +
                             " sentinel was missing and is record " + std::to_string(n));
  }

  // The free chain runs through every other record in ascending order and
  // ends at nextRecord.
  const std::int32_t nextRecord = recordCount() + 1;
  std::vector<bool> isLive(static_cast<std::size_t>(nextRecord), false);
  for (std::int32_t n : kept) isLive[static_cast<std::size_t>(n)] = true;
  db::DataHeader header;
  header.nextRecord = nextRecord;
  header.recordCount = static_cast<std::int32_t>(kept.size());
  std::int32_t previousFree = 0;
  for (std::int32_t n = db::kFirstDataRecord; n < nextRecord; ++n) {
    if (isLive[static_cast<std::size_t>(n)]) continue;
    if (previousFree == 0) {
      header.freeRecord = n;
    } else {
      db::SetRecordLink(record(previousFree), n);
    }
    previousFree = n;
    ++report.freeRecords;
  }
  if (previousFree != 0) {
    db::SetRecordLink(record(previousFree), nextRecord);
    header.freeRecordLink = db::RecordLink(record(header.freeRecord));
  }
  db::EncodeDataHeader(header, record(1));

  std::vector<LeafEntry> entries;
  entries.reserve(kept.size());
  for (std::int32_t n : kept) entries.push_back({key(n), n});
  BuiltIndex index = BuildIndex(
      entries, shape.keyLength,
      db::MakeDescriptor(indexName, false, static_cast<std::int16_t>(shape.recordLength), dataName),
      indexName);
  rebuilt.index.assign(index.bytes.begin(), index.bytes.end());
  rebuilt.data = std::move(data);
  report.liveRecords = header.recordCount;
  report.pages = index.header.pageCount;
  report.height = index.header.treeHeight;
  return rebuilt;
}

DatabaseShape ReadDatabaseShape(const std::string& baseName, std::vector<std::string>& notices) {
  const std::string definitionName = baseName + ".DD";
  const std::string indexName = baseName + ".dbi";
  if (FileExists(definitionName)) {
    ItemReader reader = ItemReader::OpenFile(definitionName);
    reader.ReadTextItem();
    DatabaseShape shape;
    shape.recordLength = reader.ReadNumberItem();
    shape.keyLength = reader.ReadNumberItem();
    if (std::string problem = ShapeProblem(shape); !problem.empty()) {
      Raise(errc::kIllegalCall, definitionName + ": " + problem);
    }
    return shape;
  }
  const std::optional<DatabaseShape> shape = HeaderShape(ReadIndexHeader(indexName));
  if (!shape) {
    Raise(errc::kFileNotFound,
          definitionName + ": no such file, and the header of " + indexName + " is not usable");
  }
  notices.push_back(definitionName + " is missing: key length " + std::to_string(shape->keyLength) +
                    " and record length " + std::to_string(shape->recordLength) + " taken from " + indexName);
  return *shape;
}

RebuildReport RebuildDatabase(const std::string& baseName, const BeforeReplacing& beforeReplacing) {
  RequireDatabaseName(baseName);
  std::vector<std::string> notices;
  const DatabaseShape shape = ReadDatabaseShape(baseName, notices);
  const std::string shapeSource = FileExists(baseName + ".DD") ? baseName + ".DD" : baseName + ".dbi";
  RebuildReport report = RebuildDatabase(baseName, shape, shapeSource, beforeReplacing);
  notices.insert(notices.end(), report.notices.begin(), report.notices.end());
  report.notices = std::move(notices);
  return report;
}

RebuildReport RebuildDatabase(const std::string& baseName, const DatabaseShape& shape,
                              const std::string& shapeSource, const BeforeReplacing& beforeReplacing) {
  const std::string dataName = baseName + ".dbd";
  const std::string indexName = baseName + ".dbi";
  RequireDatabaseName(baseName);
  // A database file may be a symbolic link: its target is rebuilt, in the
  // target's directory, and the link stays.
  const std::string dataTarget = LinkTarget(dataName);
  const std::string indexTarget = LinkTarget(indexName);
  // Only ordinary files are read or replaced.
  const std::optional<db::IndexHeader> oldIndex = ReadIndexHeader(indexTarget);
  // A creation cut short is finished as an empty database.
  const bool halfCreated = HalfCreated(indexTarget, dataTarget, oldIndex);
  std::string data = halfCreated ? std::string() : ReadDataFile(dataTarget, dataName, shape);
  if (!halfCreated) RequireOneShape(shape, shapeSource, HeaderShape(oldIndex), data, dataName, indexName);
  RequireRecordsForKeys(data, shape, oldIndex, dataName, indexName);
  RemoveTemporaries(dataTarget);
  RemoveTemporaries(indexTarget);
  RebuiltDatabase rebuilt = RebuildFromData(std::move(data), shape, baseName);

  const std::string newData = TemporaryName(dataTarget);
  const std::string newIndex = TemporaryName(indexTarget);
  std::vector<std::string> replaced;
  try {
    WriteTemporary(newData, rebuilt.data, dataTarget);
    WriteTemporary(newIndex, rebuilt.index, indexTarget);
    if (beforeReplacing) beforeReplacing();
    RenameFile(newData, dataTarget);
    replaced.push_back(dataName);
    RenameFile(newIndex, indexTarget);
    replaced.push_back(indexName);
    // The renames are on the disk once the directories are.
    SyncDirectoryOf(dataTarget);
    if (DirectoryOf(indexTarget) != DirectoryOf(dataTarget)) SyncDirectoryOf(indexTarget);
    RequireOpens(indexName, shape);
  } catch (const RuntimeError& e) {
    // Whatever failed, no temporary stays; the files not yet replaced are
    // whole, and a rebuild from the data file is always possible.
    for (const std::string& name : {newData, newIndex}) ::unlink(name.c_str());
    RaiseAfterReplacing(e, replaced, {dataName, indexName});
  }

  return rebuilt.report;
}

namespace {

// Whether the start of a data file holds records of length L: the second
// record, where every history has its low sentinel, holds a sentinel's key,
// or the link fields fit (DataMisfit).
bool HistoryDataFits(const std::string& start, int recordLength) {
  const auto length = static_cast<std::size_t>(recordLength);
  if (start.size() < 2 * length) return false;
  const std::string_view key = std::string_view(start).substr(length + 4, stats::kHistoryKeyLength);
  if (key[0] == '\0' && key.find_first_not_of(' ', 1) == std::string_view::npos) return true;
  return DataMisfit(start.substr(0, start.size() / length * length), recordLength).empty();
}

}  // namespace

DatabaseShape HistoryShape() {
  // The bucket shape the header names, the program's own, then the shape
  // before buckets.
  std::vector<int> lengths;
  const std::optional<DatabaseShape> header = HeaderShape(ReadIndexHeader(LinkTarget(stats::kHistoryIndexName)));
  if (header && header->keyLength == stats::kHistoryKeyLength && stats::BucketEntriesOf(header->recordLength) > 0) {
    lengths.push_back(header->recordLength);
  }
  lengths.push_back(stats::kHistoryRecordLength);
  lengths.push_back(stats::kOldHistoryRecordLength);
  if (FileExists(stats::kHistoryDataName)) {
    constexpr std::size_t kSample = std::size_t{1} << 20;
    const std::string start = ReadOnlyFile(LinkTarget(stats::kHistoryDataName)).ReadStart(kSample);
    for (int length : lengths) {
      if (HistoryDataFits(start, length)) return {stats::kHistoryKeyLength, length, true};
    }
  }
  // Nothing fits: the rebuild names what it found.
  return {stats::kHistoryKeyLength, lengths.front()};
}

std::string SummaryLine(const std::string& baseName, const RebuildReport& report) {
  return baseName + ": " + std::to_string(report.liveRecords) + " records live, " +
         std::to_string(report.freeRecords) + " free, " + std::to_string(report.pages) + " pages, height " +
         std::to_string(report.height);
}

int ReindexFileSet(std::ostream& out, std::ostream& err) {
  int status = 0;
  auto rebuild = [&](const std::string& baseName,
                     const std::function<RebuildReport(const BeforeReplacing&)>& work) {
    try {
      RequireDatabaseName(baseName);
      // The database stays locked until its rebuild is over; a lock
      // handed down by oakstats serves.
      DatabaseLock lock;
      if (!lock.Take(baseName, LockMode::kExclusive)) {
        err << "Reindex: " << lock.refusal() << "; " << baseName << " not rebuilt, nothing changed" << std::endl;
        status = 1;
        return;
      }
      // Marked while its files are replaced one after the other: a kill
      // between them leaves the database to be rebuilt again.
      RebuildReport report = work([&] { lock.MarkWriting(); });
      lock.ClearMark();
      for (const std::string& notice : report.notices) out << notice << '\n';
      out << SummaryLine(baseName, report) << std::endl;
    } catch (const RuntimeError& e) {
      err << "Reindex: " << baseName << ": error " << e.code() << ": " << e.detail() << std::endl;
      status = 1;
    }
  };
  try {
    ItemReader files = ItemReader::OpenFile("Files.Dat");
    while (!files.AtEnd()) {
      std::string baseName = files.ReadTextItem();
      if (baseName.empty()) continue;
      rebuild(baseName, [&](const BeforeReplacing& before) { return RebuildDatabase(baseName, before); });
    }
    // The history has no definition file: its shape is the program's own,
    // one of the shapes it has had. It exists once an import has made it.
    if (FileExists(stats::kHistoryDataName) || FileExists(stats::kHistoryIndexName)) {
      rebuild(stats::kHistoryBaseName, [](const BeforeReplacing& before) {
        const DatabaseShape shape = HistoryShape();
        return RebuildDatabase(stats::kHistoryBaseName, shape,
                               shape.fromData ? "the history's data file" : "the program", before);
      });
    }
  } catch (const RuntimeError& e) {
    err << "Reindex: error " << e.code() << ": " << e.detail() << std::endl;
    status = 1;
  }
  return status;
}

}  // namespace oak::tools
