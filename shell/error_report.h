// SPDX-License-Identifier: MIT
// What the user is shown when oakstats stops on a run-time error: the error
// report, or for a record number outside its file the notice that the
// database must be reorganised; and the wait for Enter that follows both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace oak::shell {

// One failure as the report shows it.
struct ErrorReport {
  int code = 0;
  std::int32_t line = 0;  // the source line that raised it; 0 when unknown
  std::string detail;     // what it concerns: a file, a table and index
};

// The failure being handled, for use inside a catch block: a RuntimeError as
// it is, a standard-library exception mapped onto a run-time error code
// (out of memory 7, an I/O failure 57 or by its errno, an index out of
// range 9, an overflow 6, anything else 5).
ErrorReport DescribeCurrentException();

// "Error Number" 1 becomes " 1 ": a blank or minus sign, the digits, a blank.
std::string NumericPrintForm(std::int64_t value);

// Both print from the cursor, one line at a time, in the output attribute.
void ShowErrorReport(console::Console& console, std::string_view versionText,
                     const ErrorReport& report);
void ShowReorganisationNotice(console::Console& console);

// Shows "Press the [Enter] key to continue" and reads a line. Only an empty
// line or a number ends the wait; anything else asks again.
void AwaitEnter(console::Console& console);

}  // namespace oak::shell
