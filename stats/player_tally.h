// SPDX-License-Identifier: MIT
// The players a session's exports must find in the database: the keys its
// index held after the import, less those the user's own edits removed,
// plus those they added. Players deleted behind the program's back leave an
// index that is sound, which no walk can tell from a whole one; the count
// does, and the export refuses rather than write the game a list short of
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oak::db {
class Engine;
}

namespace oak::stats {

class PlayerTally {
 public:
  // After the import: counts from the keys the index holds now.
  void Start(const db::Engine& engine, std::int16_t database);

  // The form's save: stores the record buffer under `key` (RequireStored,
  // naming `indexName`), counting a key the index did not hold.
  void Store(db::Engine& engine, std::int16_t database, std::string_view key, std::string_view indexName);
  // The form's delete: deletes `key`, counting it when the index held it.
  void Delete(db::Engine& engine, std::int16_t database, std::string_view key);

  // After a walk that met `keysMet` keys of the index, before anything is
  // written from it: the run-time error 62 when there are fewer than there
  // must be, naming the index and the list that is left as it is. Nothing
  // to compare before Start.
  void RequireNoneLost(std::int64_t keysMet, const std::string& indexName, const std::string& listName) const;

 private:
  bool started_ = false;
  std::int64_t imported_ = 0;
  std::int64_t added_ = 0;
  std::int64_t removed_ = 0;
};

}  // namespace oak::stats
