// SPDX-License-Identifier: MIT
// The engine object: its settings, DbInit and the state every operation
// shares.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/engine_state.h"
#include "platform/error.h"

namespace oak::db {

// The tables stay empty until DbInit, which is how BadDatabase recognises a call made too early.
Engine::Engine() : state_(std::make_unique<State>(*this)) {
  messageSink = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  };
}

// Defined here, where State is a complete type, as the unique_ptr needs to delete it.
Engine::~Engine() = default;

// A setting of 0 means unset and is replaced in the public field itself. Init then works on
// copies, so later changes count only from the next DbInit.
void Engine::DbInit() {
  if (depthLimit == 0) depthLimit = kDefaultDepthLimit;
  if (lastCacheBuffer == 0) lastCacheBuffer = kDefaultLastCacheBuffer;
  if (firstFileNumber == 0) firstFileNumber = kDefaultFirstFileNumber;
  state_->Init();
}

std::span<std::uint8_t> Engine::RecordBuffer(std::int16_t dataFileNumber) {
  State& s = *state_;
  if (dataFileNumber >= 1 && dataFileNumber < s.fileOwner.size()) {
    int d = s.fileOwner[dataFileNumber];
    // The second test refuses a number that is not the owner's data file, such as its index
    // file's.
    if (d != 0 && s.databases[d].dataFile == dataFileNumber) return s.databases[d].recordBuffer;
  }
  Raise(errc::kBadFileNumber, "data file number " + std::to_string(dataFileNumber));
}

void Engine::State::Init() {
  readOnly = engine.readOnly;
  // The header keeps the tree's height in one byte.
  depthLimit = std::clamp<int>(engine.depthLimit, 1, std::numeric_limits<std::uint8_t>::max());
  // A split or a rebalancing holds up to three buffers while placing others;
  // a buffer placed for any level must not reach position 0 meanwhile.
  lastCacheBuffer = std::max<int>(engine.lastCacheBuffer, depthLimit + 2);
  // File number 0 stands for "not open", so numbering starts at 1 or above.
  firstFileNumber = std::max<int>(engine.firstFileNumber, 1);
  // Each database has two files.
  lastFileNumber = 2 * kMaxDatabases + firstFileNumber;

  // Numbers count from 1, so each table has one slot more, with slot 0 standing for none.
  databases.Reset(kMaxDatabases + 1);
  fileOwner.Reset(lastFileNumber + 1, 0);
  files.Reset(lastFileNumber + 1);

  const int buffers = lastCacheBuffer + 1;
  bufferBytes.assign(static_cast<std::size_t>(buffers) * kCacheBufferBytes, 0);
  // Owner 0 marks a buffer as free.
  bufferOwner.Reset(buffers, 0);
  bufferPage.Reset(buffers, 0);
  bufferChanged.Reset(buffers, 0);
  replacementOrder.Reset(buffers);
  cachedPages.Reset(buffers);

  // Levels count from 1 at the root, hence the extra slot.
  pathPage.Reset(depthLimit + 1, 0);
  pathOffset.Reset(depthLimit + 1, 0);
  pathCount.Reset(depthLimit + 1, 0);
}

void Engine::State::BadDatabase(int d) const {
  if (databases.empty()) Raise(errc::kIllegalCall, "database engine used before DbInit");
  Raise(errc::kSubscriptOutOfRange, "database(" + std::to_string(d) + ")");
}

// With K = 4, "ab" becomes "ab" and two blanks, and "abcdef" becomes "abcd", so keys that differ
// only beyond K bytes or in trailing blanks are the same key.
std::string Engine::State::NormalizeKey(std::string_view key, int K) const {
  const auto length = static_cast<std::size_t>(K);
  std::string k(key.substr(0, std::min(key.size(), length)));
  k.resize(length, ' ');
  return k;
}

// Indexes the table directly, so d must have passed Database() before.
void Engine::State::Damaged(int d, const std::string& what) const {
  const DatabaseState& db = databases[d];
  std::string name = db.indexFile ? files[db.indexFile].name() : std::string("index");
  Raise(errc::kBadRecordNumber, name + ": " + what + " (the database must be rebuilt)");
}

void Engine::State::RefuseWhenReadOnly(const char* operation) const {
  if (readOnly) Raise(errc::kPermissionDenied, std::string(operation) + " on a database engine set read-only");
}

}  // namespace oak::db
