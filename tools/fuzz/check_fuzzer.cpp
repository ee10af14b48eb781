// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as an index file and a data file. The check
// must end on any bytes; the engine, given the same files, is walked forward
// and backward and takes a few writes and deletes, and may stop only with a
// run-time error.
//
// Input: a 4-byte little-endian length n (taken modulo the rest), then n
// bytes of index file, then the data file.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/database.h"
#include "engine/layout.h"
#include "platform/error.h"
#include "platform/files.h"
#include "tools/check.h"

namespace {

constexpr const char* kIndexName = "f.dbi";
constexpr const char* kDataName = "f.dbd";
constexpr std::size_t kDataNameAt = oak::db::kDescriptorAt + oak::db::kDataNameAt;  // in page 1

void Walk(oak::db::Engine& engine, std::size_t stepLimit, bool forward) {
  std::string key;
  for (std::size_t step = 0; step < stepLimit; ++step) {
    if (forward) {
      engine.DbNext(1, key);
    } else {
      engine.DbPrevious(1, key);
    }
    if (engine.dbStatus != oak::db::kOk) return;
  }
}

void RunEngine(const std::string& data, std::size_t indexSize) {
  oak::db::Engine engine;
  engine.messageSink = [](std::string_view) {};
  engine.DbInit();
  std::int16_t fileNumber = 0, keyLength = 0, recordLength = 0;
  engine.DbOpen(1, fileNumber, kIndexName, keyLength, recordLength);
  if (engine.dbStatus == oak::db::kOk) {
    // A damaged tree may lead a walk in circles: bound it by what the file
    // can hold, at most PageCapacity(1) = 100 entries a page.
    constexpr std::size_t kStepsPerPage = 128;
    std::size_t stepLimit = (indexSize / oak::db::kPageSize + 1) * kStepsPerPage;
    Walk(engine, stepLimit, true);
    Walk(engine, stepLimit, false);
    auto buffer = engine.RecordBuffer(fileNumber);
    for (std::size_t i = 0; i < 6; ++i) {
      std::string key = data.substr(std::min(data.size(), i * 7), 9);
      if (buffer.size() > 4) {
        std::size_t fits = std::min(key.size(), buffer.size() - 4);
        std::copy_n(key.begin(), fits, buffer.begin() + 4);
      }
      if (i % 3 == 2) {
        engine.DbDelete(1, key);
      } else {
        engine.DbWrite(1, key);
      }
    }
    Walk(engine, stepLimit, true);
  }
  engine.DbClose(1);
}

// The files of each input live in a directory of the run's own.
std::filesystem::path workDirectory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "oak-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  workDirectory = pattern;
  std::filesystem::current_path(workDirectory);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return 0;
  std::span<const std::uint8_t> input(bytes, size);
  std::size_t indexSize = static_cast<std::uint32_t>(oak::db::GetLe32(input, 0)) % (size - 4 + 1);
  std::span<const std::uint8_t> index = input.subspan(4, indexSize);
  std::span<const std::uint8_t> data = input.subspan(4 + indexSize);
  oak::tools::CheckDatabaseBytes(index, data);

  // The engine opens the data file the header names: keep it in this
  // directory whatever the bytes say.
  std::string indexFile(index.begin(), index.end());
  if (indexFile.size() >= kDataNameAt + oak::db::kNameFieldBytes) {
    indexFile.replace(kDataNameAt, oak::db::kNameFieldBytes, "f.dbd       ");
  }
  std::string dataFile(data.begin(), data.end());
  oak::WriteWholeFile(kIndexName, indexFile);
  oak::WriteWholeFile(kDataName, dataFile);
  try {
    RunEngine(dataFile, indexFile.size());
  } catch (const oak::RuntimeError&) {
    // A damaged file may end an operation with a run-time error; that is
    // the engine's answer, not a fault.
  }
  return 0;
}
