// SPDX-License-Identifier: MIT
#include "console/cp437.h"

#include <array>
#include <string_view>

namespace oak::console {

namespace {

// Bytes 0x00-0x1F and 0x7F-0xFF; 0x20-0x7E are ASCII.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Ordered by byte: 0x7F sits at index 0 and 0x80-0xFF at 1 to 128, so a byte's index is the byte
// minus 0x7F. Byte 0xE1, for example, is index 98, 0x00DF. An entry added or dropped shifts every
// later glyph.
constexpr std::array<char32_t, 129> kHighGlyphs = {
    0x2302,  // 0x7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The curses line-drawing letters and the bytes shown with each. Double
// lines have no narrow form and become single lines.
struct LineDrawing {
  char letter;
  std::string_view bytes;
};
// No byte stands in two rows, so the order of the rows does not affect a lookup.
constexpr LineDrawing kLineDrawing[] = {
    {'x', "\xB3\xBA"},          // vertical line
    {'q', "\xC4\xCD"},          // horizontal line
    {'l', "\xDA\xC9\xD5\xD6"},  // corners
    {'k', "\xBF\xBB\xB8\xB7"},
    {'m', "\xC0\xC8\xD4\xD3"},
    {'j', "\xD9\xBC\xBE\xBD"},
    {'t', "\xC3\xCC\xC6\xC7"},  // T pieces
    {'u', "\xB4\xB9\xB5\xB6"},
    {'w', "\xC2\xCB\xD1\xD2"},
    {'v', "\xC1\xCA\xCF\xD0"},
    {'n', "\xC5\xCE\xD7\xD8"},          // crossing
    {'a', "\xB0\xB1\xB2"},              // shades
    {'0', "\xDB\xDC\xDD\xDE\xDF\xFE"},  // blocks
    {'f', "\xF8"},                      // degree
    {'g', "\xF1"},                      // plus or minus
    {'~', "\x07\xF9\xFA"},              // bullets
    {'y', "\xF3"},                      // less or equal
    {'z', "\xF2"},                      // greater or equal
    {'{', "\xE3"},                      // pi
    {'}', "\x9C"},                      // pound sign
    {'`', "\x04"},                      // diamond
    {'-', "\x18\x1E"},                  // arrows up
    {'.', "\x19\x1F"},                  // down
    {'+', "\x1A\x10"},                  // right
    {',', "\x1B\x11"},                  // left
};

// Returns 0 when no row holds the byte, which Cp437ToNarrow tests as false. The letter '0' of the
// blocks is the character 0x30, so it still counts as found.
char LineDrawingLetter(std::uint8_t ch) {
  for (const LineDrawing& entry : kLineDrawing) {
    if (entry.bytes.find(static_cast<char>(ch)) != std::string_view::npos) return entry.letter;
  }
  return 0;
}

}  // namespace

// 0x7F is left out of the ASCII range because it has a picture of its own, at the start of the
// high table. Byte 0x82 gives index 3, 0x00E9.
char32_t Cp437ToUnicode(std::uint8_t ch) {
  if (ch < 0x20) return kLowGlyphs[ch];
  if (ch < 0x7F) return ch;
  return kHighGlyphs[ch - 0x7F];
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  for (char byte : cp437) {
    char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes: 0x00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes: 0x2554 becomes E2 95 94. No longer form is needed, since the largest value in
      // either table is 0x266B.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<std::uint8_t>(ch);
  // Only the upper half: the pictures of 0x01-0x1F and 0x7F would read as
  // control keys.
  for (std::size_t i = 1; i < kHighGlyphs.size(); ++i) {
    // The reverse of the index in Cp437ToUnicode: 0x00E9 is found at i = 3 and gives 0x82.
    if (kHighGlyphs[i] == ch) return static_cast<std::uint8_t>(0x7F + i);
  }
  // Control characters end here too, so a typed Enter or Escape has no byte.
  return std::nullopt;
}

NarrowGlyph Cp437ToNarrow(std::uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return {static_cast<char>(ch), false};
  // 0x00 and 0xFF show as blanks (a space and a no-break space). They are in no line-drawing row,
  // so without this line they would come out as '?'.
  if (ch == 0x00 || ch == 0xFF) return {' ', false};
  if (char letter = LineDrawingLetter(ch)) return {letter, true};
  // What is left, such as the accented letters and the card suits other than the diamond, has no
  // line-drawing letter.
  return {'?', false};
}

}  // namespace oak::console
