// SPDX-License-Identifier: MIT
#include "ui/window_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "console/memory_console.h"
#include "ui/screen.h"
#include "ui/test_support.h"

namespace oak::ui {
namespace {

// Checks the boxes of the opening animation by themselves, then compares an animated window with
// one drawn directly. ExplodeSteps must move each edge steadily and finish exactly on the final
// rectangle, since the window is expected to end up the same either way. The memory console adds
// up its pauses, so durations are checked without waiting for them.
TEST(ExplodeStepsTest, GrowsThreeColumnsAndOneRowPerSideAndEndsOnTheFinalBox) {
  const Box final{4, 6, 24, 75};  // a 70 x 21 window at row 4, column 6
  std::vector<Box> steps = ExplodeSteps(final);
  ASSERT_FALSE(steps.empty());
  // Centre column 75 - 69 div 2 = 41, centre row 24 - 20 div 2 = 14.
  EXPECT_EQ(steps.front(), (Box{12, 37, 16, 45}));
  EXPECT_EQ(steps.back(), final);
  // From 40 to 6: eleven steps of 3 cover 33 columns and the twelfth the last one. The rows need
  // only 9 steps and then stand still.
  EXPECT_EQ(steps.size(), 12u);  // the left edge has 34 columns to go
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const Box& was = steps[i - 1];
    const Box& now = steps[i];
    EXPECT_EQ(was.left - now.left, std::min(3, was.left - final.left)) << i;
    EXPECT_EQ(now.right - was.right, std::min(3, final.right - was.right)) << i;
    EXPECT_EQ(was.top - now.top, std::min(1, was.top - final.top)) << i;
    EXPECT_EQ(now.bottom - was.bottom, std::min(1, final.bottom - was.bottom)) << i;
  }
}

TEST(ExplodeStepsTest, BoxesSmallerThanTheStartBoxStillEndOnTheirRectangle) {
  // For the single cell at 5,5 the start box runs from 4 to 6, so its edges have to move inwards.
  for (Box final : {Box{5, 5, 5, 5}, Box{5, 5, 6, 6}, Box{3, 3, 5, 20}}) {
    EXPECT_EQ(ExplodeSteps(final).back(), final);
  }
}

TEST(ExplodingWindowTest, EndsLikeADirectlyDrawnWindowAndPausesOncePerStep) {
  console::MemoryConsole drawn;
  console::MemoryConsole animated;
  testing::FillWithPattern(drawn);
  testing::FillWithPattern(animated);
  Screen direct(drawn);
  Screen exploding(animated);
  direct.OpenWindow(4, 6, 21, 70, 0x1F, 0x1E, 2, 0x08, 2, 0);
  exploding.OpenWindow(4, 6, 21, 70, 0x1F, 0x1E, 2, 0x08, 2, 1);
  EXPECT_EQ(testing::Snapshot(animated), testing::Snapshot(drawn));
  EXPECT_EQ(drawn.elapsedSeconds(), 0.0);
  EXPECT_NEAR(animated.elapsedSeconds(), 13 * 0.010, 1e-9);  // 12 steps and the last pause
  exploding.CloseWindow();
  direct.CloseWindow();
  EXPECT_EQ(testing::Snapshot(animated), testing::Snapshot(drawn));
}

TEST(ExplodingWindowTest, FullScreenWindowOpensWellUnderAQuarterSecond) {
  console::MemoryConsole console;
  Screen screen(console);
  screen.OpenWindow(1, 1, 25, 80, 0x1F, 0x1E, 1, 0x08, 0, 1);
  // The left edge goes from 40 to 1 in 13 steps; with the last pause that makes 14 * 0.010 = 0.14
  // seconds.
  EXPECT_LT(console.elapsedSeconds(), 0.25);
  EXPECT_EQ(console.At(24, 79).ch, 0xD9);
}

}  // namespace
}  // namespace oak::ui
