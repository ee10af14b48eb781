// SPDX-License-Identifier: MIT
// Whether what a program printed reached its standard output. A write that
// fails (a full disk, a closed pipe, a device error) is remembered, with the
// system's reason, so that the program can end with a failure naming it
// instead of reporting success, as the GNU tools do.
#pragma once

#include <string_view>

namespace oak {

// Puts std::cout on a buffer that remembers the first failure of its writes.
// Called once, at the start of main.
void WatchStandardOutput();

// Flushes and closes standard output (std::cout and C's stdout). When
// anything printed did not reach it, prints "PROGRAM: standard output: write
// error: REASON" on standard error and returns `failureStatus` if `status`
// was 0; otherwise returns `status`.
int FinishStandardOutput(std::string_view program, int status, int failureStatus = 1);

}  // namespace oak
