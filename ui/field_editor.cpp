// SPDX-License-Identifier: MIT
#include "ui/field_editor.h"

#include <algorithm>
#include <optional>

#include "ui/keys.h"

namespace oak::ui {

namespace {

// Row 43 lies below the 25-row screen, so a cursor there is not seen.
constexpr int kHiddenCursorRow = 43;
// On a monochrome display the field being edited stands out in reverse
// video, whatever its colours would be.
constexpr std::uint8_t kMonochromeFieldAttr = 0x70;

// What became of a typed character; at the last position the cursor stays
// where it was.
enum class Typed { kNoRoom, kNotAllowed, kTyped, kTypedAtLast };

std::size_t TrimmedLength(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? 0 : end + 1;
}

// The cursor's place on entry and after End: just after the last non-blank
// character, unless that would pass the limit.
int EndPosition(std::string_view text, int limit) {
  int length = static_cast<int>(TrimmedLength(text));
  return length < limit ? length + 1 : std::max(length, 1);
}

char OtherCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool Allowed(char c, std::string_view allowedChars) {
  return allowedChars.empty() || allowedChars.find(c) != std::string_view::npos ||
         allowedChars.find(OtherCase(c)) != std::string_view::npos;
}

// The exit-key list is a run of entries: an ordinary key is one non-zero
// character, an extended key a zero byte followed by its scan code.
bool IsExitKey(int key, std::string_view exitKeys) {
  bool extended = key > noKey;
  for (std::size_t i = 0; i < exitKeys.size(); ++i) {
    auto byte = static_cast<unsigned char>(exitKeys[i]);
    if (byte == 0) {
      if (i + 1 == exitKeys.size()) break;
      auto scan = static_cast<unsigned char>(exitKeys[++i]);
      if (extended && key == ExtendedKeyCode(scan)) return true;
    } else if (!extended && key == byte) {
      return true;
    }
  }
  return false;
}

}  // namespace

FieldEditor::FieldEditor(Screen& screen) : screen_(screen) {}

int FieldEditor::ReadKeyCode() {
  std::string key = screen_.console().ReadKeyNoWait();
  if (key.empty()) return noKey;
  if (key.size() == 1) {
    ++typedCount;
    return static_cast<unsigned char>(key[0]);
  }
  return ExtendedKeyCode(static_cast<unsigned char>(key[1]));
}

void FieldEditor::SetCursor(int row, int col, int visible, int startLine, int endLine) {
  if (row != -1) cursorRow_ = row == 0 ? 1 : row;
  if (col != -1) cursorCol_ = col == 0 ? 1 : col;
  if (visible != -1) cursorVisible_ = visible;
  if (startLine != -1) cursorStartLine_ = startLine;
  if (endLine != -1) cursorEndLine_ = endLine;
  console::Console& console = screen_.console();
  console.SetCursorLines(cursorStartLine_, cursorEndLine_);
  int shownRow = cursorVisible_ != 0 ? cursorRow_ : kHiddenCursorRow;
  console.SetHardwareCursor(shownRow - 1, cursorCol_ - 1);
}

void FieldEditor::EditField(int maxLength, int displayWidth, std::string_view allowedChars,
                            int row, int col, std::uint8_t attr, std::string_view exitKeys,
                            int editMode, std::string& text, int& changed, int& exitKey) {
  const WindowRecord& window = screen_.TopWindow();
  const int fieldRow = row + window.top;
  const int fieldCol = col + window.left;
  // A field that would run past the window's inner edge shows only the
  // columns up to it; its text scrolls within them.
  displayWidth = std::clamp(screen_.InnerRight() - fieldCol + 1, 0, std::max(displayWidth, 0));
  const bool displayOnly = editMode == -1;
  const bool keepOnFirstKey = !displayOnly && (editMode & 1) != 0;
  maxLength = std::max(maxLength, 0);
  const int limit = !displayOnly && (editMode & 2) != 0 ? maxLength + 1 : maxLength;
  if (text.size() > static_cast<std::size_t>(maxLength)) text.resize(static_cast<std::size_t>(maxLength));
  const std::string original = text;

  int cur = EndPosition(text, limit);
  int first = displayWidth >= cur ? 1 : cur - displayWidth + 1;
  typedCount = 0;
  exitKey = 0;
  bool firstKey = true;
  bool drawn = false;
  std::string shown;
  console::Console& console = screen_.console();
  const bool monochrome = console.GetVideoMode() >= 7;
  if (monochrome && !displayOnly) attr = kMonochromeFieldAttr;

  auto length = [&] { return static_cast<int>(text.size()); };
  // Text positions are 1-based; a position past the end means the end.
  auto offset = [&](int position) {
    return static_cast<std::size_t>(std::clamp(position - 1, 0, length()));
  };
  auto eraseAt = [&](int position) {
    if (position >= 1 && position <= length()) text.erase(offset(position), 1);
  };
  auto typeCharacter = [&](char c) {
    bool room = firstKey || (cur <= maxLength && (length() < maxLength || overwriteMode ||
                                                  (!text.empty() && text.back() == ' ')));
    if (!room) return Typed::kNoRoom;
    if (!Allowed(c, allowedChars)) return Typed::kNotAllowed;  // dropped without a sound
    if (firstKey && !keepOnFirstKey) {
      text.clear();
      cur = 1;
      first = 1;
    }
    std::size_t at = offset(cur);
    std::size_t resume = overwriteMode ? std::min(at + 1, text.size()) : at;
    text = text.substr(0, at) + c + text.substr(resume);
    if (text.size() > static_cast<std::size_t>(maxLength)) text.resize(static_cast<std::size_t>(maxLength));
    firstKey = false;
    if (limit <= cur) return Typed::kTypedAtLast;
    ++cur;
    return Typed::kTyped;
  };
  // A paste is typed as far as the field has room; the rest is cut off with
  // one beep, and it never ends the edit (it is no typing that fills the
  // field). Once the cursor stays on the last position, a further character
  // would only replace the one there: that is where the paste is cut.
  auto typePaste = [&](std::string_view pasted) {
    bool cut = false;
    for (std::size_t i = 0; i < pasted.size() && !cut; ++i) {
      const Typed typed = typeCharacter(pasted[i]);
      cut = typed == Typed::kNoRoom || (typed == Typed::kTypedAtLast && i + 1 < pasted.size());
    }
    typedCount = 0;
    if (cut) screen_.WarningBeep();
  };
  // Acts on a key that is neither noKey nor an exit key; false when nothing
  // takes it, which the caller answers with a beep.
  auto act = [&](int key) {
    bool acted = true;
    if (key == keyIns) {
      overwriteMode = !overwriteMode;
    } else if (key == keyLeft && cur > 1) {
      --cur;
    } else if (key == keyShiftTab && cur > 1) {
      cur = std::max(cur - 5, 1);
    } else if (key == keyRight && length() >= cur && limit > cur) {
      ++cur;
    } else if (key == keyTab && length() >= cur && limit > cur) {
      cur = std::min({cur + 5, length() + 1, limit});
    } else if (key == keyBackspace && cur > 1) {
      --cur;
      eraseAt(cur);
      if (first > 1) --first;
    } else if (key == keyDel) {
      eraseAt(cur);
    } else if (key >= 32 && key <= 255 && typeCharacter(static_cast<char>(key)) != Typed::kNoRoom) {
      return true;
    } else if (key == keyCtrlY) {
      text.clear();
      cur = 1;
    } else if (key == keyHome) {
      cur = 1;
    } else if (key == keyEnd) {
      cur = EndPosition(text, limit);
    } else if (key == keyTab || key == keyShiftTab) {
      // Tab at the end and Shift+Tab at the start are quietly ignored.
    } else {
      acted = false;
    }
    if (acted) firstKey = false;
    return acted;
  };

  if (!displayOnly) console.WantPastes(true);
  while (exitKey == 0) {
    int key = noKey;
    bool pasted = false;
    // A pointer event is taken before the keys behind it, which would drop it.
    if (displayOnly) {
      key = keyEnter;
    } else if (std::optional<console::PointerEvent> pointer = console.ReadPointerEvent()) {
      // The wheel pages where paging ends the edit; clicks do nothing here.
      if (pointer->kind == console::PointerEvent::Kind::kWheelUp) key = keyPgUp;
      if (pointer->kind == console::PointerEvent::Kind::kWheelDown) key = keyPgDn;
      if (!IsExitKey(key, exitKeys)) key = noKey;
    } else if (console.PasteWaiting()) {
      typePaste(console.ReadPaste());
      pasted = true;
    } else {
      key = ReadKeyCode();
    }
    if (displayOnly || (key != noKey && IsExitKey(key, exitKeys))) {
      exitKey = key;
      firstKey = false;
    } else if (key != noKey && !act(key)) {
      screen_.WarningBeep();
    }

    if (!drawn || key != noKey || pasted) {
      if (cur - first + 1 > displayWidth) first = cur - displayWidth + 1;
      if (cur - first + 1 < 1) first = cur;
      int startLine = overwriteMode ? 0 : (monochrome ? 12 : 6);
      int endLine = monochrome ? 13 : 7;
      SetCursor(fieldRow, fieldCol + cur - first, 1, startLine, endLine);
      const auto shownWidth = static_cast<std::size_t>(std::max(displayWidth, 0));
      std::string visible = text.substr(offset(first), shownWidth);
      visible.resize(shownWidth, ' ');
      if (!drawn || visible != shown) {
        screen_.PrintAt(fieldRow, fieldCol, visible, attr);
        screen_.SetTextColor(attr);
        shown = std::move(visible);
        drawn = true;
      }
    }

    if (exitKey == 0 && typedCount > 0 && length() == maxLength && cur == maxLength) {
      exitKey = keyEnter;
      screen_.WarningBeep();
    }
    if (exitKey == 0 && key == noKey && !pasted) screen_.AwaitInput();
  }
  if (!displayOnly) console.WantPastes(false);

  changed = text != original ? -1 : 0;
  if (changed != 0) exitKey = keyEnter;
  SetCursor(-1, -1, 0, -1, -1);
}

}  // namespace oak::ui
