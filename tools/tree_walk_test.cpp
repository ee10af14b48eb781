// SPDX-License-Identifier: MIT
// Trees grown by insertions and deletions and trees laid out by Reindex, of
// heights 1 to 4 with short and long keys, walked in both directions over
// the whole index and from sought keys, against a sorted model. The two
// builders leave different shapes: insertions keep page 2 as the rightmost
// leaf, Reindex lays the leaves out from page 2 on, so a backward walk over
// a rebuilt tree steps left onto page 2.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "engine/database.h"
#include "engine/layout.h"
#include "platform/files.h"
#include "tools/reindex.h"
#include "tools/test_support.h"

namespace oak::tools {
namespace {

enum class Builder { insertions, reindex };

struct Shape {
  int keyLength;
  int keys;  // the sentinels included
  int height;
};

// Short keys (8 bytes, 41 entries a page) and long ones (100 bytes, 4 a
// page), sized for each height under each builder.
const Shape kInsertShapes[] = {{8, 30, 1},   {8, 400, 2},  {8, 3000, 3}, {8, 80000, 4},
                               {100, 3, 1},  {100, 9, 2},  {100, 30, 3}, {100, 120, 4}};
const Shape kReindexShapes[] = {{8, 40, 1},  {8, 1000, 2}, {8, 5000, 3}, {8, 70000, 4},
                                {100, 3, 1}, {100, 15, 2}, {100, 60, 3}, {100, 250, 4}};

class TreeWalk : public testing::InTempDirectory {
 protected:
  // The key set: the two sentinels and random keys of every byte value but
  // the end key, so that order is tested as unsigned bytes.
  void MakeKeys(const Shape& shape) {
    K = static_cast<std::size_t>(shape.keyLength);
    L = static_cast<int>(K) + 20;
    model.clear();
    std::set<std::string> keys;
    for (char first : {'\0', '\xff'}) {
      std::string sentinel(K, ' ');
      sentinel[0] = first;
      keys.insert(sentinel);
    }
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string endKey(K, '\xff');
    while (static_cast<int>(keys.size()) < shape.keys) {
      std::string key(K, ' ');
      for (char& c : key) c = static_cast<char>(byte(random));
      if (key != endKey) keys.insert(key);
    }
    order.assign(keys.begin(), keys.end());
    std::shuffle(order.begin(), order.end(), random);
  }

  std::string Record(const std::string& key) const {
    std::string record(static_cast<std::size_t>(L), '.');
    std::fill_n(record.begin(), 4, '\0');
    std::copy(key.begin(), key.end(), record.begin() + 4);
    return record;
  }

  // Grows the tree key by key, deletes a fifth of the keys again (merges and
  // rebalancing) and puts half of those back.
  void BuildByInsertions() {
    testing::EngineSession session;
    session.Create("w.dbi", static_cast<int>(K), "w.dbd", L);
    auto put = [&](const std::string& key) {
      ASSERT_EQ(session.Put(Record(key).substr(4)), db::kOk);
      model[key] = session.engine.foundRecord;
    };
    for (const std::string& key : order) put(key);
    for (std::size_t i = 0; i < order.size(); i += 5) {
      if (order[i][0] == '\0' || order[i][0] == '\xff') continue;  // the sentinels stay
      ASSERT_EQ(session.Delete(order[i]), db::kOk);
      model.erase(order[i]);
    }
    for (std::size_t i = 0; i < order.size(); i += 10)
      if (!model.count(order[i])) put(order[i]);
    session.Close();
    ASSERT_EQ(session.engine.dbStatus, db::kOk);
  }

  // Writes a data file holding the records in shuffled order, with a free
  // record now and then, and lets Reindex lay out the index.
  void BuildByReindex() {
    std::string data(static_cast<std::size_t>(L), '\0');
    std::int32_t n = 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i % 7 == 3) {
        std::string free = Record("free");
        free[0] = 2;  // a link: not live
        data += free;
        ++n;
      }
      data += Record(order[i]);
      model[order[i]] = ++n;
    }
    RebuiltDatabase rebuilt = RebuildFromData(data, {static_cast<int>(K), L}, "w");
    ASSERT_TRUE(rebuilt.report.notices.empty()) << rebuilt.report.notices.front();
    WriteWholeFile("w.dbd", rebuilt.data);
    WriteWholeFile("w.dbi", rebuilt.index);
  }

  void Build(Builder builder, const Shape& shape) {
    std::remove("w.dbi");
    std::remove("w.dbd");
    MakeKeys(shape);
    if (builder == Builder::insertions) BuildByInsertions();
    else BuildByReindex();
    db::IndexHeader header = db::DecodeIndexHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(ReadWholeFile("w.dbi").data()), db::kPageSize));
    ASSERT_EQ(header.treeHeight, shape.height) << shape.keys << " keys of " << K << " bytes";
    ASSERT_EQ(header.keyCount, static_cast<std::int32_t>(model.size()));
  }

  // A step as the engine answers it and as the model expects it.
  struct Step {
    std::int16_t status;
    std::string key;
    std::int32_t record;
    bool operator==(const Step&) const = default;
    friend void PrintTo(const Step& step, std::ostream* out) {
      *out << step.status << " record " << step.record << " key " << ::testing::PrintToString(step.key);
    }
  };

  Step Answer(std::string& key) {
    Step step{engine.dbStatus, key, 0};
    if (step.status == db::kOk) {
      step.record = engine.foundRecord;
      auto buffer = engine.RecordBuffer(fileNumber);
      EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + 4 + static_cast<std::ptrdiff_t>(K)), key)
          << "the record read holds its key";
    }
    return step;
  }

  // The model's cursor: the entry at `at` (the end when at == keys.size()),
  // delivered or not yet.
  struct Cursor {
    std::size_t at = 0;
    bool delivered = false;
  };

  // At the end already, the key variable keeps its value; reaching the end
  // blanks it.
  Step ExpectNext(Cursor& c, const std::vector<std::string>& keys, const std::string& keyBefore) {
    if (c.at == keys.size()) {
      c.delivered = true;
      return {db::kNoMoreKeys, keyBefore, 0};
    }
    std::size_t j = c.delivered ? c.at + 1 : c.at;
    c = {j, true};
    if (j == keys.size()) return {db::kNoMoreKeys, std::string(K, ' '), 0};
    return {db::kOk, keys[j], model.at(keys[j])};
  }

  Step ExpectPrevious(Cursor& c, const std::vector<std::string>& keys, const std::string& keyBefore) {
    if (c.at == 0) {
      c.delivered = false;
      return {db::kNoMoreKeys, keyBefore, 0};
    }
    c = {c.at - 1, true};
    return {db::kOk, keys[c.at], model.at(keys[c.at])};
  }

  // Whole walks both ways, then steps in both directions from sought keys,
  // present and absent, on a read-only engine: the files stay as they are.
  void WalkAgainstModel() {
    const std::string indexBefore = ReadWholeFile("w.dbi"), dataBefore = ReadWholeFile("w.dbd");
    engine.readOnly = true;
    engine.DbInit();
    std::int16_t k = 0, l = 0;
    engine.DbOpen(1, fileNumber, "w.dbi", k, l);
    ASSERT_EQ(engine.dbStatus, db::kOk);
    ASSERT_TRUE(engine.HeadersAgreeWithFiles(1));
    std::vector<std::string> keys;
    for (const auto& entry : model) keys.push_back(entry.first);

    std::string key;
    engine.DbReadByKey(1, std::string(K, '\0'));  // before the first key, or on it
    Cursor cursor{0, engine.dbStatus == db::kOk};
    for (std::size_t i = cursor.delivered ? 1 : 0; i <= keys.size(); ++i) {
      std::string before = key;
      engine.DbNext(1, key);
      Step expected = ExpectNext(cursor, keys, before);
      ASSERT_EQ(Answer(key), expected) << "forward step " << i;
    }
    engine.DbReadByKey(1, std::string(K, '\xff'));  // the end entry
    EXPECT_EQ(engine.dbStatus, db::kNoMoreKeys);
    cursor = {keys.size(), true};
    for (std::size_t i = 0; i <= keys.size(); ++i) {
      std::string before = key;
      engine.DbPrevious(1, key);
      Step expected = ExpectPrevious(cursor, keys, before);
      ASSERT_EQ(Answer(key), expected) << "backward step " << i;
    }

    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int probe = 0; probe < 150; ++probe) {
      std::string sought = keys[pick(random)];
      if (probe % 2 == 1) sought[K - 1] = static_cast<char>(byte(random));  // mostly absent
      if (sought == std::string(K, '\xff')) continue;
      engine.DbReadByKey(1, sought);
      auto at = std::lower_bound(keys.begin(), keys.end(), sought);
      cursor = {static_cast<std::size_t>(at - keys.begin()), at != keys.end() && *at == sought};
      ASSERT_EQ(engine.dbStatus, cursor.delivered ? db::kOk : db::kKeyNotFound);
      key = sought;
      for (int i = 0; i < 8; ++i) {
        std::string before = key;
        bool forward = byte(random) % 2 == 0;
        Step expected = forward ? ExpectNext(cursor, keys, before) : ExpectPrevious(cursor, keys, before);
        if (forward) engine.DbNext(1, key);
        else engine.DbPrevious(1, key);
        ASSERT_EQ(Answer(key), expected) << "probe " << probe << ", step " << i << (forward ? " forward" : " back");
      }
    }
    engine.DbClose(1);
    EXPECT_EQ(engine.dbStatus, db::kOk);
    EXPECT_EQ(ReadWholeFile("w.dbi"), indexBefore);
    EXPECT_EQ(ReadWholeFile("w.dbd"), dataBefore);
  }

  std::mt19937 random{12};
  std::size_t K = 0;
  int L = 0;
  std::vector<std::string> order;          // the keys in the order stored
  std::map<std::string, std::int32_t> model;  // key -> record number
  db::Engine engine;
  std::int16_t fileNumber = 0;
};

TEST_F(TreeWalk, TreesGrownByInsertionsMatchTheModelBothWays) {
  for (const Shape& shape : kInsertShapes) {
    SCOPED_TRACE(::testing::Message() << "K " << shape.keyLength << ", height " << shape.height);
    Build(Builder::insertions, shape);
    WalkAgainstModel();
  }
}

TEST_F(TreeWalk, TreesLaidOutByReindexMatchTheModelBothWays) {
  for (const Shape& shape : kReindexShapes) {
    SCOPED_TRACE(::testing::Message() << "K " << shape.keyLength << ", height " << shape.height);
    Build(Builder::reindex, shape);
    WalkAgainstModel();
  }
}

}  // namespace
}  // namespace oak::tools
