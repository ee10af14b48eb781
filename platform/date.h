// SPDX-License-Identifier: MIT
// The system date, and times as people write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oak {

struct CalendarDate {
  int month;  // 1-12
  int day;    // 1-31
  int year;   // four digits
};

CalendarDate Today();

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" in local time, as seconds
// since 1970 (UTC). Empty for any other text, a date or time that does not
// exist (February 30, 24:00) and a local time the clock skips.
std::optional<std::int64_t> ParseLocalTime(std::string_view text);

}  // namespace oak
