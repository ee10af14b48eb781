// SPDX-License-Identifier: MIT
#include "platform/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace oak {
namespace {

// Checks ParseLocalTime against known seconds in zones set through TZ, so the machine's own zone
// does not matter. Each test starts in UTC and may switch to another zone before it parses.
// Teardown removes the variable again, and tzset has the C library take up each change.
class ParseLocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { UseZone("UTC"); }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  static void UseZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
};

TEST_F(ParseLocalTimeTest, ReadsBothFormsAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // "+1:00" has the right length and separators, so only the digit check refuses it.
  const Case cases[] = {
      {"2026-12-01 10:00", 1796119200},
      {"2026-12-01 10:00:59", 1796119259},
      {"1970-01-01 00:00", 0},
      {"2028-02-29 00:00", 1835395200},
      {"2027-02-29 00:00", std::nullopt},  // no leap year
      {"2026-04-31 12:00", std::nullopt},
      {"2026-12-01 24:00", std::nullopt},
      {"2026-12-01 10:60", std::nullopt},
      {"2026-13-01 10:00", std::nullopt},
      {"2026-12-01T10:00", std::nullopt},
      {"2026-12-1 10:00", std::nullopt},
      {"2026-12-01 10:00:5", std::nullopt},
      {"2026-12-01 +1:00", std::nullopt},
      {"2026-12-01 10:00 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLocalTime(c.text), c.seconds) << c.text;
}

TEST_F(ParseLocalTimeTest, IsLocalTimeAndRefusesAnHourTheClockSkips) {
  // Central European time, written out: no zone files needed.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 11:00 here is 10:00 UTC, the first case of the test above.
  EXPECT_EQ(ParseLocalTime("2026-12-01 11:00"), 1796119200);
  // 2026-03-29: the clocks go from 02:00 to 03:00.
  EXPECT_EQ(ParseLocalTime("2026-03-29 02:30"), std::nullopt);
  // 01:30 is 00:30 UTC and 03:30 is 01:30 UTC: one hour apart, though the clock shows two.
  EXPECT_EQ(ParseLocalTime("2026-03-29 03:30"), ParseLocalTime("2026-03-29 01:30").value() + 3600);
}

}  // namespace
}  // namespace oak
