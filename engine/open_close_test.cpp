#include "engine/engine_probe.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing::ScratchDirectory;
using testing::TestDatabase;

TEST(OpenClose, CreateThenCloseWritesHeaderAndRootOnly) {
  ScratchDirectory dir;
  Engine engine;
  engine.DbInit();
  std::int16_t f = 0;
  engine.DbCreate(1, f, "players.dbi", 16, "players.dbd", 106);
  ASSERT_EQ(engine.dbStatus, kOk);
  EXPECT_EQ(f, 4);
  engine.DbClose(1);
  ASSERT_EQ(engine.dbStatus, kOk);

  std::vector<std::uint8_t> index(1024, ' ');
  PutLe32(index, 0, 0);   // freePage
  PutLe32(index, 4, 1);   // pageCount
  PutLe32(index, 8, 3);   // nextPage
  PutLe32(index, 12, 0);  // keyCount
  PutLe32(index, 16, 2);  // rootPage
  index[20] = 16;
  index[21] = 1;
  std::string descriptor = std::string("players.dbi ") + '\0' + "j" + '\0' + " players.dbd ";
  std::copy(descriptor.begin(), descriptor.end(), index.begin() + 22);
  PutLe32(index, 512, 0);
  PutLe32(index, 516, 0);
  index[520] = 1;
  std::fill_n(index.begin() + 521, 16, 0xff);
  PutLe32(index, 537, 0);
  EXPECT_EQ(FileBytes("players.dbi"), index);

  std::vector<std::uint8_t> data(106, 0);
  PutLe32(data, 12, 2);
  EXPECT_EQ(FileBytes("players.dbd"), data);
}

TEST(OpenClose, OpenHandsBackTheHeadersLengths) {
  TestDatabase db(20, 90);
  db.Close();
  std::int16_t k = 16, l = 106;  // as a definition file might have them
  db.engine.DbOpen(1, db.file, "t.dbi", k, l);
  EXPECT_EQ(db.engine.dbStatus, kOk);
  EXPECT_EQ(k, 20);
  EXPECT_EQ(l, 90);
}

TEST(OpenClose, CreateRefusesExistingFilesAndBadLengths) {
  TestDatabase db;
  db.Close();
  auto before = FileBytes("t.dbi");
  std::int16_t f = 0;
  db.engine.DbCreate(1, f, "t.dbi", 16, "new.dbd", 106);
  EXPECT_EQ(db.engine.dbStatus, kFileExists);
  EXPECT_EQ(FileBytes("t.dbi"), before);
  EXPECT_FALSE(FileExists("new.dbd"));

  db.engine.DbCreate(2, f, "neg.dbi", 16, "neg.dbd", -1);
  EXPECT_EQ(db.engine.dbStatus, kNegativeRecordLength);
  db.engine.DbClose(2);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  // The data file's header needs 16 bytes of record 1.
  db.engine.DbCreate(3, f, "short.dbi", 4, "short.dbd", 15);
  EXPECT_EQ(db.engine.dbStatus, kNegativeRecordLength);
}

TEST(OpenClose, OpenFailures) {
  TestDatabase db;
  db.Close();
  std::int16_t k = 0, l = 0;
  db.engine.DbOpen(1, db.file, "missing.dbi", k, l);
  EXPECT_EQ(db.engine.dbStatus, kIndexMissingOrDamaged);

  // The data file the header names is missing: it is created empty.
  std::remove("t.dbd");
  db.engine.DbOpen(1, db.file, "t.dbi", k, l);
  EXPECT_EQ(db.engine.dbStatus, kBadHeader);
  EXPECT_TRUE(FileExists("t.dbd"));
  db.engine.DbClose(1);
  EXPECT_EQ(db.engine.dbStatus, kNotOpen);
  EXPECT_EQ(EngineProbe::Of(db.engine).databases[1].indexFile, 0);
}

TEST(OpenClose, LongDataFileNameIsStoredCutToTwelve) {
  ScratchDirectory dir;
  Engine engine;
  engine.DbInit();
  std::int16_t f = 0, k = 0, l = 0;
  engine.DbCreate(1, f, "long.dbi", 16, "playersdata.dbd", 106);
  ASSERT_EQ(engine.dbStatus, kOk);
  EXPECT_TRUE(FileExists("playersdata.dbd"));
  engine.DbClose(1);
  engine.DbOpen(1, f, "long.dbi", k, l);
  EXPECT_EQ(engine.dbStatus, kBadHeader) << "the cut name names no data file yet";
  EXPECT_TRUE(FileExists("playersdata."));
  engine.DbClose(1);
}

// The header of a damaged or foreign index: each field that bounds a page
// access is checked at open, and the data file name may only name a file of
// the current directory; nothing else is opened or created.
TEST(OpenClose, DamagedHeaderIsRefused) {
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    std::int16_t status;
  };
  auto name = [](std::string text) {
    text.resize(12, ' ');
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  const std::vector<Case> cases = {
      {"root page 1", 16, {1, 0, 0, 0}, kBadHeader},
      {"key length 0", 20, {0}, kBadHeader},
      {"key length 129", 20, {129}, kBadHeader},
      {"tree height 0", 21, {0}, kBadHeader},
      {"tree height 6", 21, {6}, kBadHeader},
      {"record length 0", 35, {0, 0}, kNoDataFile},
      {"record length 15", 35, {15, 0}, kNoDataFile},
      {"blank data name", 38, name(""), kNoDataFile},
      {"parent directory", 38, name("../t.dbd"), kNoDataFile},
      {"sub-directory", 38, name("sub/t.dbd"), kNoDataFile},
      {"backslash", 38, name("..\\t.dbd"), kNoDataFile},
      {"dot", 38, name("."), kNoDataFile},
      {"dot dot", 38, name(".."), kNoDataFile},
      {"control character", 38, name("t\x01.dbd"), kNoDataFile},
      {"repeated keys", 34, {1}, kRepeatedKeysIndex},
  };
  TestDatabase db;
  db.Close();
  const auto good = FileBytes("t.dbi");
  for (const Case& c : cases) {
    auto bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    PutFileBytes("t.dbi", bad);
    std::remove("t.dbd");
    std::int16_t k = 0, l = 0;
    db.engine.DbOpen(1, db.file, "t.dbi", k, l);
    EXPECT_EQ(db.engine.dbStatus, c.status) << c.what;
    EXPECT_FALSE(FileExists("t.dbd")) << c.what;
    db.engine.DbClose(1);
  }
}

}  // namespace
}  // namespace oak::db
