// SPDX-License-Identifier: MIT
// The look of every window and menu the programs open, named by what the
// window is for, and the two operations that open a window and run a menu in
// a named style. Screen::OpenWindow and VerticalMenu underneath keep their
// numbers; call sites name a style instead of spelling the bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace oak::ui {

// The colours of an attribute byte.
enum Colour : std::uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kLightGrey = 7,
  kBrightWhite = 15,
};

// `foreground` on `background` (0-7), as MakeAttr builds it.
constexpr std::uint8_t OnColour(Colour foreground, Colour background) {
  return static_cast<std::uint8_t>(foreground | (background << 4));
}

// Where a window lies: its top row and left column (from 1), its height and
// width including the frame.
struct Rect {
  int top, left, height, width;
};

struct WindowStyle {
  std::uint8_t textAttr;
  std::uint8_t frameAttr;
  int frameStyle;  // an index of frameStyles
  std::uint8_t shadowAttr;
  int shadowType;  // 0 none, odd left, even right
  int explode;     // 1: the window grows from its centre
  // Text in the frame lines (the title among it).
  std::uint8_t captionAttr;
};

struct MenuStyle {
  std::uint8_t barAttr;
  std::uint8_t hotAttr;
  std::uint8_t disabledAttr;
  int highlightStyle;  // as VerticalMenu takes it
  int hotLetters;      // 1: the first letter of an item chooses it
  bool rightClickIsEsc = true;
};

namespace styles {

inline constexpr int kNoFrame = 0, kSingleFrame = 1, kDoubleFrame = 2;
inline constexpr std::uint8_t kShadow = OnColour(kLightGrey, kBlack);
inline constexpr int kNoShadow = 0, kLeftShadow = 1;

constexpr WindowStyle Plain(std::uint8_t attr, int frameStyle) {
  return {attr, attr, frameStyle, 0, kNoShadow, 1, attr};
}
constexpr WindowStyle Shadowed(std::uint8_t attr, int frameStyle) {
  return {attr, attr, frameStyle, kShadow, kLeftShadow, 1, attr};
}

// The main screen of oakstats: the backdrop, the title bar at the top and
// the bar with the help line at the bottom.
inline constexpr WindowStyle kBackdrop = Plain(OnColour(kBrightWhite, kCyan), kNoFrame);
inline constexpr WindowStyle kTitleBar = Plain(OnColour(kBrightWhite, kBlue), kDoubleFrame);
inline constexpr WindowStyle kHelpBar = {
    kBackdrop.textAttr, kBackdrop.frameAttr, kNoFrame, 0, kNoShadow, 1, OnColour(kBrightWhite, kMagenta)};

inline constexpr WindowStyle kMainMenu = Shadowed(OnColour(kBrightWhite, kRed), kDoubleFrame);
inline constexpr WindowStyle kRanking = Shadowed(OnColour(kBrightWhite, kBlue), kDoubleFrame);
inline constexpr WindowStyle kChoiceList = Shadowed(OnColour(kBrightWhite, kBlue), kDoubleFrame);
// A player's history over the whole width of the screen: no room for a shadow.
inline constexpr WindowStyle kHistory = Plain(OnColour(kBrightWhite, kBlue), kDoubleFrame);
// The window a screen definition file is drawn in.
inline constexpr WindowStyle kForm = Plain(OnColour(kBrightWhite, kRed), kNoFrame);

// A message shown while something runs, and a question that waits for a key.
inline constexpr WindowStyle kBusyMessage = Shadowed(OnColour(kBrightWhite, kRed), kSingleFrame);
inline constexpr WindowStyle kPrompt = Shadowed(OnColour(kBrightWhite, kGreen), kSingleFrame);
// The keys of the screen below, as F1 shows them.
inline constexpr WindowStyle kKeyHelp = Shadowed(OnColour(kBrightWhite, kMagenta), kDoubleFrame);

// The fields of a form: the one being edited, and one a choice has changed.
inline constexpr std::uint8_t kFieldBeingEdited = OnColour(kBrightWhite, kCyan);
inline constexpr std::uint8_t kChangedField = OnColour(kBlack, kLightGrey);

// The items of the main menu choose by their first letters too; the items of
// the lists (rankings, choices) only by the bar.
// A stray right click on the main menu does not end the program.
inline constexpr MenuStyle kMainMenuItems = {OnColour(kBlack, kLightGrey), OnColour(kBrightWhite, kRed),
                                             OnColour(kLightGrey, kRed), 1, 1, false};
inline constexpr MenuStyle kListItems = {kMainMenuItems.barAttr, kMainMenuItems.hotAttr,
                                         kMainMenuItems.disabledAttr, 1, 0};

// The error report is written in bright white on the background it finds.
inline constexpr Colour kErrorReportText = kBrightWhite;

}  // namespace styles

// Opens a window of `style` over `place`, with `title` (if any) in the
// middle of its top frame line.
void OpenWindow(Screen& screen, const WindowStyle& style, const Rect& place, std::string_view title = {});

// The enabledMask of a menu of `count` items that can all be chosen.
std::string EveryItemEnabled(int count);

// VerticalMenu over the topmost window in `style`, every item enabled.
void VerticalMenu(Screen& screen, const MenuStyle& style, const std::vector<std::string>& items, int count,
                  int& choice, int& lastChoice, char leaveScan = '\0');

}  // namespace oak::ui
