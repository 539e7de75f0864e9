// The plain, obviously correct arithmetic every test checks the program
// against: 128-bit products and remainders, square-and-multiply, and a
// Miller-Rabin test that is deterministic for every 64-bit n.
#pragma once
#include <cstdint>

inline uint64_t ref_mulmod(uint64_t a, uint64_t b, uint64_t p)
{
  return (uint64_t)((unsigned __int128)a * b % p);
}

inline uint64_t ref_powmod(uint64_t a, uint64_t e, uint64_t p)
{
  uint64_t r = 1 % p;
  for (a %= p; e != 0; e >>= 1, a = ref_mulmod(a, a, p))
    if (e & 1)
      r = ref_mulmod(r, a, p);
  return r;
}

// x^-1 mod m for x prime to m, by the extended Euclidean algorithm.
inline uint64_t ref_inverse_mod(uint64_t x, uint64_t m)
{
  __int128 r0 = (__int128)m, r1 = (__int128)(x % m), t0 = 0, t1 = 1;
  while (r1 != 0) {
    __int128 q = r0 / r1, r = r0 - q * r1, t = t0 - q * t1;
    r0 = r1;
    r1 = r;
    t0 = t1;
    t1 = t;
  }
  return (uint64_t)(t0 < 0 ? t0 + (__int128)m : t0);
}

inline bool ref_is_prime(uint64_t n)
{
  if (n < 2)
    return false;
  static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  for (uint64_t b : bases)
    if (n % b == 0)
      return n == b;
  uint64_t d = n - 1;
  int s = 0;
  for (; (d & 1) == 0; d >>= 1)
    s++;
  for (uint64_t b : bases) {
    uint64_t x = ref_powmod(b, d, n);
    if (x == 1 || x == n - 1)
      continue;
    bool composite = true;
    for (int i = 1; i < s && composite; i++) {
      x = ref_mulmod(x, x, n);
      composite = x != n - 1;
    }
    if (composite)
      return false;
  }
  return true;
}
