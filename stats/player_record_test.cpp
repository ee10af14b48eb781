// SPDX-License-Identifier: MIT
#include "stats/player_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/files.h"
#include "platform/item_reader.h"
#include "stats/test_installation.h"
#include "tests/temp_directory.h"

namespace oak::stats {
namespace {

using testing::LoadedDisplayWidth;

// Tests the player record's number formats, code tables and byte layout, first on their own and
// then against an installation on disk. The plain tests need no files. Those on
// DefaultInstallationTest run in a temporary directory holding the data files and a newly created
// database; where they need the record definition, they load it and compare its views, types and
// choices with the constant tables. The fixture changes the current directory of the whole process
// and restores it afterwards, so these tests cannot share a process with others running at the
// same time.
struct PictureCase {
  const char* mask;
  double value;
  const char* shown;
};

class FormatPictureCases : public ::testing::TestWithParam<PictureCase> {};

TEST_P(FormatPictureCases, Shows) {
  const PictureCase& c = GetParam();
  EXPECT_EQ(FormatPicture(c.mask, c.value), c.shown) << c.mask << " of " << c.value;
}

// Sixteenths are exact in binary, which makes 1.0625 and 1.1875 true ties at three decimals: they
// go to the even digits 1.062 and 1.188. Other cases cover a value that outgrows its mask only by
// rounding, such as 999.9996, a sign that uses up a place, and a small negative value that loses
// its sign.
INSTANTIATE_TEST_SUITE_P(
    Masks, FormatPictureCases,
    ::testing::Values(PictureCase{"###", 0, "  0"}, PictureCase{"###", 999, "999"},
                      PictureCase{"###", 1234, "%1234"}, PictureCase{"###", -5, " -5"},
                      PictureCase{"###", -100, "%-100"}, PictureCase{"###", 2.5, "  2"},
                      PictureCase{"###", 3.5, "  4"}, PictureCase{"###", 999.5, "%1000"},
                      PictureCase{"###.###", 0.125, "  0.125"}, PictureCase{"###.###", 72.5, " 72.500"},
                      PictureCase{"###.###", 1.0625, "  1.062"}, PictureCase{"###.###", 1.1875, "  1.188"},
                      PictureCase{"###.###", 2.0 / 3.0, "  0.667"}, PictureCase{"###.###", 1234.5, "%1234.500"},
                      PictureCase{"###.###", 999.9996, "%1000.000"}, PictureCase{"###.###", -0.0001, "  0.000"},
                      PictureCase{"###.###", -12.25, "-12.250"}, PictureCase{"#####.###", 12345.678, "12345.678"},
                      PictureCase{"#####.###", 0.0625, "    0.062"}, PictureCase{"#####.###", 123456, "%123456.000"},
                      PictureCase{"###.", 12, " 12."}, PictureCase{"###.", 0.5, "  0."},
                      PictureCase{"###.", 1.5, "  2."}, PictureCase{"###.", 999.5, "%1000."}));

// The places and rounding are printf's, for halves, the singles of the
// player record and quotients of counts alike.
TEST(PlayerRecordTest, FormatPictureRoundsAsPrintfDoes) {
  // A fixed seed repeats the same values on each run of a build, so a failure can be reproduced.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> count(-40000, 40000);
  std::uniform_real_distribution<float> single(-70000, 70000);
  for (int i = 0; i < 20000; ++i) {
    // Sixteenths give ties at three decimals and halves give ties at none. In the quotient, "| 1"
    // makes the divisor odd and so never zero. The last value reaches about 5.7e12, to try long
    // whole parts.
    const double values[] = {count(random) / 16.0, count(random) / 2.0, single(random),
                             static_cast<double>(count(random)) / (count(random) | 1),
                             count(random) * 1e9 / 7};
    for (double value : values) {
      // Each mask is paired with the printf format of the same number of decimals; a changed mask
      // needs its format changed too.
      for (auto [mask, format] :
           {std::pair{"##############.###", "%.3f"}, std::pair{"##################", "%.0f"}}) {
        char expected[400];
        std::snprintf(expected, sizeof expected, format, value);
        // A value that rounds to zero shows no sign: compared elsewhere.
        if (std::strspn(expected, "-0.") == std::strlen(expected)) continue;
        const std::string shown = FormatPicture(mask, value);
        // Padding blanks and the overflow mark are skipped, so only the digits, sign and point are
        // compared here; the width is left to the cases above.
        EXPECT_EQ(shown.substr(shown.find_first_not_of(" %")), expected) << mask << " of " << value;
      }
    }
  }
}

TEST(PlayerRecordTest, RoundHalfEvenTakesTheEvenNeighbourOfAHalf) {
  // The result for -0.5 is a negative zero, which compares equal to 0. The last case has no
  // fraction and must come back unchanged, though it is far beyond the range of an int.
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},  {-0.5, 0}, {-1.5, -2},
                                             {-2.5, -2}, {2.49, 2},  {2.51, 3}, {-2.51, -3}, {7, 7},
                                             {32767.5, 32768}, {1e15 + 1, 1e15 + 1}};
  for (auto [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(PlayerRecordTest, CodeTablesTranslateBothWays) {
  // The three arrays run in parallel: place i of each describes the same field.
  const int coded[] = {kSkillLevel, kTeeCode, kSexCode, kPlayerType, kAppearance};
  const int widths[] = {8, 12, 6, 8, 18};
  const std::size_t sizes[] = {3, 4, 2, 2, 5};
  for (int i = 0; i < 5; ++i) {
    const CodeTable* table = CodeTableFor(coded[i]);
    ASSERT_NE(table, nullptr) << coded[i];
    EXPECT_EQ(table->width, widths[i]);
    ASSERT_EQ(table->entries.size(), sizes[i]);
    for (const CodeEntry& entry : table->entries) {
      // Comparing addresses also shows that codes are unique within a table: a repeated code would
      // find the earlier entry and fail. The next line does the same for entry words, with blanks
      // added to exercise the trimming.
      EXPECT_EQ(table->FindCode(entry.code), &entry);
      EXPECT_EQ(table->FindEntryWord(std::string(entry.entryWord) + "   "), &entry);
      // At most, not exactly: the appearance words have 17 characters in a field 18 wide.
      EXPECT_LE(entry.displayWord.size(), static_cast<std::size_t>(table->width));
      EXPECT_EQ(entry.displayWord.substr(0, entry.entryWord.size()), entry.entryWord);
    }
  }
  EXPECT_EQ(CodeTableFor(kSkillLevel)->FindCode(2)->displayWord, "Expert  ");
  EXPECT_EQ(CodeTableFor(kTeeCode)->FindEntryWord("Pro")->code, 6);
  EXPECT_EQ(CodeTableFor(kAppearance)->FindCode(3)->displayWord, "Medium Brown Hair");
  EXPECT_EQ(CodeTableFor(kSkillLevel)->FindCode(5), nullptr);
  // Case counts, and so does the leading blank in the next check.
  EXPECT_EQ(CodeTableFor(kSkillLevel)->FindEntryWord("expert"), nullptr);
  EXPECT_EQ(CodeTableFor(kSkillLevel)->FindEntryWord(" Expert"), nullptr);
  EXPECT_EQ(CodeTableFor(kGameWord6), nullptr);
  EXPECT_EQ(CodeTableFor(kPlayerName), nullptr);
}

TEST(PlayerRecordTest, TheLayoutCoversTheRecordFromByteFive) {
  // Bytes 1 to 4 are the engine's link field. From byte 5 each field has to start where the one
  // before it ended, which rules out gaps and overlaps.
  int next = 5;
  int field = 1;
  for (const FieldLayout& f : PlayerRecordLayout()) {
    EXPECT_EQ(f.field, field++);
    EXPECT_EQ(f.firstByte, next) << f.name;
    next += f.width;
  }
  EXPECT_EQ(field - 1, kFieldCount);
  // The last field starts at byte 103 and is 4 wide, so next ends at 107, one past the record.
  EXPECT_EQ(next - 1, kRecordLength);
  // Field 29 takes bytes 65 and 66, and 4 + 62 is 66: the member block ends with a whole field,
  // just before the derived statistics.
  EXPECT_EQ(PlayerRecordLayout()[kGameTotal29 - 1].firstByte + 1, 4 + kMemberBytes);
}

// The default installation of data/, copied into a fresh directory with a
// player database created by the engine as oakmake creates it.
class DefaultInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("OAK_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "OAK_SOURCE_DIR is not set";
    // Remembered before the directory changes, because TearDown has to return there.
    previous_ = std::filesystem::current_path();
    dir_ = oak::testing::NewTemporaryDirectory("oak_install");
    ASSERT_FALSE(dir_.empty());
    for (const char* name : kInstallationFiles) {
      std::filesystem::copy_file(std::filesystem::path(source) / "data" / name, dir_ / name);
    }
    // The database below is created under relative names, so this change must come first for it to
    // land in the temporary directory.
    std::filesystem::current_path(dir_);
    // A separate engine creates the database and closes it again, so that the engine under test
    // starts with files that already exist.
    db::Engine maker;
    maker.DbInit();
    std::int16_t dataFile = 0;
    maker.DbCreate(1, dataFile, "oakstats.dbi", kKeyLength, "oakstats.dbd", kRecordLength);
    ASSERT_EQ(maker.dbStatus, 0);
    maker.DbClose(1);
    engine_.DbInit();
  }
  // The file is closed and the old directory restored before the removal, so that the process
  // neither holds a file in the directory nor stands in it.
  void TearDown() override {
    engine_.DbClose(1);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // The two database files are not listed, since SetUp creates them.
  static constexpr const char* kInstallationFiles[] = {"Files.Dat",    "Helpline.scn", "Normal.fil",  "OakStats.M",
                                                       "oakstats.Cho", "oakstats.DD",  "oakstats.scn"};
  std::filesystem::path previous_, dir_;
  db::Engine engine_;
  defs::Definitions defs_;
};

TEST_F(DefaultInstallationTest, EveryFileEndsItsLinesWithCarriageReturnAndLineFeed) {
  for (const char* name : kInstallationFiles) {
    std::string content = ReadWholeFile(name);
    // Guards the substr below, whose start would wrap around for content shorter than two bytes.
    ASSERT_GE(content.size(), 2u) << name;
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << name;
    // Both directions are checked, so a lone line feed and a lone carriage return each fail. The
    // index tests come first to keep the neighbour's index inside the content.
    for (std::size_t i = 0; i < content.size(); ++i) {
      if (content[i] == '\n') {
        EXPECT_TRUE(i > 0 && content[i - 1] == '\r') << name << " byte " << i;
      }
      if (content[i] == '\r') {
        EXPECT_TRUE(i + 1 < content.size() && content[i + 1] == '\n') << name << " byte " << i;
      }
    }
  }
}

TEST_F(DefaultInstallationTest, LaysEveryFieldAtItsBytePosition) {
  defs_.LoadDefinitions(engine_);
  EXPECT_EQ(defs_.FileName(1), "oakstats");
  defs::DatabaseDefinition& d = defs_.Current();
  EXPECT_EQ(d.keyWidth, kKeyLength);
  EXPECT_EQ(d.recordLength, kRecordLength);
  // Fatal, because the loop below asks for the views of all 39 fields.
  ASSERT_EQ(d.fieldCount, kFieldCount);
  std::span<std::uint8_t> record = engine_.RecordBuffer(d.dataFileNumber);
  // The views point into the engine's record buffer, so subtracting addresses gives a 0-based
  // offset; the layout counts bytes from 1, hence the firstByte - 1 below.
  auto offset = [&](const db::View& view) { return view.bytes().data() - record.data(); };
  for (const FieldLayout& f : PlayerRecordLayout()) {
    SCOPED_TRACE(std::string(f.name));
    EXPECT_EQ(offset(d.FieldView(f.field)), f.firstByte - 1);
    EXPECT_EQ(d.FieldView(f.field).width(), static_cast<std::size_t>(f.width));
    EXPECT_EQ(d.FieldType(f.field), std::string(1, f.type));
    EXPECT_EQ(d.FieldWidth(f.field), LoadedDisplayWidth(f));
  }
  // Offset 4 is byte 5, where the player name starts: the key is the name field itself seen
  // through another view.
  EXPECT_EQ(offset(d.keyField), 4);
  EXPECT_EQ(d.keyField.width(), static_cast<std::size_t>(kKeyLength));
  EXPECT_EQ(offset(defs_.memberBlock), 4);
  EXPECT_EQ(defs_.memberBlock.width(), static_cast<std::size_t>(kMemberBytes));
}

TEST_F(DefaultInstallationTest, EveryFieldIsReadAndWrittenThroughItsView) {
  defs_.LoadDefinitions(engine_);
  defs::DatabaseDefinition& d = defs_.Current();
  std::span<std::uint8_t> record = engine_.RecordBuffer(d.dataFileNumber);
  // Cleared first, so that a write straying into the link field would show in the check of
  // record[0].
  std::fill(record.begin(), record.end(), 0);
  // All fields are written before any is read back, so a field that overlaps another would have
  // been overwritten by the time it is checked.
  for (const FieldLayout& f : PlayerRecordLayout()) {
    const db::View& view = d.FieldView(f.field);
    if (f.type == 'A') view.Set("Jack");
    if (f.type == 'I') view.SetInt16(static_cast<std::int16_t>(-100 * f.field));
    // Fields 8 to 17 get 208 to 217, values above 127 that would turn negative if a byte were read
    // as signed.
    if (f.type == 'O') view.SetByte(static_cast<std::uint8_t>(200 + f.field));
    if (f.type == 'S') view.SetSingle(static_cast<float>(f.field) + 0.25f);
  }
  for (const FieldLayout& f : PlayerRecordLayout()) {
    SCOPED_TRACE(std::string(f.name));
    const std::uint8_t* bytes = record.data() + f.firstByte - 1;
    if (f.type == 'A') {
      // The four letters are stored with twelve blanks after them, filling the 16 bytes.
      EXPECT_EQ(std::string(bytes, bytes + f.width), "Jack            ");
    }
    if (f.type == 'I') {
      // The low byte is stored first. Field 29 holds -2900, which is F4AC in 16 bits, so its bytes
      // are AC and then F4.
      auto value = static_cast<std::uint16_t>(-100 * f.field);
      EXPECT_EQ(bytes[0], value & 0xFF);
      EXPECT_EQ(bytes[1], value >> 8);
      EXPECT_EQ(d.FieldView(f.field).GetInt16(), -100 * f.field);
    }
    if (f.type == 'O') {
      EXPECT_EQ(bytes[0], 200 + f.field);
    }
    if (f.type == 'S') {
      float value;
      // Copied and not read through a float pointer, since the fields have no alignment: the first
      // single starts at offset 66. The exact comparison holds because small whole numbers plus
      // 0.25 are exact in a float.
      std::memcpy(&value, bytes, 4);
      EXPECT_EQ(value, static_cast<float>(f.field) + 0.25f);
    }
  }
  EXPECT_EQ(record[0], 0);  // the link field is the engine's
  EXPECT_EQ(d.keyField.Get(), "Jack            ");
  // The block's last byte is the high byte of field 29, F4 for -2900.
  EXPECT_EQ(defs_.memberBlock.bytes().back(), static_cast<std::uint16_t>(-100 * kGameTotal29) >> 8);
}

TEST_F(DefaultInstallationTest, ChoiceListsOfferTheEntryWords) {
  defs_.LoadDefinitions(engine_);
  const defs::DatabaseDefinition& d = defs_.Current();
  std::set<int> coded;
  // Goes through all field numbers, 0 included, so that a choice list on a field without a code
  // table is noticed as well.
  for (int field = 0; field <= defs::kMaxFields; ++field) {
    const CodeTable* table = CodeTableFor(field);
    if (table == nullptr) {
      EXPECT_EQ(d.ChoiceCount(field), 0) << field;
      continue;
    }
    coded.insert(field);
    ASSERT_EQ(d.ChoiceCount(field), static_cast<int>(table->entries.size())) << field;
    for (std::size_t i = 0; i < table->entries.size(); ++i) {
      // Choices are numbered from 1, table entries from 0.
      EXPECT_EQ(d.ChoiceText(field, static_cast<int>(i) + 1), table->entries[i].entryWord);
    }
  }
  // Without this, a coded field that had lost both its table and its choices would pass the loop
  // unnoticed.
  EXPECT_EQ(coded, (std::set<int>{kSkillLevel, kTeeCode, kSexCode, kPlayerType, kAppearance}));
}

TEST_F(DefaultInstallationTest, HelpLineMenuAndHealthFlag) {
  defs_.LoadDefinitions(engine_);
  EXPECT_FALSE(defs_.helpLine.empty());
  EXPECT_LE(defs_.helpLine.size(), 78u);
  for (const char* key : {"F2", "F4", "F5", "F7", "F8", "F9", "F10", "PgUp", "PgDn", "Esc"}) {
    EXPECT_NE(defs_.helpLine.find(key), std::string::npos) << key;
  }

  ItemReader menu = ItemReader::OpenFile("OakStats.M");
  std::vector<std::string> items;
  while (!menu.AtEnd()) items.push_back(menu.ReadTextItem());
  ASSERT_EQ(items.size(), 10u);
  std::set<char> letters;
  // The letters are gathered in upper case, so two items differing only in case count as one and
  // make the set smaller than 10. The casts matter because the character functions are undefined
  // for negative char values.
  for (const std::string& item : items) {
    ASSERT_FALSE(item.empty());
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(item[0]))) << item;
    letters.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))));
  }
  EXPECT_EQ(letters.size(), 10u) << "every item needs a first letter of its own";

  EXPECT_EQ(ItemReader::OpenFile("Normal.fil").ReadTextItem(), "Yes");
}

}  // namespace
}  // namespace oak::stats
