// Bytes as hexadecimal text, so that scripts can give and read any byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oak::tools {

// Two lowercase digits per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);

// Lowercase or uppercase digits, two per byte; nullopt for an odd count or
// any other character.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text);

}  // namespace oak::tools
