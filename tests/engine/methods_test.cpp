// How a multiply-mod method is picked: by exact name, or as the earliest of
// the fastest timed figures.
#include <gtest/gtest.h>

#include <random>

#include "arith/mulmod_methods.h"
#include "arith/reference.h"
#include "engine/method_choice.h"
#include "build_list.h"
#include "engine/method_timing.h"

namespace {

TEST(MethodChoice, NamesMatchExactlyInTheBuildsTable)
{
  EXPECT_EQ(find_method(port_mulmod_methods, port_mulmod_method_count, "port/2"), 0);
  EXPECT_EQ(find_method(port_mulmod_methods, port_mulmod_method_count, "port/16"), 3);
  for (const char *name : {"gen/2", "sse2/4", "PORT/2", "port/", "port/2 ", "port/32", "add/1", ""})
    EXPECT_EQ(find_method(port_mulmod_methods, port_mulmod_method_count, name), -1) << name;
#ifdef TERVIN_X86
  EXPECT_EQ(find_method(gen_mulmod_methods, gen_mulmod_method_count, "gen/2"), 0);
  EXPECT_EQ(find_method(gen_mulmod_methods, gen_mulmod_method_count, "gen/8"), 2);
  EXPECT_EQ(find_method(sse2_mulmod_methods, sse2_mulmod_method_count, "sse2/16"), 3);
  EXPECT_EQ(find_method(sse2_mulmod_methods, sse2_mulmod_method_count, "gen/4"), 5);
  for (const char *name : {"sse2/4", "GEN/2", "gen/", "gen/2 ", "add/1", ""})
    EXPECT_EQ(find_method(gen_mulmod_methods, gen_mulmod_method_count, name), -1) << name;
#endif
}

TEST(MethodChoice, EarliestOfTheSmallestFiguresWins)
{
  struct choice_case {
    std::vector<uint64_t> figures;
    uint32_t chosen;
  };
  const choice_case cases[] = {
      {{5}, 0},
      {{3, 2, 1}, 2},
      {{7, 7, 7}, 0},              // ties keep the earlier entry
      {{9, 4, 8, 4}, 1},
      {{UINT64_MAX, 12, 12}, 1},
      {{10, 11, 12, 10}, 0},       // add/1 comes last and loses a tie
  };
  for (const choice_case &c : cases)
    EXPECT_EQ(fastest_method(c.figures.data(), (uint32_t)c.figures.size()), c.chosen);
}

// Every power routine a build may pick runs in that build's context: each
// agrees with plain 128-bit arithmetic there, at the moduli each build takes.
template <class A>
void check_power_candidates(const char *build, std::initializer_list<uint64_t> moduli)
{
  power_form forms[MAX_POWER_FORMS];
  uint32_t n = power_candidates<A>(forms);
  const uint32_t seed = 1213;
  std::mt19937_64 rng(seed);
  for (uint64_t p : moduli)
    for (uint32_t i = 0; i < n; i++) {
      SCOPED_TRACE(testing::Message() << build << " build, " << forms[i].name << " powers, p = " << p << ", seed " << seed);
      uint64_t e = (p >> 2) + rng() % 1000;
      uint64_t X[40], want[40];
      for (uint32_t t = 0; t < 40; t++) {
        X[t] = t < 3 ? p - 1 - t : rng() % p;
        want[t] = ref_powmod(X[t], e, p);
      }
      uint16_t saved = A::mod_init(p);
      uint64_t one = forms[i].powmod(X[0], e, p);
      forms[i].vec_powmod(X, 37, e, p);  // 37: a count no step divides
      A::mod_fini(saved);
      EXPECT_EQ(one, want[0]);
      for (uint32_t t = 0; t < 37; t++)
        ASSERT_EQ(X[t], want[t]) << "element " << t;
    }
}

TEST(PowerForms, EveryCandidateIsExactInItsBuildsContext)
{
  const uint64_t below62 = 4611686018427387847ull, below50 = 1125899906842597ull;
  for_each_policy([&]<class A>(const char *build, uint64_t limit) {
    if (limit > below62)
      check_power_candidates<A>(build, {1000003, below50, below62});
    else
      check_power_candidates<A>(build, {1000003, 1000000000000037ull, below50});
  });
}

}  // namespace
