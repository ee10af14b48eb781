#include "tools/batch.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/layout.h"
#include "engine/status.h"
#include "tools/hex.h"

namespace oak::tools {

namespace {

// The record in the buffer: its number and its bytes 5 to L in hex.
std::string RecordText(const OpenDatabase& db) {
  auto buffer = db.engine.RecordBuffer(db.dataFileNumber);
  return std::to_string(db.engine.foundRecord) + " " + ToHex(buffer.subspan(db::kLinkFieldBytes));
}

std::string AsKey(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One command; returns the result line, or nullopt with `reason` set.
std::optional<std::string> RunCommand(const OpenDatabase& db, std::string_view line, std::string& reason) {
  std::size_t blank = line.find(' ');
  std::string_view verb = line.substr(0, blank);
  std::string_view argument = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  db::Engine& engine = db.engine;

  if (verb == "next" || verb == "prev") {
    if (!argument.empty()) {
      reason = std::string(verb) + " takes no argument";
      return std::nullopt;
    }
    std::string key;
    if (verb == "next") {
      engine.DbNext(db.database, key);
    } else {
      engine.DbPrevious(db.database, key);
    }
    std::string result = std::to_string(engine.dbStatus);
    if (engine.dbStatus == db::kOk) result += " " + RecordText(db);
    return result;
  }
  if (verb != "put" && verb != "get" && verb != "del") {
    reason = verb.empty() ? "empty command" : "unknown command " + std::string(verb);
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes = FromHex(argument);
  if (!bytes || argument.empty()) {
    reason = std::string(verb) + " needs an even number of hex digits";
    return std::nullopt;
  }

  if (verb == "put") {
    const std::size_t want = static_cast<std::size_t>(db.recordLength - db::kLinkFieldBytes);
    if (bytes->size() != want) {
      reason =
          "put needs " + std::to_string(2 * want) + " hex digits, not " + std::to_string(argument.size());
      return std::nullopt;
    }
    auto buffer = engine.RecordBuffer(db.dataFileNumber);
    std::copy(bytes->begin(), bytes->end(), buffer.begin() + db::kLinkFieldBytes);
    engine.DbWrite(db.database, AsKey(*bytes).substr(0, static_cast<std::size_t>(db.keyLength)));
    return std::to_string(engine.dbStatus) + " " + std::to_string(engine.foundRecord);
  }
  if (bytes->size() > static_cast<std::size_t>(db.keyLength)) {
    reason = std::string(verb) + " takes a key of at most " + std::to_string(db.keyLength) + " bytes";
    return std::nullopt;
  }
  const std::string key = AsKey(*bytes);
  if (verb == "del") {
    engine.DbDelete(db.database, key);
    std::string result = std::to_string(engine.dbStatus);
    if (engine.dbStatus == db::kOk) result += " " + std::to_string(engine.foundRecord);
    return result;
  }
  engine.DbReadByKey(db.database, key);
  const std::int16_t status = engine.dbStatus;
  std::string result = std::to_string(status);
  if (status == db::kOk) {
    // DbReadByKey names no record number; a step back and forth lands on
    // the same entry (the position the read left) and names it.
    std::string stepKey;
    engine.DbPrevious(db.database, stepKey);
    engine.DbNext(db.database, stepKey);
    result += " " + RecordText(db);
  }
  return result;
}

}  // namespace

BatchOutcome RunBatch(const OpenDatabase& db, std::istream& in, std::ostream& out,
                      const OpenForWriting& openForWriting) {
  const OpenDatabase* current = &db;
  bool writable = false;
  bool allValid = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!writable && (line.starts_with("put ") || line.starts_with("del "))) {
      current = openForWriting();
      if (current == nullptr) return BatchOutcome::kStopped;
      writable = true;
    }
    std::string reason;
    std::optional<std::string> result = RunCommand(*current, line, reason);
    if (result) {
      out << *result << std::endl;
    } else {
      out << "error " << reason << std::endl;
      allValid = false;
    }
    // A batch whose answers no longer arrive stops: nothing is changed
    // that was not acknowledged.
    if (!out) return BatchOutcome::kStopped;
  }
  return allValid ? BatchOutcome::kAllValid : BatchOutcome::kInvalidLines;
}

}  // namespace oak::tools
