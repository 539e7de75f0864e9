// Ladder of powers: the plan made from the subsequence offsets, and both
// routines that follow it, checked against 128-bit modular exponentiation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "arith/arith.h"
#include "common/globals.h"
#include "engine/hashtable.h"
#include "engine/ladder.h"
#include "build_list.h"
#include "engine/subseq.h"

namespace {

uint64_t reference_pow(uint64_t a, uint64_t e, uint64_t p)
{
  unsigned __int128 r = 1, x = a % p;
  for (; e != 0; e >>= 1, x = x * x % p)
    if (e & 1)
      r = r * x % p;
  return (uint64_t)r;
}

// A split with Q and one subsequence per offset (their sequences do not
// matter).
struct offsets_fixture {
  std::vector<subsequence> subs;
  subseq_table split;
  offsets_fixture(uint32_t Q, const std::vector<uint32_t> &offsets)
  {
    for (uint32_t d : offsets)
      subs.push_back(subsequence{0, d, nullptr});
    split.Q = Q;
    split.subs = subs.data();
    split.count = (uint32_t)subs.size();
  }
};

std::vector<uint32_t> differences(const uint32_t *ladder)
{
  std::vector<uint32_t> list;
  do
    list.push_back(*ladder);
  while (*ladder++ != 0);
  return list;
}

std::vector<uint32_t> range_of(uint32_t n)
{
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; i++)
    v[i] = i;
  return v;
}

// The exponents of the ladder set: 0, 1, 2 and every rung.
std::set<uint32_t> ladder_set(const uint32_t *ladder)
{
  std::set<uint32_t> set = {0, 1, 2};
  for (uint32_t e = 2; *ladder != 0; ladder++)
    set.insert(e += *ladder);
  return set;
}

// Every rung adds a power already on the ladder, every offset and Q are on
// it, and it never has more than Q entries.
void expect_sound_ladder(const uint32_t *ladder, uint32_t Q, const std::vector<uint32_t> &offsets)
{
  std::set<uint32_t> set = {0, 1, 2};
  uint32_t e = 2;
  for (const uint32_t *d = ladder; *d != 0; d++) {
    ASSERT_TRUE(set.count(*d)) << "difference " << *d << " to rung " << e + *d;
    e += *d;
    set.insert(e);
  }
  EXPECT_EQ(e, Q);
  for (uint32_t d : offsets)
    EXPECT_TRUE(set.count(d)) << "offset " << d;
  EXPECT_LE(set.size() - 1, Q);  // 2 + number of rungs 3 .. Q
}

TEST(MakeLadder, DifferenceListsOfKnownOffsetSets)
{
  struct {
    uint32_t Q;
    std::vector<uint32_t> offsets, ladder;
  } cases[] = {
      {30, {0, 1, 5, 10, 29}, {1, 1, 1, 5, 4, 1, 14, 1, 0}},  // 14 and 15 in between
      {60, {7, 13, 59}, {1, 1, 2, 1, 6, 1, 1, 14, 1, 29, 1, 0}},
      {30, range_of(30), [] {
         std::vector<uint32_t> v(28, 1);
         v.push_back(0);
         return v;
       }()},
  };
  for (auto &c : cases) {
    offsets_fixture f(c.Q, c.offsets);
    run_error err;
    uint32_t *ladder = make_ladder(f.split, err);
    ASSERT_NE(ladder, nullptr) << err.text;
    EXPECT_EQ(differences(ladder), c.ladder) << "Q = " << c.Q;
    SCOPED_TRACE(testing::Message() << "Q = " << c.Q);
    expect_sound_ladder(ladder, c.Q, c.offsets);
    free(ladder);
  }
}

TEST(MakeLadder, ReachesQFromAnySetOfOffsets)
{
  const uint32_t seed = 20240601;
  std::mt19937 rng(seed);
  for (uint32_t Q : {30u, 60u, 90u, 120u, 180u, 240u, 360u, 720u}) {
    std::vector<std::vector<uint32_t>> sets = {{}, {0}, {0, 1, 2}, {2}, {Q - 1}, range_of(Q)};
    for (int t = 0; t < 20; t++) {
      std::vector<uint32_t> s;
      uint32_t n = rng() % Q + 1;
      for (uint32_t i = 0; i < n; i++)
        s.push_back(rng() % Q);
      sets.push_back(s);
    }
    for (auto &offsets : sets) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", Q = " << Q);
      offsets_fixture f(Q, offsets);
      run_error err;
      uint32_t *ladder = make_ladder(f.split, err);
      ASSERT_NE(ladder, nullptr) << err.text;
      expect_sound_ladder(ladder, Q, offsets);
      free(ladder);
    }
  }
}

// The largest primes below 2^50 and 2^52: where the AVX2 build's general
// products start to balance their operands, and its largest modulus.
const uint64_t moduli[] = {7,         1000003, 4294967311ull, 1125899906842597ull, 2250000000000023ull, 4503599627370449ull,
                           4611686018427387847ull};

// The powers sit where the search keeps them: hash_keys from LADDER_BASE on,
// with 5^1 16-byte aligned and only the spare room of the real table.
struct ladder_array {
  hashtable h;
  explicit ladder_array(uint32_t Q)
  {
    run_error err;
    EXPECT_TRUE(init_hashtable(h, 8, Q, engine_settings{}, err)) << err.text;
  }
  ~ladder_array() { free_hashtable(h); }
  uint64_t *L() { return h.hash_keys + LADDER_BASE; }
};

// In each scalar context: the x87 one of the x86-64 builds, and the
// portable one.
template <class A>
void check_add1(const char *build)
{
  for (uint32_t Q : {30u, 60u, 720u}) {
    offsets_fixture f(Q, {0, 1, 5, 10, 29, Q - 1, Q / 2 + 3});
    run_error err;
    uint32_t *ladder = make_ladder(f.split, err);
    ASSERT_NE(ladder, nullptr) << err.text;
    ladder_array a(Q);
    std::set<uint32_t> set = ladder_set(ladder);
    for (uint64_t p : moduli) {
      uint64_t base = 5 % p;
      uint16_t saved = A::mod_init(p);
      uint64_t top = ladder_add1<typename A::scalar>(a.L(), base, p, ladder);
      A::mod_fini(saved);
      EXPECT_EQ(top, reference_pow(base, Q, p)) << build << ", p = " << p;
      for (uint32_t e : set)
        ASSERT_EQ(a.L()[e], reference_pow(base, e, p)) << build << ", p = " << p << ", Q = " << Q << ", e = " << e;
    }
    free(ladder);
  }
}

TEST(LadderAdd1, PowersOnTheLadderEqualPowmod)
{
  check_add1<plain_policy>("plain");
  check_add1<port_arith>("port");
}

// Every power up to Q, and nothing written from L[Q + 8] on: a method may
// round its count up to its step (at most 8) within the spare room, but one
// as wide as Q must not run its start past the ladder.
template <class A>
void check_dense(const char *build, uint64_t limit = UINT64_MAX)
{
  const uint64_t UNTOUCHED = 0x5A5A5A5A5A5A5A5AULL;
  for (uint32_t Q : {30u, 60u, 720u}) {
    ladder_array a(Q);
    const mulmod_method *methods = A::methods();
    for (uint32_t m = 0; m < A::method_count(); m++) {
      for (uint64_t p : moduli) {
        if (p >= limit)
          continue;
        uint64_t base = 5;
        std::fill_n(a.L(), Q + 9, UNTOUCHED);
        uint16_t saved = A::mod_init(p);
        uint64_t top = ladder_dense<A>(a.L(), base, p, methods[m], Q);
        A::mod_fini(saved);
        EXPECT_EQ(top, reference_pow(base, Q, p));
        for (uint32_t e = 0; e <= Q; e++)
          ASSERT_EQ(a.L()[e], reference_pow(base, e, p))
              << build << " " << methods[m].name << ", p = " << p << ", Q = " << Q << ", e = " << e;
        ASSERT_EQ(a.L()[Q + 8], UNTOUCHED) << build << " " << methods[m].name << " wrote past the ladder, Q = " << Q;
      }
    }
  }
}

TEST(LadderDense, EveryPowerUpToQEqualsPowmodForEveryMethod)
{
  for_each_policy([]<class A>(const char *build, uint64_t limit) { check_dense<A>(build, limit); });
}

}  // namespace
