// SPDX-License-Identifier: MIT
// The driver itself: a session that tmux refuses to start says why, in
// tmux's own words, where the test asserts that it started.
#include "tests/tmux/tmux_session.h"

#include <gtest/gtest.h>

namespace oak::tmux {
namespace {

TEST(TmuxSession, ARefusedStartCarriesTmuxsMessage) {
  if (!Session::Available()) GTEST_SKIP() << "tmux is not installed";
  SessionOptions options;
  options.command = "sleep 60";
  options.columns = 0;
  Session session(options);
  const ::testing::AssertionResult started = session.started();
  EXPECT_FALSE(started);
  EXPECT_NE(std::string(started.message()).find("width too small"), std::string::npos) << started.message();
}

}  // namespace
}  // namespace oak::tmux
