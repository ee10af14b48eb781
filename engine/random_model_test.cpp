// SPDX-License-Identifier: MIT
// Drives the record operations at random against a std::map, closing and
// reopening at random points and checking both files each time.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>

#include "engine/database.h"
#include "engine/engine_probe.h"
#include "engine/test_support.h"

namespace oak::db {
namespace {

using testing::CheckDatabaseFiles;
using testing::ScratchDirectory;

// The shared cache is given by its last buffer's index, so a value of 7 means eight buffers. The
// last two fields may be left out.
struct Scenario {
  int keyLength;
  int lastCacheBuffer;
  unsigned seed;
  int keyPool;  // distinct keys drawn from
  int steps;
  bool reachesDepthLimit = false;
  // Per cent of the steps that step forward: many make runs of steps from
  // leaf to leaf between the changes that reshape the pages above.
  int nextShare = 10;
};

// GoogleTest takes only letters, digits and underscores here and needs each name to differ, which
// the seeds ensure. The last scenario becomes K100_cache4000_seed9_scans.
std::string Name(const ::testing::TestParamInfo<Scenario>& info) {
  const Scenario& s = info.param;
  return "K" + std::to_string(s.keyLength) + "_cache" + std::to_string(s.lastCacheBuffer + 1) + "_seed" +
         std::to_string(s.seed) + (s.nextShare > 10 ? "_scans" : "");
}

class RandomModelTest : public ::testing::TestWithParam<Scenario> {};

// Each step does one operation on the engine and the same on the map, then compares status, key
// and record. The variable cursor models the engine's position in the index and must be moved in
// every branch just as the engine moves its own, or later steps would expect the wrong neighbour.
TEST_P(RandomModelTest, MatchesMapModel) {
  const Scenario sc = GetParam();
  const int K = sc.keyLength;
  const auto keyBytes = static_cast<std::size_t>(K);
  const int L = 4 + K + 8;  // link, key, an 8-byte stamp
  const std::string endKey(keyBytes, '\xff');
  ScratchDirectory dir;
  std::mt19937 rng(sc.seed);

  // Keys of random length over a small alphabet, so that blank padding, the
  // byte 0 and the byte 255 all take part in the ordering.
  const std::string alphabet = std::string("\0 AZaz\xfe\xff", 8) + "mn";
  std::vector<std::string> pool;
  std::set<std::string> seen;
  // Candidates are compared in their padded form, so a key with and without trailing blanks counts
  // once. The pool keeps the short form, which leaves the padding to the engine.
  while (static_cast<int>(pool.size()) < sc.keyPool) {
    int length = std::uniform_int_distribution<int>(1, std::min(K, 12))(rng);
    std::string k;
    for (int i = 0; i < length; ++i) k += alphabet[rng() % alphabet.size()];
    std::string normal = k;
    normal.resize(keyBytes, ' ');
    if (normal == endKey || !seen.insert(normal).second) continue;
    pool.push_back(k);
  }
  auto normalized = [&](std::string k) {
    k.resize(keyBytes, ' ');
    return k;
  };

  Engine engine;
  engine.lastCacheBuffer = static_cast<std::int16_t>(sc.lastCacheBuffer);
  engine.DbInit();
  std::int16_t f = 0;
  engine.DbCreate(1, f, "random.dbi", static_cast<std::int16_t>(K), "random.dbd", static_cast<std::int16_t>(L));
  ASSERT_EQ(engine.dbStatus, kOk);
  const int minimum = EngineProbe::Of(engine).UnderflowLimit(K + 4);

  std::map<std::string, std::uint64_t> model;
  std::string cursor;  // Next delivers the first key above it, Previous the last below
  std::uint64_t stamp = 0;
  int refusedForDepth = 0;

  auto buffer = [&] { return engine.RecordBuffer(f); };
  auto expectRecord = [&](const std::string& k, const char* what, int step) {
    auto b = buffer();
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4), keyBytes), k)
        << what << " step " << step;
    std::uint64_t v;
    // The stamp is copied out because its offset need not be aligned for 64 bits: with K 16 it
    // starts at byte 20.
    std::memcpy(&v, b.data() + 4 + K, 8);
    ASSERT_EQ(v, model.at(k)) << what << " step " << step;
  };
  // The database is closed first so that its changed pages are in the file when the check reads
  // it. It stays closed afterwards; a caller that goes on must open it again.
  auto checkFiles = [&](int step) {
    engine.DbClose(1);
    ASSERT_EQ(engine.dbStatus, kOk);
    std::string fault = CheckDatabaseFiles("random.dbi", "random.dbd", minimum);
    ASSERT_EQ(fault, "") << "step " << step;
  };
  auto reopen = [&](int step) {
    checkFiles(step);
    std::int16_t k = 0, l = 0;
    engine.DbOpen(1, f, "random.dbi", k, l);
    ASSERT_EQ(engine.dbStatus, kOk);
    ASSERT_EQ(k, K);
    ASSERT_EQ(l, L);
    cursor = std::string(keyBytes, ' ');
  };

  for (int step = 0; step < sc.steps; ++step) {
    // Grow for the first half, shrink in the third quarter, and in the last
    // one delete mostly keys that are present, down to an empty index.
    int phase = step * 4 / sc.steps;
    // With nextShare 10 the roll runs from 0 to 99, and in the first half 0 to 54 write and 55 to
    // 69 delete. With 150 it runs to 239, and 150 of the 240 values step forward.
    int roll = std::uniform_int_distribution<int>(0, 89 + sc.nextShare)(rng);
    std::string raw = pool[rng() % pool.size()];
    if (phase == 3 && !model.empty() && rng() % 4 != 0) {
      // A key taken from the model is already K bytes long, so the engine is given padded keys
      // here as well as short ones.
      raw = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
    }
    std::string k = normalized(raw);
    int writeShare = phase < 2 ? 55 : phase == 2 ? 20 : 5;
    int deleteShare = phase < 2 ? 15 : phase == 2 ? 55 : 65;
    if (roll < writeShare) {
      auto b = buffer();
      std::memcpy(b.data() + 4, k.data(), keyBytes);
      // Every write gets a new stamp, so a later read can tell a replaced record from the one
      // before it. The first four bytes, the link, are left alone.
      std::uint64_t v = ++stamp;
      std::memcpy(b.data() + 4 + K, &v, 8);
      bool present = model.count(k) > 0;
      engine.DbWrite(1, raw);
      if (present) {
        ASSERT_EQ(engine.dbStatus, kKeyReplaced) << "step " << step;
        model[k] = v;
        cursor = k;
      } else if (engine.dbStatus == kIndexFull) {
        ++refusedForDepth;
        auto next = model.upper_bound(k);
        // A refused key does not enter the model, yet the position moves to the first key above
        // it. With A, C and E stored and B refused, the cursor is C: Next is expected to give E
        // and Previous A.
        cursor = next == model.end() ? endKey : next->first;
      } else {
        ASSERT_EQ(engine.dbStatus, kOk) << "step " << step;
        model[k] = v;
        cursor = k;
      }
    } else if (roll < writeShare + deleteShare) {
      // The number erased tells whether the key was there. The cursor goes to the key in either
      // case, so Next then gives the first key above the place where it stands or stood.
      bool present = model.erase(k) > 0;
      engine.DbDelete(1, raw);
      ASSERT_EQ(engine.dbStatus, present ? kOk : kKeyNotFound) << "step " << step;
      cursor = k;
    } else if (roll < writeShare + deleteShare + 10) {
      engine.DbReadByKey(1, raw);
      if (model.count(k)) {
        ASSERT_EQ(engine.dbStatus, kOk) << "step " << step;
        expectRecord(k, "read", step);
      } else {
        ASSERT_EQ(engine.dbStatus, kKeyNotFound) << "step " << step;
      }
      // A read that finds nothing still moves the position to where the key would be.
      cursor = k;
    } else if (roll < writeShare + deleteShare + 10 + sc.nextShare) {
      std::string got;
      engine.DbNext(1, got);
      // The bound is strict, so a key just read or written is not delivered again.
      auto next = model.upper_bound(cursor);
      if (next == model.end()) {
        ASSERT_EQ(engine.dbStatus, kNoMoreKeys) << "step " << step;
        ASSERT_EQ(got, std::string(keyBytes, ' '));
        // Having run off the end, the position lies above all stored keys: another Next fails
        // again and Previous gives the greatest key.
        cursor = endKey;
      } else {
        ASSERT_EQ(engine.dbStatus, kOk) << "step " << step;
        ASSERT_EQ(got, next->first) << "step " << step;
        expectRecord(next->first, "next", step);
        cursor = next->first;
      }
    } else if (roll < writeShare + deleteShare + 20 + sc.nextShare) {
      // The filler shows that Previous leaves the caller's string alone when it finds no key,
      // whereas Next fills it with blanks.
      const std::string untouched(keyBytes, '~');
      std::string got = untouched;
      engine.DbPrevious(1, got);
      // This is the first key not below the cursor, so the one before it is the answer. An empty
      // model also ends up in the first branch, as its begin and end are equal.
      auto below = model.lower_bound(cursor);
      if (below == model.begin()) {
        ASSERT_EQ(engine.dbStatus, kNoMoreKeys) << "step " << step;
        ASSERT_EQ(got, untouched);
        // A cleared cursor sorts below every key, so the following Next must give the first one.
        cursor.clear();
      } else {
        --below;
        ASSERT_EQ(engine.dbStatus, kOk) << "step " << step;
        ASSERT_EQ(got, below->first) << "step " << step;
        expectRecord(below->first, "previous", step);
        cursor = below->first;
      }
    } else if (roll < writeShare + deleteShare + 21 + sc.nextShare) {
      reopen(step);
    }
    // A failed ASSERT inside a lambda leaves only the lambda, so the test has to stop here itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  checkFiles(sc.steps);
  if (sc.reachesDepthLimit) {
    // Without a refusal the run would never have entered the branch for a full index.
    EXPECT_GT(refusedForDepth, 0);
  }

  // Walking the whole index forward and back gives exactly the model's keys.
  std::int16_t k16 = 0, l16 = 0;
  engine.DbOpen(1, f, "random.dbi", k16, l16);
  ASSERT_EQ(engine.dbStatus, kOk);
  // This read only sets the place where the walk starts, so its status is not looked at.
  engine.DbReadByKey(1, std::string(keyBytes, '\0'));
  std::vector<std::string> forward, backward, expected;
  for (const auto& entry : model) expected.push_back(entry.first);
  for (std::string got;;) {
    engine.DbNext(1, got);
    if (engine.dbStatus != kOk) break;
    forward.push_back(got);
  }
  EXPECT_EQ(engine.dbStatus, kNoMoreKeys);
  // The walk back starts where the forward one ran out, with no read between, so the greatest key
  // comes first and the list is reversed before it is compared.
  for (std::string got;;) {
    engine.DbPrevious(1, got);
    if (engine.dbStatus != kOk) break;
    backward.push_back(got);
  }
  EXPECT_EQ(engine.dbStatus, kNoMoreKeys);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, expected);
  engine.DbClose(1);
}

// Two databases of different key lengths changed in turn through one small
// cache: pages of each are replaced by fetches for the other and must reach
// their own file.
TEST(RandomModel, TwoDatabasesShareTheCache) {
  ScratchDirectory dir;
  std::mt19937 rng(11);
  Engine engine;
  engine.lastCacheBuffer = 7;
  engine.DbInit();
  const int keyLengths[2] = {16, 100};
  std::int16_t files[2] = {0, 0};
  std::map<std::string, int> models[2];
  for (int d = 0; d < 2; ++d) {
    std::string base = "db" + std::to_string(d + 1);
    // A record is just the link and the key, with no stamp, so the model only needs to know which
    // keys are present.
    engine.DbCreate(static_cast<std::int16_t>(d + 1), files[d], base + ".dbi",
                    static_cast<std::int16_t>(keyLengths[d]), base + ".dbd",
                    static_cast<std::int16_t>(4 + keyLengths[d]));
    ASSERT_EQ(engine.dbStatus, kOk);
  }
  for (int step = 0; step < 12000; ++step) {
    int d = static_cast<int>(rng() % 2);
    int K = keyLengths[d];
    std::string key = "key" + std::to_string(rng() % 700);
    key.resize(static_cast<std::size_t>(K), ' ');
    bool present = models[d].count(key) > 0;
    if (rng() % 100 < (step < 8000 ? 65 : 25)) {
      auto b = engine.RecordBuffer(files[d]);
      std::copy(key.begin(), key.end(), b.begin() + 4);
      engine.DbWrite(static_cast<std::int16_t>(d + 1), key);
      // Only a new key enters the model: a replaced one is there already, and one refused by a
      // full index must stay out. The check below accepts such a refusal only for an absent key.
      if (engine.dbStatus == kOk) models[d][key] = 1;
      ASSERT_TRUE(engine.dbStatus == (present ? kKeyReplaced : kOk) || (!present && engine.dbStatus == kIndexFull))
          << "step " << step << " status " << engine.dbStatus;
    } else {
      engine.DbDelete(static_cast<std::int16_t>(d + 1), key);
      ASSERT_EQ(engine.dbStatus, present ? kOk : kKeyNotFound) << "step " << step;
      models[d].erase(key);
    }
  }
  for (int d = 0; d < 2; ++d) {
    const int K = keyLengths[d];
    // Database 1 is closed, checked and opened again while database 2 is still open on the same
    // cache.
    engine.DbClose(static_cast<std::int16_t>(d + 1));
    std::string base = "db" + std::to_string(d + 1);
    EXPECT_EQ(CheckDatabaseFiles(base + ".dbi", base + ".dbd", 2), "") << base;
    std::int16_t k = 0, l = 0;
    engine.DbOpen(static_cast<std::int16_t>(d + 1), files[d], base + ".dbi", k, l);
    ASSERT_EQ(engine.dbStatus, kOk);
    std::vector<std::string> keys, expected;
    for (const auto& entry : models[d]) expected.push_back(entry.first);
    engine.DbReadByKey(static_cast<std::int16_t>(d + 1), std::string(static_cast<std::size_t>(K), '\0'));
    for (std::string got;;) {
      engine.DbNext(static_cast<std::int16_t>(d + 1), got);
      if (engine.dbStatus != kOk) break;
      keys.push_back(got);
    }
    EXPECT_EQ(keys, expected) << base;
  }
}

// The values follow the order of the fields: key length, last buffer, seed, pool, steps. Caches of
// 8 and 11 buffers keep pages being replaced, while 4000 buffers outnumber the keys in the pool.
INSTANTIATE_TEST_SUITE_P(
    Engine, RandomModelTest,
    ::testing::Values(Scenario{16, 7, 1, 3000, 20000}, Scenario{16, 3999, 2, 3000, 20000},
                      Scenario{16, 10, 3, 400, 10000}, Scenario{100, 7, 4, 1500, 10000, true},
                      Scenario{100, 3999, 5, 1500, 10000, true}, Scenario{100, 10, 6, 600, 10000},
                      Scenario{128, 10, 7, 600, 8000}, Scenario{32, 10, 8, 2000, 30000, false, 150},
                      Scenario{100, 3999, 9, 800, 20000, false, 150}),
    Name);

}  // namespace
}  // namespace oak::db
