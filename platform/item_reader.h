// SPDX-License-Identifier: MIT
// Sequential text files read as items (separated by commas and line ends,
// optionally quoted), number items and whole lines, with byte 26 as the
// end-of-file mark: the form of the definition, screen and menu files.
// Lines end with a carriage return and line feed or, as files edited on
// Linux are saved, with a line feed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oak {

// The end-of-file mark of text files.
inline constexpr char kEndOfFileMark = 26;

// The decimal number at the start of `text`: optional sign, digits, optional
// decimal point and exponent; reading stops at the first other character and
// no digits give 0 (the rule of number items and of screen field markers).
double LeadingNumber(std::string_view text);

// `value` rounded half to even into 16 bits; outside -32768..32767 it is the
// run-time error 6 (overflow), naming `what`.
std::int16_t RoundToInt16(double value, const std::string& what);

class ItemReader {
 public:
  explicit ItemReader(std::string content);
  // Reads the whole file; a missing file is the run-time error 53.
  static ItemReader OpenFile(const std::string& name);

  // A text item: blanks before it skipped; quoted (commas and blanks kept)
  // or up to a comma or line end (tabs dropped).
  std::string ReadTextItem();
  // A number item, rounded half to even; error 6 outside -32768..32767.
  std::int16_t ReadNumberItem();
  // The characters up to the next line end, as they are.
  std::string ReadLine();
  // No character left, or the next one is the end-of-file mark.
  bool AtEnd() const;

  // The file name given to OpenFile (empty for content given directly).
  const std::string& name() const { return name_; }

 private:
  bool AtLineEnd() const;
  bool AtEndOfItem() const;
  void SkipBlanks();
  void SkipBlanksAndTabs();
  // Consumes one comma, or a line end: a carriage return with a line feed
  // right after it, or a line feed alone.
  void ConsumeDelimiter();

  std::string content_;
  std::size_t pos_ = 0;
  std::string name_;
};

}  // namespace oak
