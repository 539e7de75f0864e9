// How a multiply-mod method is picked: by exact name, or as the earliest of
// the fastest timed figures.
#include <gtest/gtest.h>

#include "arith/mulmod_methods.h"
#include "engine/method_choice.h"

namespace {

TEST(MethodChoice, NamesMatchExactlyInTheBuildsTable)
{
  EXPECT_EQ(find_method(gen_mulmod_methods, gen_mulmod_method_count, "gen/2"), 0);
  EXPECT_EQ(find_method(gen_mulmod_methods, gen_mulmod_method_count, "gen/8"), 2);
  EXPECT_EQ(find_method(sse2_mulmod_methods, sse2_mulmod_method_count, "sse2/16"), 3);
  EXPECT_EQ(find_method(sse2_mulmod_methods, sse2_mulmod_method_count, "gen/4"), 5);
  for (const char *name : {"sse2/4", "GEN/2", "gen/", "gen/2 ", "add/1", ""})
    EXPECT_EQ(find_method(gen_mulmod_methods, gen_mulmod_method_count, name), -1) << name;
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

}  // namespace
