// SPDX-License-Identifier: MIT
#include "shell/error_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/error.h"

namespace oak::shell {

namespace {

// The print zones of the report are 14 columns wide: a value after a label
// starts in column 15.
constexpr int kValueColumn = 14;  // 0-based
constexpr std::string_view kPrompt = "Press the [Enter] key to continue";
constexpr std::string_view kRedo = "?Redo from start";

// EACCES, EPERM and EROFS share one code because the report makes no difference between them. An
// errno without a case, 0 included, falls to the device I/O code, so no errno is left without one.
int CodeOfErrno(int error) {
  switch (error) {
    case ENOENT: return errc::kFileNotFound;
    case ENOSPC: return errc::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return errc::kPermissionDenied;
    case ENOMEM: return errc::kOutOfMemory;
    default: return errc::kDeviceIo;
  }
}

void NewLine(console::Console& console) { console.SetCursorPosition(console.CursorRow() + 1, 0); }

void PrintLine(console::Console& console, std::string_view text) {
  console.WriteAtCursor(text);
  NewLine(console);
}

// The rows the report leaves free below it: an empty line and the prompt.
constexpr int kRowsAfterReport = 2;

// A label and its value in the next print zone. A value longer than the
// rest of the line continues on the next lines, from the same column, as
// far as the screen has room above the prompt.
void PrintField(console::Console& console, std::string_view label, std::string_view value) {
  // With 80 columns this is 66: a value of 150 characters is printed as pieces of 66, 66 and 18.
  constexpr auto kRoom = static_cast<std::size_t>(console::kColumns - kValueColumn);
  int row = console.CursorRow();
  console.WriteAtCursor(label);
  // With 25 rows this is row 22 counted from 0, which keeps rows 23 and 24 for the empty line and
  // the prompt. What is left of a value after that row is dropped.
  const int lastRow = std::max(row, console::kRows - 1 - kRowsAfterReport);
  // The body runs once even for an empty value, so its label still gets a row and the next field
  // starts below it.
  do {
    console.SetCursorPosition(row, kValueColumn);
    console.WriteAtCursor(value.substr(0, std::min(kRoom, value.size())));
    value.remove_prefix(std::min(kRoom, value.size()));
    ++row;
  } while (!value.empty() && row <= lastRow);
  // The next PrintField takes its row from the cursor, so the cursor must end below the last
  // piece.
  console.SetCursorPosition(row, 0);
}

// A line that is empty or all blanks counts as a number, which lets a bare Enter end AwaitEnter.
bool IsNumber(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  std::size_t last = line.find_last_not_of(' ');
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  std::string text(line.substr(first, last - first + 1));
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  // strtod must have consumed the whole trimmed text: "12x" stops at the x and is refused. The
  // search for a digit refuses "inf" and "nan", which strtod accepts.
  return end == text.c_str() + text.size() && text.find_first_of("0123456789") != std::string::npos;
}

// One line typed with echo: printable characters, Backspace, Enter.
std::string ReadLine(console::Console& console) {
  std::string line;
  // Row and start column are taken once, and each later position follows from the length of the
  // line. After the 33 characters of the prompt the first key lands in column 33, counted from 0.
  int row = console.CursorRow();
  int startCol = console.CursorColumn();
  for (;;) {
    console.SetHardwareCursor(row, startCol + static_cast<int>(line.size()));
    if (!console.KeyWaiting()) {
      console.WaitForInput(-1);
      continue;
    }
    std::string key = console.ReadKeyNoWait();
    if (key.size() != 1) continue;  // extended keys mean nothing here
    char c = key[0];
    // Enter is not echoed and the cursor stays on this row; AwaitEnter moves it down on both of
    // its ways.
    if (c == '\r') return line;
    if (c == '\b') {
      // With nothing typed, Backspace is ignored, so it cannot eat into the prompt.
      if (line.empty()) continue;
      line.pop_back();
      // The blank wipes the character but advances the cursor, so the position is set once before
      // the write and again after it.
      console.SetCursorPosition(row, startCol + static_cast<int>(line.size()));
      console.WriteAtCursor(" ");
      console.SetCursorPosition(row, startCol + static_cast<int>(line.size()));
    } else if (static_cast<unsigned char>(c) >= ' ' &&
               startCol + static_cast<int>(line.size()) + 1 < console::kColumns) {
      // Reached only while a column stays free for the cursor. On 80 columns, after the prompt,
      // the line holds at most 46 characters and further ones are ignored.
      line += c;
      console.WriteAtCursor(key);
    }
  }
}

}  // namespace

ErrorReport DescribeCurrentException() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type; with
    // none active this would end in std::terminate. Their order matters: filesystem_error and
    // ios_base::failure derive from system_error and must stand before it, and std::exception must
    // follow the classes derived from it.
    throw;
  } catch (const RuntimeError& e) {
    return {e.code(), e.line(), e.detail()};
  } catch (const std::bad_alloc& e) {
    return {errc::kOutOfMemory, 0, e.what()};
  } catch (const std::length_error& e) {
    return {errc::kOutOfMemory, 0, e.what()};
  } catch (const std::out_of_range& e) {
    return {errc::kSubscriptOutOfRange, 0, e.what()};
  } catch (const std::overflow_error& e) {
    return {errc::kOverflow, 0, e.what()};
  } catch (const std::filesystem::filesystem_error& e) {
    // The path tells the user more than the message does, but a filesystem_error can be made
    // without one.
    return {CodeOfErrno(e.code().value()), 0, e.path1().empty() ? e.what() : e.path1().string()};
  } catch (const std::ios_base::failure& e) {
    return {errc::kDeviceIo, 0, e.what()};
  } catch (const std::system_error& e) {
    // Only these two categories hold errno values; a number of another category would be misread
    // by CodeOfErrno.
    return {e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                ? CodeOfErrno(e.code().value())
                : errc::kDeviceIo,
            0, e.what()};
  } catch (const std::exception& e) {
    return {errc::kIllegalCall, 0, e.what()};
  } catch (...) {
    return {errc::kIllegalCall, 0, "unknown failure"};
  }
}

std::string NumericPrintForm(std::int64_t value) {
  // Callers here pass int and 32-bit values, so the negation cannot overflow in 64 bits. -7
  // becomes "-7 " and 53 becomes " 53 ".
  std::string digits = std::to_string(value < 0 ? -value : value);
  return (value < 0 ? "-" : " ") + digits + " ";
}

void ShowErrorReport(console::Console& console, std::string_view versionText,
                     const ErrorReport& report) {
  static constexpr std::string_view kText[] = {
      "          A Stockpal Error has Occured",
      "",
      "",
      "What you have just done has created an error condition",
      "in the Stockpal program. Please write down the information",
      "that follows and call the Orvo Tech Support # Immediately",
      "to report the problem. We will advise you how to proceed in",
      "continuing with your inventory, and will fix the problem and",
      "send you an update as soon as we have made the appropriate",
      "change to the program. Thank you for your help!!!",
      "",
      "",
      "Error Resolution Information",
      "",
  };
  for (std::string_view line : kText) PrintLine(console, line);
  PrintField(console, "Version", versionText);
  PrintField(console, "Error Number", NumericPrintForm(report.code));
  PrintField(console, "Error Line", NumericPrintForm(report.line));
  // Detail comes last because it may need several rows. Started on row 0, the report puts it on
  // row 17, which leaves six rows, or 396 characters, down to row 22.
  PrintField(console, "Detail", report.detail);
}

void ShowReorganisationNotice(console::Console& console) {
  static constexpr std::string_view kText[] = {
      "Notice :",
      "",
      "",
      "Stockpal has detected a need to reorganize your      ",
      "DataBase files. Stockpal will automatically end      ",
      "now. Please restart the program. As it starts it     ",
      "will execute the reorganization procedure. At the    ",
      "menu, simply again make the proper selections to     ",
      "restart processing for the current day's information.",
  };
  for (std::string_view line : kText) PrintLine(console, line);
}

void AwaitEnter(console::Console& console) {
  console.SetCursorLines(6, 7);
  for (;;) {
    console.WriteAtCursor(kPrompt);
    // A refused line costs two rows, its own and the redo message, before the prompt is shown
    // again.
    if (IsNumber(ReadLine(console))) break;
    NewLine(console);
    PrintLine(console, kRedo);
  }
  NewLine(console);
}

}  // namespace oak::shell
