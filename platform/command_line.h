// The command line of the programs that take no arguments (oakstats, oakmake,
// Reindex): only --help and --version are understood, and both are answered
// before the program touches a file or the terminal.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

namespace oak {

// The version every program reports.
inline constexpr std::string_view kProgramVersion = "1.00";

// Exit statuses, shared by every program (oakdb uses all four).
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // check found problems, a batch line was invalid, a name is unknown
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 3;  // a run-time error, or the database did not open

struct ProgramDescription {
  std::string_view name;
  // What the program does, after the usage line; ends with a newline.
  std::string_view summary;
};

// `arguments` are the words after the program name. --help prints the usage
// on `out`, --version the name and version; both give exit status 0. Any
// other word prints the usage on `err` and gives kExitUsage. No words: no
// status, the program goes on.
std::optional<int> AnswerCommandLine(std::span<const char* const> arguments,
                                     const ProgramDescription& program, std::ostream& out, std::ostream& err);

// The same for main's argc and argv, on standard output and error.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, const ProgramDescription& program);

}  // namespace oak
