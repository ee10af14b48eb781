// SPDX-License-Identifier: MIT
#include "make/create_database.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/database.h"
#include "platform/database_lock.h"
#include "platform/error.h"
#include "platform/files.h"

namespace oak::make {
namespace {

constexpr std::int16_t kDatabase = 1;
constexpr std::int16_t kKeyLength = 16;
constexpr std::int16_t kRecordLength = 106;

void CreatePlayerDatabase(db::Engine& engine) {
  engine.DbInit();
  std::int16_t dataFile = 0;
  // A failure leaves dataFile 0, and the first use of it below stops the
  // program with a run-time error before any record is written.
  engine.DbCreate(kDatabase, dataFile, kIndexFileName, kKeyLength, kDataFileName, kRecordLength);
  engine.RecordView(dataFile, 0, 4);  // the link field: the engine's own
  db::View key = engine.RecordView(dataFile, 4, kKeyLength);
  db::View rest = engine.RecordView(dataFile, 4 + kKeyLength, kRecordLength - 4 - kKeyLength);
  rest.Set("");
  // The new index takes two keys, neither of them the end key: these
  // writes cannot be refused.
  key.Set(std::string(1, '\0'));
  engine.DbWrite(kDatabase, key.Get());
  key.Set(std::string(1, '\xff'));
  engine.DbWrite(kDatabase, key.Get());
  engine.DbClose(kDatabase);
}

}  // namespace

int RunOakmake(std::ostream& out, std::ostream& err) {
  for (const char* name : {kIndexFileName, kDataFileName}) {
    // A symbolic link counts, also one to a missing file: the database is
    // never made where a link planted under its name leads.
    if (FileExists(name) || std::filesystem::is_symlink(name)) {
      err << "oakmake: \"" << name << "\" already exists; nothing was created or changed\n";
      return 1;
    }
  }
  // Held until the database is made, so that no other program opens it
  // half made; the lock file stays with the database it guards.
  DatabaseLock lock;
  try {
    if (!lock.Take(kIndexFileName, LockMode::kExclusive)) {
      err << "oakmake: " << lock.refusal() << "; nothing was created or changed\n";
      return 1;
    }
    // Marked until the new database is closed and flushed: a kill before
    // leaves it to the rebuild of the next start.
    lock.MarkWriting();
    db::Engine engine;
    CreatePlayerDatabase(engine);
    lock.ClearMark();
  } catch (const RuntimeError& e) {
    // Neither file existed before: what this run made of them is removed,
    // so that a second run, once the cause is mended, can start afresh.
    for (const char* name : {kIndexFileName, kDataFileName}) std::remove(name);
    // Nor is there a database for the lock file to guard.
    if (lock.held()) std::remove(LockFileName(kIndexFileName).c_str());
    // The detail names the file and the system's reason, such as
    // "oakstats.dbi: Permission denied".
    err << "oakmake: the database was not created: ";
    if (e.detail().empty()) {
      err << e.what() << '\n';
    } else {
      err << e.detail() << " (run-time error " << e.code() << ")\n";
    }
    return 1;
  }
  out << "Create Ended\n";
  return 0;
}

}  // namespace oak::make
