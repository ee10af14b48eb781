// SPDX-License-Identifier: MIT
#include "platform/date.h"

#include <charconv>
#include <ctime>

namespace oak {

// Gives the system date and turns typed local times into seconds since 1970, both in the time zone
// of the C library. Parsing checks the shape of the text first, then has mktime convert the
// numbers. A date counts as real only when mktime leaves its fields unchanged.
CalendarDate Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

std::optional<std::int64_t> ParseLocalTime(std::string_view text) {
  // The digits of each part and the character before it.
  struct Part {
    std::size_t at, digits;
    char before;
  };
  constexpr Part kParts[] = {{0, 4, '\0'}, {5, 2, '-'}, {8, 2, '-'}, {11, 2, ' '}, {14, 2, ':'}, {17, 2, ':'}};
  // Either length ends right after a part (14 + 2 or 17 + 2), so no read below passes the end of
  // the text.
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  int values[6] = {0, 0, 0, 0, 0, 0};
  // With 16 characters the part at 17 is not reached and the seconds stay 0.
  for (std::size_t i = 0; i < std::size(kParts) && kParts[i].at < text.size(); ++i) {
    const Part& part = kParts[i];
    if (part.before != '\0' && text[part.at - 1] != part.before) return std::nullopt;
    const char* first = text.data() + part.at;
    const char* last = first + part.digits;
    // from_chars alone would take "-1" or stop early at "1x".
    for (const char* c = first; c != last; ++c) {
      if (*c < '0' || *c > '9') return std::nullopt;
    }
    std::from_chars(first, last, values[i]);
  }
  std::tm local{};
  local.tm_year = values[0] - 1900;
  local.tm_mon = values[1] - 1;
  local.tm_mday = values[2];
  local.tm_hour = values[3];
  local.tm_min = values[4];
  local.tm_sec = values[5];
  // Lets mktime find out whether summer time applies.
  local.tm_isdst = -1;
  const std::tm asked = local;
  const std::time_t time = std::mktime(&local);
  // mktime carries what is out of range into the next field: a time it
  // changed does not exist.
  if (time == static_cast<std::time_t>(-1) || local.tm_year != asked.tm_year || local.tm_mon != asked.tm_mon ||
      local.tm_mday != asked.tm_mday || local.tm_hour != asked.tm_hour || local.tm_min != asked.tm_min ||
      local.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(time);
}

}  // namespace oak
