// SPDX-License-Identifier: MIT
// The engine's internal state: one DatabaseState per database number, the
// file-number table, the shared page cache and the descent path. Every
// internal operation is a member of Engine::State and reports through
// dbStatus, as the public ones do. The file layouts, the tree's invariants
// and the legend of the short names (d, v, b, p, o, K, E, L, r) are in
// layout.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/layout.h"
#include "engine/page_index.h"
#include "engine/replacement_order.h"
#include "engine/table.h"
#include "platform/files.h"

namespace oak::db {

// cursorState values.
inline constexpr std::int16_t onEntry = 0;      // the entry at the position was delivered
inline constexpr std::int16_t beforeEntry = -1; // the next forward step delivers it
inline constexpr std::int16_t refind = 3;       // find the place again from cursorKey

// How many entries ahead of the position a scan starts loading records: a
// few, so that each has the time of several steps to arrive, and not so many
// that the loads in flight crowd one another out of the processor's queue
// before they are used.
inline constexpr int kRecordsAhead = 8;

// The page a database's last ReadPage gave, and the count of cache moves it
// was given at: while nothing has moved since, the same bytes are the page.
struct PageMemo {
  std::int32_t page = 0;  // 0: none
  std::span<const std::uint8_t> image;
  std::uint64_t at = 0;
};

// The path of a database's last descent to change a page, with the count of
// cache moves after it. While nothing has moved since (a split always moves
// buffers) and no key has been deleted, a descent for a key within the
// leaf's keys takes the same path through the same buffers, all of them at
// their places already.
struct DescentMemo {
  std::uint64_t at = 0;
  int height = 0;  // 0: none
  int buffer = -1;  // the leaf's
  std::vector<std::int32_t> pathPage;  // levels 1 to height, as on the path
  std::vector<int> pathOffset, pathCount;
};

// The path from the root to the leaf that the database's last descent to
// read, or a step from leaf to leaf, reached: the page, the offset of the
// entry taken and the entry count at each level 1 to height. Every change of
// the tree starts with a descent to change, which forgets the path, so while
// it is kept the pages on it are as they were, and the leaf after its leaf is
// found by going up to the first level with an entry after the one taken and
// down the first entries from there, without a search from the root.
struct LeafPath {
  int height = 0;  // 0: none
  std::vector<std::int32_t> page;
  std::vector<int> offset, count;
};

struct DatabaseState {
  std::int16_t dataFile = 0;   // file numbers; 0 = not open
  std::int16_t indexFile = 0;
  DataHeader dataHeader;       // authoritative while the data file is open
  std::vector<std::uint8_t> recordBuffer;
  IndexHeader indexHeader;     // authoritative while the index file is open
  bool duplicateKeys = false;
  std::int32_t cursorPage = 0;
  std::int16_t cursorOffset = 0;
  std::string cursorKey;
  std::int16_t cursorState = onEntry;
  std::int16_t leafLevel = 0;
  int lastBuffer = 0;
  PageMemo lastRead;
  DescentMemo lastDescent;
  LeafPath leafPath;
  // The leaf after the one a scan came into last, whose first records it
  // starts loading while it is still in that one, and those records'
  // numbers (0: none).
  std::int32_t leafLoading = 0;
  std::array<std::int32_t, kRecordsAhead> recordsAhead{};
  // Something was written since the database was opened (always so after
  // DbCreate): only then does DbClose write the headers.
  bool changed = false;
  // Whether each file was as long as its header says when it was opened.
  bool indexAgrees = false;
  bool dataAgrees = false;
  // Records the data file held when it was opened, a short last one
  // counted: no new record is numbered below this.
  std::int64_t dataRecordsAtOpen = 0;
  // The record the last read of a key (DbReadByKey, DbNext, DbPrevious)
  // delivered, for DbRewriteRead; 0 once a write or a deletion may have
  // moved the keys and records.
  std::int32_t recordRead = 0;

  int K() const { return indexHeader.keyLength; }
  int E() const { return EntrySize(indexHeader.keyLength); }
  // Forgets every page and path remembered: they may not be the file's.
  void ForgetPlaces() {
    lastRead = {};
    lastDescent.height = 0;
    leafPath.height = 0;
  }
};

// A key of K bytes held in place, so that no key operation allocates.
class KeyBytes {
 public:
  KeyBytes() = default;
  // The key cut or blank-padded to K bytes.
  KeyBytes(std::string_view key, int K) : size_(static_cast<std::size_t>(K)) {
    std::size_t n = std::min(key.size(), size_);
    std::memcpy(bytes_.data(), key.data(), n);
    std::memset(bytes_.data() + n, ' ', size_ - n);
  }
  KeyBytes(const std::uint8_t* key, int K) : size_(static_cast<std::size_t>(K)) {
    std::memcpy(bytes_.data(), key, size_);
  }
  std::string_view view() const { return {bytes_.data(), size_}; }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }

 private:
  std::array<char, kMaxKeyLength> bytes_;
  std::size_t size_ = 0;
};

// An index entry: K key bytes and a 32-bit pointer.
using EntryBytes = std::array<std::uint8_t, kMaxEntryBytes>;

// Where a descent ended: the leaf entry reached.
struct LeafPlace {
  int level = 0;
  int buffer = -1;  // -1: a descent to read that found the leaf in no buffer
  std::int32_t page = 0;
  int offset = 0;  // o, the entry's offset in the page
  bool exact = false;
  std::span<const std::uint8_t> image;  // the leaf, as ReadPage gives it
};

// Why a page is wanted: to read it, or to change it (then it must be in a
// cache buffer, where changes wait to be written back).
enum class PageUse { read, change };

// What a descent does at an entry equal to the search key: stop there, or
// pass over it to the first greater key (a forward step from the current
// key, which must not find that key again).
enum class OnEqual { stop, passOver };

// The settings' defaults, and the fixed number of databases.
inline constexpr int kMaxDatabases = 17;
inline constexpr int kDefaultLastCacheBuffer = 10;  // 11 buffers
inline constexpr int kDefaultFirstFileNumber = 3;   // 1 and 2 are the application's
// A page image and the one entry by which an insertion may overflow it
// before it is split: 644 bytes.
inline constexpr int kCacheBufferBytes = kPageSize + kMaxEntryBytes;

struct Engine::State {
  explicit State(Engine& owner) : engine(owner), dbStatus(owner.dbStatus) {}

  Engine& engine;
  std::int16_t& dbStatus;

  // Settings, fixed by DbInit.
  bool readOnly = false;
  int lastCacheBuffer = kDefaultLastCacheBuffer;
  int firstFileNumber = kDefaultFirstFileNumber;
  int lastFileNumber = 2 * kMaxDatabases + kDefaultFirstFileNumber;  // two files per database
  int depthLimit = kDefaultDepthLimit;

  Table<DatabaseState> databases;  // 0 to kMaxDatabases
  Table<std::int16_t> fileOwner;   // 0 to lastFileNumber
  Table<RandomFile> files;         // 0 to lastFileNumber

  // Page cache, one entry per buffer 0 to lastCacheBuffer.
  std::vector<std::uint8_t> bufferBytes;
  Table<std::int16_t> bufferOwner;
  Table<std::int32_t> bufferPage;
  Table<std::uint8_t> bufferChanged;
  ReplacementOrder replacementOrder;
  PageIndex cachedPages;  // (database, page) -> buffer
  // Counts every buffer that moves in the replacement order or is assigned,
  // and every page written back. A page image read while the count stays is
  // still the page, where it was: a page in no buffer can change only by
  // being loaded into one, and a buffer's image is the page itself.
  std::uint64_t cacheMoves = 0;

  // The path of the last descent, entries 1 to depthLimit.
  Table<std::int32_t> pathPage;
  Table<int> pathOffset;
  Table<int> pathCount;  // entryCount of each page on the path
  // The work copy of a caller's key for DbReadByKey and DbWrite; it keeps
  // its capacity from call to call.
  std::string workKey;

  // --- engine.cpp
  void Init();
  DatabaseState& Database(int d) {
    if (d < 1 || d >= databases.size()) [[unlikely]]
      BadDatabase(d);
    return databases[d];
  }
  [[noreturn]] void BadDatabase(int d) const;
  // The bytes of cache buffer b (b is a buffer number, never negative).
  std::span<std::uint8_t> Buffer(int b) {
    return {bufferBytes.data() + static_cast<std::size_t>(b) * kCacheBufferBytes, kCacheBufferBytes};
  }
  std::string NormalizeKey(std::string_view key, int K) const;
  [[noreturn]] void Damaged(int d, const std::string& what) const;
  // The run-time error 70 when the engine was set read-only.
  void RefuseWhenReadOnly(const char* operation) const;
  RandomFile::Access FileAccess() const {
    return readOnly ? RandomFile::Access::readOnly : RandomFile::Access::readWrite;
  }

  // --- data_file.cpp
  int FreeFileNumber();
  void AttachDataFile(int d, std::int16_t& f, int L, const std::string& name);
  void CreateDataFile(int d, std::int16_t& f, int L, const std::string& name);
  void OpenDataFile(int d, std::int16_t& f, int L, const std::string& name);
  void CloseDataFile(int d);
  // Record numbers a new record can still be given: the free ones and those
  // up to kHighestRecord.
  std::int64_t RecordsLeft(int d) const;
  void AllocateRecord(int d, std::int32_t& r);
  void FreeRecord(int d, std::int32_t r);
  void ReadRecord(int d, std::int32_t& r);
  void WriteRecord(int d, std::int32_t r);

  // --- record_access.cpp
  // After a step forward onto `leaf` (the image NextKey gave), starts
  // loading the record a few entries ahead, in the next leaf when it lies
  // beyond this one; coming into a leaf, also the next leaf's page. A scan
  // in key order then does not wait for each of the records that lie
  // scattered over the data file in turn.
  void PrefetchAhead(int d, std::span<const std::uint8_t> leaf);

  // --- page_cache.cpp
  int FetchPage(int d, int v, std::int32_t p);
  // Page p to read: the cache buffer that holds it (a hit, as FetchPage's),
  // else its bytes in place in the index file's mapping, which leaves the
  // cache as it was, else a buffer it is read into. Valid until the next
  // page is fetched or written.
  std::span<const std::uint8_t> ReadPage(int d, int v, std::int32_t p) {
    // Steps through a leaf read the same page again and again.
    const PageMemo& last = Database(d).lastRead;
    if (last.page == p && last.at == cacheMoves) return last.image;
    return ReadPageAnew(d, v, p);
  }
  std::span<const std::uint8_t> ReadPageAnew(int d, int v, std::int32_t p);
  // Page p as it stands, for a hint: the buffer that holds it, else its
  // bytes in the file's mapping, else nothing. The cache stays as it is.
  std::span<const std::uint8_t> PeekPage(int d, std::int32_t p);
  void PlaceBuffer(int d, int v, int b, std::int32_t p);
  // Gives buffer b a new owner and page (owner 0 frees it), keeping the
  // hit index in step.
  void AssignBuffer(int b, int owner, std::int32_t page);
  int CachedBuffer(int d, std::int32_t p) const;  // -1 when not cached
  // CachedBuffer, asking the database's last buffer first.
  int HeldBuffer(int d, std::int32_t p) const;
  // A hit on buffer b, which holds page p: checked, used last, placed for v.
  void UseHeldBuffer(int d, int v, int b, std::int32_t p);
  void CheckPageNumber(int d, std::int32_t p) const;
  void WriteBackPages(int d);

  // --- page_allocation.cpp
  std::int32_t AllocatePage(int d);
  void ReleasePage(int d, int b);

  // --- index_file.cpp
  void AttachIndexFile(int d, std::int16_t& f, const std::string& name);
  void CreateIndexFile(int d, const std::string& indexName, int K, const std::string& dataName,
                       int L, bool dup);
  void OpenIndexFile(int d, const std::string& indexName, std::int16_t& K, std::string& dataName,
                     std::int16_t& L, bool& dup);
  void CloseIndexFile(int d);

  // --- search.cpp
  static int CompareKey(std::string_view s, std::span<const std::uint8_t> image, int o, int K);
  static std::pair<int, bool> SearchPage(std::string_view s, int K, std::span<const std::uint8_t> image);
  LeafPlace DescendToLeaf(int d, std::string_view s, OnEqual onEqual, PageUse use);
  // The descent to change a page for s through the last one's path, or
  // nothing when that path may not be the one a descent would take.
  std::optional<LeafPlace> DescendAsLastTime(int d, std::string_view s, OnEqual onEqual);
  // Also gives the place its descent reached (nothing when not open).
  LeafPlace FindKey(int d, std::int32_t& r, std::string& key, PageUse use, OnEqual onEqual = OnEqual::stop);
  // The level of the lowest page on the leaf path with an entry after the
  // one taken, where the way to the next leaf turns down; 0 when the path
  // is not the one to the cursor's page or no page on it has one.
  int PathTurn(int d) const;
  static std::size_t Level(int v) { return static_cast<std::size_t>(v); }
  // The first entry of the leaf after the cursor's page, whose image is
  // `leaf`, o the cursor's offset in it: along the leaf path when it is the
  // path to that page, else by a descent that passes over the key at o.
  LeafPlace LeafAfter(int d, std::span<const std::uint8_t> leaf, int o);
  // The page of the leaf after the cursor's, found along the leaf path by
  // PeekPage; 0 when the path does not lead to the cursor's page or to
  // another leaf.
  std::int32_t PeekLeafAfter(int d);
  // Gives the leaf the step reached, as ReadPage does.
  std::span<const std::uint8_t> NextKey(int d, std::int32_t& r, std::string& key);
  void PreviousKey(int d, std::int32_t& r, std::string& key);
  void RewindIndex(int d, OnEqual onEqual);
  // A step reached a key out of order in page p: the run-time error 63.
  [[noreturn]] void KeysOutOfOrder(int d, std::int32_t p) const;

  // --- insert.cpp
  void InsertKey(int d, std::int32_t r, std::string_view key);
  // InsertKey after its descent: `place` is where a descent for k (K bytes)
  // went, with no page or cache buffer changed since, so a new descent would
  // go the same way and leave the cache as it is.
  void InsertKeyAt(int d, std::int32_t r, const KeyBytes& k, const LeafPlace& place);
  static int InsertEntry(std::span<const std::uint8_t> entry, int E, std::span<std::uint8_t> image, int o);
  struct SplitResult {
    EntryBytes separator;  // lower half's last key + its new page
    EntryBytes top;        // upper half's last key + the old page
    std::int32_t lowerPage = 0;
    int lowerCount = 0;
  };
  // Splits page `upperPage`, held by buffer bOld, in two: its upper half
  // stays under its number, the lower half goes to a new page.
  SplitResult SplitPage(int d, int v, int bOld, std::int32_t upperPage);

  // --- delete.cpp
  void DeleteKey(int d, std::int32_t& r, std::string_view key);
  static int RemoveEntry(int E, std::span<std::uint8_t> image, int o);
  static std::optional<KeyBytes> BalancePages(std::span<std::uint8_t> left,
                                              std::span<std::uint8_t> right, int E);
  int UnderflowLimit(int E) const;
};

}  // namespace oak::db
