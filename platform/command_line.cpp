#include "platform/command_line.h"

#include <cstddef>
#include <iostream>

namespace oak {
namespace {

void PrintUsage(const ProgramDescription& program, std::ostream& to) {
  to << "usage: " << program.name << " [--help | --version]\n" << program.summary;
  to.flush();
}

}  // namespace

std::optional<int> AnswerCommandLine(std::span<const char* const> arguments,
                                     const ProgramDescription& program, std::ostream& out,
                                     std::ostream& err) {
  if (arguments.empty()) return std::nullopt;
  const std::string_view word = arguments[0];
  if (arguments.size() == 1 && word == "--help") {
    PrintUsage(program, out);
    return 0;
  }
  if (arguments.size() == 1 && word == "--version") {
    out << program.name << ' ' << kProgramVersion << std::endl;
    return 0;
  }
  // The first word not understood: an option of its own, or anything after
  // --help or --version.
  const std::string_view wrong = word == "--help" || word == "--version" ? arguments[1] : word;
  err << program.name << ": ";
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
  if (argc > 1) arguments = {argv + 1, static_cast<std::size_t>(argc - 1)};
  return AnswerCommandLine(arguments, program, std::cout, std::cerr);
}

}  // namespace oak
