// SPDX-License-Identifier: MIT
// The end-to-end tests that run once under each of the usual terminals:
// a fixture whose pane has the TERM of the test's parameter, and that
// parameter's list and test names for INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/oakstats_fixture.h"

namespace oak::e2e {

inline const char* const kUsualTerminals[] = {"xterm-256color", "screen-256color"};

// The TERM with "_" for "-", as a test's name must be.
inline std::string TerminalTestName(const ::testing::TestParamInfo<const char*>& terminal) {
  std::string name = terminal.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class EachTerminalTest : public OakstatsTest, public ::testing::WithParamInterface<const char*> {
 protected:
  EachTerminalTest() { term_ = GetParam(); }
};

}  // namespace oak::e2e
