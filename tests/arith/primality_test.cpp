// The proof of primality against trial division: every n below 2^17, a run
// of numbers around 2^36, and the composites that pass the strong test to
// many of its bases (each base of the set is needed by one of them), with
// the primes and composites at the ends of the 64-bit range.
#include "arith/primality.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

bool by_trial_division(uint64_t n)
{
  if (n < 2 || (n % 2 == 0 && n != 2))
    return false;
  for (uint64_t d = 3; d * d <= n; d += 2)
    if (n % d == 0)
      return false;
  return true;
}

TEST(Primality, EveryNumberBelowTwoToTheSeventeen)
{
  const uint64_t top = 1 << 17;
  std::vector<bool> composite(top, false);
  for (uint64_t i = 2; i * i < top; i++)
    if (!composite[i])
      for (uint64_t j = i * i; j < top; j += i)
        composite[j] = true;
  for (uint64_t n = 0; n < top; n++)
    ASSERT_EQ(is_prime_u64(n), n >= 2 && !composite[n]) << n;
}

TEST(Primality, NumbersAroundTwoToTheThirtySixAgreeWithTrialDivision)
{
  for (uint64_t n = (1ull << 36) - 500; n < (1ull << 36) + 1500; n++)
    ASSERT_EQ(is_prime_u64(n), by_trial_division(n)) << n;
}

TEST(Primality, StrongPseudoprimesAndTheEndsOfTheRange)
{
  struct row {
    uint64_t n;
    bool prime;
    const char *what;
  } rows[] = {
      {561, false, "a Carmichael number"},
      {41041, false, "a Carmichael number"},
      {9746347772161ull, false, "a Carmichael number"},
      {2047, false, "passes base 2"},
      {1373653, false, "passes bases 2 and 3"},
      {25326001, false, "passes bases 2, 3 and 5"},
      {3215031751ull, false, "passes bases 2 to 7"},
      {2152302898747ull, false, "passes bases 2 to 11"},
      {3474749660383ull, false, "passes bases 2 to 13"},
      {341550071728321ull, false, "passes bases 2 to 19"},
      {3825123056546413051ull, false, "passes bases 2 to 31: only 37 shows it composite"},
      {3807641718949ull, false, "1013239 * 3757891, a divisor of 1668*5^2160+1"},
      {4294967297ull, false, "2^32+1 = 641 * 6700417"},
      {18446744030759878681ull, false, "the square of the largest prime below 2^32"},
      {18446743979220271189ull, false, "4294967279 * 4294967291"},
      {18446744073709551615ull, false, "2^64-1"},
      {2305843009213693951ull, true, "2^61-1"},
      {4611686018427387847ull, true, "the largest prime below 2^62"},
      {18446744073709551557ull, true, "the largest prime below 2^64"},
      {4294967291ull, true, "the largest prime below 2^32"},
      {37, true, "the largest base"},
      {41, true, "the first prime above the bases"},
  };
  for (const row &w : rows)
    EXPECT_EQ(is_prime_u64(w.n), w.prime) << w.n << ", " << w.what;
}

}  // namespace
