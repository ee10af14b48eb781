// SPDX-License-Identifier: MIT
// The command line of the programs that take no arguments (oakstats, oakmake,
// Reindex): --help and --version, answered before the program touches a file
// or the terminal, and at most one option of the program's own.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "platform/build_settings.h"

namespace oak {

// Exit statuses, shared by every program (oakdb uses all four).
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // check found problems, a batch line was invalid, a name is unknown
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 3;  // a run-time error, or the database did not open

struct ProgramDescription {
  std::string_view name;
  // What the program does, after the usage line; ends with a newline.
  std::string_view summary;
  // Options the program answers itself, each alone on the command line
  // (oakmake's --defaults); the usage line lists them first.
  std::span<const std::string_view> ownOptions = {};
};

// `arguments` are the words after the program name. --help prints the usage
// on `out`, --version the name and version; both give exit status 0. Any
// other word prints the usage on `err` and gives kExitUsage. No words, or
// one of the program's own options alone: no status, the program goes on.
std::optional<int> AnswerCommandLine(std::span<const char* const> arguments,
                                     const ProgramDescription& program, std::ostream& out, std::ostream& err);

// The same for main's argc and argv, on standard output and error.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, const ProgramDescription& program);

}  // namespace oak
