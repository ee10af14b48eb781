// SPDX-License-Identifier: MIT
// Bytes as hexadecimal text, so that scripts can give and read any byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oak::tools {

// Two lowercase digits per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);
// The same digits appended to `text`.
void AppendHex(std::span<const std::uint8_t> bytes, std::string& text);

// Lowercase or uppercase digits, two per byte, into `bytes` (which keeps its
// capacity from call to call); false for an odd count or any other
// character, `bytes` then holding nothing of use.
bool FromHex(std::string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace oak::tools
