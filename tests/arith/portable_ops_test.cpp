// The integer operations of the portable build against unsigned __int128
// division, in every build: the 2-by-1 division at its edges, general
// products and Shoup products from the smallest moduli (the largest
// normalising shift) to the largest prime below 2^62.
#include "arith/portable_ops.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/reference.h"

namespace {

std::vector<uint64_t> moduli(std::mt19937_64 &rng)
{
  std::vector<uint64_t> m = {3, 5, 7, 65537, 4294967291ULL, (1ULL << 32) + 15, 1125899906842597ULL,
                             (1ULL << 62) - 1, prime_below(1ULL << 62), (1ULL << 61) + 1};
  for (int bits : {20, 33, 50, 61, 62})
    m.push_back(random_prime_below(rng, 1ULL << bits));
  return m;
}

TEST(PortableOps, DivisionByTheNormalisedModulusIsExact)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  for (uint64_t p : moduli(rng)) {
    SCOPED_TRACE(p);
    uint64_t d = p << __builtin_clzll(p), v = port_reciprocal(p);
    // high words from 0 to d - 1, low words at both ends and random
    for (uint64_t u1 : {uint64_t(0), uint64_t(1), d / 2, d - 2, d - 1, rng() % d})
      for (uint64_t u0 : {uint64_t(0), uint64_t(1), ~uint64_t(0), rng()}) {
        port_u128 u = ((port_u128)u1 << 64) | u0;
        port_qr qr = port_divide(u1, u0, d, v);
        ASSERT_EQ(qr.q, (uint64_t)(u / d)) << u1 << " " << u0;
        ASSERT_EQ(qr.r, (uint64_t)(u % d)) << u1 << " " << u0;
      }
  }
}

TEST(PortableOps, GeneralAndShoupProductsMatchReference)
{
  uint64_t seed = test_seed();
  SCOPED_TRACE(seed_note(seed));
  std::mt19937_64 rng(seed);
  for (uint64_t p : moduli(rng)) {
    SCOPED_TRACE(p);
    uint64_t v = port_reciprocal(p);
    std::vector<uint64_t> ops = test_operands(rng, p, 30);
    for (uint64_t b : ops) {
      uint64_t w = port_shoup(b, p, v);
      ASSERT_EQ(w, (uint64_t)(((port_u128)b << 64) / p)) << "b=" << b;
      for (uint64_t a : ops) {
        ASSERT_EQ(port_reduce((port_u128)a * b, p, v), ref_mulmod(a, b, p)) << "a=" << a << " b=" << b;
        ASSERT_EQ(port_shoup_mulmod(a, b, w, p), ref_mulmod(a, b, p)) << "a=" << a << " b=" << b;
      }
    }
  }
}

}  // namespace
