/*
 * Checks the bitmap's set, clear, test and scan calls on maps whose sizes and ranges fall on and
 * around 32-bit word edges.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/bitmap.h"

TEST(Bitmap, EmptyMapScansToSentinel)
{
  for (uint32_t bits : {1u, 31u, 32u, 33u, 64u, 100u}) {
    run_error err;
    uint32_t *m = make_bitmap(bits, err);
    // 33 bits round up to two words, so an empty scan stops at 64, the first bit of the all-ones
    // word behind them.
    EXPECT_EQ(first_bit(m), (bits + 31) / 32 * 32) << bits;
    free(m);
  }
}

TEST(Bitmap, NextBitFindsSetBitsAcrossWords)
{
  run_error err;
  uint32_t *m = make_bitmap(200, err);
  set_bits(m, 31, 33);
  set_bit(m, 150);
  EXPECT_EQ(first_bit(m), 31u);
  EXPECT_EQ(next_bit(m, 32), 32u);
  EXPECT_EQ(next_bit(m, 34), 150u);
  EXPECT_EQ(next_bit(m, 151), 224u);  // sentinel word
  clear_bit(m, 31);
  EXPECT_EQ(first_bit(m), 32u);
  EXPECT_TRUE(test_bit(m, 33));
  EXPECT_FALSE(test_bit(m, 34));
  free(m);
}

TEST(Bitmap, SetBitsSetsExactlyTheRange)
{
  struct range { uint32_t a, b; };
  // 31..32 straddles a word edge; 3..130 has three whole words between two partial ones.
  for (range r : {range{0, 0}, range{5, 5}, range{0, 31}, range{32, 63}, range{31, 32}, range{3, 130}, range{0, 199}}) {
    run_error err;
    uint32_t *m = make_bitmap(200, err);
    set_bits(m, r.a, r.b);
    for (uint32_t i = 0; i < 200; i++)
      ASSERT_EQ(test_bit(m, i), i >= r.a && i <= r.b) << r.a << ".." << r.b << " bit " << i;
    EXPECT_EQ(m[bitmap_words(200) - 1], 0xFFFFFFFFu);  // sentinel untouched
    free(m);
  }
}
