// SPDX-License-Identifier: MIT
#include "platform/item_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace oak {
namespace {

// A script of reads over some bytes: 'T' text item, 'N' number item, 'L'
// line; the results in order (numbers as digits), then whether the reader is
// at the end.
struct ReadCase {
  // Printed when a check fails, because the parameterized cases are otherwise told apart only by
  // their index.
  const char* rule;
  std::string bytes;
  // One letter for each read, done from left to right; an empty script leaves the reader
  // untouched, so atEnd then describes a fresh one.
  std::string reads;
  std::vector<std::string> expected;
  bool atEnd;
};

// Takes the reader by reference, so that the caller can ask afterwards where the reads left it.
// Numbers are turned into text to let one vector hold the results of mixed reads.
std::vector<std::string> ReadAll(ItemReader& reader, const std::string& reads) {
  std::vector<std::string> got;
  for (char op : reads) {
    if (op == 'T') got.push_back(reader.ReadTextItem());
    if (op == 'N') got.push_back(std::to_string(reader.ReadNumberItem()));
    if (op == 'L') got.push_back(reader.ReadLine());
  }
  return got;
}

// A string rather than a char, so that + joins it to the literals around it.
const std::string kEof(1, kEndOfFileMark);

class ItemReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ItemReaderCases, ReadsAsTheRuleSays) {
  const ReadCase& c = GetParam();
  ItemReader reader(c.bytes);
  // The reads must come before the AtEnd check below, which looks at the position they leave
  // behind. Comparing whole vectors also checks the number of results.
  EXPECT_EQ(ReadAll(reader, c.reads), c.expected) << c.rule;
  EXPECT_EQ(reader.AtEnd(), c.atEnd) << c.rule;
}

// The scripts often read one item more than seems needed, to show where the item before it
// stopped. In "3, Expert" the N takes the 3 and its comma, and the L then gets " Expert" with its
// blank. In "1.5e1,-.5E+1,2D2" the values are 15, -5 and 200. At the limits, -32768.5 lies halfway
// and goes to the even -32768, so it still fits.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemReaderCases,
    ::testing::Values(
        ReadCase{"blanks before a text item are skipped", "   abc,  def", "TT", {"abc", "def"}, true},
        ReadCase{"blanks inside and at the end stay", "a b  ,x", "TT", {"a b  ", "x"}, true},
        ReadCase{"a quoted item holds commas and leading blanks", "\"  a, b \",next", "TT", {"  a, b ", "next"}, true},
        ReadCase{"blanks and tabs after the closing quote are skipped", "\"x\" \t ,y", "TT", {"x", "y"}, true},
        ReadCase{"a line feed after the closing quote ends the line", "\"x\" \t\n\ny", "TTT", {"x", "", "y"}, true},
        ReadCase{"a quoted item ends its line", "\"x\"\r\ny", "TT", {"x", "y"}, true},
        ReadCase{"text right after a closing quote starts the next item", "\"ab\"cd,e", "TTT", {"ab", "cd", "e"}, true},
        ReadCase{"an unclosed quote runs to the end", "\"ab, c", "T", {"ab, c"}, true},
        ReadCase{"CR LF ends an item", "a\r\nb\r\n", "TT", {"a", "b"}, true},
        ReadCase{"a CR alone ends an item", "a\rb", "TT", {"a", "b"}, true},
        ReadCase{"tabs are dropped from an unquoted item", "a\tb\tc,d", "TT", {"abc", "d"}, true},
        ReadCase{"a line feed alone ends an item", "a\nb\n", "TT", {"a", "b"}, true},
        ReadCase{"an empty line of line feed ends is an empty item", "a\n\nb", "TTT", {"a", "", "b"}, true},
        ReadCase{"a quote inside an unquoted item is text", "ab\"c\",d", "TT", {"ab\"c\"", "d"}, true},
        ReadCase{"empty items between commas", ",,x", "TTT", {"", "", "x"}, true},
        ReadCase{"byte 26 ends the file", "a" + kEof + ",b", "TT", {"a", ""}, true},
        ReadCase{"an item at the end of the file is empty", "a", "TT", {"a", ""}, true},
        ReadCase{"a line end before the end leaves nothing", "a\r\n", "T", {"a"}, true},
        ReadCase{"an empty line is an empty item", "a\r\n\r\n", "TT", {"a", ""}, true},
        ReadCase{"numbers separated by commas and line ends", " 12,34\r\n-5", "NNN", {"12", "34", "-5"}, true},
        ReadCase{"blanks after a number are skipped up to its comma", "7  ,8", "NN", {"7", "8"}, true},
        ReadCase{"a blank ends a number", "12 34", "NN", {"12", "34"}, true},
        ReadCase{"a number stops at the first other character", "12abc,x3,", "NN", {"12", "0"}, true},
        ReadCase{"no characters give 0", ",", "NN", {"0", "0"}, true},
        ReadCase{"tabs are dropped from a number", "1\t2\t3,9", "NN", {"123", "9"}, true},
        ReadCase{"a line feed alone ends a number", "106\n16 \n-5", "NNN", {"106", "16", "-5"}, true},
        ReadCase{"decimal point and exponent", "1.5e1,-.5E+1,2D2", "NNN", {"15", "-5", "200"}, true},
        ReadCase{"an exponent without digits is not part of the number", "3e,4", "NN", {"3", "4"}, true},
        ReadCase{"halves round to the even neighbour", "2.5,3.5,-2.5,0.5,1.49", "NNNNN", {"2", "4", "-2", "0", "1"}, true},
        ReadCase{"the 16-bit limits", "32767,-32768,32767.4,-32768.5", "NNNN", {"32767", "-32768", "32767", "-32768"}, true},
        ReadCase{"a number then the rest of its line", "3, Expert\r\n4,Novice", "NLNL", {"3", " Expert", "4", "Novice"}, true},
        ReadCase{"a line keeps commas, quotes and blanks", "a, \"b\" c \r\nd", "LL", {"a, \"b\" c ", "d"}, true},
        ReadCase{"a line feed alone ends a line", "3,Expert\n4, Novice\n", "NLNL", {"3", "Expert", "4", " Novice"}, true},
        ReadCase{"a CR alone ends a line", "a\rb", "LL", {"a", "b"}, true},
        ReadCase{"byte 26 ends a line and the file", "ab" + kEof + "cd", "L", {"ab"}, true},
        ReadCase{"not at the end while characters remain", "a,b", "T", {"a"}, false},
        ReadCase{"blanks only are not the end", "  ", "", {}, false}));

// A file saved with line feeds alone reads as the same file in CR LF: the
// same items, numbers and lines, and the end at the same place.
TEST(ItemReaderTest, LineFeedFilesReadAsTheirCarriageReturnTwins) {
  struct Twin {
    std::string crlf;
    std::string reads;
  };
  // The scripts cross line ends in different ways: after numbers, quoted items, plain items and
  // whole lines. In the third text the last N meets the empty line and gives 0, and the last L
  // finds the end and gives an empty string. In the fourth the third T stops at the mark, so
  // "rest" is not read.
  const Twin twins[] = {
      {"Players,106,16\r\nName,A,16\r\nSkill,I,2\r\n", "TNNTTNTTN"},
      {"2\r\n\"   Name :x01\"\r\nplain, split\r\n\r\n", "NTTTT"},
      {"3,Expert\r\n3, Advanced \r\n\r\n", "NLNLNL"},
      {"\"quoted\"  \r\nnext\r\n" + kEof + "rest", "TTT"},
  };
  for (const Twin& twin : twins) {
    std::string lf = twin.crlf;
    // Erasing the carriage return leaves `at` on the line feed, so the search goes on from there
    // without skipping a character.
    for (std::size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at)) lf.erase(at, 1);
    ItemReader crlfReader(twin.crlf);
    ItemReader lfReader(lf);
    // Each text has two separate readers, so the order in which the two ReadAll calls are
    // evaluated does not matter.
    EXPECT_EQ(ReadAll(lfReader, twin.reads), ReadAll(crlfReader, twin.reads)) << twin.crlf;
    EXPECT_EQ(lfReader.AtEnd(), crlfReader.AtEnd()) << twin.crlf;
  }
}

TEST(ItemReaderTest, NumbersOutside16BitsAreOverflow) {
  // 32767.5 is out only because its half rounds to the even 32768. The last value is too large
  // even for a double: strtod gives minus infinity, which the range check refuses as well.
  for (const char* bytes : {"32768", "-32769", "32767.5", "1e10", "-1e99999"}) {
    ItemReader reader(bytes);
    try {
      reader.ReadNumberItem();
      // Records the failure without leaving the test, so the remaining values are still tried.
      ADD_FAILURE() << bytes << " was read";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), errc::kOverflow) << bytes;
      // The reader was built from content and has no name, so the detail must come from the
      // characters of the number itself.
      EXPECT_NE(e.detail().find(bytes), std::string::npos) << e.detail();
    }
  }
}

TEST(ItemReaderTest, AMissingFileIsFileNotFoundNamingIt) {
  try {
    ItemReader::OpenFile("no-such-dir/Helpline.scn");
    FAIL() << "opened";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), errc::kFileNotFound);
    // Looks for the last part of the path only, leaving the rest of the wording open.
    EXPECT_NE(e.detail().find("Helpline.scn"), std::string::npos) << e.detail();
  }
}

// Exact comparison of doubles works here because the expected values, -12.25 included, have exact
// binary forms. "07" shows that a leading zero does not change the base.
TEST(ItemReaderTest, LeadingNumberReadsThePrefixOnly) {
  EXPECT_EQ(LeadingNumber("07"), 7);
  EXPECT_EQ(LeadingNumber("7*"), 7);
  EXPECT_EQ(LeadingNumber("x7"), 0);
  EXPECT_EQ(LeadingNumber("-"), 0);
  EXPECT_EQ(LeadingNumber("-12.25x"), -12.25);
  EXPECT_EQ(LeadingNumber(""), 0);
}

}  // namespace
}  // namespace oak
