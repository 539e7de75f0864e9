// The baby-step giant-step plan for every number of candidates against its
// exact definition, its baby cap, and its fitting to the width of the
// baby-step method.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/bsgs_plan.h"

namespace {

std::vector<bsgs_entry> plan(uint32_t count, uint32_t M, uint32_t *max_baby, uint32_t balance = BSGS_BALANCE_ONE,
                             uint32_t cap = BSGS_MAX_BABY)
{
  std::vector<bsgs_entry> t(count + 1, bsgs_entry{0, 0});
  *max_baby = make_bsgs_plan(t.data(), count, M, balance, cap);
  return t;
}

struct plan_case {
  uint32_t M, s, baby, giant;
  uint32_t balance = BSGS_BALANCE_ONE, cap = BSGS_MAX_BABY;
};

TEST(BsgsPlan, EntriesFollowSquareRootRuleAndBabyCap)
{
  const plan_case cases[] = {
      {1, 1, 1, 1},  // all terms share one m
      {1, 5, 1, 1},
      {100, 1, 10, 10},
      {7, 20, 7, 1},  // s >= M: sqrt(M/s) rounds to 0 and is raised to 1
      {1000000, 1, 1000, 1000},
      {1000000, 1000, 31250, 32},
      {1000000, 2000, 32259, 31},  // 22 giant steps would need 45455 baby steps
      {25, 4, 13, 2},              // sqrt = 2.5 rounds to even
      {9, 4, 5, 2},                // sqrt = 1.5 rounds to even
      {49, 4, 13, 4},              // sqrt = 3.5 rounds to even
      {9900, 1, 100, 99},          // 9900 * (1/99) in doubles is just above 100
      {4000000000u, 7, 32766, 122078},
      // Baby steps twice as dear: giant = sqrt(2000) = 44.7 rounds up.
      {1000000, 1000, 22223, 45, 32},
      // Half as dear: sqrt(500) = 22.4, but 22 giant steps would need more
      // baby steps than the cap, as would 31 with a cap of 30000.
      {1000000, 1000, 32259, 31, 8},
      {1000000, 1000, 29412, 34, 8, 30000},
      {100, 1, 8, 13, 28},  // sqrt(175) = 13.2
      {49, 4, 17, 3, 12},   // sqrt(9.1875) = 3.03: the tie 3.5 of equal costs is gone
  };
  for (const plan_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "M=" << c.M << " s=" << c.s << " balance=" << c.balance << " cap=" << c.cap);
    uint32_t max_baby;
    std::vector<bsgs_entry> t = plan(c.s, c.M, &max_baby, c.balance, c.cap);
    EXPECT_EQ(t[c.s].baby, c.baby);
    EXPECT_EQ(t[c.s].giant, c.giant);
  }
}

// The plan by the definition, found by scanning: giant is the integer
// nearest sqrt(F*M/s) with F = f/16 (ties to even), at least 1, compared
// exactly as 16*s(2g + 1)^2 against 4*f*M; the quotients are integer
// ceilings.
bsgs_entry reference_entry(uint32_t M, uint32_t s, uint32_t f)
{
  auto ceil_div = [](uint64_t a, uint64_t b) { return (uint32_t)((a + b - 1) / b); };
  auto square_vs = [&](uint64_t g) {  // 16*s*(2g + 1)^2 - 4*f*M, its sign
    unsigned __int128 l = (unsigned __int128)16 * s * (2 * g + 1) * (2 * g + 1), r = (unsigned __int128)4 * f * M;
    return l < r ? -1 : l > r ? 1 : 0;
  };
  static_assert(BSGS_BALANCE_ONE == 16);
  uint64_t g = 0;
  while (square_vs(g) < 0)  // sqrt(F*M/s) > g + 1/2
    g++;
  if (square_vs(g) == 0 && g % 2 == 1)
    g++;  // exactly g + 1/2: the even neighbour
  uint32_t giant = g < 1 ? 1 : (uint32_t)g;
  uint32_t baby = ceil_div(M, giant);
  if (baby > BSGS_MAX_BABY) {
    giant = ceil_div(M, BSGS_MAX_BABY);
    baby = ceil_div(M, giant);
  }
  return {baby, giant};
}

TEST(BsgsPlan, EveryEntryEqualsTheExactDefinition)
{
  uint64_t seed = 9900;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  std::vector<uint32_t> Ms;
  for (uint32_t M = 1; M <= 2500; M++)
    Ms.push_back(M);
  for (uint32_t g : {99u, 1000u, 4096u, 32766u})  // exact multiples and ties near them
    for (uint32_t d : {g * (g + 1), g * g, g * g + g / 2, (2 * g + 1) * (2 * g + 1)})
      Ms.push_back(d);
  for (int i = 0; i < 50; i++)
    Ms.push_back(1 + (uint32_t)(rng() % 4000000000u));
  // Equal costs, and the balances at the ends of the range and between.
  for (uint32_t f : {BSGS_BALANCE_ONE, BSGS_BALANCE_MIN, BSGS_BALANCE_MAX, 23u}) {
    for (uint32_t M : Ms) {
      if (f != BSGS_BALANCE_ONE && M % 7 != 0 && M > 2500)
        continue;  // fewer of the large ones: the small M hold the ties
      uint32_t count = M <= 2500 ? 120 : 3000;
      uint32_t max_baby;
      std::vector<bsgs_entry> t = plan(count, M, &max_baby, f);
      for (uint32_t s = 1; s <= count; s++) {
        bsgs_entry r = reference_entry(M, s, f);
        ASSERT_EQ(t[s].baby, r.baby) << "M=" << M << " s=" << s << " f=" << f;
        ASSERT_EQ(t[s].giant, r.giant) << "M=" << M << " s=" << s << " f=" << f;
      }
    }
  }
}

// The balance from the timed figures: per step, rounded to sixteenths,
// within its bounds; without a figure the steps weigh alike.
TEST(BsgsPlan, BalanceFromTheTimedFigures)
{
  const struct {
    uint64_t baby_cycles, baby_steps, giant_cycles, giant_keys;
    uint32_t balance;
  } cases[] = {
      {1000, 100, 1000, 100, 16},     // equal costs
      {14000, 1000, 10000, 1000, 22},  // 1.4 = 22.4 sixteenths
      {2000, 1000, 1000, 1000, 32},   // twice as dear: the upper bound
      {9000, 1000, 1000, 1000, 32},   // beyond it
      {1000, 1000, 9000, 1000, 8},    // below the lower bound
      {3000, 1000, 4000, 2000, 24},   // 3 against 2 cycles a step
      {1030, 1000, 1000, 1000, 16},   // 16.48 rounds down
      {1032, 1000, 1000, 1000, 17},   // 16.51 rounds up
      {0, 1000, 1000, 1000, 16},      // not timed
      {1000, 1000, 0, 0, 16},
  };
  for (const auto &c : cases)
    EXPECT_EQ(step_balance(c.baby_cycles, c.baby_steps, c.giant_cycles, c.giant_keys), c.balance)
        << c.baby_cycles << "/" << c.baby_steps << " against " << c.giant_cycles << "/" << c.giant_keys;
}

TEST(BsgsPlan, EveryEntryCoversTheRangeWithinTheCap)
{
  for (uint32_t M : {1u, 2u, 3u, 100u, 4095u, 65536u, 1000000u, 50000000u}) {
    uint32_t max_baby;
    std::vector<bsgs_entry> t = plan(3000, M, &max_baby);
    uint32_t largest = 0;
    for (uint32_t s = 1; s <= 3000; s++) {
      SCOPED_TRACE(testing::Message() << "M=" << M << " s=" << s);
      ASSERT_GE(t[s].giant, 1u);
      ASSERT_LE(t[s].baby, BSGS_MAX_BABY);
      ASSERT_LE(t[s].baby, M);
      ASSERT_GE((uint64_t)t[s].baby * t[s].giant, M);
      largest = std::max(largest, t[s].baby);
    }
    EXPECT_EQ(max_baby, largest);
    EXPECT_EQ(t[0].baby, 0u);  // entry 0 is never filled
  }
}

TEST(BsgsPlan, FittingRoundsBabyCountToTheWidthWithinMaxBaby)
{
  uint32_t max_baby;
  // M = 100, W = 8: (10, 10) -> baby 16, giant down to 7, baby back to 15.
  std::vector<bsgs_entry> t = plan(1, 100, &max_baby);
  fit_bsgs_plan(t.data(), 1, 100, 8, 15);
  EXPECT_EQ(t[1].baby, 15u);
  EXPECT_EQ(t[1].giant, 7u);

  // With a single subsequence max_baby is 10: the entry stays (10, 10).
  t = plan(1, 100, &max_baby);
  EXPECT_EQ(max_baby, 10u);
  fit_bsgs_plan(t.data(), 1, 100, 8, max_baby);
  EXPECT_EQ(t[1].baby, 10u);
  EXPECT_EQ(t[1].giant, 10u);

  // Multiples of the width stay as they are.
  t = plan(1, 1000000, &max_baby);
  fit_bsgs_plan(t.data(), 1, 1000000, 8, max_baby);
  EXPECT_EQ(t[1].baby, 1000u);
  EXPECT_EQ(t[1].giant, 1000u);
}

TEST(BsgsPlan, FittedEntriesStillCoverTheRange)
{
  for (uint32_t M : {1u, 5u, 100u, 777u, 123457u, 1000000u}) {
    for (uint32_t W : {2u, 4u, 8u, 16u}) {
      uint32_t max_baby;
      std::vector<bsgs_entry> t = plan(2500, M, &max_baby);
      fit_bsgs_plan(t.data(), 2500, M, W, max_baby);
      for (uint32_t s = 1; s <= 2500; s++) {
        SCOPED_TRACE(testing::Message() << "M=" << M << " W=" << W << " s=" << s);
        ASSERT_GE(t[s].giant, 1u);
        ASSERT_GE(t[s].baby, 1u);
        ASSERT_LE(t[s].baby, max_baby);
        ASSERT_GE((uint64_t)t[s].baby * t[s].giant, M);
      }
    }
  }
}

}  // namespace
