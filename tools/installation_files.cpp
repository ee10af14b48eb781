// SPDX-License-Identifier: MIT
#include "tools/installation_files.h"

#include <filesystem>

#include "engine/layout.h"
#include "platform/database_lock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/item_reader.h"
#include "platform/read_only_file.h"
#include "stats/history.h"
#include "stats/member_exchange.h"

namespace oak::tools {
namespace {

// The files of one database: base name + each ending.
void AddDatabase(std::vector<std::string>& files, const std::string& directory, const std::string& baseName) {
  for (const char* ending : {".dbi", ".dbd", ".lock", ".DD", ".Cho", ".scn"}) files.push_back(directory + baseName + ending);
}

// The data file the index header names, where the header can be read.
std::string DataFileOfIndex(const std::string& indexName) {
  try {
    const std::string page = ReadOnlyFile(indexName).ReadStart(db::kPageSize);
    if (page.size() < static_cast<std::size_t>(db::kPageSize)) return {};
    const db::IndexHeader header =
        db::DecodeIndexHeader(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
    std::string name = db::SplitDescriptor(header.descriptor).dataName;
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
  } catch (const RuntimeError&) {
    return {};
  }
}

}  // namespace

std::vector<std::string> InstallationFiles(const std::string& indexName) {
  const std::filesystem::path index(indexName);
  const std::string directory = index.has_parent_path() ? index.parent_path().string() + "/" : std::string();
  std::vector<std::string> files = {indexName, LockFileName(indexName)};
  if (std::string data = DataFileOfIndex(indexName); db::IsPlainFileName(data)) files.push_back(directory + data);
  AddDatabase(files, directory, stats::kHistoryBaseName);
  for (const char* name : {"Files.Dat", "Normal.fil", "Helpline.scn", "OakStats.M", stats::kMemberListName})
    files.push_back(directory + name);
  files.push_back(directory + stats::ExportBesideName(stats::kMemberListName));
  try {
    ItemReader list = ItemReader::OpenFile(directory + "Files.Dat");
    while (!list.AtEnd()) {
      const std::string baseName = list.ReadTextItem();
      if (db::IsPlainFileName(baseName)) AddDatabase(files, directory, baseName);
    }
  } catch (const RuntimeError&) {
    // Without a file list the names above are all there is to guard.
  }
  return files;
}

std::string InstallationFileAt(const std::string& output, const std::string& indexName) {
  // A file not made yet is held by its place: the lock file a shared lock
  // does not create, the history before the first import.
  const auto place = [](const std::string& name) {
    std::error_code ec;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
  };
  const std::filesystem::path outputPlace = place(output);
  for (const std::string& file : InstallationFiles(indexName)) {
    if (SameFile(output, file) || place(file) == outputPlace) return file;
  }
  return {};
}

}  // namespace oak::tools
