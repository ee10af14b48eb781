// SPDX-License-Identifier: MIT
// Code page 437, the character set of the screen cells, and how its 256
// characters look on today's terminals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oak::console {

// The Unicode character that shows a code page 437 byte. Every byte has a
// printable glyph: 0x00 is a blank, 0x01-0x1F and 0x7F are the pictures
// (smileys, card suits, arrows, the house), never control characters.
char32_t Cp437ToUnicode(std::uint8_t ch);

// Code page 437 text as the UTF-8 of its glyphs, so that no byte of it acts
// on a terminal or on whatever reads it.
std::string Cp437ToUtf8(std::string_view cp437);

// The byte for a typed Unicode character, when code page 437 has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// How a byte looks on a terminal without Unicode: a printable ASCII
// character, or (lineDrawing) the key letter of a curses line-drawing
// character (ACS) such as 'q' for a horizontal line. Characters with no
// narrow look are '?'.
struct NarrowGlyph {
  char ch;
  bool lineDrawing;
};
NarrowGlyph Cp437ToNarrow(std::uint8_t ch);

}  // namespace oak::console
