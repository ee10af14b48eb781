// SPDX-License-Identifier: MIT
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

namespace oak::console {
namespace {

// The samples include both ends of the code page and 0x7F, where the lookup passes from ASCII to
// the high table.
TEST(Cp437, GlyphsOfTheWholeCodePage) {
  struct Case {
    std::uint8_t byte;
    char32_t shown;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x10, U'\u25BA'},
      {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x41, U'A'},      {0x7F, U'\u2302'},
      {0x82, U'\u00E9'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.shown) << "byte " << int(c.byte);
  }
}

TEST(Cp437, NoByteIsShownAsAControlCharacterOrTwoColumnsWide) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  std::string saved = previous != nullptr ? previous : "C";
  // wcwidth depends on LC_CTYPE. Where this locale is not installed, the width check is skipped
  // and only the range check runs.
  bool unicodeLocale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t shown = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    // Rules out 0x00-0x1F as well as 0x7F-0x9F, which are DEL and the C1 controls.
    EXPECT_TRUE(shown >= 0x20 && !(shown >= 0x7F && shown < 0xA0)) << "byte " << byte;
    if (unicodeLocale) {
      EXPECT_EQ(::wcwidth(static_cast<wchar_t>(shown)), 1) << "byte " << byte;
    }
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Cp437, TypedCharactersOfTheUpperHalfComeBackAsTheirBytes) {
  for (int byte = 0x80; byte < 256; ++byte) {
    // The round trip also proves that no two upper bytes share a glyph, as the search returns the
    // first match.
    auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(back.has_value()) << "byte " << byte;
    EXPECT_EQ(*back, byte);
  }
  EXPECT_EQ(UnicodeToCp437(U'q'), 'q');
  // The pictures of the low bytes would read as control keys.
  EXPECT_FALSE(UnicodeToCp437(U'\u2665').has_value());
  // The euro sign is in neither table.
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());
}

TEST(Cp437, NarrowTerminalsGetLineDrawingOrQuestionMarks) {
  EXPECT_EQ(Cp437ToNarrow('A').ch, 'A');
  EXPECT_FALSE(Cp437ToNarrow('A').lineDrawing);
  EXPECT_TRUE(Cp437ToNarrow(0xC9).lineDrawing);
  EXPECT_EQ(Cp437ToNarrow(0xC9).ch, 'l');
  EXPECT_EQ(Cp437ToNarrow(0xCD).ch, 'q');
  EXPECT_EQ(Cp437ToNarrow(0xBA).ch, 'x');
  EXPECT_EQ(Cp437ToNarrow(0xB1).ch, 'a');
  EXPECT_EQ(Cp437ToNarrow(0x82).ch, '?');
  // Whatever the byte, the result must be printable ASCII, line-drawing letters included.
  for (int byte = 0; byte < 256; ++byte) {
    NarrowGlyph glyph = Cp437ToNarrow(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(glyph.ch >= 0x20 && glyph.ch < 0x7F) << "byte " << byte;
  }
}

TEST(Cp437, TextBecomesTheUtf8OfItsGlyphs) {
  // The length 5 is given because the text holds a zero byte; without it the view would end after
  // three characters.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("A\x01\xC9\x00\x82", 5)), "A\u263A\u2554 \u00E9");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace oak::console
