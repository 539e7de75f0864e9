// The baby-step giant-step plan for every number of candidates against its
// exact definition, its baby cap, and its fitting to the width of the
// baby-step method.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/bsgs_plan.h"

namespace {

std::vector<bsgs_entry> plan(uint32_t count, uint32_t M, uint32_t *max_baby)
{
  std::vector<bsgs_entry> t(count + 1, bsgs_entry{0, 0});
  *max_baby = make_bsgs_plan(t.data(), count, M);
  return t;
}

struct plan_case {
  uint32_t M, s, baby, giant;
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
  };
  for (const plan_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "M=" << c.M << " s=" << c.s);
    uint32_t max_baby;
    std::vector<bsgs_entry> t = plan(c.s, c.M, &max_baby);
    EXPECT_EQ(t[c.s].baby, c.baby);
    EXPECT_EQ(t[c.s].giant, c.giant);
  }
}

// The plan by the definition, found by scanning: giant is the integer
// nearest sqrt(M/s) (ties to even), at least 1, compared exactly as
// s(2g + 1)^2 against 4M; the quotients are integer ceilings.
bsgs_entry reference_entry(uint32_t M, uint32_t s)
{
  auto ceil_div = [](uint64_t a, uint64_t b) { return (uint32_t)((a + b - 1) / b); };
  auto above_half = [&](uint64_t g) {  // sqrt(M/s) > g + 1/2
    return (unsigned __int128)s * (2 * g + 1) * (2 * g + 1) < (unsigned __int128)4 * M;
  };
  uint64_t g = 0;
  while (above_half(g))
    g++;
  if ((unsigned __int128)s * (2 * g + 1) * (2 * g + 1) == (unsigned __int128)4 * M && g % 2 == 1)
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
  for (uint32_t M : Ms) {
    uint32_t count = M <= 2500 ? 120 : 3000;
    uint32_t max_baby;
    std::vector<bsgs_entry> t = plan(count, M, &max_baby);
    for (uint32_t s = 1; s <= count; s++) {
      bsgs_entry r = reference_entry(M, s);
      ASSERT_EQ(t[s].baby, r.baby) << "M=" << M << " s=" << s;
      ASSERT_EQ(t[s].giant, r.giant) << "M=" << M << " s=" << s;
    }
  }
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
