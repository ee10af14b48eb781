#include "make/create_database.h"

#include <string>

#include "engine/database.h"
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
  key.Set(std::string(1, '\0'));
  engine.DbWrite(kDatabase, key.Get());
  key.Set(std::string(1, '\xff'));
  engine.DbWrite(kDatabase, key.Get());
  engine.DbClose(kDatabase);
}

}  // namespace

int RunOakmake(std::ostream& out, std::ostream& err) {
  for (const char* name : {kIndexFileName, kDataFileName}) {
    if (FileExists(name)) {
      err << "oakmake: \"" << name << "\" already exists; nothing was created or changed\n";
      return 1;
    }
  }
  try {
    db::Engine engine;
    CreatePlayerDatabase(engine);
  } catch (const RuntimeError& e) {
    err << "oakmake: run-time error " << e.code();
    if (!e.detail().empty()) err << " (" << e.detail() << ")";
    err << "; oakmake stopped\n";
    return 1;
  }
  out << "Create Ended\n";
  return 0;
}

}  // namespace oak::make
