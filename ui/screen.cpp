// SPDX-License-Identifier: MIT
#include "ui/screen.h"

#include <algorithm>
#include <string>

#include "platform/error.h"
#include "ui/frame_styles.h"
#include "ui/window_animation.h"

namespace oak::ui {

namespace {

// Keeps a stack of framed windows on a console of character cells. Opening a window copies the
// cells it will cover, shadow band included, into its record and notes the cursor in the level
// below before it draws; closing plays this back from the same records. Positions count from 1
// here and from 0 in the console, so they are clipped first and shifted by one in the console
// call. Level 0 has a record as well, and InitScreenFramework gives it the attribute that returns
// when the last window closes.
constexpr double kSecondsPerDelayUnit = 20e-6;

// A rectangle of cells, 1-based.
struct Rect {
  int row, col, height, width;
  std::size_t cells() const {
    // Negative sizes count as zero, so the unsigned product cannot wrap to a huge buffer size.
    return static_cast<std::size_t>(std::max(height, 0)) *
           static_cast<std::size_t>(std::max(width, 0));
  }
};

// The part of a rectangle that lies on the screen (possibly empty).
Rect OnScreen(const Rect& r) {
  long long top = std::max(r.row, 1);
  long long left = std::max(r.col, 1);
  // The sum is made in long long so that a large position plus a large size cannot overflow an
  // int. Both ends are inclusive: column 79 with width 4 ends at 82, is cut to 80 and leaves a
  // width of 2.
  long long bottom = std::min<long long>(static_cast<long long>(r.row) + r.height - 1, kScreenRows);
  long long right =
      std::min<long long>(static_cast<long long>(r.col) + r.width - 1, kScreenColumns);
  // Every empty result has width 0, which is why callers test the width alone.
  if (bottom < top || right < left) return {1, 1, 0, 0};
  return {static_cast<int>(top), static_cast<int>(left), static_cast<int>(bottom - top + 1),
          static_cast<int>(right - left + 1)};
}

// The rectangle a window saves: the frame, widened by the shadow band.
Rect SavedRect(int top, int left, int height, int width, int shadowType) {
  if (shadowType <= 0) return {top, left, height, width};
  bool leftShadow = shadowType % 2 == 1;
  // The band is one row below and two columns to one side. A window at row 5, column 10, 4 high
  // and 20 wide, saves 5 rows by 22 columns, from column 8 with a left shadow and from column 10
  // with a right one. OpenWindow and RestoreRect both lay out the buffer by this rectangle, so it
  // must cover whatever DrawShadow touches.
  return {top, leftShadow ? left - 2 : left, height + 1, width + 2};
}

// Byte offset in a saved rectangle of the first cell of `clip` row i.
std::size_t SavedOffset(const Rect& saved, const Rect& clip, int i) {
  // `clip` must lie inside `saved`, or the unsigned differences wrap. With a saved rectangle 10
  // wide from column -1 and a clip from column 1, row 0 starts at (0 * 10 + 2) * 2 = 4 and row 1
  // at 24.
  return ((static_cast<std::size_t>(clip.row - saved.row + i) * static_cast<std::size_t>(saved.width)) +
          static_cast<std::size_t>(clip.col - saved.col)) *
         2;
}

int ClampInt(long long value, int low, int high) {
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

}  // namespace

std::uint8_t MakeAttr(int fg, int bg) {
  // Foreground bit 4 becomes bit 7 of the byte: fg 20 on bg 1 gives 4 + 128 + 16 = 0x94.
  // AttrForeground and AttrBackground leave bit 7 out, so they read that byte back as 4 and 1.
  return static_cast<std::uint8_t>((fg & 15) | ((fg & 16) << 3) | (bg << 4));
}

int AttrForeground(std::uint8_t attr) { return attr & 15; }

int AttrBackground(std::uint8_t attr) { return (attr >> 4) & 7; }

Screen::Screen(console::Console& console) : console_(console) {}

void Screen::InitScreenFramework() {
  if (initialised_) return;
  initialised_ = true;
  // The first call overwrites a delay set earlier, so callers change it afterwards.
  explodeDelay = 500;
  int row = ClampInt(console_.CursorRow(), 0, kScreenRows - 1);
  int col = ClampInt(console_.CursorColumn(), 0, kScreenColumns - 1);
  windows_[0].textAttr = console_.CellAt(row, col).attr;
  mousePresent = console_.MouseReset() != 0;
  if (mousePresent) mouseColumnThreshold = 1;
  // Pointer events are requested only when a mouse was reported; otherwise AwaitInput uses the
  // plain wait.
  pointerEvents = mousePresent && console_.StartPointerEvents();
}

void Screen::AwaitInput() {
  if (pointerEvents) {
    console_.WaitForKeyOrMouse(-1);
  } else {
    console_.WaitForInput(-1);
  }
}

void Screen::OpenWindow(int top, int left, int height, int width, std::uint8_t textAttr,
                        std::uint8_t frameAttr, int frameStyle, std::uint8_t shadowAttr,
                        int shadowType, int explode) {
  if (windowLevel_ >= kMaxWindowLevel) {
    Raise(errc::kSubscriptOutOfRange, "window level " + std::to_string(windowLevel_ + 1));
  }
  FrameStyle(frameStyle);  // an unknown style fails before anything changes

  Rect saved = SavedRect(top, left, height, width, shadowType);
  // The buffer has room for the off-screen part too, filled with zeros, so that offsets depend
  // only on the window's geometry and RestoreRect can work them out again.
  std::vector<std::uint8_t> saveBuffer(saved.cells() * 2, 0);
  Rect clip = OnScreen(saved);
  if (clip.width > 0) {
    std::vector<std::uint8_t> cells =
        console_.ReadCells(clip.row - 1, clip.col - 1, clip.height, clip.width);
    std::size_t rowBytes = static_cast<std::size_t>(clip.width) * 2;
    for (int i = 0; i < clip.height; ++i) {
      std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * rowBytes),
                  rowBytes, saveBuffer.begin() + static_cast<std::ptrdiff_t>(SavedOffset(saved, clip, i)));
    }
  }

  // The cursor goes into the record of the level being covered, so this has to come before
  // windowLevel_ is raised. It is stored counting from 1, and CloseWindow takes the 1 off again.
  WindowRecord& below = windows_[Level()];
  below.savedCursorRow = console_.CursorRow() + 1;
  below.savedCursorCol = console_.CursorColumn() + 1;
  ++windowLevel_;
  WindowRecord& window = windows_[Level()];
  window = WindowRecord{top, left, height, width, textAttr, shadowType, frameStyle, 1, 1,
                        std::move(saveBuffer)};

  int bottom = top + height - 1;
  int right = left + width - 1;
  if (explode == 1) {
    // The growing boxes overwrite the screen, which is why the covered cells were saved first.
    // There is a pause before each step and one more before the final box.
    for (const Box& box : ExplodeSteps({top, left, bottom, right})) {
      PauseExplodeStep();
      DrawBox(box.top, box.left, box.bottom, box.right, textAttr, frameAttr, frameStyle);
    }
    PauseExplodeStep();
  }
  DrawBox(top, left, bottom, right, textAttr, frameAttr, frameStyle);
  DrawShadow(window, shadowAttr);

  // The console counts from 0, so passing `top` and `left` unchanged lands one cell further in: a
  // window at 6, 20 puts the cursor at row 7, column 21, its first interior cell.
  console_.SetCursorPosition(ClampInt(top, 0, kScreenRows - 1),
                             ClampInt(left, 0, kScreenColumns - 1));
  SetTextColor(textAttr);
}

// Windows close in the reverse order of opening. Each buffer holds the screen as the lower windows
// had left it, so restoring out of order would bring back stale cells.
void Screen::CloseWindow() {
  if (windowLevel_ == 0) return;
  WindowRecord& window = windows_[Level()];
  RestoreRect(window.top, window.left, window.height, window.width, window.shadowType,
              window.saveBuffer);
  window.saveBuffer = {};
  --windowLevel_;
  const WindowRecord& current = windows_[Level()];
  console_.SetCursorPosition(ClampInt(current.savedCursorRow - 1LL, 0, kScreenRows - 1),
                             ClampInt(current.savedCursorCol - 1LL, 0, kScreenColumns - 1));
  SetTextColor(current.textAttr);
}

void Screen::DrawBox(int top, int left, int bottom, int right, std::uint8_t textAttr,
                     std::uint8_t frameAttr, int frameStyle) {
  const FrameChars& chars = FrameStyle(frameStyle);
  int innerWidth = right - left - 1;
  int innerHeight = bottom - top - 1;
  // Corners are drawn from bottom right to top left, so in a box one row or column thick the top
  // and left ones win. Inner sizes of zero or less draw nothing, because FillRect clips them away.
  FillRect(bottom, right, 1, 1, chars[kFrameBottomRight], frameAttr);
  FillRect(bottom, left, 1, 1, chars[kFrameBottomLeft], frameAttr);
  FillRect(top, right, 1, 1, chars[kFrameTopRight], frameAttr);
  FillRect(top, left, 1, 1, chars[kFrameTopLeft], frameAttr);
  FillRect(top, left + 1, 1, innerWidth, chars[kFrameHorizontal], frameAttr);
  FillRect(bottom, left + 1, 1, innerWidth, chars[kFrameHorizontal], frameAttr);
  FillRect(top + 1, left, innerHeight, 1, chars[kFrameVertical], frameAttr);
  FillRect(top + 1, right, innerHeight, 1, chars[kFrameVertical], frameAttr);
  FillRect(top + 1, left + 1, innerHeight, innerWidth, ' ', textAttr);
}

void Screen::DrawShadow(const WindowRecord& window, std::uint8_t shadowAttr) {
  int type = window.shadowType;
  if (type < 1 || type > 10) return;
  int top = window.top;
  int left = window.left;
  int bottom = top + window.height - 1;
  int right = left + window.width - 1;
  // Types 1 and 2 only darken the cells; the others cover them.
  static constexpr std::uint8_t kShadowChars[] = {0, 0xDB, 0xB0, 0xB1, 0xB2};
  // Types pair up as left and right of the same look: 1 and 2 give index 0, 9 and 10 give index 4,
  // the last entry. The range check above keeps the index inside the table.
  std::uint8_t ch = kShadowChars[(type - 1) / 2];
  auto shade = [&](int row, int col, int height, int width) {
    if (ch == 0) {
      PaintRect(row, col, height, width, shadowAttr);
    } else {
      FillRect(row, col, height, width, ch, shadowAttr);
    }
  };
  if (type % 2 == 1) {
    // For a window on rows 5-8 and columns 10-29, the left shadow covers columns 8-9 on rows 6-9
    // and columns 8-27 on row 9. The right one covers columns 30-31 on rows 6-8 and columns 12-31
    // on row 9.
    shade(top + 1, left - 2, bottom - top + 1, 2);
    shade(bottom + 1, left - 2, 1, right - left + 1);
  } else {
    shade(top + 1, right + 1, bottom - top, 2);
    shade(bottom + 1, left + 2, 1, right - left + 1);
  }
}

void Screen::PauseExplodeStep() {
  console_.PauseSeconds(std::max(explodeDelay, 0) * kSecondsPerDelayUnit);
}

void Screen::PrintAt(int row, int col, std::string_view text, std::uint8_t attr) {
  // The screen is one run of cells: text continues on the next row and is
  // dropped where it leaves the screen.
  constexpr long long kCells = static_cast<long long>(kScreenRows) * kScreenColumns;
  // Row 2, column 79 is cell 80 + 78 = 158, so "ABCD" ends before cell 162 and its last two
  // letters fall on row 3. A start before the screen loses its head: row 1, column -1 gives -2,
  // and only "CD" is written.
  long long start = (static_cast<long long>(row) - 1) * kScreenColumns + (col - 1);
  long long end = start + static_cast<long long>(text.size());
  long long from = std::max(start, 0LL);
  long long to = std::min(end, kCells);
  if (from >= to) return;
  std::string_view visible = text.substr(static_cast<std::size_t>(from - start),
                                         static_cast<std::size_t>(to - from));
  console_.WriteText(static_cast<int>(from / kScreenColumns),
                     static_cast<int>(from % kScreenColumns), visible, attr);
}

void Screen::CenterBetween(int row, int leftCol, int rightCol, std::string_view text,
                           std::uint8_t attr) {
  int length = static_cast<int>(text.size());
  // The text is not cut to the span, so it should fit. Five letters between columns 1 and 80 start
  // at 1 + 39 - 2 = 38.
  PrintAt(row, leftCol + (rightCol - leftCol) / 2 - length / 2, text, attr);
}

void Screen::PrintClipped(int row, int col, std::string_view text, std::uint8_t attr, int firstCol,
                          int lastCol) {
  // Both limits are inclusive. "ABCDEF" at column -1 with limits 1 and 3 runs from 1 to 3 and
  // prints "CDE"; an empty text ends before it begins and returns below.
  const long long from = std::max<long long>({col, firstCol, 1});
  const long long to = std::min<long long>({static_cast<long long>(col) + static_cast<long long>(text.size()) - 1,
                                            lastCol, kScreenColumns});
  if (from > to || row < 1 || row > kScreenRows) return;
  PrintAt(row, static_cast<int>(from),
          text.substr(static_cast<std::size_t>(from - col), static_cast<std::size_t>(to - from + 1)), attr);
}

int Screen::InnerLeft() const { return windowLevel_ == 0 ? 1 : TopWindow().left + 1; }

int Screen::InnerRight() const {
  // Level 0 needs its own answer because its record keeps width 0. A window at column 20, 30 wide,
  // has interior columns 21 to 48.
  return windowLevel_ == 0 ? kScreenColumns : TopWindow().left + TopWindow().width - 2;
}

void Screen::PrintInWindow(int row, int col, std::string_view text) {
  PrintInWindow(row, col, text, TopWindow().textAttr);
}

void Screen::PrintInWindow(int row, int col, std::string_view text, std::uint8_t attr) {
  const WindowRecord& window = TopWindow();
  // Level 0 has top and left 0, so there the same sums give plain screen positions. Rows are
  // bounded only by the screen; callers keep them inside the window, as LoadScreenFile does by
  // counting rows.
  PrintClipped(window.top + row, window.left + col, text, attr, 1, InnerRight());
}

void Screen::CenterInWindow(int row, std::string_view text) {
  const WindowRecord& window = TopWindow();
  // Cutting before centring keeps the start inside the frame: in a window at column 20, 10 wide,
  // 12 letters become 8 and start at 20 + 5 - 4 = 21, the first interior column.
  text = text.substr(0, static_cast<std::size_t>(InnerWidth()));
  int length = static_cast<int>(text.size());
  PrintClipped(window.top + row, window.left + window.width / 2 - length / 2, text, window.textAttr,
               InnerLeft(), InnerRight());
}

void Screen::PutFrameText(int position, std::uint8_t attr, std::string_view text) {
  const WindowRecord& window = TopWindow();
  // A caption longer than its frame line is cut to the line between the
  // corners.
  text = text.substr(0, static_cast<std::size_t>(std::max(window.width - 2, 0)));
  int length = static_cast<int>(text.size());
  int row = position <= 3 ? window.top : window.top + window.height - 1;
  int col;
  switch (position) {
    case 1:
    case 4:
      col = window.left + 2;
      break;
    case 2:
    case 5:
      // With the window at column 20, 30 wide, the 7 characters of " Title " start at 20 + 15 - 3
      // = 32.
      col = window.left + window.width / 2 - length / 2;
      break;
    case 3:
    case 6:
      col = window.left + window.width - length - 2;
      break;
    default:
      return;
  }
  // Left and right captions keep one cell of frame line next to their corner, so one that fills
  // the whole line is cut once more here: at its end on the left, at its start on the right.
  PrintClipped(row, col, text, attr, window.left + 1, window.left + window.width - 2);
}

void Screen::FillRect(int row, int col, int height, int width, std::uint8_t ch,
                      std::uint8_t attr) {
  Rect clip = OnScreen({row, col, height, width});
  if (clip.width == 0) return;
  console_.FillCells(clip.row - 1, clip.col - 1, clip.height, clip.width, ch, attr);
}

void Screen::PaintRect(int row, int col, int height, int width, std::uint8_t attr) {
  Rect clip = OnScreen({row, col, height, width});
  if (clip.width == 0) return;
  console_.PaintCells(clip.row - 1, clip.col - 1, clip.height, clip.width, attr);
}

void Screen::RestoreRect(int top, int left, int height, int width, int shadowType,
                         std::span<const std::uint8_t> buffer) {
  Rect saved = SavedRect(top, left, height, width, shadowType);
  Rect clip = OnScreen(saved);
  if (clip.width == 0) return;
  // Cells the buffer does not reach keep what the screen shows.
  std::vector<std::uint8_t> cells =
      console_.ReadCells(clip.row - 1, clip.col - 1, clip.height, clip.width);
  std::size_t rowBytes = static_cast<std::size_t>(clip.width) * 2;
  for (int i = 0; i < clip.height; ++i) {
    std::size_t from = SavedOffset(saved, clip, i);
    // Offsets grow with each row, so once one lies past the buffer the later ones do too.
    if (from >= buffer.size()) break;
    std::size_t n = std::min(rowBytes, buffer.size() - from);
    std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(from), n,
                cells.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * rowBytes));
  }
  console_.WriteSavedCells(clip.row - 1, clip.col - 1, clip.height, clip.width, cells);
}

void Screen::SetTextColor(std::uint8_t attr) {
  console_.SetOutputAttr(AttrForeground(attr), AttrBackground(attr));
}

void Screen::WarningBeep() {
  console_.PlayTone(540, 0.5);
  console_.PlayTone(380, 0.5);
}

void Screen::ClearScreen() { console_.ClearScreen(); }

}  // namespace oak::ui
