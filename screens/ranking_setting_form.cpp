// SPDX-License-Identifier: MIT
#include "screens/ranking_setting_form.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "defs/definitions.h"
#include "stats/player_record.h"
#include "ui/field_editor.h"
#include "ui/key_help.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace oak::stats {
namespace {

// Lets the user edit a ranking's limits as text and turns the text into a RankingSetting only when
// all of it reads. The constructor copies the setting into one string per field, and Run edits
// those strings in a loop until Esc or an accepted F10. F8 replaces a coded field's string from a
// menu, while F10 has FirstWrongField parse the strings and write the caller's setting. Field
// order is shared by the field list, the strings and the screen rows, so an index means the same
// in each.
constexpr int kFieldCount = 3 + kGroupCount;
constexpr int kWidth = 50;
// The frame takes two rows, and two more stay free around the fields.
constexpr int kHeight = kFieldCount + 4;
constexpr int kLabelColumn = 2;
constexpr int kFieldColumn = 17;
// Holds a full "YYYY-MM-DD HH:MM", which is exactly 16 characters.
constexpr int kTextWidth = 16;
constexpr int kRoundsWidth = 5;
constexpr std::string_view kTitle = " Ranking setting ";
constexpr std::string_view kKeysLine = " F8 list  F10 apply  Esc cancel ";
constexpr std::string_view kEveryone = "(everyone)";
constexpr std::string_view kFormHelpLines[] = {
    "Enter, Tab     the next field (Up, Shift+Tab the one before)",
    "F8             the choices of a player type, tee, sex or skill",
    "F10            apply (after a change, F10 twice)",
    "Esc            back to the ranking as it was",
    "F1             this help",
};
constexpr ui::KeyHelp kFormHelp = {" Ranking setting keys ", kFormHelpLines};

// The form's fields in order: the minimum, the groups, the season.
struct FormField {
  std::string label;
  int width;
  int groupField = 0;  // a coded field of the player record, or 0
  // Only a view, so it must point at text that outlives the form, as the literals in Fields() do.
  std::string_view hint;
};

// The order is fixed: index 0 is the minimum, 1 to kGroupCount the groups, then the two dates.
// GroupFields() has to yield kGroupCount entries, or the indexes into fields_ and texts_ no longer
// agree.
std::vector<FormField> Fields() {
  std::vector<FormField> fields = {{"Minimum rounds", kRoundsWidth, 0, "0 for everyone"}};
  for (const GroupField& group : GroupFields())
    fields.push_back({std::string(group.label), kTextWidth, group.field, "F8"});
  fields.push_back({"Season from", kTextWidth, 0, "YYYY-MM-DD"});
  fields.push_back({"Season to", kTextWidth, 0, "[HH:MM]"});
  return fields;
}

// Plain keys are one character, extended keys a zero character followed by the scan code. The
// string therefore contains zeros and must be passed with its length.
std::string ExitKeys() {
  std::string keys = {console::kEsc, console::kEnter, '\t'};
  for (int scan : {console::scan::kUp, console::scan::kDown, console::scan::kShiftTab, console::scan::kF8,
                   console::scan::kF10}) {
    keys += '\0';
    keys += static_cast<char>(scan);
  }
  return keys;
}

class SettingForm {
 public:
  SettingForm(ScreenContext& context, const RankingSetting& setting)
      : context_(context), screen_(context.screen), fields_(Fields()) {
    // A minimum of 0 is shown as an empty field.
    texts_[0] = setting.minRounds > 0 ? std::to_string(setting.minRounds) : std::string();
    for (std::size_t i = 0; i < setting.groups.size(); ++i) texts_[1 + i] = setting.groups[i];
    texts_[1 + kGroupCount] = setting.from;
    texts_[2 + kGroupCount] = setting.to;
  }

  bool Run(RankingSetting& setting) {
    ui::KeyHelpScope help(screen_, kFormHelp);
    const int top = static_cast<int>(RoundHalfEven(3 + (21 - kHeight) / 2.0));
    const int left = static_cast<int>(RoundHalfEven((ui::kScreenColumns - kWidth) / 2.0)) + 1;
    ui::OpenWindow(screen_, ui::styles::kChoiceList, {top, left, kHeight, kWidth}, kTitle);
    screen_.PutFrameText(ui::kCaptionBottomLeft, ui::styles::kChoiceList.captionAttr, kKeysLine);
    for (int f = 0; f < kFieldCount; ++f) DrawField(f, ui::styles::kChoiceList.textAttr);
    const std::string exitKeys = ExitKeys();
    int current = 0;
    bool applied = false;
    for (;;) {
      // A reference, so what the editor changes stays in texts_ when the loop moves to another
      // field.
      std::string& text = texts_[static_cast<std::size_t>(current)];
      const FormField& field = fields_[static_cast<std::size_t>(current)];
      int changed = 0, exitKey = 0;
      context_.editor.EditField(field.width, field.width, current == 0 ? std::string_view("0123456789") : "",
                                Row(current), kFieldColumn, ui::styles::kFieldBeingEdited, exitKeys, 0, text,
                                changed, exitKey);
      // Blanks at the end would keep an otherwise empty field from counting as empty in
      // FirstWrongField.
      text = std::string(WithoutTrailingBlanks(text));
      DrawField(current, ui::styles::kChoiceList.textAttr);
      if (exitKey == ui::keyEsc) break;
      if (exitKey == ui::keyF8 && field.groupField != 0) {
        ChooseFromList(current);
        continue;
      }
      if (exitKey == ui::keyF10) {
        // Writes `setting` only when it returns -1, so a refused F10 leaves the caller's value
        // alone.
        const int wrong = FirstWrongField(setting);
        if (wrong < 0) {
          applied = true;
          break;
        }
        screen_.WarningBeep();
        current = wrong;
        continue;
      }
      const bool back = exitKey == ui::keyUp || exitKey == ui::keyShiftTab;
      // Going back adds kFieldCount - 1 rather than subtracting 1, which keeps the remainder from
      // being negative: with seven fields, 0 goes back to 6 and 6 goes on to 0. Keys not handled
      // above move forward, F8 on a field without a list among them.
      current = (current + (back ? kFieldCount - 1 : 1)) % kFieldCount;
    }
    screen_.CloseWindow();
    return applied;
  }

 private:
  int Row(int f) const { return 2 + f; }

  void DrawField(int f, std::uint8_t attr) {
    const FormField& field = fields_[static_cast<std::size_t>(f)];
    std::string label = field.label;
    label.resize(kFieldColumn - kLabelColumn, ' ');
    screen_.PrintInWindow(Row(f), kLabelColumn, label, attr);
    std::string text = texts_[static_cast<std::size_t>(f)];
    // Padding a copy to the full width wipes what a longer earlier text left on the screen.
    text.resize(static_cast<std::size_t>(field.width), ' ');
    screen_.PrintInWindow(Row(f), kFieldColumn, text, ui::styles::kChangedField);
    screen_.PrintInWindow(Row(f), kFieldColumn + field.width + 1, field.hint, attr);
  }

  // The choice words of the field's list and "(everyone)" first.
  void ChooseFromList(int f) {
    const int groupField = fields_[static_cast<std::size_t>(f)].groupField;
    std::vector<std::string> items = {std::string(kEveryone)};
    for (const std::string& word : ChoiceWords(context_.definitions.Current(), groupField))
      items.push_back(word);
    const int count = static_cast<int>(items.size());
    int width = 0;
    for (const std::string& item : items) width = std::max(width, static_cast<int>(item.size()) + 4);
    // Centres by the number of items, halves going to the even row: 4 items give 11.5 and so row
    // 12.
    const int top = static_cast<int>(RoundHalfEven(3 + (21 - count) / 2.0));
    const int left = static_cast<int>(RoundHalfEven((ui::kScreenColumns - width) / 2.0));
    ui::OpenWindow(screen_, ui::styles::kChoiceList, {top, left, count + 2, width}, " Choices ");
    // Menu choices count from 1, so items[i] is choice i + 1. The bar starts on the word the field
    // holds, or on "(everyone)" when the text equals no item.
    int chosen = 0, lastChoice = 1;
    std::string& text = texts_[static_cast<std::size_t>(f)];
    for (int i = 1; i < count; ++i) {
      if (items[static_cast<std::size_t>(i)] == text) lastChoice = i + 1;
    }
    ui::VerticalMenu(screen_, ui::styles::kListItems, items, count, chosen, lastChoice);
    screen_.CloseWindow();
    // "(everyone)" is stored as empty text, which FirstWrongField skips. If `chosen` is still 0,
    // the field keeps its text.
    if (chosen == 1) text.clear();
    if (chosen > 1) text = items[static_cast<std::size_t>(chosen - 1)];
    DrawField(f, ui::styles::kChoiceList.textAttr);
  }

  // Reads every field into `setting`; the first field that does not read,
  // or -1 when all do.
  int FirstWrongField(RankingSetting& setting) {
    // Collects the values apart from `setting`, so that a wrong later field cannot leave it half
    // changed.
    RankingSetting read;
    const std::string& rounds = texts_[0];
    if (!rounds.empty()) {
      const auto [end, ec] = std::from_chars(rounds.data(), rounds.data() + rounds.size(), read.minRounds);
      // from_chars stops at the first character that is no digit, hence the check that it reached
      // the end. 32767 is taken, 32768 refused.
      if (ec != std::errc() || end != rounds.data() + rounds.size() || read.minRounds > 32767) return 0;
    }
    for (int g = 0; g < kGroupCount; ++g) {
      std::string& text = texts_[static_cast<std::size_t>(1 + g)];
      if (text.empty()) continue;
      const int field = GroupFields()[static_cast<std::size_t>(g)].field;
      const std::optional<std::string> word =
          MatchChoiceWord(ChoiceWords(context_.definitions.Current(), field), text);
      const CodeTable* table = CodeTableFor(field);
      // The matched word must also be an entry of the field's code table.
      if (!word || table == nullptr || table->FindEntryWord(*word) == nullptr) return 1 + g;
      // Puts the whole word back into the form too, so "hu" becomes "Human" on the screen, even if
      // a later field is then refused.
      read.groups[static_cast<std::size_t>(g)] = text = *word;
      DrawField(1 + g, ui::styles::kChoiceList.textAttr);
    }
    for (int d = 0; d < 2; ++d) {
      const std::string& text = texts_[static_cast<std::size_t>(1 + kGroupCount + d)];
      // The bound is only tested here; the setting keeps the date as typed. The second argument
      // tells the season's end from its start.
      if (!text.empty() && !SeasonBound(text, d == 1)) return 1 + kGroupCount + d;
      (d == 0 ? read.from : read.to) = text;
    }
    setting = read;
    return -1;
  }

  ScreenContext& context_;
  ui::Screen& screen_;
  std::vector<FormField> fields_;
  // Parallel to fields_: texts_[f] is the text of fields_[f].
  std::array<std::string, kFieldCount> texts_;
};

}  // namespace

bool EditRankingSetting(ScreenContext& context, RankingSetting& setting) {
  return SettingForm(context, setting).Run(setting);
}

}  // namespace oak::stats
