// The system date.
#pragma once

namespace oak {

struct CalendarDate {
  int month;  // 1-12
  int day;    // 1-31
  int year;   // four digits
};

CalendarDate Today();

}  // namespace oak
