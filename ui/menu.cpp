// SPDX-License-Identifier: MIT
#include "ui/menu.h"

#include <algorithm>

#include "console/key_codes.h"
#include "ui/frame_styles.h"
#include "ui/key_help.h"
#include "ui/keys.h"

namespace oak::ui {

namespace {

constexpr char kArrowUp = 24;
constexpr char kArrowDown = 25;

// The mouse is read relative to this cell (0-based), where every read puts
// the pointer back.
constexpr int kMouseHomeColumn = 40;
constexpr int kMouseHomeRow = 10;
constexpr int kPixelsPerCell = 8;
constexpr double kButtonRepeatSeconds = 0.3;
// Lines a pick list scrolls by for a step of the wheel.
constexpr int kWheelLines = 3;

// Counts from 1, as choices do, so that 0 can stand for no choice; a number outside the list gives
// an empty view. The view points into items and is good for as long as they are unchanged.
std::string_view Item(const std::vector<std::string>& items, int i) {
  if (i < 1 || static_cast<std::size_t>(i) > items.size()) return {};
  return items[static_cast<std::size_t>(i) - 1];
}

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A mouse state as the key it stands for; false when it stands for none.
bool MouseAsKey(const console::MouseStatus& mouse, int columnThreshold, char& ch, char& scan) {
  bool event = false;
  switch (mouse.buttons & 3) {
    case 1:
      ch = console::kEnter;
      event = true;
      break;
    case 2:
      ch = console::kEsc;
      event = true;
      break;
    default:
      break;
  }
  int row = mouse.y / kPixelsPerCell;
  int col = mouse.x / kPixelsPerCell;
  // Rows are tested before columns, so a movement far enough both ways counts as vertical. It
  // takes two whole cells: y = 96 is row 12, two below home, and gives Down, while y = 95 is still
  // row 11 and is no vertical movement.
  if (row - kMouseHomeRow > 1) {
    scan = console::scan::kDown;
  } else if (kMouseHomeRow - row > 1) {
    scan = console::scan::kUp;
  } else if (col - kMouseHomeColumn > columnThreshold) {
    scan = console::scan::kRight;
  } else if (kMouseHomeColumn - col > columnThreshold) {
    scan = console::scan::kLeft;
  } else {
    return event;
  }
  return true;
}

}  // namespace

void ReadKeyOrMouse(Screen& screen, char& ch, char& scan) {
  console::Console& console = screen.console();
  ch = '\0';
  scan = '\0';
  if (screen.mousePresent) {
    // Movement is measured from the home cell, so the pointer has to start there; otherwise an
    // earlier movement would be reported again.
    console.MouseMoveTo(kMouseHomeColumn * kPixelsPerCell, kMouseHomeRow * kPixelsPerCell);
  }
  for (;;) {
    if (screen.mousePresent &&
        MouseAsKey(console.MouseState(), screen.mouseColumnThreshold, ch, scan)) {
      if (ch == console::kEnter || ch == console::kEsc) {
        // A button held down repeats its key about three times a second.
        console.PauseSeconds(kButtonRepeatSeconds);
        console.MouseState();
      }
      return;
    }
    if (console.KeyWaiting()) {
      std::string key = console.ReadKeyNoWait();
      if (key.size() == 1) {
        ch = key[0];
        return;
      }
      if (key.size() >= 2) {
        scan = key[1];
        return;
      }
    }
    console.WaitForKeyOrMouse(-1);
  }
}

// With pointer events it returns either such an event or one key, in ch or in scan. Without them
// the work goes to ReadKeyOrMouse, which turns the mouse into keys, and there a click during a
// movement may set both ch and scan.
MenuInput ReadMenuInput(Screen& screen) {
  MenuInput input;
  if (!screen.pointerEvents) {
    ReadKeyOrMouse(screen, input.ch, input.scan);
    return input;
  }
  console::Console& console = screen.console();
  for (;;) {
    if ((input.pointer = console.ReadPointerEvent())) {
      // The console counts from 0, windows from 1.
      ++input.pointer->row;
      ++input.pointer->col;
      return input;
    }
    if (console.KeyWaiting()) {
      std::string key = console.ReadKeyNoWait();
      if (key.size() == 1) input.ch = key[0];
      if (key.size() >= 2) input.scan = key[1];
      if (!key.empty()) return input;
    }
    console.WaitForKeyOrMouse(-1);
  }
}

void VerticalMenu(Screen& screen, const std::vector<std::string>& items,
                  std::string_view enabledMask, int count, int& choice, int& lastChoice,
                  std::uint8_t barAttr, std::uint8_t hotAttr, std::uint8_t disabledAttr,
                  int highlightStyle, int hotLetters, bool rightClickIsEsc, char leaveScan) {
  auto enabled = [&](int i) {
    return i >= 1 && static_cast<std::size_t>(i) <= enabledMask.size() &&
           enabledMask[static_cast<std::size_t>(i) - 1] == '1';
  };
  // The bar starts on choice, or else on lastChoice or item 1, and moves down to the first enabled
  // item: with the mask 1011 and choice 2 it starts on 3.
  int current = choice != 0 ? choice : (lastChoice != 0 ? lastChoice : 1);
  current = std::max(current, 1);
  while (current <= count && !enabled(current)) ++current;
  // Nothing is enabled from there on, and the call ends before drawing. Past this point current is
  // an enabled item, which step relies on to come to an end.
  if (current > count) {
    choice = 0;
    lastChoice = 0;
    return;
  }

  const WindowRecord& window = screen.TopWindow();
  const int innerLeft = screen.InnerLeft();
  const int innerRight = screen.InnerRight();
  // An item wider than the interior is shown cut to it, so that it is
  // centred on the interior and never reaches the frame.
  auto shown = [&](int i) { return Item(items, i).substr(0, static_cast<std::size_t>(screen.InnerWidth())); };
  auto itemCol = [&](int i) { return window.left + window.width / 2 - static_cast<int>(shown(i).size()) / 2; };
  auto print = [&](int row, int col, std::string_view text, std::uint8_t attr) {
    screen.PrintClipped(row, col, text, attr, innerLeft, innerRight);
  };
  // Clipped because highlight style 2 paints one cell beyond the text on both sides, which for an
  // item as wide as the interior would fall on the frame.
  auto paint = [&](int row, int col, int width, std::uint8_t attr) {
    const int from = std::max(col, innerLeft);
    const int to = std::min(col + width - 1, innerRight);
    if (from <= to) screen.PaintRect(row, from, 1, to - from + 1, attr);
  };
  for (int i = 1; i <= count; ++i) {
    int row = window.top + i;
    print(row, itemCol(i), shown(i), enabled(i) ? window.textAttr : disabledAttr);
    if (hotLetters != 0 && enabled(i)) paint(row, itemCol(i), 1, hotAttr);
  }

  auto highlight = [&](int i) {
    int row = window.top + i;
    int length = static_cast<int>(shown(i).size());
    switch (highlightStyle) {
      case 1:
        paint(row, innerLeft, innerRight - innerLeft + 1, barAttr);
        break;
      case 2:
        paint(row, itemCol(i) - 1, length + 2, barAttr);
        break;
      case 3:
        print(row, itemCol(i) - 2, "\xCD\x10", barAttr);
        break;
      default:
        break;
    }
  };
  // Must undo whatever highlight did in the same style. Repainting the row also removes the colour
  // of the hot letter, so that letter is printed again.
  auto unhighlight = [&](int i) {
    int row = window.top + i;
    switch (highlightStyle) {
      case 1:
      case 2:
        paint(row, innerLeft, innerRight - innerLeft + 1, window.textAttr);
        if (hotLetters != 0) print(row, itemCol(i), shown(i).substr(0, 1), hotAttr);
        break;
      case 3:
        print(row, itemCol(i) - 2, "  ", window.textAttr);
        break;
      default:
        break;
    }
  };
  // Moves by one item, wrapping at the ends, until it lands on an enabled one.
  auto step = [&](int from, int direction) {
    // With a single enabled item it goes all the way round and returns that item.
    int i = from;
    do {
      i += direction;
      if (i < 1) i = count;
      if (i > count) i = 1;
    } while (!enabled(i));
    return i;
  };

  bool finished = false;
  while (!finished) {
    highlight(current);
    const MenuInput input = ReadMenuInput(screen);
    char ch = input.ch;
    char scan = input.scan;
    // Tested before help and movement, so that the key named by the caller leaves the menu even if
    // it has another meaning here; lastChoice stays as it was.
    if (leaveScan != '\0' && ch == '\0' && scan == leaveScan) {
      choice = kLeftByKey;
      return;
    }
    // When no help is in scope ShowKeyHelp returns false and the key goes on as an ordinary one,
    // so ? can still be a hot letter.
    if ((scan == console::scan::kF1 || ch == '?') && ShowKeyHelp(screen)) continue;
    if (input.pointer) {
      const console::PointerEvent& pointer = *input.pointer;
      const int clicked = pointer.row - window.top;
      switch (pointer.kind) {
        case console::PointerEvent::Kind::kLeftClick:
          if (clicked >= 1 && clicked <= count && enabled(clicked) && pointer.col >= innerLeft &&
              pointer.col <= innerRight) {
            unhighlight(current);
            current = clicked;
            highlight(current);
            ch = console::kEnter;
          }
          break;
        case console::PointerEvent::Kind::kRightClick:
          if (rightClickIsEsc) ch = console::kEsc;
          break;
        case console::PointerEvent::Kind::kWheelUp: scan = console::scan::kUp; break;
        case console::PointerEvent::Kind::kWheelDown: scan = console::scan::kDown; break;
      }
    }
    if (scan == console::scan::kUp || scan == console::scan::kDown || scan == console::scan::kHome ||
        scan == console::scan::kEnd) {
      unhighlight(current);
      if (scan == console::scan::kUp) {
        current = step(current, -1);
      } else if (scan == console::scan::kDown) {
        current = step(current, 1);
      } else if (scan == console::scan::kHome) {
        // Starting from the last item, the first step wraps to 1, so disabled items at the top are
        // passed over; End does the same from the other side.
        current = step(count, 1);
      } else {
        current = step(1, -1);
      }
    }
    if (hotLetters != 0) {
      // The loop runs to the end, so when enabled items share a first letter the last of them is
      // chosen. A match ends the menu without Enter.
      for (int i = 1; i <= count; ++i) {
        std::string_view text = Item(items, i);
        if (!enabled(i) || text.empty() || UpperCase(text[0]) != UpperCase(ch)) continue;
        unhighlight(current);
        current = i;
        lastChoice = i;
        highlight(current);
        finished = true;
      }
    }
    if (ch == console::kEnter) finished = true;
    if (ch == console::kEsc) {
      choice = 0;
      return;
    }
  }
  choice = current;
}

void DrawListPage(Screen& screen, const std::vector<std::string>& items, int count, int first,
                  int& line, int pageRows) {
  const WindowRecord& window = screen.TopWindow();
  screen.FillRect(window.top + 1, window.left + 1, window.height - 2, window.width - 2, ' ',
                  window.textAttr);
  // With 20 items, first 18 and ten rows, 3 remain and line becomes 3, the last row in use; with a
  // full page line is left alone.
  int remaining = std::max(count - first + 1, 0);
  int rows = std::min(pageRows, remaining);
  for (int i = 0; i < rows; ++i) screen.PrintInWindow(i + 1, 2, Item(items, first + i));
  if (remaining < pageRows) line = remaining;
}

// Throughout the loop current is the item under the bar and line its row in the window, so the
// page begins at item current - line + 1. Code that changes one has to change the other to match,
// or the bar and the choice part company.
void PickList(Screen& screen, const std::vector<std::string>& items, int count, int& choice,
              int startChoice, std::uint8_t barAttr, char leaveScan) {
  const WindowRecord& window = screen.TopWindow();
  const int visible = window.height - 2;
  int current = startChoice >= 1 && startChoice <= count ? startChoice : 1;
  const int pageRows = visible < count ? visible : count;
  int line = 1;
  DrawListPage(screen, items, count, current, line, pageRows);
  // A short first page has moved line to its last row; the bar must begin on current, which stands
  // at the top.
  line = 1;
  const std::string rule(6, static_cast<char>(FrameStyle(window.frameStyle)[kFrameHorizontal]));
  const std::string pageDown = rule + " [Pg Dn] [" + kArrowDown + "] " + rule;
  const std::string pageUp = rule + " [Pg Up] [" + kArrowUp + "] " + rule;
  const std::string both = std::string(" [Pg Up] [") + kArrowUp + "]" + " [Pg Dn] [" +
                           kArrowDown + "] ";

  for (;;) {
    const int row = window.top + line;
    screen.PaintRect(row, window.left + 1, 1, window.width - 2, barAttr);
    // current - line is the number of items above the page. When it is 0 this is the first page;
    // when it and the visible rows together reach count there is nothing further down, as with 20
    // above, 10 rows and 30 items.
    if (current - line == 0) {
      screen.PutFrameText(5, window.textAttr, pageDown);
    } else if (count - (visible - line) == current || visible + current - line > count) {
      screen.PutFrameText(5, window.textAttr, pageUp);
    } else {
      screen.PutFrameText(5, window.textAttr, both);
    }

    const MenuInput input = ReadMenuInput(screen);
    char ch = input.ch;
    const char scan = input.scan;
    // The bar is taken off before the key is acted on, while row is still the row it was painted
    // on; line may change below.
    screen.PaintRect(row, window.left + 1, 1, window.width - 2, window.textAttr);
    if (leaveScan != '\0' && ch == '\0' && scan == leaveScan) {
      choice = kLeftByKey;
      return;
    }
    if ((scan == console::scan::kF1 || ch == '?') && ShowKeyHelp(screen)) continue;
    if (input.pointer) {
      const console::PointerEvent& pointer = *input.pointer;
      const int first = current - line + 1;
      const int shownRows = std::min(pageRows, count - first + 1);
      const int clicked = pointer.row - window.top;
      switch (pointer.kind) {
        case console::PointerEvent::Kind::kLeftClick:
          if (clicked >= 1 && clicked <= shownRows && pointer.col > window.left &&
              pointer.col < window.left + window.width - 1) {
            current = first + clicked - 1;
            line = clicked;
            ch = console::kEnter;
          }
          break;
        case console::PointerEvent::Kind::kRightClick: ch = console::kEsc; break;
        case console::PointerEvent::Kind::kWheelUp:
        case console::PointerEvent::Kind::kWheelDown: {
          // The page moves under the bar, which keeps its row.
          const int step = pointer.kind == console::PointerEvent::Kind::kWheelUp ? -kWheelLines : kWheelLines;
          // The wheel stops at the last full page: with 30 items and ten rows that page begins at
          // 21.
          const int moved = std::clamp(first + step, 1, std::max(count - pageRows + 1, 1));
          if (moved != first) {
            // DrawListPage may write to line, so it is given a copy and the bar keeps its row.
            int shown = line;
            DrawListPage(screen, items, count, moved, shown, pageRows);
            current = moved + line - 1;
          }
          break;
        }
      }
    }

    if (scan == console::scan::kPgUp && current > 1) {
      if (line == 1) {
        // Back by a page and one more item, so the new page ends just
        // before the old one began.
        current = std::max(current - pageRows - 1, 1);
        DrawListPage(screen, items, count, current, line, pageRows);
        line = 1;
      } else {
        current = current - line + 1;
        line = 1;
      }
    } else if (scan == console::scan::kPgDn && count > current) {
      if (line == pageRows) {
        // The next page begins after the last item shown. With 25 items and ten rows, from item 20
        // it begins at 21, line comes back as 5 and the bar lands on 25.
        ++current;
        DrawListPage(screen, items, count, current, line, pageRows);
        current = current + line - 1;
      } else if (pageRows + current - line > count) {
        line = count + line - current;
        current = count;
      } else {
        current = pageRows + current - line;
        line = pageRows;
      }
    } else if (scan == console::scan::kHome && current != 1) {
      current = 1;
      line = 1;
      if (count != pageRows) DrawListPage(screen, items, count, 1, line, pageRows);
    } else if (scan == console::scan::kEnd && current != count) {
      // First set to the top of the last full page for drawing, item 16 of 25 with ten rows, then
      // to the last item itself.
      current = count - pageRows + 1;
      if (count != pageRows) DrawListPage(screen, items, count, current, line, pageRows);
      current = count;
      line = pageRows;
    }

    if (ch != console::kEsc) screen.PrintInWindow(line, 2, Item(items, current));
    if (ch == console::kEnter) {
      choice = current;
      return;
    }
    if (ch == console::kEsc) {
      choice = 0;
      return;
    }
  }
}

}  // namespace oak::ui
