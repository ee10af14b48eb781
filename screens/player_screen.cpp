// SPDX-License-Identifier: MIT
#include "screens/player_screen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/key_codes.h"
#include "defs/definitions.h"
#include "engine/database.h"
#include "platform/error.h"
#include "screens/history_window.h"
#include "stats/history.h"
#include "stats/member_exchange.h"
#include "stats/player_record.h"
#include "stats/player_tally.h"
#include "stats/player_walk.h"
#include "ui/field_editor.h"
#include "ui/key_help.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "ui/screen_file.h"

namespace oak::stats {
namespace {

constexpr int kMostListRows = 10;
// The widest choice list whose window and left shadow stay on the screen.
constexpr std::size_t kWidestChoiceList = 74;
constexpr std::string_view kChoiceListTitle = " Choose : ";
constexpr std::string_view kFormHelpLines[] = {
    "Enter, Down    the next field",
    "Up             the field before",
    "Home, End      the first field, the last field",
    "PgUp, PgDn     the player before, the next player (also the wheel)",
    "F2             find the name typed in Name",
    "F4             delete the player (after D)",
    "F5             the player's history",
    "F7             rename the player shown (after R)",
    "F8             the choices of a coded field",
    "F9             a new player",
    "F10            save the player",
    "Ins            insert or overwrite",
    "Ctrl+Y         empty the field",
    "Esc            back to the menu (writes members.lst)",
    "F1             this help",
};
constexpr ui::KeyHelp kFormHelp = {" Player form keys ", kFormHelpLines};
constexpr std::string_view kChoiceHelpLines[] = {
    "Up, Down       move the bar (also the wheel)",
    "Enter          take the choice under the bar",
    "Left click     take the choice under the pointer",
    "Esc            keep the field as it was",
    "F1, ?          this help",
};
constexpr ui::KeyHelp kChoiceHelp = {" Choice list keys ", kChoiceHelpLines};
constexpr std::array kCodedFields{kSkillLevel, kTeeCode, kSexCode, kPlayerType, kAppearance};

// The keys that end an edit on the form: Esc, Enter, then Home, End, Up,
// Down, F1 to F10, PgUp and PgDn as a zero byte and their scan codes.
std::string FormExitKeys() {
  std::string keys = {console::kEsc, console::kEnter};
  auto addExtended = [&keys](int scanCode) {
    keys += '\0';
    keys += static_cast<char>(scanCode);
  };
  for (int scan : {console::scan::kHome, console::scan::kEnd, console::scan::kUp, console::scan::kDown})
    addExtended(scan);
  for (int key = ui::keyF1; key <= ui::keyF10; ++key) addExtended(key - ui::noKey);
  addExtended(console::scan::kPgUp);
  addExtended(console::scan::kPgDn);
  return keys;
}

bool BeginsWith(std::string_view text, std::string_view beginning) {
  return text.size() > beginning.size() && text.substr(0, beginning.size()) == beginning;
}

// The number a form text starts with (blanks first are skipped): optional
// sign, digits with an optional point, optional exponent; anything else
// reads as 0. A leading "%", the mark of a value too wide for its mask, is
// skipped so that such a value survives being stored back.
double ReadNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  if (text[i] == '%') ++i;
  const std::size_t start = i;
  auto digit = [&](std::size_t at) {
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool anyDigit = false;
  while (digit(i)) ++i, anyDigit = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, anyDigit = true;
  }
  if (!anyDigit) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t exponent = i + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (digit(exponent)) {
      i = exponent;
      while (digit(i)) ++i;
    }
  }
  return std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
}

std::string WithoutCommas(std::string_view text) {
  std::string result(text);
  std::erase(result, ',');
  return result;
}

// A typed value beyond what the field holds is kept at the nearest value it
// can hold.
double RoundedWithin(double value, double lowest, double highest) {
  return std::clamp(RoundHalfEven(value), lowest, highest);
}

bool IsSentinelKey(std::string_view key) {
  return !key.empty() && (key[0] == kLowSentinelByte || key[0] == kHighSentinelByte);
}

class PlayerForm {
 public:
  explicit PlayerForm(ScreenContext& context)
      : context_(context),
        engine_(context.engine),
        screen_(context.screen),
        database_(context.definitions.currentFile),
        definition_(context.definitions.Current()),
        tally_(context.players ? *context.players : ownTally_) {}

  void Run();

 private:
  // The form keeps the engine's key-field semantics: a step writes the key
  // it found (or K blanks at the end) into the record buffer's key.
  void Step(bool forward);
  bool OnHighSentinel() const { return definition_.keyField.bytes()[0] == 0xFF; }
  bool OnLowSentinel() const { return definition_.keyField.bytes()[0] == 0x00; }

  bool OnScreen(int field) const { return form_.Row(field) > 0; }
  bool Editable(int field) const { return OnScreen(field) && form_.DisplayOnly(field) == 0; }
  int FieldCount() const { return definition_.fieldCount; }
  std::string& Text(int field) { return At(displayText_, field, "displayText"); }
  void PrintField(int field);

  void EditCurrentField();
  void MoveCursor(int exitKey);
  void ShowPlayerRecord();
  void StoreFormIntoRecord();
  void FindPlayer();
  void NextPlayer();
  void PreviousPlayer();
  void NewPlayer();
  void SavePlayer();
  void ReplacePlayer();
  void DeletePlayer();
  void ShowHistory();
  void AskSaveChanges();
  // The export found the game's list changed and wrote beside it: says so
  // until a key is pressed.
  void TellOfTheGamesChanges(const std::string& written);
  void ChooseFromList(int field, bool listAlways);
  std::string ShowPrompt(std::string_view message);

  ScreenContext& context_;
  db::Engine& engine_;
  ui::Screen& screen_;
  const std::int16_t database_;
  defs::DatabaseDefinition& definition_;
  // The session's tally of the players, or one of this visit's own when the
  // context has none (nothing to compare with then).
  PlayerTally ownTally_;
  PlayerTally& tally_;
  ui::ScreenForm form_;

  std::array<std::string, defs::kMaxFields + 1> displayText_;
  // How many columns each field's text took when it was last shown.
  std::array<std::size_t, defs::kMaxFields + 1> shownWidth_{};
  int currentFieldNo_ = 1;
  // Key of the player last read by the paging commands or saved; empty for
  // a new player not yet saved, which Replace then only saves.
  std::string currentKey_;
  int unsavedChanges_ = 0;
  int exitKey_ = 0;
  const std::string exitKeys_ = FormExitKeys();
};

// The sentinels bound every step: the callers look at the key it lands on
// (OnLowSentinel, OnHighSentinel) rather than at the status.
void PlayerForm::Step(bool forward) {
  std::string key = definition_.keyField.Get();
  if (forward) {
    engine_.DbNext(database_, key);
  } else {
    engine_.DbPrevious(database_, key);
  }
  definition_.keyField.Set(key);
}

void PlayerForm::Run() {
  ui::KeyHelpScope help(screen_, kFormHelp);
  ui::LoadScreenFile(screen_, context_.definitions.FileName(database_), form_);
  definition_.keyField.Set(LowSentinelKey());
  // Only places the position: found or not, the first step starts there.
  engine_.DbReadByKey(database_, definition_.keyField.Get());
  Step(true);
  currentKey_ = definition_.keyField.Get();
  currentFieldNo_ = 1;
  exitKey_ = 0;
  unsavedChanges_ = 0;
  for (std::string& text : displayText_) text.clear();
  if (OnHighSentinel()) NewPlayer();
  ShowPlayerRecord();
  while (exitKey_ != ui::keyEsc) EditCurrentField();
  if (unsavedChanges_ != 0) AskSaveChanges();
  if (const std::string written =
          ExportMembers(engine_, context_.definitions, kMemberListName, context_.memberList, &tally_);
      written != kMemberListName) {
    TellOfTheGamesChanges(written);
  }
  screen_.CloseWindow();
}

void PlayerForm::TellOfTheGamesChanges(const std::string& written) {
  ui::OpenWindow(screen_, ui::styles::kBusyMessage, {9, 3, 7, 76}, " Warning ");
  screen_.CenterInWindow(2, std::string(kMemberListName) + " was changed by another program since it was read.");
  screen_.CenterInWindow(3, "It is kept as it is; the players are written to " + written);
  screen_.CenterInWindow(5, "Press a key");
  char ch = 0, scan = 0;
  ui::ReadKeyOrMouse(screen_, ch, scan);
  screen_.CloseWindow();
}

void PlayerForm::EditCurrentField() {
  // Home and End may name a field that is not on this screen: go on to the
  // next one that is.
  for (int tries = 0; !OnScreen(currentFieldNo_) && tries < FieldCount(); ++tries) {
    currentFieldNo_ = currentFieldNo_ % FieldCount() + 1;
  }
  const int f = currentFieldNo_;
  const std::string& type = definition_.FieldType(f);
  const std::string_view allowed = type == "A" ? std::string_view() : ui::numericCharSet;
  const std::string remembered = Text(f);
  const int displayOnly = form_.DisplayOnly(f);
  const int width = definition_.FieldWidth(f);
  int changed = 0;
  context_.editor.EditField(width, width, allowed, form_.Row(f), form_.Column(f),
                            ui::styles::kFieldBeingEdited, exitKeys_, displayOnly, Text(f), changed,
                            exitKey_);
  // The editor cuts a text to the field's width; a field the user did not
  // change keeps its whole text, so that passing over a 16-character name or
  // a value too wide for its mask stores what was there.
  if (changed == 0) Text(f) = remembered;
  if (displayOnly != 0) {
    Text(f) = remembered;
    StoreFormIntoRecord();
    ShowPlayerRecord();
  }
  if (exitKey_ == ui::keyEsc) return;
  unsavedChanges_ += changed;
  switch (exitKey_) {
    case ui::keyF2:
      FindPlayer();
      return;
    case ui::keyF7:
      ReplacePlayer();
      return;
    case ui::keyF8:
      ChooseFromList(f, true);
      return;
    case ui::keyF9:
      NewPlayer();
      return;
    case ui::keyPgUp:
      PreviousPlayer();
      return;
    case ui::keyPgDn:
      NextPlayer();
      return;
    case ui::keyF4:
      DeletePlayer();
      break;
    case ui::keyF5: ShowHistory(); return;
    case ui::keyF1:
      ui::ShowKeyHelp(screen_);
      break;
    case ui::keyF10:
      SavePlayer();
      break;
    case ui::keyHome:
      currentFieldNo_ = 1;
      break;
    case ui::keyEnd:
      currentFieldNo_ = FieldCount();
      break;
    default:
      break;
  }
  // Only an edited field is matched against its choice list: a value that
  // has no choice (a new player's code 0) is passed over without the list.
  if (f > 1 && displayOnly == 0 && changed != 0) ChooseFromList(f, false);
  StoreFormIntoRecord();
  ShowPlayerRecord();
  MoveCursor(exitKey_);
}

void PlayerForm::MoveCursor(int exitKey) {
  int step = 0;
  if (exitKey == ui::keyEnter || exitKey == ui::keyDown) step = 1;
  if (exitKey == ui::keyUp) step = -1;
  if (step == 0) return;
  const int count = FieldCount();
  // The screen holds at least one editable field; the bound only keeps a
  // screen without one from hanging.
  for (int tries = 0; tries < count; ++tries) {
    currentFieldNo_ += step;
    if (currentFieldNo_ > count) currentFieldNo_ = 1;
    if (currentFieldNo_ < 1) currentFieldNo_ = count;
    if (Editable(currentFieldNo_)) return;
  }
}

// Blank to the field's width, or to the width of a longer text shown there
// before (a value too wide for its mask), so that nothing of it is left.
void PlayerForm::PrintField(int field) {
  if (form_.Row(field) <= 0 || form_.Column(field) <= 0) return;
  std::string shown = Text(field);
  std::size_t& last = At(shownWidth_, field, "shownWidth");
  const auto width = std::max(static_cast<std::size_t>(std::max<int>(0, definition_.FieldWidth(field))), last);
  last = shown.size();
  if (shown.size() < width) shown.resize(width, ' ');
  screen_.PrintInWindow(form_.Row(field), form_.Column(field), shown);
}

void PlayerForm::ShowPlayerRecord() {
  for (int i = 1; i <= FieldCount(); ++i) {
    const std::string& type = definition_.FieldType(i);
    const db::View& view = definition_.FieldView(i);
    // A coded field shows its number when the code has no word, whatever
    // its type letter is at the moment.
    const bool coded = CodeTableFor(i) != nullptr;
    if (type == "A" && !coded) {
      Text(i) = view.Get();
    } else if (type == "I" || coded) {
      Text(i) = FormatPicture("###", view.GetInt16());
    } else if (type == "S") {
      Text(i) = FormatPicture("###.###", view.GetSingle());
    } else if (type == "O") {
      Text(i) = FormatPicture("###", view.GetByte());
    }
    PrintField(i);
  }
  definition_.FieldWidth(kPlayerName) = kPlayerNameEditWidth;
  for (int field : kCodedFields) {
    const CodeTable* table = CodeTableFor(field);
    definition_.FieldType(field) = "A";
    definition_.FieldWidth(field) = static_cast<std::int16_t>(table->width);
    if (const CodeEntry* entry = table->FindCode(definition_.FieldView(field).GetInt16())) {
      Text(field) = std::string(entry->displayWord);
    }
    PrintField(field);
  }
}

void PlayerForm::StoreFormIntoRecord() {
  for (int field : kCodedFields) {
    if (const CodeEntry* entry =
            CodeTableFor(field)->FindEntryWord(WithoutTrailingBlanks(Text(field)))) {
      Text(field) = std::to_string(entry->code);
    }
    definition_.FieldType(field) = "I";
  }
  for (int i = 1; i <= FieldCount(); ++i) {
    // The game's totals are never written from the form.
    if (i >= kRoundsPlayed && i <= kGameTotal29) continue;
    const std::string& type = definition_.FieldType(i);
    const db::View& view = definition_.FieldView(i);
    const std::string& text = Text(i);
    if (type == "A") {
      view.Set(text);
    } else if (type == "I") {
      view.SetInt16(
          static_cast<std::int16_t>(RoundedWithin(ReadNumber(WithoutCommas(text)), -32768, 32767)));
    } else if (type == "S") {
      view.SetSingle(static_cast<float>(ReadNumber(WithoutCommas(text))));
    } else if (type == "O") {
      view.SetByte(static_cast<std::uint8_t>(RoundedWithin(ReadNumber(text), 0, 255)));
    }
  }
}

void PlayerForm::FindPlayer() {
  unsavedChanges_ = 0;
  StoreFormIntoRecord();
  engine_.DbReadByKey(database_, definition_.keyField.Get());
  if (engine_.dbStatus == db::kKeyNotFound) Step(true);
  if (OnHighSentinel()) {
    Step(false);
    if (OnLowSentinel()) {
      NewPlayer();
      ShowPlayerRecord();
      return;
    }
  }
  currentKey_ = definition_.keyField.Get();
  ShowPlayerRecord();
}

void PlayerForm::NextPlayer() {
  if (unsavedChanges_ != 0) AskSaveChanges();
  Step(true);
  if (OnHighSentinel()) Step(false);
  currentKey_ = definition_.keyField.Get();
  if (OnLowSentinel()) NewPlayer();
  ShowPlayerRecord();
}

void PlayerForm::PreviousPlayer() {
  if (unsavedChanges_ != 0) AskSaveChanges();
  Step(false);
  if (OnLowSentinel()) Step(true);
  currentKey_ = definition_.keyField.Get();
  if (OnHighSentinel()) NewPlayer();
  ShowPlayerRecord();
}

void PlayerForm::NewPlayer() {
  if (unsavedChanges_ != 0) AskSaveChanges();
  for (int i = 1; i <= FieldCount(); ++i) {
    const std::string& type = definition_.FieldType(i);
    const db::View& view = definition_.FieldView(i);
    // The coded fields are integers in the record, whatever their letter
    // while the form shows them.
    if (CodeTableFor(i) != nullptr) {
      view.SetInt16(0);
    } else if (type == "A") {
      view.Set("");
    } else if (type == "I") {
      view.SetInt16(0);
    } else if (type == "S") {
      view.SetSingle(0);
    } else if (type == "O") {
      view.SetByte(0);
    }
  }
  currentKey_.clear();
  ShowPlayerRecord();
  currentFieldNo_ = 1;
}

void PlayerForm::SavePlayer() {
  StoreFormIntoRecord();
  tally_.Store(engine_, database_, definition_.keyField.Get(), context_.definitions.FileName(database_) + ".dbi");
  // The player on the form is now the one saved: Replace renames him.
  currentKey_ = definition_.keyField.Get();
  ShowPrompt("Record Saved - Press any key to Continue");
  unsavedChanges_ = 0;
  ShowPlayerRecord();
}

void PlayerForm::ReplacePlayer() {
  if (ShowPrompt("Press [R] to Replace this record") != "R") return;
  const std::string oldKey = currentKey_;
  const bool renaming = !oldKey.empty() && !IsSentinelKey(oldKey);
  // The current key was read from the index or written to it, so the
  // deletion finds it; a damaged index (1000) the engine reports with its
  // own message.
  if (renaming) tally_.Delete(engine_, database_, oldKey);
  SavePlayer();
  // The player's history goes with him to his new name.
  if (renaming) RenameInHistory(engine_, oldKey, definition_.keyField.Get());
  unsavedChanges_ = 0;
  ShowPlayerRecord();
}

void PlayerForm::DeletePlayer() {
  if (ShowPrompt("Press [D] to Delete this record") != "D") return;
  unsavedChanges_ = 0;
  const std::string key = definition_.keyField.Get();
  // A key not found (1005) is a new player the form shows but the database
  // never held: there is nothing to delete. A damaged index (1000) the
  // engine reports with its own message.
  if (!IsSentinelKey(key)) tally_.Delete(engine_, database_, key);
  NextPlayer();
  ShowPlayerRecord();
}

// The history of the player whose record the form shows, with the career
// figures as his record holds them.
void PlayerForm::ShowHistory() {
  const std::string key = definition_.keyField.Get();
  // A name typed over the form's names another player: the window shows
  // him, with the career of his own record (none when there is no such
  // player), and the form's record is put back afterwards.
  const bool typedName = key != currentKey_ && !IsSentinelKey(key);
  bool haveRecord = true;
  if (typedName) {
    engine_.DbReadByKey(database_, key);
    haveRecord = engine_.dbStatus == db::kOk;
  }
  CareerFigures career;
  if (haveRecord) {
    career.rounds = static_cast<std::uint16_t>(definition_.FieldView(kRoundsPlayed).GetInt16());
    career.figures = StoredDerivedStats(definition_);
  }
  if (typedName) {
    // The paging steps from the form's player, whose record the form holds.
    if (!currentKey_.empty()) engine_.DbReadByKey(database_, currentKey_);
    StoreFormIntoRecord();
  }
  const std::vector<Period> periods =
      IsSentinelKey(key) ? std::vector<Period>() : PeriodsOf(ReadHistory(engine_, key));
  ShowHistoryWindow(screen_, key, career, periods);
}

void PlayerForm::AskSaveChanges() {
  if (ShowPrompt("Record Not Saved - Press [C] to Continue without saving") != "C") SavePlayer();
  unsavedChanges_ = 0;
}

void PlayerForm::ChooseFromList(int f, bool listAlways) {
  const int count = definition_.ChoiceCount(f);
  // Without a choice list there is nothing to choose: the field keeps its text.
  if (count == 0) return;
  std::size_t listWidth = 28;
  const std::string old = Text(f);
  const std::string_view oldTrimmed = WithoutTrailingBlanks(old);
  if (listAlways) Text(f).clear();
  const std::string typed = Text(f);
  int chosen = 0;
  int startItem = 1;
  for (int i = 1; i <= count && chosen == 0; ++i) {
    const std::string_view t = WithoutTrailingBlanks(definition_.ChoiceText(f, i));
    if (WithoutTrailingBlanks(typed) == t || (!typed.empty() && BeginsWith(t, typed))) {
      chosen = i;
      break;
    }
    listWidth = std::max(listWidth, t.size() + 4);
    if (oldTrimmed == t || (!oldTrimmed.empty() && BeginsWith(t, oldTrimmed))) startItem = i;
  }
  listWidth = std::min(listWidth, kWidestChoiceList);
  if (chosen == 0) {
    std::vector<std::string>& items = context_.listLines;
    items.clear();
    for (int i = 1; i <= count; ++i) items.push_back(definition_.ChoiceText(f, i));
    const int rows = std::min(count, kMostListRows);
    const int width = static_cast<int>(listWidth);
    const int left = static_cast<int>(RoundHalfEven((80 - width) / 2.0));
    const int top = static_cast<int>(RoundHalfEven(3 + (21 - rows) / 2.0));
    ui::KeyHelpScope help(screen_, kChoiceHelp);
    ui::OpenWindow(screen_, ui::styles::kChoiceList, {top, left, rows + 2, width}, kChoiceListTitle);
    int lastChoice = startItem;
    ui::VerticalMenu(screen_, ui::styles::kListItems, items, count, chosen, lastChoice);
    screen_.CloseWindow();
    exitKey_ = 0;
  }
  if (chosen == 0) {
    Text(f) = old;
  } else {
    const auto width = static_cast<std::size_t>(std::max<int>(0, definition_.FieldWidth(f)));
    Text(f) = definition_.ChoiceText(f, chosen).substr(0, width);
    PrintField(f);
  }
  // Trailing blanks are no change: a display word and its choice differ only so.
  if (WithoutTrailingBlanks(Text(f)) != oldTrimmed) {
    unsavedChanges_ = -2;
    screen_.PrintInWindow(form_.Row(f), form_.Column(f), Text(f), ui::styles::kChangedField);
  }
}

std::string PlayerForm::ShowPrompt(std::string_view message) {
  screen_.WarningBeep();
  ui::OpenWindow(screen_, ui::styles::kPrompt, {11, 4, 5, 73});
  screen_.CenterInWindow(2, message);
  console::Console& console = screen_.console();
  while (!console.KeyWaiting()) console.WaitForInput(-1);
  std::string answer = console.ReadKeyNoWait();
  if (answer.size() == 1) {
    answer[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
  }
  screen_.CloseWindow();
  return answer;
}

}  // namespace

void OpenPlayerScreen(ScreenContext& context) { PlayerForm(context).Run(); }

}  // namespace oak::stats
