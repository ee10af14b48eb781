// Our engine against SQLite on the same 100,000 keys: inserts in random and
// in ascending order, a lookup of every key, a full ordered scan and the
// deletion of every key. Prints ops/s and the ratio ours / SQLite, for the
// default 11-buffer page cache and for one of about SQLite's default cache
// memory (2,000 KiB: 4,000 buffers of 512 bytes).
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

struct Workload {
  std::vector<std::string> keys;      // random order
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

using Timings = std::map<std::string, double>;  // operation -> seconds
const char* const kOperations[] = {"insert random", "insert ascending", "lookup random", "ordered scan",
                                   "delete random"};

// --- our engine

class OakRun {
 public:
  OakRun(const Workload& w, int lastCacheBuffer) : w_(w), lastCacheBuffer_(lastCacheBuffer) {}

  Timings Run() {
    Timings t;
    t["insert random"] = Seconds([&] { Insert(w_.keys, "a"); });
    t["lookup random"] = Seconds([&] {
      for (const auto& k : w_.lookupOrder) {
        engine_->DbReadByKey(1, k);
        Check(engine_->dbStatus == oak::db::kOk, "oak lookup");
      }
    });
    t["ordered scan"] = Seconds([&] {
      engine_->DbReadByKey(1, std::string(kKeyLength, '\0'));
      std::string key;
      int n = 0;
      for (engine_->DbNext(1, key); engine_->dbStatus == oak::db::kOk; engine_->DbNext(1, key)) ++n;
      Check(n == kKeys, "oak scan");
    });
    t["delete random"] = Seconds([&] {
      for (const auto& k : w_.deleteOrder) {
        engine_->DbDelete(1, k);
        Check(engine_->dbStatus == oak::db::kOk, "oak delete");
      }
      engine_->DbClose(1);
    });
    t["insert ascending"] = Seconds([&] { Insert(w_.ascending, "b"); });
    engine_->DbClose(1);
    return t;
  }

 private:
  // A fresh database filled with the keys in the given order; the close
  // that writes everything back is part of the run.
  void Insert(const std::vector<std::string>& keys, const std::string& name) {
    engine_ = std::make_unique<oak::db::Engine>();
    engine_->lastCacheBuffer = static_cast<std::int16_t>(lastCacheBuffer_);
    engine_->DbInit();
    std::int16_t f = 0;
    engine_->DbCreate(1, f, name + ".dbi", kKeyLength, name + ".dbd", kRecordLength);
    Check(engine_->dbStatus == oak::db::kOk, "oak create");
    auto buffer = engine_->RecordBuffer(f);
    std::memcpy(buffer.data() + 4 + kKeyLength, w_.value.data(), kValueLength);
    for (const auto& k : keys) {
      std::memcpy(buffer.data() + 4, k.data(), kKeyLength);
      engine_->DbWrite(1, k);
      Check(engine_->dbStatus == oak::db::kOk, "oak insert");
    }
    engine_->DbClose(1);
    std::int16_t kl = 0, rl = 0;
    engine_->DbOpen(1, f, name + ".dbi", kl, rl);
    Check(engine_->dbStatus == oak::db::kOk, "oak open");
  }

  const Workload& w_;
  int lastCacheBuffer_;
  std::unique_ptr<oak::db::Engine> engine_;
};

// --- SQLite

class SqliteRun {
 public:
  explicit SqliteRun(const Workload& w) : w_(w) {}

  Timings Run() {
    Timings t;
    t["insert random"] = Seconds([&] { Insert(w_.keys, "a.sqlite"); });
    // Both engines hand every record found to the caller: ours reads it into
    // its record buffer, and SQLite's columns are copied into one as well.
    sqlite3_stmt* find = Prepare("SELECT v FROM t WHERE k = ?");
    t["lookup random"] = Seconds([&] {
      Exec("BEGIN");
      for (const auto& k : w_.lookupOrder) {
        sqlite3_bind_blob(find, 1, k.data(), kKeyLength, SQLITE_STATIC);
        Check(sqlite3_step(find) == SQLITE_ROW, "sqlite lookup");
        Deliver(find, 0, kValueLength, record_.data() + 4 + kKeyLength);
        sqlite3_reset(find);
      }
      Exec("COMMIT");
    });
    sqlite3_finalize(find);
    sqlite3_stmt* scan = Prepare("SELECT k, v FROM t ORDER BY k");
    t["ordered scan"] = Seconds([&] {
      Exec("BEGIN");
      int n = 0;
      while (sqlite3_step(scan) == SQLITE_ROW) {
        Deliver(scan, 0, kKeyLength, record_.data() + 4);
        Deliver(scan, 1, kValueLength, record_.data() + 4 + kKeyLength);
        ++n;
      }
      Check(n == kKeys, "sqlite scan");
      Exec("COMMIT");
    });
    sqlite3_finalize(scan);
    sqlite3_stmt* remove = Prepare("DELETE FROM t WHERE k = ?");
    t["delete random"] = Seconds([&] {
      Exec("BEGIN");
      for (const auto& k : w_.deleteOrder) {
        sqlite3_bind_blob(remove, 1, k.data(), kKeyLength, SQLITE_STATIC);
        Check(sqlite3_step(remove) == SQLITE_DONE && sqlite3_changes(db_) == 1, "sqlite delete");
        sqlite3_reset(remove);
      }
      Exec("COMMIT");
    });
    sqlite3_finalize(remove);
    sqlite3_close(db_);
    t["insert ascending"] = Seconds([&] { Insert(w_.ascending, "b.sqlite"); });
    sqlite3_close(db_);
    return t;
  }

 private:
  void Insert(const std::vector<std::string>& keys, const char* name) {
    Check(sqlite3_open(name, &db_) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA cache_size=-2000");  // SQLite's default page cache, 2,000 KiB
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=OFF");
    Exec("CREATE TABLE t (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    sqlite3_stmt* insert = Prepare("INSERT INTO t (k, v) VALUES (?, ?)");
    Exec("BEGIN");
    for (const auto& k : keys) {
      sqlite3_bind_blob(insert, 1, k.data(), kKeyLength, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, w_.value.data(), kValueLength, SQLITE_STATIC);
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  // Copies a column of the row at hand, which must have `width` bytes.
  static void Deliver(sqlite3_stmt* row, int column, int width, std::uint8_t* into) {
    const void* bytes = sqlite3_column_blob(row, column);
    Check(bytes != nullptr && sqlite3_column_bytes(row, column) == width, "sqlite column");
    std::memcpy(into, bytes, static_cast<std::size_t>(width));
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK, sql);
    return s;
  }

  const Workload& w_;
  sqlite3* db_ = nullptr;
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kRecordLength);
};

}  // namespace

int main() {
  char pattern[] = "/tmp/oak-engine-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const std::filesystem::path previous = std::filesystem::current_path();
  auto inFreshDirectory = [&](auto&& run) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    ::sync();
    std::filesystem::current_path(dir);
    Timings t = run();
    std::filesystem::current_path(previous);
    return t;
  };

  // Best of three rounds, each run in a fresh directory after the dirty
  // pages of the one before have been flushed, so that the figures say more
  // about the engines than about the machine's other work.
  const Workload w = MakeWorkload();
  Timings sqlite, small, large;
  auto keepBest = [](Timings& best, const Timings& t) {
    for (const auto& [op, seconds] : t)
      if (!best.count(op) || seconds < best[op]) best[op] = seconds;
  };
  for (int round = 0; round < 3; ++round) {
    keepBest(sqlite, inFreshDirectory([&] { return SqliteRun(w).Run(); }));
    keepBest(small, inFreshDirectory([&] { return OakRun(w, 10).Run(); }));
    keepBest(large, inFreshDirectory([&] { return OakRun(w, 3999).Run(); }));
  }
  std::filesystem::remove_all(dir);

  std::printf("%d keys of %d bytes, values of %d bytes; best of 3 rounds\n\n", kKeys, kKeyLength, kValueLength);
  std::printf("%-18s %14s %14s %8s %14s %8s\n", "operation", "SQLite ops/s", "ours 11 buf", "ratio",
              "ours 4000 buf", "ratio");
  for (const char* op : kOperations) {
    double base = kKeys / sqlite[op];
    double s11 = kKeys / small[op];
    double s4000 = kKeys / large[op];
    std::printf("%-18s %14.0f %14.0f %8.2f %14.0f %8.2f\n", op, base, s11, s11 / base, s4000, s4000 / base);
  }
  return 0;
}
