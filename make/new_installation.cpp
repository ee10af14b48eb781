// SPDX-License-Identifier: MIT
#include "make/new_installation.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "make/create_database.h"
#include "platform/build_settings.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/process.h"

namespace oak::make {

std::string DefaultFilesDirectory() {
  const std::string programs = RunningProgramDirectory();
  if (programs.empty()) return {};
  return (std::filesystem::path(programs) / kDataDirectoryFromPrograms).lexically_normal().string();
}

int RunNewInstallation(const std::string& defaultsDirectory, std::ostream& out, std::ostream& err) {
  const bool hasIndex = FileExists(kIndexFileName);
  if (hasIndex != FileExists(kDataFileName)) {
    err << "oakmake: \"" << (hasIndex ? kIndexFileName : kDataFileName) << "\" is here without \""
        << (hasIndex ? kDataFileName : kIndexFileName) << "\"; nothing was copied or created\n";
    return 1;
  }
  std::vector<std::string> missing;
  for (std::string_view name : kDefaultInstallationFiles) {
    // What a killed run was copying is of no use.
    RemoveStaleTemporaries(std::string(name));
    if (!FileExists(std::string(name))) missing.emplace_back(name);
  }
  if (missing.empty() && hasIndex) {
    out << "oakmake: this directory holds an installation already; nothing was changed\n";
    return 0;
  }
  try {
    // Every file is read before the first is written, so that a default
    // file that is not there changes nothing here.
    std::vector<std::string> contents;
    for (const std::string& name : missing) {
      const std::string from = defaultsDirectory + "/" + name;
      if (defaultsDirectory.empty() || !FileExists(from)) {
        err << "oakmake: the default installation files are not in "
            << (defaultsDirectory.empty() ? "the directory beside this program" : defaultsDirectory)
            << " (no " << name << "); nothing was copied or created\n";
        return 1;
      }
      contents.push_back(ReadWholeFile(from));
    }
    // Each file appears whole or not at all: a run stopped half way leaves
    // for the next one only files that are missing.
    for (std::size_t i = 0; i < missing.size(); ++i) ReplaceFileAtomically(missing[i], contents[i]);
  } catch (const RuntimeError& e) {
    err << "oakmake: the default installation files were not copied: " << e.detail() << " (run-time error "
        << e.code() << ")\n";
    return 1;
  }
  if (!missing.empty()) {
    out << "copied";
    for (const std::string& name : missing) out << ' ' << name;
    out << " from " << defaultsDirectory << '\n';
  }
  if (hasIndex) {
    out << "the player database is here already and was kept\n";
    return 0;
  }
  return RunOakmake(out, err);
}

}  // namespace oak::make
