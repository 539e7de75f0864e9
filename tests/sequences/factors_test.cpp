/*
 * Checks a divisibility test for terms k*5^n+c against 128-bit reference arithmetic, and the
 * appending of factor lines to a text file. divides_ref gives the expected answer for the random
 * cases, while pow5 builds small terms whose value is known outright. The file tests work in a
 * temporary folder and follow one factor_files from the saves through the sync that clears its
 * notes.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <random>
#include <string>

#include "arith/reference.h"
#include "arith/arith.h"
#include "common/messages.h"
#include "sequences/factors.h"
#include "test_util.h"

namespace {

using u128 = unsigned __int128;


// Reduces k*5^n mod p, then adds c. Adding p first keeps c = -1 from wrapping below zero when r is
// 0. For 6*5^3+1 and p = 751, r is 750 and the sum is 1502 = 2*751, so p divides.
bool divides_ref(uint32_t k, int32_t c, uint32_t n, uint64_t p)
{
  uint64_t r = (uint64_t)((u128)(k % p) * ref_powmod(5, n, p) % p);
  return (r + p + (uint64_t)(int64_t)c) % p == 0;
}

// There is no overflow check: 5^27 is the last power that fits 64 bits.
uint64_t pow5(uint32_t n)
{
  uint64_t x = 1;
  while (n--)
    x *= 5;
  return x;
}

TEST(IsFactor, AgreesWithExactArithmetic)
{
  // Terms below 2^62 divide themselves; their neighbours do not.
  const struct {
    uint32_t k;
    int32_t c;
    uint32_t n;
  } terms[] = {{6, 1, 3}, {2, -1, 1}, {4294967294u, 1, 12}, {4294967294u, -1, 12},
               {1234, -1, 20}, {10, 1, 0}, {2, 1, 25}};
  for (const auto &t : terms) {
    // c = -1 converts to 2^64-1, and adding that subtracts one in unsigned arithmetic.
    uint64_t value = t.k * pow5(t.n) + (uint64_t)(int64_t)t.c;
    SCOPED_TRACE(testing::Message() << t.k << "*5^" << t.n << t.c << " = " << value);
    EXPECT_TRUE(is_factor(t.k, t.c, t.n, value));
    EXPECT_FALSE(is_factor(t.k, t.c, t.n, value + 2));
    EXPECT_FALSE(is_factor(t.k, -t.c, t.n, value));
  }
  // Seeded random cases, half of them true by construction: for an odd p
  // prime to 5 (any size up to 2^32, so that k fits 32 bits) the k that
  // makes k*5^n = -c (mod p); the others are random, p up to 2^62.
  const uint32_t seed = 7331;
  std::mt19937_64 rng(seed);
  int true_cases = 0;
  const int cases = 2000;
  for (int i = 0; i < cases; i++) {
    uint32_t n = (uint32_t)rng() % 5000000;
    int32_t c = rng() & 1 ? 1 : -1;
    uint64_t p;
    uint32_t k;
    if (i % 2 == 0) {
      // 5^n has no inverse modulo a multiple of 5, and the shift of at least 32 keeps p below
      // 2^32.
      do
        p = (rng() >> (32 + rng() % 30)) | 1;
      while (p < 3 || p % 5 == 0);
      uint64_t r = (uint64_t)((u128)(c > 0 ? p - 1 : 1) * ref_inverse_mod(ref_powmod(5, n, p), p) % p);
      // Adding a multiple of p keeps the residue; the number of choices is bounded so that k stays
      // within 32 bits, where the cast changes nothing.
      k = (uint32_t)(r + p * (rng() % ((UINT32_MAX - r) / p + 1)));
    } else {
      p = (rng() >> (2 + rng() % 50)) | 3;  // odd, below 2^62
      k = (uint32_t)rng();
    }
    bool expected = divides_ref(k, c, n, p);
    true_cases += expected;
    ASSERT_EQ(is_factor(k, c, n, p), expected)
        << "seed " << seed << ": " << k << "*5^" << n << c << " mod " << p;
  }
  EXPECT_GE(true_cases, cases / 2);
}

TEST(IsFactor, LeavesTheSurroundingContextIntact)
{
  const uint64_t outer = 4611686018427387847ull;  // below 2^62
  uint16_t w = mod_init_scalar(outer);
  const uint64_t a = 3141592653589793238ull % outer, b = 2718281828459045235ull % outer;
  // This call for p = 751 comes while outer is the modulus in force; mulmod must still reduce by
  // outer afterwards.
  EXPECT_TRUE(is_factor(6, 1, 3, 751));
  EXPECT_EQ(mulmod(a, b, outer), (uint64_t)((u128)a * b % outer));
  mod_fini(w);
}

TEST(SaveFactor, FactorsFileProblemsComeBackAsErrors)
{
  temp_dir dir;
  std::string missing = dir.file("no/such/factors.txt");
  struct {
    std::string path, message;
  } cases[] = {
      {missing, "Failed to open output file `" + missing + "': No such file or directory."},
  };
  for (const auto &c : cases) {
    factor_files files;
    run_error err;
    EXPECT_FALSE(save_factor(files, c.path.c_str(), 6, 1, 3, 751, err));
    EXPECT_TRUE(err.set);
    EXPECT_EQ(err.text, c.message);
    free_factor_files(files);
  }
}

TEST(SaveFactor, SaveFactorAppendsAndSyncs)
{
  temp_dir dir;
  std::string factors = dir.file("factors.txt");
  factor_files files;
  run_error err;
  EXPECT_TRUE(save_factor(files, factors.c_str(), 6, 1, 3, 751, err));
  EXPECT_TRUE(save_factor(files, factors.c_str(), 1234, -1, 100, 4611686018427387847ull, err));
  EXPECT_STREQ(files.unsynced[0], factors.c_str());
  EXPECT_EQ(files.unsynced[1], nullptr);  // one note per file
  EXPECT_TRUE(sync_factor_files(files, err));
  EXPECT_EQ(files.unsynced[0], nullptr);
  EXPECT_FALSE(err.set);
  EXPECT_EQ(dir.read("factors.txt"), "751 | 6*5^3+1\n4611686018427387847 | 1234*5^100-1\n");
}

}  // namespace
