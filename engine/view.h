// SPDX-License-Identifier: MIT
// A view: a run of bytes (offset, width) in a record buffer, through which
// text is written left-justified and blank-padded (cut when too long) and
// read back unchanged, and numbers are read and written little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace oak::db {

class View {
 public:
  View() = default;
  // `buffer` must stay at its address for as long as the view is used.
  View(std::span<std::uint8_t> buffer, std::size_t offset, std::size_t width)
      : bytes_(buffer.subspan(offset, width)) {}

  std::size_t width() const { return bytes_.size(); }
  std::span<std::uint8_t> bytes() const { return bytes_; }

  std::string Get() const { return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()); }
  void Set(std::string_view text) const {
    std::size_t n = std::min(text.size(), bytes_.size());
    std::memcpy(bytes_.data(), text.data(), n);
    std::memset(bytes_.data() + n, ' ', bytes_.size() - n);
  }

  std::int16_t GetInt16() const { return static_cast<std::int16_t>(Byte(0) | (Byte(1) << 8)); }
  void SetInt16(std::int16_t v) const {
    bytes_[0] = static_cast<std::uint8_t>(v);
    bytes_[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  }
  std::int32_t GetInt32() const {
    return static_cast<std::int32_t>(Byte(0) | (Byte(1) << 8) | (Byte(2) << 16) | (Byte(3) << 24));
  }
  void SetInt32(std::int32_t v) const {
    auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  float GetSingle() const {
    std::uint32_t u = static_cast<std::uint32_t>(GetInt32());
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  void SetSingle(float f) const {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    SetInt32(static_cast<std::int32_t>(u));
  }
  std::uint8_t GetByte() const { return bytes_[0]; }
  void SetByte(std::uint8_t v) const { bytes_[0] = v; }

 private:
  std::uint32_t Byte(std::size_t i) const { return bytes_[i]; }
  std::span<std::uint8_t> bytes_;
};

}  // namespace oak::db
