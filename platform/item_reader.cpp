// SPDX-License-Identifier: MIT
#include "platform/item_reader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"

namespace oak {

namespace {

// Cuts a text held whole in memory into text items, numbers and lines, with one position that only
// moves forward. Each read gathers characters up to a delimiter and then consumes at most one
// delimiter, so the different reads can be mixed freely. A number goes from its gathered
// characters through a prefix parse to a rounded 16-bit value. Reads at the end do not fail; they
// give an empty string or 0.
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kTab = '\t';
constexpr char kQuote = '"';

// std::isdigit is undefined for negative values, which bytes above 127 have where char is signed.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the digit run of `text` starting at `from`.
std::size_t DigitsAt(std::string_view text, std::size_t from) {
  std::size_t n = 0;
  while (from + n < text.size() && IsDigit(text[from + n])) ++n;
  return n;
}

}  // namespace

double LeadingNumber(std::string_view text) {
  std::size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  std::size_t mantissaDigits = DigitsAt(text, end);
  end += mantissaDigits;
  if (end < text.size() && text[end] == '.') {
    std::size_t fraction = DigitsAt(text, end + 1);
    mantissaDigits += fraction;
    end += 1 + fraction;
  }
  if (mantissaDigits == 0) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E' || text[end] == 'd' || text[end] == 'D')) {
    std::size_t sign = end + 1 < text.size() && (text[end + 1] == '+' || text[end + 1] == '-') ? 1 : 0;
    std::size_t exponent = DigitsAt(text, end + 1 + sign);
    // Only an exponent with digits counts: "3e" ends after the 3, while "1.5e+1" moves the end
    // from 3 to 6.
    if (exponent > 0) end += 1 + sign + exponent;
  }
  // strtod does not know the "D" exponent; it is the same as "E".
  std::string number(text.substr(0, end));
  for (char& c : number) {
    if (c == 'd' || c == 'D') c = 'E';
  }
  // Only the measured prefix gets here, so forms strtod would also accept are cut off before:
  // "0x10" gives 0.
  return std::strtod(number.c_str(), nullptr);
}

std::int16_t RoundToInt16(double value, const std::string& what) {
  // nearbyint rounds halves to even in the default rounding mode.
  double rounded = std::nearbyint(value);
  // The negated test also catches a NaN. It comes after rounding, so 32767.4 passes as 32767 and
  // 32767.5 fails as 32768.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) Raise(errc::kOverflow, what);
  return static_cast<std::int16_t>(rounded);
}

ItemReader::ItemReader(std::string content) : content_(std::move(content)) {}

ItemReader ItemReader::OpenFile(const std::string& name) {
  ItemReader reader(ReadWholeFile(name));
  reader.name_ = name;
  return reader;
}

bool ItemReader::AtEnd() const { return pos_ >= content_.size() || content_[pos_] == kEndOfFileMark; }

// A line ends with a carriage return (and the line feed after it) or, in a
// file saved with bare line feeds, with a line feed alone.
bool ItemReader::AtLineEnd() const {
  return !AtEnd() && (content_[pos_] == kCarriageReturn || content_[pos_] == kLineFeed);
}

bool ItemReader::AtEndOfItem() const { return AtEnd() || content_[pos_] == ',' || AtLineEnd(); }

void ItemReader::SkipBlanksAndTabs() {
  while (pos_ < content_.size() && (content_[pos_] == ' ' || content_[pos_] == kTab)) ++pos_;
}

void ItemReader::SkipBlanks() {
  while (pos_ < content_.size() && content_[pos_] == ' ') ++pos_;
}

void ItemReader::ConsumeDelimiter() {
  if (AtEnd()) return;
  if (content_[pos_] == ',') {
    ++pos_;
  } else if (content_[pos_] == kCarriageReturn) {
    ++pos_;
    if (pos_ < content_.size() && content_[pos_] == kLineFeed) ++pos_;
  } else if (content_[pos_] == kLineFeed) {
    ++pos_;
  }
}

std::string ItemReader::ReadTextItem() {
  SkipBlanks();
  std::string item;
  if (!AtEnd() && content_[pos_] == kQuote) {
    ++pos_;
    while (!AtEnd() && content_[pos_] != kQuote) item += content_[pos_++];
    if (!AtEnd()) ++pos_;
    // Text right after the closing quote is no delimiter and stays for the next read: "ab"cd gives
    // ab, then cd.
    SkipBlanksAndTabs();
  } else {
    for (; !AtEndOfItem(); ++pos_) {
      if (content_[pos_] != kTab) item += content_[pos_];
    }
  }
  ConsumeDelimiter();
  return item;
}

std::int16_t ItemReader::ReadNumberItem() {
  SkipBlanks();
  std::string characters;
  for (; !AtEndOfItem() && content_[pos_] != ' '; ++pos_) {
    if (content_[pos_] != kTab) characters += content_[pos_];
  }
  // In "7  ,8" the comma still belongs to the 7; left unread, it would make an extra item of 0.
  SkipBlanksAndTabs();
  ConsumeDelimiter();
  std::string what = name_.empty() ? characters : name_ + ": " + characters;
  return RoundToInt16(LeadingNumber(characters), what);
}

std::string ItemReader::ReadLine() {
  std::string line;
  while (!AtEnd() && !AtLineEnd()) line += content_[pos_++];
  ConsumeDelimiter();
  return line;
}

}  // namespace oak
