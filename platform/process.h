// SPDX-License-Identifier: MIT
// Starting another program and waiting for it, without a shell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace oak {

// Descriptors a started program inherits, and the environment variable
// (when `variable` is not empty) that gives it their list `text`.
struct HandedDescriptors {
  std::vector<int> descriptors;
  std::string variable;
  std::string text;
};

// How a started program ended: its exit status, or -1 when it could not be
// started or did not exit normally; and the start of what it wrote on its
// standard error (at most kKeptErrorOutput bytes).
struct ProgramOutcome {
  int status = -1;
  std::string errorOutput;
};
inline constexpr std::size_t kKeptErrorOutput = 4096;

// Runs `program` (a path, or a name looked up on PATH) with `args` in
// `workingDirectory`, standard input and output connected to /dev/null and
// standard error collected, and waits for it to end. Of the caller's other
// descriptors it inherits only the handed ones.
ProgramOutcome RunProgramQuietly(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingDirectory, const HandedDescriptors& handed = {});

// The directory that holds the running program (as the operating system
// tells it, on Linux from /proc/self/exe), or an empty string when it cannot
// be told.
std::string RunningProgramDirectory();

// The current working directory.
std::string CurrentDirectory();

}  // namespace oak
