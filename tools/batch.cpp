// SPDX-License-Identifier: MIT
#include "tools/batch.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/layout.h"
#include "engine/status.h"
#include "tools/hex.h"

namespace oak::tools {

namespace {

// The lines of one batch, answered into `out`; the buffers keep their
// capacity from line to line, so that a line costs no allocation.
class Batch {
 public:
  explicit Batch(std::ostream& out) : out_(out) {}

  // One command and its answer; false when the line is no valid command.
  bool Run(const OpenDatabase& db, std::string_view line) {
    answer_.clear();
    std::string reason;
    bool valid = Command(db, line, reason);
    if (!valid) answer_ = "error " + reason;
    answer_.push_back('\n');
    out_.write(answer_.data(), static_cast<std::streamsize>(answer_.size()));
    return valid;
  }

 private:
  bool Command(const OpenDatabase& db, std::string_view line, std::string& reason) {
    std::size_t blank = line.find(' ');
    std::string_view verb = line.substr(0, blank);
    std::string_view argument = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    db::Engine& engine = db.engine;

    if (verb == "next" || verb == "prev") {
      if (!argument.empty()) {
        reason = std::string(verb) + " takes no argument";
        return false;
      }
      if (verb == "next") {
        engine.DbNext(db.database, key_);
      } else {
        engine.DbPrevious(db.database, key_);
      }
      Number(engine.dbStatus);
      if (engine.dbStatus == db::kOk) Record(db);
      return true;
    }
    if (verb != "put" && verb != "get" && verb != "del") {
      reason = verb.empty() ? "empty command" : "unknown command " + std::string(verb);
      return false;
    }
    if (argument.empty() || !FromHex(argument, bytes_)) {
      reason = std::string(verb) + " needs an even number of hex digits";
      return false;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());

    if (verb == "put") {
      const std::size_t want = static_cast<std::size_t>(db.recordLength - db::kLinkFieldBytes);
      if (bytes.size() != want) {
        reason =
            "put needs " + std::to_string(2 * want) + " hex digits, not " + std::to_string(argument.size());
        return false;
      }
      auto buffer = engine.RecordBuffer(db.dataFileNumber);
      std::copy(bytes_.begin(), bytes_.end(), buffer.begin() + db::kLinkFieldBytes);
      engine.DbWrite(db.database, bytes.substr(0, static_cast<std::size_t>(db.keyLength)));
      Number(engine.dbStatus);
      answer_.push_back(' ');
      Number(engine.foundRecord);
      return true;
    }
    if (bytes.size() > static_cast<std::size_t>(db.keyLength)) {
      reason = std::string(verb) + " takes a key of at most " + std::to_string(db.keyLength) + " bytes";
      return false;
    }
    if (verb == "del") {
      engine.DbDelete(db.database, bytes);
      Number(engine.dbStatus);
      if (engine.dbStatus == db::kOk) {
        answer_.push_back(' ');
        Number(engine.foundRecord);
      }
      return true;
    }
    engine.DbReadByKey(db.database, bytes);
    const std::int16_t status = engine.dbStatus;
    Number(status);
    if (status == db::kOk) {
      // DbReadByKey names no record number; a step back and forth lands on
      // the same entry (the position the read left) and names it.
      engine.DbPrevious(db.database, key_);
      engine.DbNext(db.database, key_);
      Record(db);
    }
    return true;
  }

  void Number(long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    answer_.append(digits, end);
  }

  // The record in the buffer: a blank, its number, a blank and its bytes 5
  // to L in hex.
  void Record(const OpenDatabase& db) {
    answer_.push_back(' ');
    Number(db.engine.foundRecord);
    answer_.push_back(' ');
    AppendHex(db.engine.RecordBuffer(db.dataFileNumber).subspan(db::kLinkFieldBytes), answer_);
  }

  std::ostream& out_;
  std::string answer_;
  std::vector<std::uint8_t> bytes_;
  std::string key_;
};

}  // namespace

BatchOutcome RunBatch(const OpenDatabase& db, std::istream& in, std::ostream& out,
                      const OpenForWriting& openForWriting) {
  const OpenDatabase* current = &db;
  bool writable = false;
  bool allValid = true;
  Batch batch(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!writable && (line.starts_with("put ") || line.starts_with("del "))) {
      current = openForWriting();
      if (current == nullptr) {
        out.flush();
        return BatchOutcome::kStopped;
      }
      writable = true;
    }
    allValid = batch.Run(*current, line) && allValid;
    // Each answer follows its change, so every answer delivered stands for
    // a change in the file; a batch whose answers no longer arrive stops.
    if (!out) return BatchOutcome::kStopped;
  }
  if (!out.flush()) return BatchOutcome::kStopped;
  return allValid ? BatchOutcome::kAllValid : BatchOutcome::kInvalidLines;
}

}  // namespace oak::tools
