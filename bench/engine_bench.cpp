// SPDX-License-Identifier: MIT
// Our engine against SQLite and LMDB on the same 100,000 keys: inserts in
// random and in ascending order, a lookup of every key, a full ordered scan
// and the deletion of every key. Every side runs through one driver, so the
// phases are timed alike. Prints ops/s of each side and the ratios of ours
// to each peer at the matching setting:
// - ours with the default 11 cache buffers against SQLite (2,000 KiB cache,
//   file mapped) and against LMDB committing every write (WRITEMAP, NOSYNC),
//   which has our durability: an acknowledged write survives a kill of the
//   process, and what was written before a close survives a power loss
//   (every side flushes its files to the disk at the close);
// - ours with 4,000 buffers (about SQLite's 2,000 KiB) against LMDB with one
//   write transaction per phase (NOSYNC), and against SQLite.
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/database.h"

namespace {

constexpr int kKeys = 100000;
constexpr int kKeyLength = 16;
constexpr int kValueLength = 102;
constexpr int kRecordLength = 4 + kKeyLength + kValueLength;
// Room for every side's file, several times over.
constexpr long long kMapBytes = 256LL << 20;

struct Workload {
  std::vector<std::string> keys;  // random order
  std::vector<std::string> ascending;
  std::vector<std::string> lookupOrder, deleteOrder;
  std::string value = std::string(kValueLength, 'v');
};

Workload MakeWorkload() {
  Workload w;
  std::mt19937_64 rng(20261220);
  std::set<std::string> seen;
  while (static_cast<int>(w.keys.size()) < kKeys) {
    std::string k(kKeyLength, ' ');
    for (auto& c : k) c = static_cast<char>(rng() % 255);  // never the end key
    if (seen.insert(k).second) w.keys.push_back(k);
  }
  w.ascending.assign(seen.begin(), seen.end());
  w.lookupOrder = w.keys;
  std::shuffle(w.lookupOrder.begin(), w.lookupOrder.end(), rng);
  w.deleteOrder = w.keys;
  std::shuffle(w.deleteOrder.begin(), w.deleteOrder.end(), rng);
  return w;
}

double Seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "engine_bench: %s failed\n", what);
    std::exit(1);
  }
}

// The flush our engine makes of each file it wrote when it closes it.
void FlushToDisk(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDWR);
  Check(fd >= 0 && ::fdatasync(fd) == 0, "flush");
  ::close(fd);
}

// One keyed store under test. Lookups and the scan copy every value found
// (and the scan every key) out of the store into the caller's memory.
class Store {
 public:
  virtual ~Store() = default;
  virtual void Create(const std::string& name) = 0;  // a new empty store, open
  virtual void Reopen() = 0;                         // the store last closed
  virtual void Close() = 0;
  // Around the operations of one phase.
  virtual void BeginPhase(bool writes) = 0;
  virtual void EndPhase() = 0;
  virtual void Insert(const std::string& key) = 0;
  virtual void Lookup(const std::string& key) = 0;
  virtual int Scan() = 0;  // the number of records seen
  virtual void Delete(const std::string& key) = 0;
};

using Timings = std::map<std::string, double>;  // operation -> seconds
const char* const kOperations[] = {"insert random", "insert ascending", "lookup", "ordered scan",
                                   "delete random"};

// Insert phases create the store and end with its close and reopening (the
// close writes back what a cache still holds); the delete phase ends with
// the close. The same for every side.
Timings RunPhases(Store& store, const Workload& w) {
  auto fill = [&](const std::vector<std::string>& keys, const std::string& name) {
    store.Create(name);
    store.BeginPhase(true);
    for (const auto& k : keys) store.Insert(k);
    store.EndPhase();
    store.Close();
    store.Reopen();
  };
  Timings t;
  t["insert random"] = Seconds([&] { fill(w.keys, "a"); });
  t["lookup"] = Seconds([&] {
    store.BeginPhase(false);
    for (const auto& k : w.lookupOrder) store.Lookup(k);
    store.EndPhase();
  });
  t["ordered scan"] = Seconds([&] {
    store.BeginPhase(false);
    Check(store.Scan() == kKeys, "scan");
    store.EndPhase();
  });
  t["delete random"] = Seconds([&] {
    store.BeginPhase(true);
    for (const auto& k : w.deleteOrder) store.Delete(k);
    store.EndPhase();
    store.Close();
  });
  t["insert ascending"] = Seconds([&] { fill(w.ascending, "b"); });
  store.Close();
  return t;
}

// --- our engine: no transactions; every record is written into the data file
// (through a shared mapping) when it is stored, index pages go back from the
// cache, and each close flushes both files to the disk once.

class OakStore : public Store {
 public:
  explicit OakStore(int lastCacheBuffer) : lastCacheBuffer_(lastCacheBuffer) {}

  void Create(const std::string& name) override {
    name_ = name;
    engine_ = std::make_unique<oak::db::Engine>();
    engine_->lastCacheBuffer = static_cast<std::int16_t>(lastCacheBuffer_);
    engine_->DbInit();
    engine_->DbCreate(1, file_, name + ".dbi", kKeyLength, name + ".dbd", kRecordLength);
    Check(engine_->dbStatus == oak::db::kOk, "oak create");
    auto record = engine_->RecordBuffer(file_);
    std::memset(record.data() + 4 + kKeyLength, 'v', kValueLength);  // every insert's value
  }
  void Reopen() override {
    std::int16_t keyLength = 0, recordLength = 0;
    engine_->DbOpen(1, file_, name_ + ".dbi", keyLength, recordLength);
    Check(engine_->dbStatus == oak::db::kOk, "oak open");
  }
  void Close() override { engine_->DbClose(1); }
  void BeginPhase(bool) override {}
  void EndPhase() override {}

  void Insert(const std::string& key) override {
    auto record = engine_->RecordBuffer(file_);
    std::memcpy(record.data() + 4, key.data(), kKeyLength);
    engine_->DbWrite(1, key);
    Check(engine_->dbStatus == oak::db::kOk, "oak insert");
  }
  // The engine itself copies the record found into its record buffer.
  void Lookup(const std::string& key) override {
    engine_->DbReadByKey(1, key);
    Check(engine_->dbStatus == oak::db::kOk, "oak lookup");
  }
  int Scan() override {
    engine_->DbReadByKey(1, std::string(kKeyLength, '\0'));
    std::string key;
    int n = 0;
    for (engine_->DbNext(1, key); engine_->dbStatus == oak::db::kOk; engine_->DbNext(1, key)) ++n;
    return n;
  }
  void Delete(const std::string& key) override {
    engine_->DbDelete(1, key);
    Check(engine_->dbStatus == oak::db::kOk, "oak delete");
  }

 private:
  int lastCacheBuffer_;
  std::string name_;
  std::int16_t file_ = 0;
  std::unique_ptr<oak::db::Engine> engine_;
};

// --- SQLite: a WITHOUT ROWID table keyed by the key, one transaction per
// phase, no journal and no sync at a commit, its default 2,000 KiB page
// cache, and the file read through a mapping as ours is; the file is
// flushed to the disk once after each close, as ours are at theirs.

class SqliteStore : public Store {
 public:
  void Create(const std::string& name) override {
    name_ = name + ".sqlite";
    std::filesystem::remove(name_);
    Open();
    Exec("CREATE TABLE t (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    Prepare();
  }
  void Reopen() override {
    Open();
    Prepare();
  }
  void Close() override {
    for (sqlite3_stmt* s : {insert_, find_, scan_, remove_}) sqlite3_finalize(s);
    Check(sqlite3_close(db_) == SQLITE_OK, "sqlite close");
    db_ = nullptr;
    FlushToDisk(name_);
  }
  void BeginPhase(bool) override { Exec("BEGIN"); }
  void EndPhase() override { Exec("COMMIT"); }

  void Insert(const std::string& key) override {
    sqlite3_bind_blob(insert_, 1, key.data(), kKeyLength, SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, value_.data(), kValueLength, SQLITE_STATIC);
    Check(sqlite3_step(insert_) == SQLITE_DONE, "sqlite insert");
    sqlite3_reset(insert_);
  }
  void Lookup(const std::string& key) override {
    sqlite3_bind_blob(find_, 1, key.data(), kKeyLength, SQLITE_STATIC);
    Check(sqlite3_step(find_) == SQLITE_ROW, "sqlite lookup");
    Deliver(find_, 0, kValueLength, record_.data() + 4 + kKeyLength);
    sqlite3_reset(find_);
  }
  int Scan() override {
    int n = 0;
    while (sqlite3_step(scan_) == SQLITE_ROW) {
      Deliver(scan_, 0, kKeyLength, record_.data() + 4);
      Deliver(scan_, 1, kValueLength, record_.data() + 4 + kKeyLength);
      ++n;
    }
    sqlite3_reset(scan_);
    return n;
  }
  void Delete(const std::string& key) override {
    sqlite3_bind_blob(remove_, 1, key.data(), kKeyLength, SQLITE_STATIC);
    Check(sqlite3_step(remove_) == SQLITE_DONE && sqlite3_changes(db_) == 1, "sqlite delete");
    sqlite3_reset(remove_);
  }

  // What the build of SQLite granted of the mapping asked for.
  static long long grantedMapBytes;

 private:
  void Open() {
    Check(sqlite3_open(name_.c_str(), &db_) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA cache_size=-2000");
    Exec(("PRAGMA mmap_size=" + std::to_string(kMapBytes)).c_str());
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=OFF");
    sqlite3_stmt* s = Statement("PRAGMA mmap_size");
    Check(sqlite3_step(s) == SQLITE_ROW, "mmap_size");
    grantedMapBytes = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  void Prepare() {
    insert_ = Statement("INSERT INTO t (k, v) VALUES (?, ?)");
    find_ = Statement("SELECT v FROM t WHERE k = ?");
    scan_ = Statement("SELECT k, v FROM t ORDER BY k");
    remove_ = Statement("DELETE FROM t WHERE k = ?");
  }
  // Copies a column of the row at hand, which must have `width` bytes.
  static void Deliver(sqlite3_stmt* row, int column, int width, std::uint8_t* into) {
    const void* bytes = sqlite3_column_blob(row, column);
    Check(bytes != nullptr && sqlite3_column_bytes(row, column) == width, "sqlite column");
    std::memcpy(into, bytes, static_cast<std::size_t>(width));
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  sqlite3_stmt* Statement(const char* sql) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK, sql);
    return s;
  }

  std::string name_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *find_ = nullptr, *scan_ = nullptr, *remove_ = nullptr;
  std::string value_ = std::string(kValueLength, 'v');
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kRecordLength);
};
long long SqliteStore::grantedMapBytes = 0;

// --- LMDB: either one write transaction per insert or delete, or one for
// the whole phase; lookups and the scan in one read transaction per phase.
// No sync at a commit; the environment is synced to the disk at each close,
// as our files are at theirs.

class LmdbStore : public Store {
 public:
  LmdbStore(unsigned flags, bool transactionPerWrite) : flags_(flags), perWrite_(transactionPerWrite) {}

  void Create(const std::string& name) override {
    name_ = name + ".mdb";
    std::filesystem::remove(name_);
    std::filesystem::remove(name_ + "-lock");
    Reopen();
  }
  void Reopen() override {
    Check(mdb_env_create(&env_) == 0, "lmdb env");
    Check(mdb_env_set_mapsize(env_, static_cast<std::size_t>(kMapBytes)) == 0, "lmdb map size");
    Check(mdb_env_open(env_, name_.c_str(), MDB_NOSUBDIR | flags_, 0644) == 0, "lmdb open");
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb begin");
    Check(mdb_dbi_open(txn, nullptr, 0, &dbi_) == 0, "lmdb dbi");
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
  }
  void Close() override {
    Check(mdb_env_sync(env_, 1) == 0, "lmdb sync");
    mdb_env_close(env_);
    env_ = nullptr;
  }
  void BeginPhase(bool writes) override {
    if (!writes) {
      Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn_) == 0, "lmdb read begin");
    } else if (!perWrite_) {
      Check(mdb_txn_begin(env_, nullptr, 0, &txn_) == 0, "lmdb begin");
    }
  }
  void EndPhase() override {
    if (txn_) Check(mdb_txn_commit(txn_) == 0, "lmdb commit");
    txn_ = nullptr;
  }

  void Insert(const std::string& key) override {
    Write([&](MDB_txn* txn) {
      MDB_val k = Val(key.data(), kKeyLength), v = Val(value_.data(), kValueLength);
      return mdb_put(txn, dbi_, &k, &v, 0) == 0;
    });
  }
  void Lookup(const std::string& key) override {
    MDB_val k = Val(key.data(), kKeyLength), v;
    Check(mdb_get(txn_, dbi_, &k, &v) == 0 && v.mv_size == kValueLength, "lmdb lookup");
    std::memcpy(record_.data() + 4 + kKeyLength, v.mv_data, kValueLength);
  }
  int Scan() override {
    MDB_cursor* cursor = nullptr;
    Check(mdb_cursor_open(txn_, dbi_, &cursor) == 0, "lmdb cursor");
    MDB_val k, v;
    int n = 0;
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      Check(k.mv_size == kKeyLength && v.mv_size == kValueLength, "lmdb scan");
      std::memcpy(record_.data() + 4, k.mv_data, kKeyLength);
      std::memcpy(record_.data() + 4 + kKeyLength, v.mv_data, kValueLength);
      ++n;
    }
    mdb_cursor_close(cursor);
    return n;
  }
  void Delete(const std::string& key) override {
    Write([&](MDB_txn* txn) {
      MDB_val k = Val(key.data(), kKeyLength);
      return mdb_del(txn, dbi_, &k, nullptr) == 0;
    });
  }

 private:
  static MDB_val Val(const char* data, std::size_t size) { return MDB_val{size, const_cast<char*>(data)}; }
  template <typename Change>
  void Write(const Change& change) {
    if (!perWrite_) {
      Check(change(txn_), "lmdb write");
      return;
    }
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb begin");
    Check(change(txn), "lmdb write");
    Check(mdb_txn_commit(txn) == 0, "lmdb commit");
  }

  unsigned flags_;
  bool perWrite_;
  std::string name_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* txn_ = nullptr;
  std::string value_ = std::string(kValueLength, 'v');
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kRecordLength);
};

struct Side {
  const char* column;
  std::function<std::unique_ptr<Store>()> make;
  Timings best;
};

}  // namespace

int main() {
  char pattern[] = "/tmp/oak-engine-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const std::filesystem::path previous = std::filesystem::current_path();

  enum { kOurs11, kOurs4000, kSqlite, kLmdbPerWrite, kLmdbOneTxn };
  std::vector<Side> sides = {
      {"ours 11", [] { return std::make_unique<OakStore>(10); }, {}},
      {"ours 4000", [] { return std::make_unique<OakStore>(3999); }, {}},
      {"SQLite", [] { return std::make_unique<SqliteStore>(); }, {}},
      {"LMDB/op", [] { return std::make_unique<LmdbStore>(MDB_WRITEMAP | MDB_NOSYNC, true); }, {}},
      {"LMDB/txn", [] { return std::make_unique<LmdbStore>(MDB_NOSYNC, false); }, {}},
  };

  // Best of three rounds, each side run in a fresh directory after the dirty
  // pages of the one before have been flushed, so that the figures say more
  // about the stores than about the machine's other work.
  const Workload w = MakeWorkload();
  for (int round = 0; round < 3; ++round) {
    for (Side& side : sides) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directory(dir);
      ::sync();
      std::filesystem::current_path(dir);
      std::unique_ptr<Store> store = side.make();
      for (const auto& [op, seconds] : RunPhases(*store, w)) {
        if (!side.best.count(op) || seconds < side.best[op]) side.best[op] = seconds;
      }
      std::filesystem::current_path(previous);
    }
  }
  std::filesystem::remove_all(dir);

  std::printf("%d keys of %d bytes, values of %d bytes; best of 3 rounds; ops/s\n", kKeys, kKeyLength,
              kValueLength);
  std::printf(
      "Every side: insert phases create the store and end with its close and reopening, the delete\n"
      "phase ends with the close; lookups copy each value found out, the scan each key and value.\n"
      "  ours N     our engine with N cache buffers of 512 bytes, no transactions; each record\n"
      "             written into the data file when stored (a shared mapping), index pages\n"
      "             written back from the cache, one flush of each file at the close: an\n"
      "             acknowledged write survives a kill, a closed store a power loss\n"
      "  SQLite     WITHOUT ROWID table, one transaction per phase, journal_mode=OFF,\n"
      "             synchronous=OFF (no sync at a commit), cache 2,000 KiB, mmap_size %lld\n"
      "             bytes; one fdatasync of its file after each close\n"
      "  LMDB/op    one write transaction per insert or delete, MDB_WRITEMAP | MDB_NOSYNC: an\n"
      "             acknowledged write survives a kill; mdb_env_sync(env, 1) before each close\n"
      "  LMDB/txn   one write transaction per phase, MDB_NOSYNC; mdb_env_sync(env, 1) before\n"
      "             each close\n"
      "  LMDB reads in one read transaction per phase. Every side flushes to the disk at each\n"
      "  close (ours also its directory after creating a file) and never between.\n\n",
      SqliteStore::grantedMapBytes);

  struct Ratio {
    const char* title;
    int ours, peer;
  };
  const Ratio ratios[] = {{"11/SQL", kOurs11, kSqlite},
                          {"11/LMop", kOurs11, kLmdbPerWrite},
                          {"4000/LMtx", kOurs4000, kLmdbOneTxn},
                          {"4000/SQL", kOurs4000, kSqlite}};
  std::printf("%-17s", "operation");
  for (const Side& side : sides) std::printf(" %10s", side.column);
  std::printf("  |");
  for (const Ratio& r : ratios) std::printf(" %9s", r.title);
  std::printf("\n");
  for (const char* op : kOperations) {
    std::printf("%-17s", op);
    for (Side& side : sides) std::printf(" %10.0f", kKeys / side.best[op]);
    std::printf("  |");
    for (const Ratio& r : ratios) {
      std::printf(" %9.2f", sides[static_cast<std::size_t>(r.peer)].best[op] /
                                sides[static_cast<std::size_t>(r.ours)].best[op]);
    }
    std::printf("\n");
  }
  std::printf("\nRatios are ours ÷ peer in ops/s: above 1 is faster than the peer.\n");
  return 0;
}
