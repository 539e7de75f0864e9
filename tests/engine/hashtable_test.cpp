// Baby-step hashtable: head sizing, chains of several entries per slot, the
// repeat detection of build_hashtable, the branchy and branch-free builds
// against a reference map, and the reduced table of the class test, which
// must leave the ladder powers in hash_keys alone.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/globals.h"
#include "engine/hashtable.h"

namespace {

// A table a test needs, with room for the ladder of a split with Q: made, or
// the test fails.
void make_table(hashtable &h, uint32_t elements, const engine_settings &settings, uint32_t Q = 720)
{
  run_error err;
  EXPECT_TRUE(init_hashtable(h, elements, Q, settings, err)) << err.text;
}

TEST(HashtableSize, SlotsFromForcedSizeOrFromDensityAndCaches)
{
  engine_settings settings;
  struct {
    uint32_t forced_bytes, l1_kb, l2_kb, elements, slots;
    const char *what;
  } cases[] = {
      {65536, 16, 256, 100, 32768, "-H 64"},
      {1024, 16, 256, 100, 1024, "-H 1: 512 slots raised to the 1024 of the class test"},
      {4096, 32, 512, 20000, 2048, "a forced size ignores the element count and the caches"},
      {0, 32, 512, 5, 1024, "at least the 1024 slots of the class test"},
      {0, 32, 512, 256, 1024, "256 entries fill 1024 slots a quarter"},
      {0, 32, 512, 257, 2048, "one more needs the next power of two"},
      {0, 32, 512, 1000, 4096, "density alone"},
      {0, 32, 512, 16334, 65536, "128 Kb: four times the L1, a quarter of the L2"},
      {0, 32, 512, 32766, 65536, "the largest table"},
      {0, 16, 256, 32766, 32768, "64 Kb with the caches assumed when none is detected"},
      {0, 48, 2048, 32766, 65536, "large caches: no more than 65536 slots"},
      {0, 32, 128, 32766, 16384, "a quarter of a small L2"},
      {0, 8, 4096, 32766, 16384, "four times a small L1"},
      {0, 24, 512, 32766, 32768, "96 Kb from a 24 Kb L1 rounds down to 64 Kb"},
      {0, 32, 1280, 32766, 65536, "an L2 of 1.25 Mb"},
      {0, 1, 1, 32766, 1024, "tiny caches: still the class test's slots"},
  };
  for (auto c : cases) {
    settings.hashtable_bytes = c.forced_bytes;
    settings.l1_cache_kb = c.l1_kb;
    settings.l2_cache_kb = c.l2_kb;
    EXPECT_EQ(hashtable_slots(c.elements, settings), c.slots) << c.what;
  }
}

// Each build uses the first slots of the head that hold its entries at a
// quarter per slot; a forced size, the whole head every time.
TEST(HashtableSize, EachBuildUsesThePartOfTheHeadItNeeds)
{
  engine_settings settings;
  settings.l1_cache_kb = 32;
  settings.l2_cache_kb = 512;
  hashtable automatic, forced;
  make_table(automatic, 32766, settings);
  settings.hashtable_bytes = 16384;
  make_table(forced, 32766, settings);
  ASSERT_EQ(automatic.hash_slots, 65536u);
  struct {
    uint32_t m, slots;
  } cases[] = {{1, 1024}, {256, 1024}, {257, 2048}, {7454, 32768}, {16384, 65536}, {32766, 65536}};
  for (auto c : cases) {
    EXPECT_EQ(build_slots(automatic, c.m), c.slots) << c.m;
    EXPECT_EQ(build_slots(forced, c.m), 8192u) << c.m;
  }
  free_hashtable(automatic);
  free_hashtable(forced);
}

// The table is made as the sieve sets up a range: a forced size above
// 64 Kb fails it with the error's text and nothing allocated.
TEST(HashtableSize, ForcedSizeAbove64KbFailsWithItsError)
{
  engine_settings settings;
  settings.hashtable_bytes = 131072;  // -H 65 rounds up to 128 Kb
  EXPECT_EQ(hashtable_slots(100, settings), 0u);
  hashtable h;
  run_error err;
  EXPECT_FALSE(init_hashtable(h, 100, 720, settings, err));
  EXPECT_TRUE(err.set);
  EXPECT_STREQ(err.text, "Hashtable size 128 Kb is too large: a forced hashtable is at most 64 Kb.");
  EXPECT_EQ(h.hash_head, nullptr);
  EXPECT_EQ(h.hash_keys, nullptr);
  free_hashtable(h);
}

// Every worker thread makes a table of its own, silently: the size line is
// the engine's, printed once.
TEST(HashtableSize, LayoutAndNoLine)
{
  engine_settings settings;
  settings.hashtable_bytes = 0;
  settings.l1_cache_kb = 32;
  settings.verbose = 1;
  hashtable h;
  testing::internal::CaptureStdout();
  make_table(h, 1000, settings);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(h.hash_slots, 4096u);
  EXPECT_EQ(h.hash_mask, 4095u);
  EXPECT_EQ(h.capacity, 1000u);
  EXPECT_EQ(h.hash_empty, 4 * 257);  // the next multiple of 257: two equal bytes
  EXPECT_EQ((uintptr_t)h.hash_keys % 64, 0u);
  EXPECT_EQ((uintptr_t)(h.hash_keys + LADDER_BASE + 1) % 16, 0u);  // 5^1 for the SSE2 methods
  EXPECT_EQ(h.keys_size, 720u + 729 + 7);  // ladder powers outgrow E here
  for (uint32_t i = 0; i < h.keys_size; i++)
    h.hash_keys[i] = i;  // the whole array is writable (checked under ASan)
  free_hashtable(h);

  settings.verbose = 0;
  make_table(h, 5000, settings, 30);
  EXPECT_EQ(h.capacity, 5000u);
  EXPECT_EQ(h.keys_size, 20u * 257 + 7);  // E outgrows the ladder powers
  free_hashtable(h);
  make_table(h, 10, settings, 30);
  EXPECT_EQ(h.capacity, 720u);  // room for the class test's 720 values
  EXPECT_EQ(h.hash_empty, 3 * 257);
  free_hashtable(h);
  make_table(h, 32639, settings, 30);  // no multiple of 257 is left below the flag bit
  EXPECT_EQ(h.hash_empty, 32640);
  free_hashtable(h);
  make_table(h, 32638, settings, 30);
  EXPECT_EQ(h.hash_empty, 0x7F7F);
  free_hashtable(h);
}

class Hashtable : public ::testing::Test {
protected:
  engine_settings settings;
  hashtable h;
  void SetUp() override
  {
    settings.hashtable_bytes = 2048;  // 1024 slots, mask 0x3FF
    make_table(h, 2000, settings);
  }
  void TearDown() override { free_hashtable(h); }
  void fill(const std::vector<uint64_t> &values)
  {
    for (size_t i = 0; i < values.size(); i++)
      h.hash_keys[i] = values[i];
  }
};

TEST_F(Hashtable, ThreeValuesInOneSlotAreChainedNewestFirst)
{
  // 5, 5 + 1024 and 5 + 2048 share slot 5; 77 sits alone in slot 77.
  fill({5, 77, 5 + 1024, 5 + 2048});
  ASSERT_EQ(build_hashtable(h, 4), 0u);
  EXPECT_EQ(h.hash_head[5], 3 | HASH_FLAG);  // newest, more follow
  EXPECT_EQ(h.hash_chain[3], 2);             // middle, more follow
  EXPECT_EQ(h.hash_chain[2], 0 | HASH_FLAG); // oldest, the last
  EXPECT_EQ(h.hash_head[77], 1);             // single entry
  EXPECT_EQ(h.hash_head[6], h.hash_empty);

  struct {
    uint64_t v;
    uint32_t index;
  } lookups[] = {
      {5, 0}, {77, 1}, {5 + 1024, 2}, {5 + 2048, 3},
      {5 + 4096, HASH_NOT_FOUND},   // walks the whole chain of slot 5
      {77 + 1024, HASH_NOT_FOUND},  // single entry of another value
      {6, HASH_NOT_FOUND},          // empty slot: fails on entry E
      {~0ull - 1023 + 5, HASH_NOT_FOUND},
  };
  for (auto l : lookups)
    EXPECT_EQ(hashtable_find(h, l.v), l.index) << l.v;

  const uint64_t probe[] = {6, 5 + 4096, 77 + 1024, 5 + 2048, 5};
  EXPECT_EQ(hashtable_find_any(h, probe, 5), 3u);
  EXPECT_EQ(hashtable_find_any(h, probe, 3), 3u);  // none of the first three
  EXPECT_EQ(hashtable_find_any(h, probe + 4, 1), 0u);
  EXPECT_EQ(hashtable_find_any(h, probe, 0), 0u);
}

TEST_F(Hashtable, RepeatOfTheFirstValueEndsTheTable)
{
  // Powers of 3 mod 13: order 3 (1, 3, 9, 1, ...).
  std::vector<uint64_t> cycle;
  for (uint64_t v = 1, j = 0; j < 10; j++, v = v * 3 % 13)
    cycle.push_back(v);
  fill(cycle);
  EXPECT_EQ(build_hashtable(h, 10), 3u);
  EXPECT_EQ(hashtable_find(h, 1), 0u);  // not a later copy
  EXPECT_EQ(hashtable_find(h, 9), 2u);

  // Only the entries before the repeat go in.
  fill({40, 41, 42, 40, 99, 100});
  EXPECT_EQ(build_hashtable(h, 6), 3u);
  EXPECT_EQ(hashtable_find(h, 42), 2u);
  EXPECT_EQ(hashtable_find(h, 99), HASH_NOT_FOUND);

  // A repeat at m or later does not count: all m entries go in.
  fill({40, 41, 42, 43, 40});
  EXPECT_EQ(build_hashtable(h, 4), 0u);
  EXPECT_EQ(hashtable_find(h, 43), 3u);
  fill({40});
  EXPECT_EQ(build_hashtable(h, 1), 0u);
  EXPECT_EQ(hashtable_find(h, 40), 0u);
  fill({7, 7, 7});
  EXPECT_EQ(build_hashtable(h, 3), 1u);  // baby-step base 1
}

TEST_F(Hashtable, RebuildForgetsThePreviousPrime)
{
  std::mt19937_64 rng(12345);
  std::vector<uint64_t> old_values(2000), new_values(1500);
  for (auto &v : old_values)
    v = rng() >> 2;
  for (auto &v : new_values)
    v = rng() >> 2;
  fill(old_values);
  ASSERT_EQ(build_hashtable(h, 2000), 0u);
  fill(new_values);
  ASSERT_EQ(build_hashtable(h, 1500), 0u);
  for (uint32_t j = 0; j < 1500; j++)
    ASSERT_EQ(hashtable_find(h, new_values[j]), j);
  for (uint32_t j = 0; j < 2000; j++)
    ASSERT_EQ(hashtable_find(h, old_values[j]), HASH_NOT_FOUND) << j;
  EXPECT_EQ(hashtable_find_any(h, old_values.data(), 2000), 2000u);
}

// A sparse build (below 1/32 entries per slot) notes its slots and the next
// build empties only those; a denser one leaves the part of the head it
// used to be emptied; the class test's table in between fills the first
// 1024 slots. Sized automatically, small and large builds use parts of the
// head of different sizes. Whatever the order, a build finds its own
// entries and none of before.
TEST(HashtableRebuild, EachBuildForgetsWhateverCameBefore)
{
  struct {
    uint32_t forced_bytes;
    const char *what;
  } sizes[] = {{16384, "8192 slots forced: sparse below 256 entries"},
               {0, "sized for 16000 entries: 65536 slots, a build uses 1024 to 65536"}};
  struct {
    uint32_t m;
    bool class_table_before;
  } steps[] = {{4000, false}, {100, false}, {255, false}, {200, true}, {256, false}, {20, false},
               {1, true},     {4000, true}, {250, false}, {1, false},  {3000, false}, {16000, false},
               {30, true},    {600, false}, {16000, true}, {5000, false}};
  for (const auto &size : sizes) {
    engine_settings settings;
    settings.hashtable_bytes = size.forced_bytes;
    settings.l1_cache_kb = 32;
    settings.l2_cache_kb = 512;
    hashtable h;
    make_table(h, 16000, settings);
    std::mt19937_64 rng(2718);
    std::vector<uint64_t> before;  // every value of earlier builds and class tables
    for (const auto &step : steps) {
      SCOPED_TRACE(testing::Message() << size.what << ", m = " << step.m
                                      << (step.class_table_before ? " after a class table" : ""));
      if (step.class_table_before) {
        for (uint32_t j = 0; j < CLASS_MAX_VALUES; j++)
          before.push_back(h.hash_keys[j] = rng() >> 2);
        build_class_hashtable(h, CLASS_MAX_VALUES);
      }
      std::vector<uint64_t> values(step.m);
      for (uint32_t j = 0; j < step.m; j++)
        h.hash_keys[j] = values[j] = rng() >> 2;
      ASSERT_EQ(build_hashtable(h, step.m), 0u);
      for (uint32_t j = 0; j < step.m; j++)
        ASSERT_EQ(hashtable_find(h, values[j]), j);
      for (uint64_t v : before)
        ASSERT_EQ(hashtable_find(h, v), HASH_NOT_FOUND) << v;
      for (uint32_t slot = 0; slot <= h.hash_mask; slot++)
        ASSERT_TRUE(h.hash_head[slot] == h.hash_empty || (h.hash_head[slot] & HASH_INDEX) < step.m) << slot;
      for (uint32_t slot = h.hash_mask + 1; slot < h.hash_slots; slot++)
        ASSERT_EQ(h.hash_head[slot], h.hash_empty) << slot;  // what a later, larger build starts from
      before.insert(before.end(), values.begin(), values.end());
    }
    free_hashtable(h);
  }
}

// Every form of the build against a plain map from key to its newest index,
// over the sizes and densities of real tables (both sides of the switch
// between the branchy and the branch-free insert), crowded slots, repeated
// keys and cycles that end the table early.
TEST(HashtableForms, LookupsMatchAReferenceMap)
{
  engine_settings settings;
  settings.l1_cache_kb = 32;
  settings.l2_cache_kb = 512;
  struct {
    uint32_t slots, m;  // slots 0: sized from the caches
    uint32_t cycle;  // keys[cycle] = keys[0] when below m (0: none)
    uint64_t crowd;  // keys share their low bits modulo this (0: random keys)
    const char *what;
  } cases[] = {
      {1024, 100, 0, 0, "sparse: branchy"},
      {8192, 1000, 0, 0, "doubled for the L1: branchy"},
      {16384, 4096, 0, 0, "density 0.25"},
      {32768, 20417, 0, 0, "density 0.62"},
      {32768, 32766, 0, 0, "the largest table"},
      {1024, 2000, 0, 0, "forced small head: two entries per slot"},
      {1024, 3000, 0, 64, "long chains in 64 slots"},
      {16384, 5000, 1234, 0, "a cycle of 1234"},
      {16384, 5000, 1, 0, "baby-step base 1"},
      {1024, 150, 149, 0, "a cycle just below m"},
      {32768, 32766, 30000, 4096, "a cycle in crowded slots"},
      {0, 16334, 0, 0, "sized automatically: 65536 slots"},
      {0, 32766, 20000, 4096, "sized automatically: a cycle in crowded slots"},
  };
  uint64_t seed = 15;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  typedef uint32_t (*build_fn)(hashtable &, uint32_t);
  const std::pair<const char *, build_fn> forms[] = {
      {"chosen", build_hashtable}, {"branchy", build_hashtable_branchy}, {"branch-free", build_hashtable_branch_free}};
  for (const auto &c : cases) {
    settings.hashtable_bytes = 2 * c.slots;
    hashtable h;
    make_table(h, c.m, settings);
    std::vector<uint64_t> keys(c.m);
    for (uint32_t j = 0; j < c.m; j++) {
      uint64_t k = rng() >> 14;
      keys[j] = c.crowd != 0 ? (k & ~(uint64_t)0xFFFF) | (k % c.crowd) : k;
    }
    for (uint32_t j = 10; j + 7 < c.m; j += 97)
      keys[j] = keys[j - 7];  // repeats of other keys: the newest is found
    if (c.cycle != 0)
      for (uint32_t j = c.cycle; j < c.m; j++)
        keys[j] = keys[j - c.cycle];
    uint32_t J = c.cycle != 0 && c.cycle < c.m ? c.cycle : 0;

    std::unordered_map<uint64_t, uint32_t> newest;
    for (uint32_t j = 0; j < (J != 0 ? J : c.m); j++)
      newest[keys[j]] = j;
    std::vector<uint64_t> absent;
    for (int i = 0; i < 2000; i++) {
      uint64_t k = keys[rng() % c.m];
      absent.push_back(k + ((uint64_t)(1 + rng() % 1000) << 20));  // same slot
      absent.push_back(rng() >> 14);
    }
    std::vector<uint64_t> probes = keys;
    probes.insert(probes.end(), absent.begin(), absent.end());
    absent[3000] = keys[(J != 0 ? J : c.m) - 1];  // one that is in the table
    uint32_t first_found = 0;
    while (newest.count(absent[first_found]) == 0)
      first_found++;

    for (const auto &[name, build] : forms) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << name);
      std::copy(keys.begin(), keys.end(), h.hash_keys);
      ASSERT_EQ(build(h, c.m), J);
      for (uint64_t v : probes) {
        auto it = newest.find(v);
        ASSERT_EQ(hashtable_find(h, v), it == newest.end() ? HASH_NOT_FOUND : it->second) << "key " << v;
      }
      EXPECT_EQ(hashtable_find_any(h, absent.data(), (uint32_t)absent.size()), first_found);
      EXPECT_EQ(hashtable_find_any(h, absent.data(), first_found), first_found);
    }
    free_hashtable(h);
  }
}

// The class test builds its table over hash_keys[0 .. r-1] while the ladder
// powers sit at hash_keys[727 .. 727 + Q]. For baby counts giving
// 727 <= E <= 727 + Q, entry E is one of those powers and must survive.
TEST(ClassHashtable, LeavesTheLadderPowersIntact)
{
  engine_settings settings;
  settings.hashtable_bytes = 0;
  settings.l1_cache_kb = 32;
  const uint32_t Q = 720;
  const uint32_t elements_cases[] = {726, 1000, 1284};  // E = 771, 1028, 1285
  std::mt19937_64 rng(720);
  for (uint32_t elements : elements_cases) {
    hashtable h;
    make_table(h, elements, settings, Q);
    ASSERT_GE(h.hash_empty, LADDER_BASE);
    ASSERT_LE(h.hash_empty, LADDER_BASE + Q);

    std::vector<uint64_t> ladder(Q + 1);
    for (uint32_t e = 0; e <= Q; e++)
      h.hash_keys[LADDER_BASE + e] = ladder[e] = rng() >> 2;
    for (uint32_t r : {7u, 720u}) {
      std::vector<uint64_t> values(r);
      for (uint32_t j = 0; j < r; j++)
        h.hash_keys[j] = values[j] = ((rng() >> 2) & ~0x3FFull) | (j % 5);  // crowded slots
      build_class_hashtable(h, r);
      for (uint32_t e = 0; e <= Q; e++)
        ASSERT_EQ(h.hash_keys[LADDER_BASE + e], ladder[e]) << "E = " << h.hash_empty << ", 5^" << e;
      for (uint32_t j = 0; j < r; j++)
        ASSERT_EQ(class_hashtable_find(h, values[j]), j) << "r = " << r;
      EXPECT_EQ(class_hashtable_find(h, values[0] + 1024), HASH_NOT_FOUND);
      EXPECT_EQ(class_hashtable_find(h, 1000), HASH_NOT_FOUND);  // slot 1000 is empty
    }

    // The baby steps that follow use the full head again.
    for (uint32_t j = 0; j < elements; j++)
      h.hash_keys[j] = (uint64_t)j * 1024 + 5;  // all in slot 5 of the class table
    ASSERT_EQ(build_hashtable(h, elements), 0u);
    for (uint32_t j = 0; j < elements; j += 97)
      ASSERT_EQ(hashtable_find(h, (uint64_t)j * 1024 + 5), j);
    EXPECT_EQ(hashtable_find(h, 3), HASH_NOT_FOUND);
    free_hashtable(h);
  }
}

}  // namespace
