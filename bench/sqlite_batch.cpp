// SPDX-License-Identifier: MIT
// The put and get lines of oakdb's batch protocol answered by SQLite, for the
// batch benchmark: the program a SQLite user would write to serve the same
// script.
//
//   sqlite_batch DATABASE K L [SYNCHRONOUS]
//
// The table (created when missing) keeps each record's bytes 5 to L as a key
// of K bytes and the rest; its rowid stands for the record number. Every
// line is run in one transaction, committed at the end of the input, with the
// synchronous setting given (default OFF). Standard input is read in blocks
// and the answers are written through one buffer, flushed before each read
// and at the end, as oakdb does.
//
//   put HEX      -> 0 ROWID, or 1008 ROWID when the key was there
//   get HEXKEY   -> 0 ROWID HEX, or 1005
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "sqlite_batch: %s\n", what.c_str());
  std::exit(3);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits a byte into `bytes`; false for an odd count or another character.
bool DecodeHex(std::string_view text, std::vector<unsigned char>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.resize(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = DigitValue(text[2 * i]), low = DigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

class Answers {
 public:
  void Number(long long n) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    text_.append(digits, end);
  }
  void Text(std::string_view s) { text_.append(s); }
  void Hex(const void* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
      text_.push_back(kDigits[b[i] >> 4]);
      text_.push_back(kDigits[b[i] & 15]);
    }
  }
  void Flush() {
    std::size_t done = 0;
    while (done < text_.size()) {
      ssize_t w = ::write(1, text_.data() + done, text_.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) Fail("standard output: " + std::string(std::strerror(errno)));
      done += static_cast<std::size_t>(w);
    }
    text_.clear();
  }

 private:
  std::string text_;
};

class Server {
 public:
  Server(const char* name, int keyLength, int recordLength, const char* synchronous)
      : keyLength_(static_cast<std::size_t>(keyLength)),
        dataLength_(static_cast<std::size_t>(recordLength - 4)) {
    if (sqlite3_open(name, &db_) != SQLITE_OK) Fail(std::string("cannot open ") + name);
    Exec(("PRAGMA synchronous=" + std::string(synchronous)).c_str());
    Exec("CREATE TABLE IF NOT EXISTS t (k BLOB PRIMARY KEY, v BLOB)");
    insert_ = Prepare("INSERT INTO t (k, v) VALUES (?1, ?2)");
    update_ = Prepare("UPDATE t SET v = ?2 WHERE k = ?1 RETURNING rowid");
    find_ = Prepare("SELECT rowid, v FROM t WHERE k = ?1");
    Exec("BEGIN");
  }
  ~Server() {
    Exec("COMMIT");
    for (sqlite3_stmt* s : {insert_, update_, find_}) sqlite3_finalize(s);
    if (sqlite3_close(db_) != SQLITE_OK) Fail("close");
  }

  void Run(std::string_view line, Answers& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view verb = line.substr(0, line.find(' '));
    std::string_view argument = verb.size() < line.size() ? line.substr(verb.size() + 1) : std::string_view();
    if ((verb != "put" && verb != "get") || argument.empty() || !DecodeHex(argument, bytes_)) {
      out.Text("error not a put or get with hex digits\n");
      return;
    }
    if (verb == "put") {
      if (bytes_.size() != dataLength_) {
        out.Text("error put needs the record's bytes\n");
        return;
      }
      Put(out);
    } else {
      if (bytes_.size() > keyLength_) {
        out.Text("error the key is too long\n");
        return;
      }
      bytes_.resize(keyLength_, ' ');
      Get(out);
    }
  }

 private:
  void Put(Answers& out) {
    const unsigned char* bytes = bytes_.data();
    const int k = static_cast<int>(keyLength_), v = static_cast<int>(dataLength_ - keyLength_);
    sqlite3_bind_blob(insert_, 1, bytes, k, SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, bytes + k, v, SQLITE_STATIC);
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc == SQLITE_DONE) {
      out.Text("0 ");
      out.Number(sqlite3_last_insert_rowid(db_));
      out.Text("\n");
      return;
    }
    if (rc != SQLITE_CONSTRAINT) Fail(sqlite3_errmsg(db_));
    sqlite3_bind_blob(update_, 1, bytes, k, SQLITE_STATIC);
    sqlite3_bind_blob(update_, 2, bytes + k, v, SQLITE_STATIC);
    if (sqlite3_step(update_) != SQLITE_ROW) Fail(sqlite3_errmsg(db_));
    out.Text("1008 ");
    out.Number(sqlite3_column_int64(update_, 0));
    out.Text("\n");
    while (sqlite3_step(update_) == SQLITE_ROW) {
    }
    sqlite3_reset(update_);
  }

  void Get(Answers& out) {
    sqlite3_bind_blob(find_, 1, bytes_.data(), static_cast<int>(keyLength_), SQLITE_STATIC);
    if (sqlite3_step(find_) == SQLITE_ROW) {
      out.Text("0 ");
      out.Number(sqlite3_column_int64(find_, 0));
      out.Text(" ");
      out.Hex(bytes_.data(), keyLength_);
      out.Hex(sqlite3_column_blob(find_, 1), static_cast<std::size_t>(sqlite3_column_bytes(find_, 1)));
      out.Text("\n");
    } else {
      out.Text("1005\n");
    }
    sqlite3_reset(find_);
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) Fail(sql);
    return s;
  }

  std::size_t keyLength_, dataLength_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *update_ = nullptr, *find_ = nullptr;
  std::vector<unsigned char> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) Fail("usage: sqlite_batch DATABASE K L [SYNCHRONOUS]");
  const int keyLength = std::atoi(argv[2]), recordLength = std::atoi(argv[3]);
  if (keyLength < 1 || recordLength < 4 + keyLength) Fail("bad K or L");
  Server server(argv[1], keyLength, recordLength, argc == 5 ? argv[4] : "OFF");
  Answers out;
  std::vector<char> block(1 << 16);
  std::string partial;  // a line cut by the end of a block
  while (true) {
    out.Flush();
    ssize_t got = ::read(0, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("standard input: " + std::string(std::strerror(errno)));
    if (got == 0) break;
    std::string_view rest(block.data(), static_cast<std::size_t>(got));
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      if (partial.empty()) {
        server.Run(rest.substr(0, end), out);
      } else {
        partial.append(rest.substr(0, end));
        server.Run(partial, out);
        partial.clear();
      }
    }
    partial.append(rest);
  }
  if (!partial.empty()) server.Run(partial, out);
  out.Flush();
  return 0;
}
