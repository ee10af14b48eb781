// SPDX-License-Identifier: MIT
#include "platform/command_line.h"

#include <algorithm>
#include <cstddef>
#include <iostream>

namespace oak {
namespace {

// Answers --help and --version, refuses words it does not know, and otherwise lets the program go
// on. The argc and argv form strips the program name and passes the rest to the span form, which
// prints usage on the stream that fits the outcome.
void PrintUsage(const ProgramDescription& program, std::ostream& to) {
  to << "usage: " << program.name << " [";
  // With --defaults this gives "[--defaults | --help | --version]"; without own options the
  // bracket starts at --help.
  for (std::string_view option : program.ownOptions) to << option << " | ";
  to << "--help | --version]\n" << program.summary;
  to.flush();
}

}  // namespace

std::optional<int> AnswerCommandLine(std::span<const char* const> arguments,
                                     const ProgramDescription& program, std::ostream& out,
                                     std::ostream& err) {
  if (arguments.empty()) return std::nullopt;
  const std::string_view word = arguments[0];
  // Kept for the error path too: an own option followed by more words is understood, so the second
  // word gets the blame.
  const bool ownOption = std::ranges::find(program.ownOptions, word) != program.ownOptions.end();
  if (arguments.size() == 1 && ownOption) return std::nullopt;
  if (arguments.size() == 1 && word == "--help") {
    PrintUsage(program, out);
    return 0;
  }
  if (arguments.size() == 1 && word == "--version") {
    out << program.name << ' ' << kProgramVersion << std::endl;
    return 0;
  }
  // The first word not understood: an option of its own, or anything after
  // an option understood.
  const std::string_view wrong = word == "--help" || word == "--version" || ownOption ? arguments[1] : word;
  err << program.name << ": ";
  // "--help extra" reports "extra" as an argument, while "--defaults --help" reports --help as an
  // unknown option.
  if (wrong.starts_with('-')) {
    err << "unknown option " << wrong << '\n';
  } else {
    err << "takes no arguments, not \"" << wrong << "\"\n";
  }
  PrintUsage(program, err);
  return kExitUsage;
}

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, const ProgramDescription& program) {
  std::span<const char* const> arguments;
  // With argc 0 or 1 the span stays empty, which also keeps argc - 1 from wrapping to a huge size.
  if (argc > 1) arguments = {argv + 1, static_cast<std::size_t>(argc - 1)};
  return AnswerCommandLine(arguments, program, std::cout, std::cerr);
}

}  // namespace oak
