// SPDX-License-Identifier: MIT
// The one run-time error of the system: a numbered failure that no caller
// resumes. It carries the error code, where in the program it arose and what
// it concerns (a file name, a table and index), for the error report.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace oak {

// Run-time error codes, numbered as the program's error report shows them.
namespace errc {
inline constexpr int kIllegalCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;  // a database that ends before records it must hold
inline constexpr int kBadRecordNumber = 63;  // a record number outside its file
inline constexpr int kPermissionDenied = 70;
}  // namespace errc

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int code, std::string detail,
               std::source_location where = std::source_location::current());

  int code() const { return code_; }
  // What the error concerns, for example "members.lst" or "fieldType(47)".
  const std::string& detail() const { return detail_; }
  // The error location: the source line that raised the error.
  std::int32_t line() const { return static_cast<std::int32_t>(where_.line()); }
  const std::source_location& where() const { return where_; }

 private:
  int code_;
  std::string detail_;
  std::source_location where_;
};

[[noreturn]] void Raise(int code, std::string detail,
                        std::source_location where = std::source_location::current());

// Bounds-checked access to a table indexed from `first`: an index outside the
// table is the run-time error 9, naming the table and the index.
template <typename Table>
auto& At(Table& table, long index, const char* tableName, long first = 0,
         std::source_location where = std::source_location::current()) {
  long slot = index - first;
  if (slot < 0 || slot >= static_cast<long>(table.size())) {
    Raise(errc::kSubscriptOutOfRange,
          std::string(tableName) + "(" + std::to_string(index) + ")", where);
  }
  return table[static_cast<std::size_t>(slot)];
}

}  // namespace oak
