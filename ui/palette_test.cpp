// SPDX-License-Identifier: MIT
#include "ui/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memory_console.h"
#include "ui/menu.h"
#include "ui/test_support.h"

namespace oak::ui {
namespace {

// Checks that the named styles are just another spelling of the framework's numbers. The attribute
// arithmetic is compared with MakeAttr, the style tables with literal bytes, and a styled window
// and menu with direct calls drawn on a console of their own. The last test covers the mask that
// enables every item.
TEST(PaletteTest, ColoursMakeTheAttributesOfMakeAttr) {
  // The loops stop at foreground 15 and background 7 because the two functions part beyond that:
  // MakeAttr moves foreground bit 4 to bit 7, while OnColour would let it run into the background
  // bits.
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      EXPECT_EQ(OnColour(static_cast<Colour>(fg), static_cast<Colour>(bg)), MakeAttr(fg, bg))
          << fg << " on " << bg;
    }
  }
}

// The bytes of every window the programs open, as the users know them.
TEST(PaletteTest, StylesKeepTheirBytes) {
  struct Case {
    const char* name;
    const WindowStyle& style;
    std::uint8_t text, frame;
    int frameStyle;
    std::uint8_t shadow;
    int shadowType;
    std::uint8_t caption;
  };
  // Each byte is foreground plus 16 times background: bright white (15) on blue (1) gives 15 + 16
  // = 0x1F. The bytes are literals, not OnColour calls, so a changed colour constant fails here
  // too.
  const Case cases[] = {
      {"backdrop", styles::kBackdrop, 0x3F, 0x3F, 0, 0, 0, 0x3F},
      {"title bar", styles::kTitleBar, 0x1F, 0x1F, 2, 0, 0, 0x1F},
      {"help bar", styles::kHelpBar, 0x3F, 0x3F, 0, 0, 0, 0x5F},
      {"main menu", styles::kMainMenu, 0x4F, 0x4F, 2, 0x07, 1, 0x4F},
      {"ranking", styles::kRanking, 0x1F, 0x1F, 2, 0x07, 1, 0x1F},
      {"choice list", styles::kChoiceList, 0x1F, 0x1F, 2, 0x07, 1, 0x1F},
      {"form", styles::kForm, 0x4F, 0x4F, 0, 0, 0, 0x4F},
      {"busy message", styles::kBusyMessage, 0x4F, 0x4F, 1, 0x07, 1, 0x4F},
      {"prompt", styles::kPrompt, 0x2F, 0x2F, 1, 0x07, 1, 0x2F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.textAttr, c.text);
    EXPECT_EQ(c.style.frameAttr, c.frame);
    EXPECT_EQ(c.style.frameStyle, c.frameStyle);
    EXPECT_EQ(c.style.shadowAttr, c.shadow);
    EXPECT_EQ(c.style.shadowType, c.shadowType);
    EXPECT_EQ(c.style.explode, 1);
    EXPECT_EQ(c.style.captionAttr, c.caption);
  }
  EXPECT_EQ(styles::kFieldBeingEdited, 0x3F);
  EXPECT_EQ(styles::kChangedField, 0x70);
  for (const MenuStyle* menu : {&styles::kMainMenuItems, &styles::kListItems}) {
    EXPECT_EQ(menu->barAttr, 0x70);
    EXPECT_EQ(menu->hotAttr, 0x4F);
    EXPECT_EQ(menu->disabledAttr, 0x47);
    EXPECT_EQ(menu->highlightStyle, 1);
  }
  EXPECT_EQ(styles::kMainMenuItems.hotLetters, 1);
  EXPECT_EQ(styles::kListItems.hotLetters, 0);
}

// A styled window and menu leave the screen cell for cell as the framework's
// own calls with the style's numbers do.
TEST(PaletteTest, StyledCallsDrawAsTheFrameworksCalls) {
  const std::vector<std::string> items = {"Alpha", "Bravo", "Charlie"};
  const Rect place{6, 20, 5, 30};
  // Each run builds its own console and screen from the same pattern and keys, so the two
  // snapshots can differ only through the calls in the branch.
  auto run = [&](bool styled) {
    console::MemoryConsole console;
    testing::FillWithPattern(console);
    Screen screen(console);
    screen.InitScreenFramework();
    // This has to follow InitScreenFramework, which sets the delay back to 500 on its first call.
    screen.explodeDelay = 0;
    testing::PushKeyCodes(console, {keyDown, 'c', keyEnter});
    int choice = 0, lastChoice = 0;
    const WindowStyle& w = styles::kMainMenu;
    const MenuStyle& m = styles::kMainMenuItems;
    if (styled) {
      OpenWindow(screen, w, place, " Title ");
      VerticalMenu(screen, m, items, 3, choice, lastChoice);
    } else {
      screen.OpenWindow(place.top, place.left, place.height, place.width, w.textAttr, w.frameAttr,
                        w.frameStyle, w.shadowAttr, w.shadowType, w.explode);
      screen.PutFrameText(kCaptionTopCentre, w.captionAttr, " Title ");
      // The mask is longer than the three items, whereas the styled call passes exactly "111"; the
      // comparison therefore also shows that the surplus characters make no difference here.
      VerticalMenu(screen, items, std::string(40, '1'), 3, choice, lastChoice, m.barAttr, m.hotAttr,
                   m.disabledAttr, m.highlightStyle, m.hotLetters);
    }
    return std::make_pair(testing::Snapshot(console), choice);
  };
  const auto styled = run(true);
  const auto plain = run(false);
  // Charlie is item 3 and choice started at 0, so this proves that the keys reached the menu;
  // equality alone would also hold if both runs had ignored them.
  EXPECT_EQ(styled.second, 3);
  EXPECT_EQ(styled.second, plain.second);
  EXPECT_EQ(styled.first, plain.first);
}

TEST(PaletteTest, EveryItemEnabledEnablesExactlyTheItems) {
  EXPECT_EQ(EveryItemEnabled(3), "111");
  EXPECT_EQ(EveryItemEnabled(0), "");
  EXPECT_EQ(EveryItemEnabled(-1), "");
}

}  // namespace
}  // namespace oak::ui
