// SPDX-License-Identifier: MIT
// The definition files of an installation and their loader: the help line,
// the list of database base names, the record definition (".DD") and the
// choice lists (".Cho") of a database, which is then opened with one view
// per field over its record buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/view.h"

namespace oak::defs {

// Fields 1 to 46 and choices 1 to 10; tables are indexed by these numbers
// directly (entry 0 exists, as field 0 of the choice lists).
inline constexpr int kMaxFields = 46;
inline constexpr int kMaxChoices = 10;

// First byte after the engine's link field (0-based offset in the record).
inline constexpr int kLinkFieldBytes = 4;
// memberBlock: record bytes 5 to 66.
inline constexpr int kMemberBlockBytes = 62;

struct DatabaseDefinition {
  std::int16_t dataFileNumber = 0, keyWidth = 0, fieldCount = 0;
  std::array<std::string, kMaxFields + 1> fieldType;
  // Display width: "I" of 2 bytes shows in 6, "S" of 4 in 13, "O" in 3.
  std::array<std::int16_t, kMaxFields + 1> fieldWidth{};
  std::array<db::View, kMaxFields + 1> fieldView;
  db::View keyField;
  std::array<std::int16_t, kMaxFields + 1> choiceCount{};
  std::array<std::array<std::string, kMaxChoices + 1>, kMaxFields + 1> choiceText;
  // Read from ".DD" though the loader needs neither; kept for messages.
  std::string title;
  std::array<std::string, kMaxFields + 1> fieldName;
  // The record length L of the open data file.
  std::int16_t recordLength = 0;

  // Bounds-checked access by field (0..46) and choice (1..10) number; an
  // index outside is the run-time error 9 naming the table and index.
  std::string& FieldType(int field);
  std::int16_t& FieldWidth(int field);
  db::View& FieldView(int field);
  std::int16_t& ChoiceCount(int field);
  std::string& ChoiceText(int field, int choice);
  std::string& FieldName(int field);
  const std::string& FieldType(int field) const;
  std::int16_t FieldWidth(int field) const;
  const db::View& FieldView(int field) const;
  std::int16_t ChoiceCount(int field) const;
  const std::string& ChoiceText(int field, int choice) const;
  const std::string& FieldName(int field) const;
};

// Reads the choice lists of a ".Cho" file into choiceCount and choiceText
// of `d`; a missing file is the run-time error 53, a field or choice
// number outside the tables the run-time error 9 naming the line.
void LoadChoices(const std::string& fileName, DatabaseDefinition& d);

class Definitions {
 public:
  std::string helpLine;
  // Room for one base name: a second item in "Files.Dat" is error 9.
  std::vector<std::string> fileNames = std::vector<std::string>(1);
  std::int16_t fileNameCount = 0;
  std::int16_t currentFile = 0;
  db::View memberBlock;

  // Reads "Helpline.scn" and "Files.Dat", sets currentFile to 1 and loads
  // that database. Missing files are the run-time error 53.
  void LoadDefinitions(db::Engine& engine);
  // Reads base + ".DD" and base + ".Cho" of database currentFile, opens
  // base + ".dbi" and lays the field views, keyField and memberBlock. A
  // database that could not be opened gives the run-time error 52; fields
  // that run past the record are the run-time error 9.
  void LoadDatabaseDefinition(db::Engine& engine);

  // Database d; only 1 exists, any other number is error 9.
  DatabaseDefinition& Database(int d);
  const DatabaseDefinition& Database(int d) const;
  DatabaseDefinition& Current() { return Database(currentFile); }
  const DatabaseDefinition& Current() const { return Database(currentFile); }
  // Entry n (from 1) of fileNames; error 9 outside.
  std::string& FileName(int n);
  const std::string& FileName(int n) const;

 private:
  std::array<DatabaseDefinition, 1> databases_;
};

}  // namespace oak::defs
