// SPDX-License-Identifier: MIT
// The files that make up an installation, so that no output of a command
// lands on one of them.
#pragma once

#include <string>
#include <vector>

namespace oak::tools {

// The files of the installation whose player index is `indexName`, in its
// directory: the index, its data file and lock, the history's files, the
// definition files of every database "Files.Dat" names, "Normal.fil", the
// menu file, "members.lst" and the export written beside it. Files that do
// not exist are named too.
std::vector<std::string> InstallationFiles(const std::string& indexName);

// The installation file that `output` is (the same device and inode, also
// through a link, or for a file not there yet the same place), or nothing
// when it is none of them.
std::string InstallationFileAt(const std::string& output, const std::string& indexName);

}  // namespace oak::tools
