// SPDX-License-Identifier: MIT
#include "defs/definitions.h"

#include <span>
#include <string>
#include <utility>

#include "engine/layout.h"
#include "platform/error.h"
#include "platform/item_reader.h"

namespace oak::defs {

namespace {

// Widths in characters on the display, not bytes of the record: a 2-byte integer may need six, as
// in -32768.
constexpr int kIntegerDisplayWidth = 6;
constexpr int kSingleDisplayWidth = 13;
constexpr int kByteDisplayWidth = 3;

// The type must match exactly, so "I " with a blank falls through and keeps its stored width. Size
// matters for "I" and "S" but not for "O": "I" of 3 bytes stays 3, while "O" of 5 bytes becomes 3.
std::int16_t DisplayWidth(const std::string& type, std::int16_t storedWidth) {
  if (type == "I" && storedWidth == 2) return kIntegerDisplayWidth;
  if (type == "S" && storedWidth == 4) return kSingleDisplayWidth;
  if (type == "O") return kByteDisplayWidth;
  return storedWidth;
}

// Raised instead of laying a view that would reach past the record buffer.
[[noreturn]] void RaisePastRecord(const std::string& what, long lastByte, std::size_t recordLength) {
  // lastByte is a 0-based offset plus a width, which equals the 1-based number of the last byte:
  // offset 20 and width 87 give byte 107 of a 106-byte record.
  Raise(errc::kSubscriptOutOfRange, what + " ends at byte " + std::to_string(lastByte) + " of a " +
                                        std::to_string(recordLength) + "-byte record");
}

// Runs `store` and, when it raises a run-time error, raises it again with
// the file and item it came from in front of its detail.
template <typename Store>
void NamingItem(const std::string& item, Store&& store) {
  try {
    // Runs before NamingItem returns, so the callers' lambdas may capture locals by reference.
    store();
  } catch (const RuntimeError& e) {
    // Code and place stay those of the first error; only the detail grows, as in "Files.Dat item
    // 2: fileNames(2)". Exceptions of other types pass through unchanged.
    throw RuntimeError(e.code(), item + ": " + e.detail(), e.where());
  }
}

// choiceText(field, choice) of a const or non-const table.
template <typename Table>
auto& ChoiceSlot(Table& table, int field, int choice) {
  // Field 0 is accepted but choice 0 is not, though the table has a slot for it. The check comes
  // before the casts, which would turn a negative number into a huge index.
  if (field < 0 || field > kMaxFields || choice < 1 || choice > kMaxChoices) {
    Raise(errc::kSubscriptOutOfRange, "choiceText(" + std::to_string(field) + ", " + std::to_string(choice) + ")");
  }
  return table[static_cast<std::size_t>(field)][static_cast<std::size_t>(choice)];
}

}  // namespace

std::string& DatabaseDefinition::FieldType(int field) { return At(fieldType, field, "fieldType"); }
std::int16_t& DatabaseDefinition::FieldWidth(int field) { return At(fieldWidth, field, "fieldWidth"); }
db::View& DatabaseDefinition::FieldView(int field) { return At(fieldView, field, "fieldView"); }
std::int16_t& DatabaseDefinition::ChoiceCount(int field) { return At(choiceCount, field, "choiceCount"); }
std::string& DatabaseDefinition::ChoiceText(int field, int choice) {
  return ChoiceSlot(choiceText, field, choice);
}
std::string& DatabaseDefinition::FieldName(int field) { return At(fieldName, field, "fieldName"); }

const std::string& DatabaseDefinition::FieldType(int field) const { return At(fieldType, field, "fieldType"); }
std::int16_t DatabaseDefinition::FieldWidth(int field) const { return At(fieldWidth, field, "fieldWidth"); }
const db::View& DatabaseDefinition::FieldView(int field) const { return At(fieldView, field, "fieldView"); }
std::int16_t DatabaseDefinition::ChoiceCount(int field) const { return At(choiceCount, field, "choiceCount"); }
const std::string& DatabaseDefinition::ChoiceText(int field, int choice) const {
  return ChoiceSlot(choiceText, field, choice);
}
const std::string& DatabaseDefinition::FieldName(int field) const { return At(fieldName, field, "fieldName"); }

// The final 1 is the lowest valid number: database 1 is element 0 of the array, and 0 is refused
// like 2.
DatabaseDefinition& Definitions::Database(int d) { return At(databases_, d, "database", 1); }
const DatabaseDefinition& Definitions::Database(int d) const { return At(databases_, d, "database", 1); }
std::string& Definitions::FileName(int n) { return At(fileNames, n, "fileNames", 1); }
const std::string& Definitions::FileName(int n) const { return At(fileNames, n, "fileNames", 1); }

void LoadChoices(const std::string& fileName, DatabaseDefinition& d) {
  // Only the counts are cleared. Texts of an earlier load stay in choiceText, so read no entry
  // beyond choiceCount.
  d.choiceCount.fill(0);
  ItemReader choices = ItemReader::OpenFile(fileName);
  for (int line = 1; !choices.AtEnd(); ++line) {
    int field = choices.ReadNumberItem();
    std::string text = choices.ReadLine();
    NamingItem(fileName + " line " + std::to_string(line), [&] {
      // The count rises only after ChoiceText has accepted the slot. An eleventh choice for a
      // field raises at choiceText(field, 11) and leaves the count at 10.
      std::int16_t& count = d.ChoiceCount(field);
      d.ChoiceText(field, count + 1) = std::move(text);
      ++count;
    });
  }
}

void Definitions::LoadDefinitions(db::Engine& engine) {
  helpLine = ItemReader::OpenFile("Helpline.scn").ReadTextItem();

  ItemReader files = ItemReader::OpenFile("Files.Dat");
  fileNameCount = 0;
  while (!files.AtEnd()) {
    ++fileNameCount;
    std::string name = files.ReadTextItem();
    NamingItem("Files.Dat item " + std::to_string(fileNameCount), [&] {
      // The slot is looked up before the name is checked, so a second item is a subscript error
      // whatever its text.
      std::string& slot = FileName(fileNameCount);
      // The databases are files of this directory: a path would open another
      // installation's files without its lock.
      if (!db::IsPlainFileName(name)) Raise(errc::kIllegalCall, "\"" + name + "\" is no plain file name of this directory");
      slot = std::move(name);
    });
  }

  // Must be set before the call below, which finds both the base name and the table to fill
  // through currentFile. With an empty list in a fresh object the base name is empty, and the load
  // stops at the missing ".DD".
  currentFile = 1;
  LoadDatabaseDefinition(engine);
}

void Definitions::LoadDatabaseDefinition(db::Engine& engine) {
  DatabaseDefinition& d = Current();
  const std::string base = FileName(currentFile);

  ItemReader record = ItemReader::OpenFile(base + ".DD");
  d.title = record.ReadTextItem();
  // Read only to step over the item between title and key width; the record length is taken from
  // the opened buffer further down.
  record.ReadNumberItem();
  d.keyWidth = record.ReadNumberItem();
  int n = 0;
  while (!record.AtEnd()) {
    ++n;
    std::string name = record.ReadTextItem();
    std::string type = record.ReadTextItem();
    std::int16_t width = record.ReadNumberItem();
    // The label is built before the lambda runs, so it still holds the name that is moved away
    // inside. FieldType comes first and is therefore the table named when field 47 arrives.
    NamingItem(base + ".DD field " + std::to_string(n) + " \"" + name + "\"", [&] {
      d.FieldType(n) = std::move(type);
      d.FieldName(n) = std::move(name);
      // The stored width in bytes for now; the layout loop below replaces it with the display
      // width.
      d.FieldWidth(n) = width;
    });
  }

  // Comes before the database is opened, so a missing or bad choice file raises with nothing
  // opened yet.
  LoadChoices(base + ".Cho", d);

  // keyWidth goes in as the ".DD" value and may come back changed: the key length of the index
  // counts, and the key view below is laid with that.
  engine.DbOpen(currentFile, d.dataFileNumber, base + ".dbi", d.keyWidth,
                d.recordLength);
  // A database that did not open has no record buffer: error 52 from here.
  std::span<std::uint8_t> buffer;
  NamingItem(base + ".dbi", [&] { buffer = engine.RecordBuffer(d.dataFileNumber); });
  d.recordLength = static_cast<std::int16_t>(buffer.size());

  d.fieldCount = static_cast<std::int16_t>(n);
  long offset = kLinkFieldBytes;
  for (int i = 1; i <= n; ++i) {
    std::int16_t width = d.FieldWidth(i);
    // A field may end exactly at the end of the buffer: after 4 link bytes and a 16-byte field, 86
    // more fill a 106-byte record and 87 are refused. Negative widths are caught here, before the
    // cast to an unsigned size.
    if (width < 0 || offset + width > static_cast<long>(buffer.size())) {
      RaisePastRecord(base + ".DD field " + std::to_string(i) + " \"" + d.FieldName(i) + "\"", offset + width,
                      buffer.size());
    }
    d.FieldView(i) = db::View(buffer, static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
    offset += width;
    // Must follow the view and the offset step, which need the stored width; a 2-byte "I" would
    // otherwise take 6 bytes of the record. From here on the stored size is found only in
    // FieldView(i).width().
    d.FieldWidth(i) = DisplayWidth(d.FieldType(i), width);
  }

  if (d.keyWidth < 0 || kLinkFieldBytes + d.keyWidth > static_cast<long>(buffer.size())) {
    RaisePastRecord(base + " keyField", kLinkFieldBytes + d.keyWidth, buffer.size());
  }
  // Overlaps the field views: with a 16-byte first field and key, keyField and field 1 are the
  // same bytes.
  d.keyField = db::View(buffer, kLinkFieldBytes, static_cast<std::size_t>(d.keyWidth));
  // The member block needs a record of at least 4 + 62 = 66 bytes, even when the fields themselves
  // fit in less.
  if (kLinkFieldBytes + kMemberBlockBytes > static_cast<long>(buffer.size())) {
    RaisePastRecord(base + " memberBlock", kLinkFieldBytes + kMemberBlockBytes, buffer.size());
  }
  // Belongs to Definitions rather than to the database's table, and is laid last: an error further
  // up leaves it as it was.
  memberBlock = db::View(buffer, kLinkFieldBytes, kMemberBlockBytes);
}

}  // namespace oak::defs
