// SPDX-License-Identifier: MIT
// The single-line field editor with which every data-entry field is edited
// in place, and the keyboard and cursor services it is built on.
#pragma once

#include <string>
#include <string_view>

#include "ui/screen.h"

namespace oak::ui {

class FieldEditor {
 public:
  explicit FieldEditor(Screen& screen);

  // The next key without waiting: noKey when none is waiting, the character
  // code of an ordinary key (counted in typedCount), 255 + scan code of an
  // extended key.
  int ReadKeyCode();

  // -1 keeps the value given last time; a row or column of 0 is taken as 1.
  // A cursor that is not visible is moved off the screen.
  void SetCursor(int row, int col, int visible, int startLine, int endLine);

  // Edits text at (row, col) of the topmost window until a key of exitKeys
  // (ordinary characters and zero + scan code pairs) or a full field ends
  // it. editMode -1 only shows the field; bit 0 keeps the old text when the
  // first character is typed; bit 1 lets the cursor stand after the last
  // character. changed is -1 when the text differs from the text on entry,
  // and then exitKey is always keyEnter.
  void EditField(int maxLength, int displayWidth, std::string_view allowedChars, int row,
                 int col, std::uint8_t attr, std::string_view exitKeys, int editMode,
                 std::string& text, int& changed, int& exitKey);

  // Insert mode at start; Ins toggles it, and it carries over to the next field.
  bool overwriteMode = false;
  // One-character keys read since the current edit began.
  int typedCount = 0;

 private:
  Screen& screen_;
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  int cursorVisible_ = 0;
  int cursorStartLine_ = 6;
  int cursorEndLine_ = 7;
};

}  // namespace oak::ui
