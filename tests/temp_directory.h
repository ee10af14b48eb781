// SPDX-License-Identifier: MIT
// A fresh directory for one test under the system's temporary directory
// (TMPDIR, else /tmp), its name unique however the test is named; the test
// removes it when it ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace oak::testing {

// The directory made, or an empty path when it cannot be made.
inline std::filesystem::path NewTemporaryDirectory(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace oak::testing
