// SPDX-License-Identifier: MIT
// The engine's status codes: the values of dbStatus. Conditions, never
// exceptions: the caller examines them.
#pragma once

#include <cstdint>
#include <string>

namespace oak::db {

inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kIndexMissingOrDamaged = 1000;  // DbOpen: no index; DbDelete: "INDEX FILE CORRUPTION"
inline constexpr std::int16_t kFileExists = 1001;
inline constexpr std::int16_t kBadHeader = 1003;
inline constexpr std::int16_t kNoFileNumber = 1004;
inline constexpr std::int16_t kKeyNotFound = 1005;
inline constexpr std::int16_t kNoMoreKeys = 1006;
inline constexpr std::int16_t kNotOpen = 1007;
inline constexpr std::int16_t kKeyReplaced = 1008;
inline constexpr std::int16_t kIndexFull = 1009;
inline constexpr std::int16_t kNoDataFile = 1010;
inline constexpr std::int16_t kRepeatedKeysIndex = 1011;
inline constexpr std::int16_t kNegativeRecordLength = 1012;

// What a status means, in words for a message ("the index file is missing
// or damaged"); a value that is no status says so with its number.
std::string StatusMeaning(std::int16_t status);

}  // namespace oak::db
