// Deterministic Miller-Rabin below 2^64. A composite n passes the strong
// test to all of the bases 2, 3, ..., 37 only above 3.3*10^24 (Sorenson and
// Webster's bound for the first twelve primes), so passing them proves n
// prime. Products are exact: unsigned __int128 and a remainder, no floating
// point.
#include "arith/primality.h"

typedef unsigned __int128 u128;

static uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t n) { return (uint64_t)((u128)a * b % n); }

// Whether odd n > 37 with n - 1 = d * 2^s (d odd) is a strong probable prime to base a.
static bool strong_probable_prime(uint64_t n, uint64_t d, int s, uint64_t a)
{
  uint64_t x = 1;
  for (uint64_t base = a, e = d; e != 0; e >>= 1, base = mul_mod(base, base, n))
    if (e & 1)
      x = mul_mod(x, base, n);
  if (x == 1 || x == n - 1)
    return true;
  for (int i = 1; i < s; i++) {
    x = mul_mod(x, x, n);
    if (x == n - 1)
      return true;
  }
  return false;
}

bool is_prime_u64(uint64_t n)
{
  static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2)
    return false;
  for (uint64_t b : bases)
    if (n % b == 0)
      return n == b;
  // Odd, and above 37: every base is below n.
  uint64_t d = n - 1;
  int s = 0;
  for (; (d & 1) == 0; d >>= 1)
    s++;
  for (uint64_t b : bases)
    if (!strong_probable_prime(n, d, s, b))
      return false;
  return true;
}
