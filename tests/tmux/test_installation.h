// SPDX-License-Identifier: MIT
// A new installation for a test of the real programs: a temporary directory
// holding the default installation files of data/ (found from
// OAK_SOURCE_DIR, else the current directory). The test makes the database
// and the member list itself, as each needs them.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace oak::tmux {

// The directory made, or an empty path when it cannot be made.
inline std::filesystem::path NewInstallationDirectory(const std::string& prefix) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("OAK_SOURCE_DIR");
  const fs::path data = fs::path(source ? source : ".") / "data";
  std::string pattern = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path dir = pattern;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename() != "CMakeLists.txt") fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  return dir;
}

}  // namespace oak::tmux
