// SPDX-License-Identifier: MIT
#include "defs/definitions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/database.h"
#include "platform/error.h"
#include "platform/files.h"
#include "tests/temp_directory.h"

namespace oak::defs {
namespace {

// Each test runs in a fresh directory of its own holding a small valid
// installation: one database "club" (K 16, L 106) with three fields.
class DefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loader opens its files by relative name, so the test has to work inside its directory;
    // the old one is kept for TearDown.
    previous_ = std::filesystem::current_path();
    dir_ = oak::testing::NewTemporaryDirectory("oak_defs");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::current_path(dir_);
    WriteWholeFile("Helpline.scn", "\"F2 Find, Esc Exit\"\r\n");
    WriteWholeFile("Files.Dat", "club\r\n");
    // The three fields take 16 + 2 + 4 bytes from offset 4 and so end at byte 26, well inside the
    // 106-byte record. Tests that need another layout overwrite this file before they load.
    WriteWholeFile("club.DD", "\"Club\",106,16\r\nname,A,16\r\nlevel,I,2\r\nratio,S,4\r\n");
    WriteWholeFile("club.Cho", "2,Expert\r\n2,Novice\r\n");
    // The database files must exist before a load, since the loader opens them and does not create
    // them.
    CreateDatabase(16, 106);
    engine_.DbInit();
  }
  void TearDown() override {
    // The order matters: the database is closed and the directory left before the directory is
    // removed.
    engine_.DbClose(1);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Uses an engine of its own and closes it again, so the test's engine_ meets finished files. A
  // failed ASSERT in here ends only this function, not the SetUp that called it.
  static void CreateDatabase(std::int16_t keyLength, std::int16_t recordLength) {
    db::Engine maker;
    maker.DbInit();
    std::int16_t dataFile = 0;
    maker.DbCreate(1, dataFile, "club.dbi", keyLength, "club.dbd", recordLength);
    ASSERT_EQ(maker.dbStatus, 0);
    maker.DbClose(1);
  }

  // Loads and returns the run-time error raised, or fails when none is.
  RuntimeError LoadFailure() {
    try {
      defs_.LoadDefinitions(engine_);
    } catch (const RuntimeError& e) {
      return e;
    }
    // ADD_FAILURE rather than FAIL, because a fatal assertion cannot be used in a function that
    // returns a value. The error with code 0 only lets the caller go on to its own checks.
    ADD_FAILURE() << "loaded without an error";
    return RuntimeError(0, "");
  }

  std::size_t OffsetOf(const db::View& view) {
    // Distance in bytes from the start of the record buffer, which shows where a view lies without
    // reading its content. It needs a loaded database, as both pointers must belong to the same
    // buffer.
    return static_cast<std::size_t>(view.bytes().data() - engine_.RecordBuffer(defs_.Current().dataFileNumber).data());
  }

  std::filesystem::path previous_, dir_;
  db::Engine engine_;
  // Declared after engine_ and so destroyed before it: the views in here point into a buffer of
  // the engine.
  Definitions defs_;
};

// Each field starts where the one before ends: 4, then 4 + 16 = 20, then 20 + 2 = 22. The key and
// member block views start at 4 as well, over the same bytes as the fields.
TEST_F(DefinitionsTest, LoadsTheFilesAndLaysTheViewsFromByteFive) {
  defs_.LoadDefinitions(engine_);
  EXPECT_EQ(defs_.helpLine, "F2 Find, Esc Exit");
  EXPECT_EQ(defs_.fileNameCount, 1);
  EXPECT_EQ(defs_.FileName(1), "club");
  EXPECT_EQ(defs_.currentFile, 1);
  DatabaseDefinition& d = defs_.Current();
  EXPECT_EQ(d.title, "Club");
  EXPECT_EQ(d.keyWidth, 16);
  EXPECT_EQ(d.recordLength, 106);
  ASSERT_EQ(d.fieldCount, 3);
  EXPECT_EQ(d.FieldName(2), "level");
  EXPECT_EQ(OffsetOf(d.FieldView(1)), 4u);
  EXPECT_EQ(d.FieldView(1).width(), 16u);
  EXPECT_EQ(OffsetOf(d.FieldView(2)), 20u);
  EXPECT_EQ(d.FieldView(2).width(), 2u);
  EXPECT_EQ(OffsetOf(d.FieldView(3)), 22u);
  EXPECT_EQ(d.FieldView(3).width(), 4u);
  EXPECT_EQ(OffsetOf(d.keyField), 4u);
  EXPECT_EQ(d.keyField.width(), 16u);
  EXPECT_EQ(OffsetOf(defs_.memberBlock), 4u);
  EXPECT_EQ(defs_.memberBlock.width(), 62u);
  EXPECT_EQ(d.ChoiceCount(2), 2);
  EXPECT_EQ(d.ChoiceText(2, 1), "Expert");
  EXPECT_EQ(d.ChoiceText(2, 2), "Novice");
  // A field without a line in the choice file has the count 0, not an error.
  EXPECT_EQ(d.ChoiceCount(1), 0);
}

TEST_F(DefinitionsTest, DisplayWidthsFollowTheTypeAndStoredWidth) {
  WriteWholeFile("club.DD",
                 "\"Club\",106,16\r\nname,A,16\r\nword,I,2\r\nwide,I,3\r\nreal,S,4\r\nnarrow,S,2\r\n"
                 "byte,O,1\r\nbig,O,5\r\nnone,X,7\r\n");
  defs_.LoadDefinitions(engine_);
  const DatabaseDefinition& d = defs_.Current();
  // Only "I" of 2 bytes, "S" of 4 and "O" of either size change, to 6, 13 and 3. "I" of 3, "S" of
  // 2 and the unknown type "X" keep their stored widths.
  const std::int16_t expected[] = {16, 6, 3, 13, 2, 3, 3, 7};
  ASSERT_EQ(d.fieldCount, 8);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(d.FieldWidth(i), expected[i - 1]) << "field " << i;
  // The layout uses the stored widths: 16 + 2 + 3 + 4 + 2 + 1 + 5 before field 8.
  EXPECT_EQ(OffsetOf(d.FieldView(8)), 4u + 33u);
  EXPECT_EQ(d.FieldView(8).width(), 7u);
}

TEST_F(DefinitionsTest, TheRecordDefinitionEdges) {
  // No line end after the last field: as many fields as lines after the first.
  WriteWholeFile("club.DD", "\"Club\",106,16\r\nname,A,16\r\nlevel,I,2");
  defs_.LoadDefinitions(engine_);
  EXPECT_EQ(defs_.Current().fieldCount, 2);
  // The second load opens the same database with the same engine, so the first one is closed
  // before it.
  engine_.DbClose(1);

  // An extra empty line is one more field with no type and width 0.
  WriteWholeFile("club.DD", "\"Club\",106,16\r\nname,A,16\r\nlevel,I,2\r\n\r\n");
  defs_.LoadDefinitions(engine_);
  const DatabaseDefinition& d = defs_.Current();
  ASSERT_EQ(d.fieldCount, 3);
  EXPECT_EQ(d.FieldType(3), "");
  EXPECT_EQ(d.FieldWidth(3), 0);
  // The empty field still gets a view, of no bytes, at the offset the next field would have: 4 +
  // 16 + 2 = 22.
  EXPECT_EQ(OffsetOf(d.FieldView(3)), 22u);
  EXPECT_EQ(d.FieldView(3).width(), 0u);
}

TEST_F(DefinitionsTest, ABlankInATypeItemMatchesNoType) {
  WriteWholeFile("club.DD", "\"Club\",106,16\r\nname,A,16\r\nlevel,I ,2\r\nratio,S,4\r\n");
  defs_.LoadDefinitions(engine_);
  const DatabaseDefinition& d = defs_.Current();
  EXPECT_EQ(d.FieldType(2), "I ");
  EXPECT_EQ(d.FieldWidth(2), 2);
  EXPECT_EQ(OffsetOf(d.FieldView(3)), 22u);
}

TEST_F(DefinitionsTest, AChoiceIsTheRestOfItsLineUnchanged) {
  // Only the field number is parsed, and a blank before it does no harm. Everything after the
  // first comma is text: blanks, quotes and further commas stay. Field 0 is a valid owner of
  // choices.
  WriteWholeFile("club.Cho", "3,Expert\r\n3, Expert\r\n 0,\"Quoted, kept\" \r\n");
  defs_.LoadDefinitions(engine_);
  const DatabaseDefinition& d = defs_.Current();
  ASSERT_EQ(d.ChoiceCount(3), 2);
  EXPECT_EQ(d.ChoiceText(3, 1), "Expert");
  EXPECT_EQ(d.ChoiceText(3, 2), " Expert");
  ASSERT_EQ(d.ChoiceCount(0), 1);
  EXPECT_EQ(d.ChoiceText(0, 1), "\"Quoted, kept\" ");
}

// Definition files saved with line feeds alone load into the same tables.
TEST_F(DefinitionsTest, LineFeedFilesLoadAsTheirCarriageReturnTwins) {
  // The blanks around Novice show that removing the carriage returns takes nothing else from the
  // text.
  WriteWholeFile("club.Cho", "2,Expert\r\n2, Novice \r\n0,zero\r\n");
  defs_.LoadDefinitions(engine_);
  // A copy, since defs_ is replaced below. Its views still point into the engine's buffer, so only
  // the texts, widths and counts are compared afterwards.
  const DatabaseDefinition crlf = defs_.Current();
  const std::string helpLine = defs_.helpLine;
  engine_.DbClose(1);
  for (const char* file : {"Helpline.scn", "Files.Dat", "club.DD", "club.Cho"}) {
    std::string text = ReadWholeFile(file);
    // Erasing the carriage return moves the line feed to position at, so the search can go on from
    // the same place.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    WriteWholeFile(file, text);
  }
  // Starts from empty tables: LoadChoices clears only the counts, and a text left from the first
  // load could pass for one read by the second.
  defs_ = Definitions();
  defs_.LoadDefinitions(engine_);
  const DatabaseDefinition& lf = defs_.Current();
  EXPECT_EQ(defs_.helpLine, helpLine);
  EXPECT_EQ(defs_.fileNameCount, 1);
  EXPECT_EQ(defs_.FileName(1), "club");
  EXPECT_EQ(lf.title, crlf.title);
  EXPECT_EQ(lf.fieldCount, crlf.fieldCount);
  EXPECT_EQ(lf.fieldName, crlf.fieldName);
  EXPECT_EQ(lf.fieldType, crlf.fieldType);
  EXPECT_EQ(lf.fieldWidth, crlf.fieldWidth);
  EXPECT_EQ(lf.choiceCount, crlf.choiceCount);
  EXPECT_EQ(lf.choiceText, crlf.choiceText);
  EXPECT_EQ(lf.ChoiceText(2, 2), " Novice ");
}

TEST_F(DefinitionsTest, TheIndexHeaderOverrulesTheKeyLength) {
  // The definition says 10 but the index was created with 16. The loader passes the 10 to DbOpen,
  // and the 16 that comes back sets the width of keyField.
  WriteWholeFile("club.DD", "\"Club\",106,10\r\nname,A,16\r\n");
  defs_.LoadDefinitions(engine_);
  EXPECT_EQ(defs_.Current().keyWidth, 16);
  EXPECT_EQ(defs_.Current().keyField.width(), 16u);
}

TEST_F(DefinitionsTest, ViewsReadAndWriteTheRecordBuffer) {
  defs_.LoadDefinitions(engine_);
  DatabaseDefinition& d = defs_.Current();
  // Six letters in a 16-byte view: the other ten bytes become blanks, as the check of the raw
  // record shows.
  d.FieldView(1).Set("Arnold");
  d.FieldView(2).SetInt16(-2);
  d.FieldView(3).SetSingle(0.5f);
  std::span<std::uint8_t> record = engine_.RecordBuffer(d.dataFileNumber);
  EXPECT_EQ(std::string(record.begin() + 4, record.begin() + 20), "Arnold          ");
  // -2 is 0xFFFE in 16 bits, and the low byte comes first in the record.
  EXPECT_EQ(record[20], 0xFE);
  EXPECT_EQ(record[21], 0xFF);
  // The key was never set by itself; it reads what was written through field 1, because both views
  // cover bytes 4 to 19.
  EXPECT_EQ(d.keyField.Get(), "Arnold          ");
  EXPECT_FLOAT_EQ(d.FieldView(3).GetSingle(), 0.5f);
}

// One change to the valid installation of SetUp and the error it must give. The strings are plain
// pointers, so whatever they point to has to outlive the test run.
struct FailureCase {
  const char* what;
  const char* file;
  const char* content;  // nullptr: the file is removed
  int code;
  const char* detail;   // a part of the error's detail
};

// Inherits the whole fixture, so each case starts from a fresh, valid installation and a failure
// comes from its one changed file.
class DefinitionFailures : public DefinitionsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DefinitionFailures, AreRuntimeErrorsNamingWhatTheyConcern) {
  const FailureCase& c = GetParam();
  if (c.content == nullptr) {
    DeleteFile(c.file);
  } else {
    WriteWholeFile(c.file, c.content);
  }
  RuntimeError e = LoadFailure();
  EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.detail();
  // Compares a part only, so a case can pin down the wording it cares about and leave the rest of
  // the message open.
  EXPECT_NE(e.detail().find(c.detail), std::string::npos) << c.what << ": " << e.detail();
}

// Fields of one byte keep the record short: 47 of them end at byte 4 + 47 = 51 of 106, so the
// number of fields is the only limit they break.
std::string FieldLines(int count) {
  std::string lines = "\"Many\",106,16\r\n";
  for (int i = 1; i <= count; ++i) lines += "f" + std::to_string(i) + ",O,1\r\n";
  return lines;
}
// Kept at namespace scope because the failure case stores its c_str(); the pointer of a temporary
// string would dangle by the time the test runs.
const std::string kFortySevenFields = FieldLines(47);
std::string ElevenChoices() {
  std::string lines;
  // All lines go to field 2, so line number and choice number agree and the eleventh line asks for
  // choiceText(2, 11).
  for (int i = 1; i <= 11; ++i) lines += "2,choice " + std::to_string(i) + "\r\n";
  return lines;
}
const std::string kElevenChoices = ElevenChoices();

// The expected details show which check comes first: field 47 fails on fieldType, a choice for it
// on choiceCount. For the fields past the record, 4 + 16 + 87 = 107 is one byte more than the 106
// there are.
INSTANTIATE_TEST_SUITE_P(
    Loader, DefinitionFailures,
    ::testing::Values(
        FailureCase{"missing help line", "Helpline.scn", nullptr, errc::kFileNotFound, "Helpline.scn"},
        FailureCase{"missing file list", "Files.Dat", nullptr, errc::kFileNotFound, "Files.Dat"},
        FailureCase{"missing record definition", "club.DD", nullptr, errc::kFileNotFound, "club.DD"},
        FailureCase{"missing choice file", "club.Cho", nullptr, errc::kFileNotFound, "club.Cho"},
        FailureCase{"an empty file list names no base", "Files.Dat", "", errc::kFileNotFound, ".DD"},
        FailureCase{"a path in the file list", "Files.Dat", "../A/club\r\n", errc::kIllegalCall,
                    "Files.Dat item 1: \"../A/club\" is no plain file name of this directory"},
        FailureCase{"a trailing empty line in the file list is a second item", "Files.Dat", "club\r\n\r\n",
                    errc::kSubscriptOutOfRange, "Files.Dat item 2: fileNames(2)"},
        FailureCase{"more than 46 fields", "club.DD", kFortySevenFields.c_str(), errc::kSubscriptOutOfRange,
                    "club.DD field 47 \"f47\": fieldType(47)"},
        FailureCase{"a choice for field 47", "club.Cho", "47,x\r\n", errc::kSubscriptOutOfRange, "club.Cho line 1: choiceCount(47)"},
        FailureCase{"a choice for field -1", "club.Cho", "2,a\r\n-1,x\r\n", errc::kSubscriptOutOfRange, "club.Cho line 2: choiceCount(-1)"},
        FailureCase{"more than 10 choices", "club.Cho", kElevenChoices.c_str(), errc::kSubscriptOutOfRange,
                    "club.Cho line 11: choiceText(2, 11)"},
        FailureCase{"a width beyond 16 bits", "club.DD", "\"Club\",106,16\r\nname,A,40000\r\n", errc::kOverflow,
                    "40000"},
        FailureCase{"fields that run past the record", "club.DD", "\"Club\",106,16\r\nname,A,16\r\nrest,A,87\r\n",
                    errc::kSubscriptOutOfRange, "field 2 \"rest\""},
        FailureCase{"a negative width", "club.DD", "\"Club\",106,16\r\nname,A,-1\r\n", errc::kSubscriptOutOfRange,
                    "field 1"},
        FailureCase{"a database that does not open", "club.dbi", nullptr, errc::kBadFileNumber, "club.dbi: "}));

TEST_F(DefinitionsTest, AKeyOrMemberBlockPastAShortRecordIsAnError) {
  std::filesystem::remove("club.dbi");
  std::filesystem::remove("club.dbd");
  // With 40 bytes the field and the key both fit, ending at byte 20, so the load gets as far as
  // the member block, which would need 66.
  CreateDatabase(16, 40);
  WriteWholeFile("club.DD", "\"Club\",40,16\r\nname,A,16\r\n");
  RuntimeError e = LoadFailure();
  EXPECT_EQ(e.code(), errc::kSubscriptOutOfRange);
  EXPECT_NE(e.detail().find("memberBlock"), std::string::npos) << e.detail();
}

// Tries numbers just outside each range. Field 0 is not among them because it is valid, whereas
// choices, databases and file names count from 1.
TEST_F(DefinitionsTest, TablesAreBoundsChecked) {
  defs_.LoadDefinitions(engine_);
  DatabaseDefinition& d = defs_.Current();
  EXPECT_THROW(d.FieldType(47), RuntimeError);
  EXPECT_THROW(d.FieldView(-1), RuntimeError);
  EXPECT_THROW(d.ChoiceText(2, 0), RuntimeError);
  EXPECT_THROW(d.ChoiceText(2, 11), RuntimeError);
  EXPECT_THROW(defs_.Database(2), RuntimeError);
  EXPECT_THROW(defs_.Database(0), RuntimeError);
  EXPECT_THROW(defs_.FileName(2), RuntimeError);
}

}  // namespace
}  // namespace oak::defs
