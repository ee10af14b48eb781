// SPDX-License-Identifier: MIT
// Helpers for the engine's tests: a fresh temporary directory to work in and
// a full check of both files of a closed database.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"

namespace oak::db::testing {

// Makes a fresh directory and works inside it for the test's lifetime.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oak-engine-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, previous_;
};

// Calls `operation` and gives the code of the run-time error it ended
// with, 0 when none.
template <typename Operation>
int RuntimeErrorOf(Operation operation) {
  try {
    operation();
  } catch (const RuntimeError& error) {
    return error.code();
  }
  return 0;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& name) {
  std::string s = ReadWholeFile(name);
  return {s.begin(), s.end()};
}

// While a database is open its files may run on past their last record or
// page, with the zeros of the space reserved ahead: true when `bytes` holds
// at least `length` bytes and only zeros after them.
inline bool EndsAfter(const std::vector<std::uint8_t>& bytes, std::size_t length) {
  return bytes.size() >= length &&
         std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(length), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Writes the bytes into the file in place, so that an engine that holds the
// file open sees them (WriteWholeFile puts a new file in its place).
inline void PutFileBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.IsOpen()) << name;
  WriteAll(fd.get(), name, std::string(bytes.begin(), bytes.end()));
}

// Checks every invariant of a closed database's two files; returns an empty
// text when all hold, else what is wrong. `minimumEntries` is the least
// count allowed in a page other than the root.
inline std::string CheckDatabaseFiles(const std::string& indexName, const std::string& dataName,
                                      int minimumEntries) {
  auto index = FileBytes(indexName);
  if (index.size() < 2 * kPageSize || index.size() % kPageSize != 0) return "index file length";
  std::span<const std::uint8_t> all(index);
  IndexHeader h = DecodeIndexHeader(all.first(kPageSize));
  const int K = h.keyLength;
  if (K < 1 || K > kMaxKeyLength) return "key length";
  if (static_cast<std::int64_t>(index.size()) < (static_cast<std::int64_t>(h.nextPage) - 1) * kPageSize)
    return "index file shorter than nextPage";
  auto page = [&](std::int32_t p) { return all.subspan(static_cast<std::size_t>(p - 1) * kPageSize, kPageSize); };
  const int E = EntrySize(K);
  auto key = [&](std::span<const std::uint8_t> pg, int i) {
    return std::string(reinterpret_cast<const char*>(KeyAt(pg, EntryOffset(i, E))),
                       static_cast<std::size_t>(K));
  };
  const std::string endKey(static_cast<std::size_t>(K), '\xff');
  auto inRange = [&](std::int32_t p) { return p >= 2 && p < h.nextPage; };

  std::set<std::int32_t> treePages;
  std::vector<std::int32_t> level{h.rootPage};
  std::vector<std::pair<std::string, std::int32_t>> leafEntries;
  for (int depth = 1; depth <= h.treeHeight; ++depth) {
    std::vector<std::int32_t> below;
    std::int32_t left = 0;
    for (std::size_t i = 0; i < level.size(); ++i) {
      std::int32_t p = level[i];
      std::string where = "page " + std::to_string(p) + ": ";
      if (!inRange(p) || !treePages.insert(p).second) return where + "bad or repeated page number";
      auto pg = page(p);
      int n = EntryCount(pg);
      if (n < 1 || n > PageCapacity(K)) return where + "entry count " + std::to_string(n);
      if (depth > 1 && n < minimumEntries) return where + "underfull, " + std::to_string(n) + " entries";
      if (PageFreeLink(pg) != 0) return where + "freeLink in a tree page";
      if (PageLeftPage(pg) != left) return where + "leftPage chain";
      left = p;
      for (int e = 1; e < n; ++e)
        if (key(pg, e - 1) >= key(pg, e)) return where + "keys out of order";
      bool rightmost = i + 1 == level.size();
      if (rightmost && key(pg, n - 1) != endKey) return where + "no end entry";
      if (!rightmost && key(pg, n - 1) == endKey) return where + "end entry in a page not rightmost";
      for (int e = 0; e < n; ++e) {
        std::int32_t ptr = PointerAt(pg, EntryOffset(e, E), K);
        if (depth < h.treeHeight) {
          if (!inRange(ptr)) return where + "child pointer";
          auto child = page(ptr);
          int cn = EntryCount(child);
          if (cn < 1 || cn > PageCapacity(K) || key(child, cn - 1) != key(pg, e))
            return where + "high key differs from the child's largest key";
          below.push_back(ptr);
        } else {
          leafEntries.emplace_back(key(pg, e), ptr);
        }
      }
    }
    level = below;
  }
  if (leafEntries.empty() || leafEntries.back().first != endKey || leafEntries.back().second != 0)
    return "end entry of the rightmost leaf";
  for (std::size_t i = 1; i < leafEntries.size(); ++i)
    if (leafEntries[i - 1].first >= leafEntries[i].first) return "leaf keys out of order across pages";
  if (static_cast<std::int32_t>(treePages.size()) != h.pageCount) return "pageCount";
  if (static_cast<std::int32_t>(leafEntries.size()) - 1 != h.keyCount) return "keyCount";

  std::set<std::int32_t> freePages;
  for (std::int32_t p = h.freePage; p != 0 && p != h.nextPage;) {
    if (!inRange(p) || treePages.count(p) || !freePages.insert(p).second) return "free-page chain";
    auto pg = page(p);
    if (PageFreeLink(pg) == 0) return "free page without link";
    if (!std::all_of(pg.begin() + 4, pg.end(), [](std::uint8_t c) { return c == ' '; }))
      return "free page not blank";
    p = PageFreeLink(pg);
    if (p == 0) return "free-page chain ends in 0";
  }
  if (static_cast<std::int32_t>(treePages.size() + freePages.size()) != h.nextPage - 2) return "pages lost";

  DescriptorFields fields = SplitDescriptor(h.descriptor);
  const int L = fields.recordLength;
  const auto recordBytes = static_cast<std::size_t>(L);  // L >= 16, checked below
  auto data = FileBytes(dataName);
  std::span<const std::uint8_t> records(data);
  if (L < 16 || data.size() < static_cast<std::size_t>(L)) return "data file length";
  DataHeader dh = DecodeDataHeader(records.first(16));
  if (dh.nextRecord < 2 || data.size() < static_cast<std::size_t>(dh.nextRecord - 1) * recordBytes)
    return "nextRecord";
  auto record = [&](std::int32_t r) {
    return records.subspan(static_cast<std::size_t>(r - 1) * recordBytes, recordBytes);
  };
  std::set<std::int32_t> freeRecords;
  for (std::int32_t r = dh.freeRecord; r != 0 && r != dh.nextRecord; r = GetLe32(record(r), 0)) {
    if (r < 2 || r >= dh.nextRecord || !freeRecords.insert(r).second) return "free-record chain";
    if (GetLe32(record(r), 0) < 2) return "free record with link below 2";
  }
  if (dh.freeRecord == 0 ? dh.freeRecordLink != 0 : dh.freeRecordLink != GetLe32(record(dh.freeRecord), 0))
    return "freeRecordLink";
  std::int32_t live = dh.nextRecord - 2 - static_cast<std::int32_t>(freeRecords.size());
  if (dh.recordCount != live) return "recordCount";
  std::set<std::int32_t> referenced;
  for (std::size_t i = 0; i + 1 < leafEntries.size(); ++i) {
    auto [k, r] = leafEntries[i];
    if (r < 2 || r >= dh.nextRecord || freeRecords.count(r)) return "key points at no live record";
    if (!referenced.insert(r).second) return "two keys point at one record";
    auto rec = record(r);
    if (GetLe32(rec, 0) != 0) return "live record with a link";
    if (L < 4 + K ||
        std::string(reinterpret_cast<const char*>(rec.data() + 4), static_cast<std::size_t>(K)) != k)
      return "record does not hold its key";
  }
  if (static_cast<std::int32_t>(referenced.size()) != live) return "live record without a key";
  return "";
}

// A database "t.dbi"/"t.dbd" created in a scratch directory, with keys of
// K bytes and records holding the key at bytes 5 to 4+K.
class TestDatabase {
 public:
  explicit TestDatabase(int keyLength = 16, int recordLength = 106, int lastCacheBuffer = 0, int depthLimit = 0)
      : K(keyLength), L(recordLength) {
    engine.lastCacheBuffer = static_cast<std::int16_t>(lastCacheBuffer);
    engine.depthLimit = static_cast<std::int16_t>(depthLimit);
    engine.DbInit();
    engine.DbCreate(1, file, "t.dbi", static_cast<std::int16_t>(K), "t.dbd", static_cast<std::int16_t>(L));
    EXPECT_EQ(engine.dbStatus, kOk);
  }

  // Key number i: "k" and the number, blank-padded; keys sort by number.
  static std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "k%05d", i);
    return text;
  }
  std::string Padded(std::string key) const {
    key.resize(static_cast<std::size_t>(K), ' ');
    return key;
  }
  std::span<std::uint8_t> Buffer() { return engine.RecordBuffer(file); }
  // Stores a record holding the key; returns DbWrite's status.
  std::int16_t Put(const std::string& key) {
    auto b = Buffer();
    std::fill(b.begin(), b.end(), static_cast<std::uint8_t>('.'));
    std::string k = Padded(key);
    std::copy(k.begin(), k.end(), b.begin() + 4);
    engine.DbWrite(1, key);
    return engine.dbStatus;
  }
  void PutRange(int first, int last) {
    for (int i = first; i <= last; ++i) EXPECT_EQ(Put(Key(i)), kOk) << Key(i);
  }
  std::string BufferKey() {
    auto b = Buffer();
    return std::string(reinterpret_cast<const char*>(b.data() + 4), static_cast<std::size_t>(K));
  }
  void Close() {
    engine.DbClose(1);
    EXPECT_EQ(engine.dbStatus, kOk);
  }
  void Open() {
    std::int16_t k = 0, l = 0;
    engine.DbOpen(1, file, "t.dbi", k, l);
    EXPECT_EQ(engine.dbStatus, kOk);
  }
  // Closes, checks both files, opens again; empty when all is well.
  std::string CloseCheckOpen(int minimumEntries = 2) {
    Close();
    std::string fault = CheckDatabaseFiles("t.dbi", "t.dbd", minimumEntries);
    Open();
    return fault;
  }

  ScratchDirectory dir;
  Engine engine;
  std::int16_t file = 0;
  int K, L;
};

// A writer that ends without DbClose, as a killed process does: it opens
// "t.dbi", stores records holding keys first to last (TestDatabase::Key)
// and drops its engine with the files open, so that the headers on disk stay
// as the last close left them and cached pages are lost.
inline void PutWithoutClosing(int first, int last) {
  Engine writer;
  writer.DbInit();
  std::int16_t f = 0, K = 0, L = 0;
  writer.DbOpen(1, f, "t.dbi", K, L);
  ASSERT_EQ(writer.dbStatus, kOk);
  for (int i = first; i <= last; ++i) {
    auto buffer = writer.RecordBuffer(f);
    std::fill(buffer.begin(), buffer.end(), static_cast<std::uint8_t>('.'));
    std::string key = TestDatabase::Key(i);
    key.resize(static_cast<std::size_t>(K), ' ');
    std::copy(key.begin(), key.end(), buffer.begin() + 4);
    writer.DbWrite(1, key);
  }
}

}  // namespace oak::db::testing
