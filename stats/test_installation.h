// SPDX-License-Identifier: MIT
// For the tests of the model and of the folders above it: a fresh
// installation in a temporary directory (the default definition files and an
// empty player database), made the current directory while it lives, and
// member records to import.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/files.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"

namespace oak::stats::testing {

// One member record of "members.lst", built field by field.
class Member {
 public:
  explicit Member(std::string_view name, std::int16_t playerType = 1) {
    bytes_.fill(0);
    std::string padded(name.substr(0, kKeyLength));
    padded.resize(kKeyLength, ' ');
    std::copy(padded.begin(), padded.end(), bytes_.begin());
    Set(kPlayerType, playerType);
  }
  // A 16-bit field (2-7, 18-29) or a byte field (8-17), by field number.
  Member& Set(int field, int value) {
    const FieldLayout& layout = LayoutOfField(field);
    const std::size_t at = static_cast<std::size_t>(layout.firstByte - 5);
    bytes_[at] = static_cast<std::uint8_t>(value);
    if (layout.width == 2)
      bytes_[at + 1] = static_cast<std::uint8_t>(static_cast<unsigned>(value) >> 8);
    return *this;
  }
  std::string Bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::array<std::uint8_t, kMemberBytes> bytes_;
};

// The display width the definition loader gives a field of the player record.
inline int LoadedDisplayWidth(const FieldLayout& f) {
  switch (f.type) {
    case 'I': return 6;
    case 'S': return 13;
    case 'O': return 3;
  }
  return f.width;
}

inline std::string MemberList(const std::vector<Member>& members) {
  std::string list;
  for (const Member& m : members) list += m.Bytes();
  return list;
}

class Installation {
 public:
  Installation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oakstats-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    const char* source = std::getenv("OAK_SOURCE_DIR");
    const std::filesystem::path data = std::filesystem::path(source ? source : ".") / "data";
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      if (entry.path().filename() != "CMakeLists.txt") {
        std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename());
      }
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    CreateDatabase();
  }
  ~Installation() {
    engine_.reset();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // The engine with the player database open and the definitions loaded.
  db::Engine& engine() {
    if (!engine_) Open();
    return *engine_;
  }
  defs::Definitions& definitions() {
    engine();
    return definitions_;
  }
  defs::DatabaseDefinition& record() { return definitions().Current(); }

  // Closes the database, so that everything is on the disk, and opens it
  // again on the next use.
  void Close() {
    if (engine_) engine_->DbClose(definitions_.currentFile);
    engine_.reset();
  }

  // The player's record into the record buffer; false when there is none.
  bool ReadPlayer(std::string_view name) {
    engine().DbReadByKey(definitions_.currentFile, name);
    return engine_->dbStatus == db::kOk;
  }

 private:
  void Open() {
    engine_ = std::make_unique<db::Engine>();
    engine_->DbInit();
    definitions_ = defs::Definitions();
    definitions_.LoadDefinitions(*engine_);
  }

  // As oakmake does: the two sentinels, blank after the key.
  static void CreateDatabase() {
    db::Engine engine;
    engine.DbInit();
    std::int16_t dataFile = 0;
    engine.DbCreate(1, dataFile, "oakstats.dbi", kKeyLength, "oakstats.dbd", kRecordLength);
    db::View rest = engine.RecordView(dataFile, 4, kRecordLength - 4);
    db::View key = engine.RecordView(dataFile, 4, kKeyLength);
    rest.Set("");
    key.Set(std::string(1, '\0'));
    engine.DbWrite(1, key.Get());
    key.Set(std::string(1, '\xff'));
    engine.DbWrite(1, key.Get());
    engine.DbClose(1);
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
  std::unique_ptr<db::Engine> engine_;
  defs::Definitions definitions_;
};

// An installation to import players into, for the tests of the rankings.
class ImportedPlayersTest : public ::testing::Test {
 protected:
  void Import(const std::vector<Member>& members) {
    WriteWholeFile(kMemberListName, MemberList(members));
    ImportMembers(install_.engine(), install_.definitions());
  }
  // P1000, P1001, ...: two rounds each, with strokes and birdies that vary.
  static std::vector<Member> Players(int count) {
    std::vector<Member> members;
    for (int i = 0; i < count; ++i) {
      members.push_back(Member("P" + std::to_string(1000 + i))
                            .Set(kRoundsPlayed, 2)
                            .Set(kTotalStrokes, 140 + i % 17)
                            .Set(kTotalBirdies, i % 5));
    }
    return members;
  }

  Installation install_;
};

}  // namespace oak::stats::testing
