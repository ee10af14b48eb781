// SPDX-License-Identifier: MIT
#include "engine/status.h"

namespace oak::db {

// Maps a status number to a phrase for messages, with a switch that returns straight from the
// matching case and keeps no state. A number that matches no case falls to the default, which puts
// the number itself in the text, so 1002 gives "unknown status 1002" and no value yields an empty
// string.
std::string StatusMeaning(std::int16_t status) {
  switch (status) {
    case kOk: return "success";
    case kIndexMissingOrDamaged: return "the index file is missing or damaged";
    case kFileExists: return "the file exists already";
    case kBadHeader: return "a file header is not valid";
    case kNoFileNumber: return "no file number is free";
    case kKeyNotFound: return "the key is not in the index";
    case kNoMoreKeys: return "there is no further key";
    case kNotOpen: return "the database is not open";
    case kKeyReplaced: return "the key existed and its record was replaced";
    case kIndexFull: return "the index cannot take another key";
    case kNoDataFile: return "the index names no data file or no record length";
    case kRepeatedKeysIndex: return "the index allows repeated keys, which is not supported";
    case kNegativeRecordLength: return "the record length is negative";
    default: return "unknown status " + std::to_string(status);
  }
}

}  // namespace oak::db
