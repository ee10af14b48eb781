// SPDX-License-Identifier: MIT
#include "tools/hex.h"

#include <array>

namespace oak::tools {

namespace {

// The value of each character as a hex digit, or -1.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return values;
}();

// The cast keeps a byte above 127 from becoming a negative index where char is signed: 0xE9 looks
// up entry 233.
int DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

}  // namespace

void AppendHex(std::span<const std::uint8_t> bytes, std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // One resize makes room for two digits a byte, and the loop then writes through a pointer just
  // behind the text already there: 0x2f after "ab" gives "ab2f".
  const std::size_t at = text.size();
  text.resize(at + 2 * bytes.size());
  char* digit = text.data() + at;
  for (std::uint8_t b : bytes) {
    *digit++ = kDigits[b >> 4];
    *digit++ = kDigits[b & 15];
  }
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendHex(bytes, text);
  return text;
}

bool FromHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.resize(text.size() / 2);
  int invalid = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = DigitValue(text[2 * i]);
    const int low = DigitValue(text[2 * i + 1]);
    // The value -1 has its sign bit set and or-ing cannot clear it, so one test after the loop
    // covers the whole text: "4g" gives 4 | -1 = -1.
    invalid |= high | low;  // negative once any digit is not one
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return invalid >= 0;
}

}  // namespace oak::tools
