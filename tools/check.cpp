// SPDX-License-Identifier: MIT
#include "tools/check.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/read_only_file.h"
#include "tools/hex.h"

namespace oak::tools {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Long lists of like problems are cut after this many lines.
constexpr std::size_t kListedNumbers = 20;

// The largest page or record count the check works with: numbers stay
// int32 like the pointers that name them.
constexpr std::int32_t kMaxNumber = std::numeric_limits<std::int32_t>::max();

// A leaf entry as CheckTree found it, kept for CheckData to hold against the records. The record
// number is still unchecked at this point.
struct LeafKey {
  Bytes key;
  std::int32_t recordNumber;
};

// One mark per page or record number from 0 to `last`. The numbers are
// checked against the range before they are marked or looked up, so never
// negative.
class Marks {
 public:
  // One mark more than `last`, so that `last` itself can be looked up: 5 gives six marks, 0 to 5,
  // and a number needs no shifting.
  explicit Marks(std::int32_t last = 0) : marks_(static_cast<std::size_t>(last) + 1, false) {}
  bool operator[](std::int32_t n) const { return marks_[static_cast<std::size_t>(n)]; }
  void Set(std::int32_t n, bool value = true) { marks_[static_cast<std::size_t>(n)] = value; }

 private:
  std::vector<bool> marks_;
};

// Collects problems as text and goes on while the rest can still be read, so that one run reports
// as much as it can. The steps build on each other: CheckIndex sets the header, key length and
// page count that UsablePage and the entry helpers rely on, CheckTree marks its pages before
// CheckFreePages looks for overlaps, and CheckData needs the leaf keys the walk collected.
class Checker {
 public:
  Checker(Bytes index, std::optional<Bytes> data) : index_(index), data_(data) {}

  CheckResult Run() {
    // When CheckIndex returns false no leaf keys were collected, and every live record would be
    // reported as lacking an index entry; so the data file is then left alone.
    if (CheckIndex() && data_) CheckData(*data_);
    // Moved out, so a Checker serves for one Run.
    return std::move(result_);
  }

 private:
  void Problem(std::string text) { result_.problems.push_back(std::move(text)); }

  // With 25 numbers this gives 20 lines and then "and 5 more: ", followed by the problem.
  void ListNumbers(const std::vector<std::int32_t>& numbers, const std::string& what,
                   const std::string& problem) {
    for (std::size_t i = 0; i < numbers.size() && i < kListedNumbers; ++i) {
      Problem(what + " " + std::to_string(numbers[i]) + " " + problem);
    }
    if (numbers.size() > kListedNumbers) {
      Problem("and " + std::to_string(numbers.size() - kListedNumbers) + " more: " + problem);
    }
  }

  // Pages count from 1, so page 3 begins at 2 * kPageSize. subspan does not test its range: `n`
  // must be 1 with a whole header page present, or have passed UsablePage.
  Bytes Page(std::int32_t n) const {
    return index_.subspan(static_cast<std::size_t>(n - 1) * db::kPageSize, db::kPageSize);
  }

  // A page number a pointer may name: below nextPage and inside the file.
  bool UsablePage(std::int32_t n) const {
    // Both upper limits are needed, since the header and the file may disagree. With nextPage 10
    // and 6 pages in the file, page 7 fails the last test; with nextPage 5 and the same file, page
    // 5 fails the one before.
    return n >= db::kFirstTreePage && n < header_.nextPage && n <= filePages_;
  }

  int EntryOffset(int entry) const { return db::EntryOffset(entry, db::EntrySize(keyLength_)); }
  Bytes EntryKey(Bytes page, int entry) const { return db::EntryKey(page, EntryOffset(entry), keyLength_); }
  std::int32_t EntryPointer(Bytes page, int entry) const {
    return db::PointerAt(page, EntryOffset(entry), keyLength_);
  }

  // Orders keys by their unsigned bytes. Only the length of `a` counts, so both must be equally
  // long, as spans of keyLength_ bytes are. An empty `a` would compare as equal, which is why
  // callers test for an empty span first.
  static int Compare(Bytes a, Bytes b) { return std::memcmp(a.data(), b.data(), a.size()); }

  // Returns false when the header is too damaged for the tree to be walked.
  bool CheckIndex() {
    if (index_.size() < static_cast<std::size_t>(db::kPageSize)) {
      Problem("the index file is shorter than its header page (" + std::to_string(index_.size()) + " bytes)");
      return false;
    }
    // A broken last page is reported but does not end the check: the division below rounds down
    // and leaves it out.
    if (index_.size() % db::kPageSize != 0) {
      Problem("the index file length " + std::to_string(index_.size()) + " is not a whole number of " +
              std::to_string(db::kPageSize) + "-byte pages");
    }
    filePages_ = static_cast<std::int32_t>(
        std::min<std::size_t>(index_.size() / db::kPageSize, static_cast<std::size_t>(kMaxNumber)));
    header_ = db::DecodeIndexHeader(Page(1));
    keyLength_ = header_.keyLength;
    // Entry offsets and the page capacity all follow from the key length, so without a usable one
    // no tree page can be read.
    if (keyLength_ < 1 || keyLength_ > db::kMaxKeyLength) {
      Problem("the index header gives key length " + std::to_string(keyLength_) + ", outside 1 to " +
              std::to_string(db::kMaxKeyLength));
      return false;
    }
    capacity_ = db::PageCapacity(keyLength_);
    if (header_.descriptor[db::kDuplicateFlagAt] != 0)
      Problem("the index header marks the index as allowing repeated keys");
    // A file holds its first tree page at least.
    constexpr std::int32_t leastNextPage = db::kFirstTreePage + 1;
    if (header_.nextPage < leastNextPage) {
      Problem("the index header gives nextPage " + std::to_string(header_.nextPage) + ", below " +
              std::to_string(leastNextPage));
      return false;
    }
    // Not fatal, because UsablePage keeps the walk inside the file. A file with more pages than
    // nextPage accounts for is not reported.
    if (header_.nextPage - 1 > filePages_) {
      Problem("the index header gives nextPage " + std::to_string(header_.nextPage) + " but the file holds " +
              std::to_string(filePages_) + " pages");
    }
    if (!UsablePage(header_.rootPage)) {
      Problem("the index header names root page " + std::to_string(header_.rootPage) +
              ", which is not a page of the file");
      return false;
    }
    // Too great a height is only reported, for the walk ends by itself when a level leads to no
    // further page. A height below 1 leaves no level to walk.
    if (header_.treeHeight < 1 || header_.treeHeight > db::kDefaultDepthLimit) {
      Problem("the index header gives tree height " + std::to_string(header_.treeHeight) + ", outside 1 to " +
              std::to_string(db::kDefaultDepthLimit));
      if (header_.treeHeight < 1) return false;
    }
    // Sized by the pages in the file, which is the bound UsablePage enforces on each number before
    // it is marked.
    inTree_ = Marks(filePages_);
    CheckTree();
    CheckFreePages();
    std::vector<std::int32_t> stray;
    // When the free-page chain was given up early, the pages behind the break are listed here as
    // well.
    for (std::int32_t p = db::kFirstTreePage; p < header_.nextPage && p <= filePages_; ++p) {
      if (!inTree_[p] && !onFreeChain_[p]) stray.push_back(p);
    }
    ListNumbers(stray, "page", "is neither in the tree nor on the free-page chain");
    // True even when problems were found: the tree has been walked as far as it goes.
    return true;
  }

  // A page waiting for its level's turn, with what its parent said of it, so that the two can be
  // compared when the page is read.
  struct PageRef {
    std::int32_t page;
    std::int32_t parent;  // 0 for the root
    Bytes highKey;        // the parent's entry key; empty for the root
  };

  // Walks the tree from the root one level at a time, left to right, gathering the next level in
  // `below`. The pages of a level thus come in key order, and left links and rising keys can be
  // checked across page borders. A page is queued once at most, so damaged pointers cannot make
  // the walk endless.
  void CheckTree() {
    std::vector<PageRef> level = {{header_.rootPage, 0, {}}};
    inTree_.Set(header_.rootPage);
    std::int32_t treePages = 0;
    for (int v = 1; v <= header_.treeHeight && !level.empty(); ++v) {
      const bool leafLevel = v == header_.treeHeight;
      std::vector<PageRef> below;
      // Both start afresh on each level: its first page must have leftPage 0, and its first key
      // has no key before it.
      std::int32_t previous = 0;
      Bytes previousLastKey;
      for (std::size_t i = 0; i < level.size(); ++i) {
        const PageRef& ref = level[i];
        const bool rightmost = i + 1 == level.size();
        const std::string name = "page " + std::to_string(ref.page) + " (level " + std::to_string(v) + ")";
        Bytes page = Page(ref.page);
        ++treePages;
        if (db::PageFreeLink(page) != 0) Problem(name + " is in the tree but has a free-page link");
        if (db::PageLeftPage(page) != previous) {
          Problem(name + " has leftPage " + std::to_string(db::PageLeftPage(page)) + ", expected " +
                  std::to_string(previous));
        }
        // Set before an empty page is skipped, so that the page to its right is still compared
        // with the right neighbour.
        previous = ref.page;
        int count = db::EntryCount(page);
        if (count == 0) {
          Problem(name + " holds no entries");
          continue;
        }
        if (count > capacity_) {
          Problem(name + " holds " + std::to_string(count) + " entries, more than the " +
                  std::to_string(capacity_) + " a page holds");
          // Entries beyond the capacity have no room in the page, so only as many as fit are read.
          count = capacity_;
        }
        for (int e = 0; e < count; ++e) {
          Bytes key = EntryKey(page, e);
          const bool last = e + 1 == count;
          // Equal keys are reported too. The key before may be the last one of the page to the
          // left, since it is carried over from page to page.
          if (!previousLastKey.empty() && Compare(previousLastKey, key) >= 0) {
            Problem(name + " entry " + std::to_string(e) + ": key " + ToHex(key) + " is not above the key " +
                    ToHex(previousLastKey) + " before it");
          }
          previousLastKey = key;
          // The end key may stand only as the last entry of the rightmost page of a level.
          if (db::IsEndKey(key) && !(rightmost && last)) {
            Problem(name + " entry " + std::to_string(e) + " holds the end key before the end of its level");
          }
          std::int32_t pointer = EntryPointer(page, e);
          if (leafLevel) {
            // In a leaf the end entry stands for no record, so it must point at 0, and it is kept
            // out of leafKeys_ and thereby out of the key count. On the levels above, it leads to
            // a page like other entries.
            if (db::IsEndKey(key)) {
              if (pointer != 0)
                Problem(name + ": the end entry points at " + std::to_string(pointer) + ", not 0");
            } else {
              leafKeys_.push_back({key, pointer});
            }
          } else if (!UsablePage(pointer)) {
            Problem(name + " entry " + std::to_string(e) + " points at page " + std::to_string(pointer) +
                    ", which is not a page of the file");
          } else if (inTree_[pointer]) {
            Problem(name + " entry " + std::to_string(e) + " points at page " + std::to_string(pointer) +
                    ", which is reached twice");
          } else {
            // Marked when the pointer is met, not when the page is read, so that two entries of
            // one level naming the same page are caught. The second is not followed.
            inTree_.Set(pointer);
            below.push_back({pointer, ref.page, key});
          }
        }
        Bytes lastKey = EntryKey(page, count - 1);
        if (rightmost && !db::IsEndKey(lastKey))
          Problem(name + " is the last of its level but lacks the end entry");
        // An entry above the leaves repeats the last key of the page it points at: if it holds M,
        // that page must end with M. The root has no such entry and is left out.
        if (!ref.highKey.empty() && Compare(ref.highKey, lastKey) != 0) {
          Problem(name + " ends with key " + ToHex(lastKey) + " but its entry in page " +
                  std::to_string(ref.parent) + " holds " + ToHex(ref.highKey));
        }
      }
      level = std::move(below);
    }
    result_.summary.keys = static_cast<std::int32_t>(leafKeys_.size());
    result_.summary.pages = treePages;
    result_.summary.pageCapacity = capacity_;
    // The count as the page gives it, not cut to the capacity as in the walk.
    if (UsablePage(header_.rootPage)) result_.summary.rootEntries = db::EntryCount(Page(header_.rootPage));
    result_.summary.height = header_.treeHeight;
    // Only pages the walk reached are counted, so a subtree lost behind a bad pointer shows up
    // here and in the key count as well.
    if (header_.pageCount != treePages) {
      Problem("the index header gives pageCount " + std::to_string(header_.pageCount) + " but the tree has " +
              std::to_string(treePages) + " pages");
    }
    if (header_.keyCount != result_.summary.keys) {
      Problem("the index header gives keyCount " + std::to_string(header_.keyCount) +
              " but the leaves hold " + std::to_string(result_.summary.keys) + " keys");
    }
  }

  // Follows the links from the header's freePage to nextPage, the proper end of the chain; a
  // freePage of 0 means there is no chain. It needs inTree_ complete, and stops at the first link
  // that cannot be followed.
  void CheckFreePages() {
    onFreeChain_ = Marks(filePages_);
    for (std::int32_t p = header_.freePage; p != 0 && p != header_.nextPage;) {
      if (!UsablePage(p)) {
        Problem("the free-page chain leads to page " + std::to_string(p) +
                ", which is not a page of the file");
        return;
      }
      if (inTree_[p]) {
        Problem("page " + std::to_string(p) + " is in the tree and on the free-page chain");
        return;
      }
      // A chain that closes on itself would never reach either end value, so this test is what
      // ends the loop.
      if (onFreeChain_[p]) {
        Problem("the free-page chain runs in a circle at page " + std::to_string(p));
        return;
      }
      onFreeChain_.Set(p);
      ++result_.summary.freePages;
      p = db::PageFreeLink(Page(p));
      // Zero ends the loop as well, but only an empty chain may have it, so a zero met after the
      // first page is reported here.
      if (p == 0) Problem("the free-page chain ends with a zero link instead of nextPage");
    }
  }

  // Tells live records from free ones by their links, follows the free chain, then matches the
  // leaf keys with the records in both directions: each key must lead to a live record of its own
  // that holds it, and each live record must have a key.
  void CheckData(Bytes data) {
    const db::DescriptorFields descriptor = db::SplitDescriptor(header_.descriptor);
    const int length = descriptor.recordLength;
    // Everything below divides by the record length or steps by it, so one that is too short ends
    // the check.
    if (length < db::LeastRecordLength(keyLength_)) {
      Problem("the index header gives record length " + std::to_string(length) +
              ", too short for key length " + std::to_string(keyLength_) + " and the data-file header");
      return;
    }
    const std::size_t recordLength = static_cast<std::size_t>(length);
    if (data.size() % recordLength != 0) {
      Problem("the data file length " + std::to_string(data.size()) + " is not a whole number of " +
              std::to_string(length) + "-byte records");
    }
    // One below the largest number, so that nextRecord = records + 1 fits.
    const auto records = static_cast<std::int32_t>(
        std::min<std::size_t>(data.size() / recordLength, static_cast<std::size_t>(kMaxNumber - 1)));
    if (records == 0) {
      Problem("the data file has no header record");
      return;
    }
    auto record = [&](std::int32_t n) {
      return data.subspan(static_cast<std::size_t>(n - 1) * recordLength, recordLength);  // n >= 1
    };
    const db::DataHeader header = db::DecodeDataHeader(record(1));
    if (header.nextRecord < db::kFirstDataRecord) {
      Problem("the data-file header gives nextRecord " + std::to_string(header.nextRecord) + ", below " +
              std::to_string(db::kFirstDataRecord));
      return;
    }
    if (header.nextRecord - 1 != records) {
      Problem("the data-file header gives nextRecord " + std::to_string(header.nextRecord) +
              " but the file holds " + std::to_string(records) + " records");
    }
    // The smaller of the two bounds holds, so that records are both in use and present. With 8
    // records in the file, nextRecord 12 gives 8 and nextRecord 6 gives 5.
    const std::int32_t last = std::min(header.nextRecord - 1, records);
    Marks live(last);
    std::int32_t liveCount = 0;
    for (std::int32_t n = db::kFirstDataRecord; n <= last; ++n) {
      // A link of 0 marks a live record; any other value makes it a free one and names the next on
      // the chain.
      live.Set(n, db::RecordLink(record(n)) == 0);
      liveCount += live[n] ? 1 : 0;
    }
    result_.summary.liveRecords = liveCount;
    // The numbers below kFirstDataRecord belong to no data record and are taken off first.
    result_.summary.freeRecords = last - (db::kFirstDataRecord - 1) - liveCount;

    Marks onChain(last);
    // The header keeps a copy of the first free record's link, and the two must agree. A
    // freeRecord out of range cannot be looked up here and is left to the loop below.
    if (header.freeRecord == 0) {
      if (header.freeRecordLink != 0)
        Problem("the data-file header has no free chain but freeRecordLink " +
                std::to_string(header.freeRecordLink));
    } else if (header.freeRecord >= db::kFirstDataRecord && header.freeRecord <= last &&
               db::RecordLink(record(header.freeRecord)) != header.freeRecordLink) {
      Problem("the data-file header gives freeRecordLink " + std::to_string(header.freeRecordLink) +
              " but record " + std::to_string(header.freeRecord) + " links to " +
              std::to_string(db::RecordLink(record(header.freeRecord))));
    }
    // The chain ends at nextRecord. The zero test serves only an empty chain: a record that gets
    // as far as being marked is not live, so its link is not 0.
    for (std::int32_t n = header.freeRecord; n != 0 && n != header.nextRecord;) {
      if (n < db::kFirstDataRecord || n > last) {
        Problem("the free-record chain leads to record " + std::to_string(n) + ", outside the data file");
        break;
      }
      if (live[n]) {
        Problem("the free-record chain leads to live record " + std::to_string(n));
        break;
      }
      if (onChain[n]) {
        Problem("the free-record chain runs in a circle at record " + std::to_string(n));
        break;
      }
      onChain.Set(n);
      n = db::RecordLink(record(n));
    }
    std::vector<std::int32_t> offChain;
    // If the loop above broke off, the free records behind the break are listed here too.
    for (std::int32_t n = db::kFirstDataRecord; n <= last; ++n) {
      if (!live[n] && !onChain[n]) offChain.push_back(n);
    }
    ListNumbers(offChain, "record", "is free but not on the free-record chain");
    if (header.recordCount != liveCount) {
      Problem("the data-file header gives recordCount " + std::to_string(header.recordCount) + " but " +
              std::to_string(liveCount) + " records are live");
    }

    Marks indexed(last);
    for (const LeafKey& leaf : leafKeys_) {
      const std::string what =
          "key " + ToHex(leaf.key) + " points at record " + std::to_string(leaf.recordNumber);
      // The range comes first because the marks can be looked up only within it. Stored keys are
      // compared only for the first key that reaches a record; a second one is reported as a
      // repeat.
      if (leaf.recordNumber < db::kFirstDataRecord || leaf.recordNumber > last) {
        Problem(what + ", outside the data file");
      } else if (!live[leaf.recordNumber]) {
        Problem(what + ", which is free");
      } else if (indexed[leaf.recordNumber]) {
        Problem(what + ", which another key points at too");
      } else {
        indexed.Set(leaf.recordNumber);
        Bytes stored =
            record(leaf.recordNumber).subspan(db::kRecordKeyAt, static_cast<std::size_t>(keyLength_));
        if (Compare(stored, leaf.key) != 0) Problem(what + ", which holds key " + ToHex(stored));
      }
    }
    std::vector<std::int32_t> unindexed;
    for (std::int32_t n = db::kFirstDataRecord; n <= last; ++n) {
      if (live[n] && !indexed[n]) unindexed.push_back(n);
    }
    ListNumbers(unindexed, "live record", "has no index entry");
  }

  // Views of bytes the caller owns, which must stay in place until Run is done; the leaf keys
  // point into the index bytes too.
  Bytes index_;
  std::optional<Bytes> data_;
  CheckResult result_;
  db::IndexHeader header_;
  int keyLength_ = 0;
  int capacity_ = 0;
  // Whole pages in the file itself, whatever nextPage says.
  std::int32_t filePages_ = 0;
  Marks inTree_;
  Marks onFreeChain_;
  std::vector<LeafKey> leafKeys_;
};

// A view, not a copy: `text` must outlive it.
Bytes AsBytes(const std::string& text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The file `name` opened to be checked, or nothing and the `problem` that
// keeps it from being checked: missing, or not an ordinary file.
std::optional<ReadOnlyFile> OpenToCheck(const std::string& name, const char* what, std::string& problem) {
  // Only a RuntimeError is turned into a `problem`, so that a data file that cannot be opened does
  // not keep the index from being checked.
  try {
    return std::optional<ReadOnlyFile>(std::in_place, name);
  } catch (const RuntimeError& e) {
    problem = e.code() == errc::kFileNotFound ? name + ": the " + what + " file is missing" : e.detail();
    return std::nullopt;
  }
}

// The bytes of `file` to be checked, in units (pages or records) of `unit`
// bytes: an all-zero tail after the last unit written, the space a killed
// writer had reserved ahead, is free space and is left out. A sparse file is
// not checked: the engine writes its files from the start on without gaps, so
// a stretch never written (a hole) comes only from a damaged header that sent
// a write far past the end. Reserved space may pass for such a stretch: the
// test comes after the tail is cut.
std::optional<Bytes> BytesToCheck(ReadOnlyFile& file, const std::string& name, std::size_t unit,
                                  std::string& problem) {
  const std::int64_t length = file.LengthBeforeZeroTail(unit);
  if (std::int64_t hole = file.FirstHole(); hole < length) {
    problem = name + ": " + std::to_string(file.size()) + " bytes, never written from byte " +
              std::to_string(hole) + " on (a damaged header sent a write past the end); not checked further";
    return std::nullopt;
  }
  // The span points into `file`, which must stay open as long as the bytes are used.
  return file.Bytes().first(static_cast<std::size_t>(length));
}

}  // namespace

CheckResult CheckDatabaseBytes(Bytes index, std::optional<Bytes> data) { return Checker(index, data).Run(); }

// Opens the index, finds the data file through the name in its header, and hands both to
// CheckDatabaseBytes. A RuntimeError on the way becomes a line in the result instead of reaching
// the caller.
CheckResult CheckDatabaseFiles(const std::string& indexName) {
  CheckResult result;
  try {
    // Both files are mapped, not read in: a file of any length is checked
    // in the memory of one mark per page or record.
    std::string problem;
    std::optional<ReadOnlyFile> index = OpenToCheck(indexName, "index", problem);
    std::optional<Bytes> indexBytes;
    if (index) indexBytes = BytesToCheck(*index, indexName, db::kPageSize, problem);
    if (!indexBytes) {
      result.problems.push_back(problem);
      return result;
    }
    std::optional<ReadOnlyFile> data;
    std::optional<Bytes> dataBytes;
    // A file shorter than its header page names no data file. `problem` then stays empty, and the
    // checker itself reports the short index.
    if (index->size() >= db::kPageSize) {
      const db::DescriptorFields fields = db::SplitDescriptor(db::DecodeIndexHeader(index->Bytes()).descriptor);
      std::string dataName = fields.dataName;
      // Cuts the trailing blanks: "AB  " has its last other character at 1, so erasing starts at
      // 2. In a name of blanks alone npos + 1 wraps to 0, and the whole name goes.
      dataName.erase(dataName.find_last_not_of(' ') + 1);
      if (db::IsPlainFileName(dataName)) {
        dataName = db::FileBesideIndex(indexName, dataName);
        // Moved into `data` because `opened` ends with this statement, while the bytes taken from
        // the file are used further down.
        if (std::optional<ReadOnlyFile> opened = OpenToCheck(dataName, "data", problem)) data.emplace(std::move(*opened));
        // A record length the header gets wrong is the checker's to report.
        const auto unit = static_cast<std::size_t>(std::max<int>(fields.recordLength, 1));
        if (data) dataBytes = BytesToCheck(*data, dataName, unit, problem);
      } else {
        problem = "the index header names no usable data file (\"" + ToHex(AsBytes(dataName)) + "\" in hex)";
      }
    }
    // The index is checked even when the data file could not be used. Its problem is added
    // afterwards, since this assignment replaces the whole result.
    result = CheckDatabaseBytes(*indexBytes, dataBytes);
    if (!problem.empty()) result.problems.push_back(problem);
  } catch (const RuntimeError& e) {
    result.problems.push_back("error " + std::to_string(e.code()) + ": " + e.detail());
  }
  return result;
}

// The record counts are set by CheckData alone, so they tell nothing when the check ended before
// it.
std::string SummaryText(const CheckSummary& s) {
  return std::to_string(s.keys) + " keys, " + std::to_string(s.pages) + " pages, height " +
         std::to_string(s.height) + ", " + std::to_string(s.freePages) + " free pages; " +
         std::to_string(s.liveRecords) + " live records, " + std::to_string(s.freeRecords) + " free";
}

// Warns from nine tenths on, in whole numbers: with a page capacity of 50, a root of 45 entries
// gives 450 >= 450 and warns, while 44 does not.
std::vector<std::string> CapacityWarnings(const std::string& name, const CheckSummary& s, int depthLimit) {
  std::vector<std::string> warnings;
  // One less than the highest number, because record 1 is the header.
  constexpr std::int64_t kRecordNumbers = db::kHighestRecord - 1;
  // Widened to 64 bits so that the multiplication by 10 cannot overflow.
  const std::int64_t used = s.liveRecords;
  if (used * 10 >= kRecordNumbers * 9) {
    warnings.push_back("warning: " + name + ": " + std::to_string(used) + " of the " +
                       std::to_string(kRecordNumbers) + " records a data file holds are used" +
                       (used >= kRecordNumbers ? " (full)" : "") +
                       "; move its files aside to start anew, or delete what is no longer needed");
  }
  // A root that is nearly full matters only at the height limit. The capacity must be above 0, or
  // an empty summary would pass the last test as 0 >= 0.
  if (s.height >= depthLimit && s.pageCapacity > 0 && s.rootEntries * 10 >= s.pageCapacity * 9) {
    warnings.push_back("warning: " + name + ": the index is at its height limit of " + std::to_string(depthLimit) +
                       " with its root " + std::to_string(s.rootEntries) + " of " +
                       std::to_string(s.pageCapacity) + " entries full" +
                       (s.rootEntries >= s.pageCapacity ? " (it refuses keys whose path is full)" : "") +
                       "; run Reindex, which packs it, or move its files aside to start anew");
  }
  return warnings;
}

}  // namespace oak::tools
