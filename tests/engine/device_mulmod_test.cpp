// The device kernels' arithmetic (engine/opencl/mulmod.cl) compiled as plain
// C++ on the host: the high and low halves of 64x64 products from 32-bit
// multiplies, and Shoup's product, against unsigned __int128 at the bounds
// of its proof (a up to 2^64 - 1, w = p - 1, p up to the largest prime below
// 2^62) and on seeded random operands. Every build runs it; the OpenCL build
// runs the same source on the device too (opencl_kernel_test).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/opencl/host_cl.h"
#include "reference_arith.h"

namespace {

typedef unsigned __int128 u128;

// Primes at the edges the builds meet, and the largest below 2^62.
const std::vector<uint64_t> &moduli()
{
  static const std::vector<uint64_t> m = {3,
                                          1000000007,
                                          (1ULL << 31) - 1,
                                          4294967291ULL,  // largest below 2^32
                                          4294967311ULL,  // smallest above 2^32
                                          (1ULL << 50) - 27,
                                          (1ULL << 50) + 55,
                                          (1ULL << 52) - 47,
                                          (1ULL << 52) + 21,
                                          (1ULL << 61) - 1,
                                          (1ULL << 62) - 57};
  return m;
}

uint64_t companion(uint64_t w, uint64_t p) { return (uint64_t)(((u128)w << 64) / p); }

TEST(DeviceMulmod, HalvesOfTheProductMatchWideProducts)
{
  const uint64_t edges[] = {0, 1, 2, 0xFFFFFFFFULL, 1ULL << 32, (1ULL << 32) + 1, 1ULL << 62, 1ULL << 63,
                            ~0ULL - 1, ~0ULL};
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (uint64_t a : edges)
    for (uint64_t b : edges)
      pairs.push_back({a, b});
  const uint64_t seed = 33;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 100000; i++)
    pairs.push_back({rng(), rng() >> (i % 64)});
  for (auto [a, b] : pairs) {
    u128 w = (u128)a * b;
    ASSERT_EQ(mul_hi64(a, b), (uint64_t)(w >> 64)) << a << " * " << b << " (seed " << seed << ")";
    ASSERT_EQ(mul_lo64(a, b), (uint64_t)w) << a << " * " << b << " (seed " << seed << ")";
  }
}

TEST(DeviceMulmod, ShoupProductIsBelowTwicePAndCongruentAtTheWorstOperands)
{
  const uint64_t seed = 62;
  std::mt19937_64 rng(seed);
  for (uint64_t p : moduli()) {
    SCOPED_TRACE(p);
    // Multipliers w < p at the ends, and lazy operands a up to 2^64 - 1.
    std::vector<uint64_t> ws = {0, 1, 2, p / 2, p - 2, p - 1};
    std::vector<uint64_t> as = {0, 1, p - 1, p, p + 1, 2 * p - 1, ~0ULL / 2, ~0ULL - 1, ~0ULL};
    for (int i = 0; i < 2000; i++) {
      ws.push_back(rng() % p);
      as.push_back(i % 2 ? rng() % (2 * p) : rng());
    }
    for (uint64_t w : ws) {
      uint64_t ws_ = companion(w, p);
      for (uint64_t a : as) {
        uint64_t r = shoup_mul(a, w, ws_, p);
        ASSERT_LT(r, 2 * p) << a << " * " << w << " (seed " << seed << ")";
        ASSERT_EQ(reduce_once(r, p), (uint64_t)((u128)a * w % p)) << a << " * " << w << " (seed " << seed << ")";
      }
    }
  }
}

// A chain of lazily reduced products, as the kernel's steps feed each
// result back without reducing it: the chain stays exact.
TEST(DeviceMulmod, LazyChainsOfShoupProductsStayExact)
{
  for (uint64_t p : moduli()) {
    uint64_t w = p - 1 - (p >> 3), ws = companion(w, p);
    uint64_t lazy = p - 1, exact = p - 1;
    for (int i = 0; i < 10000; i++) {
      lazy = shoup_mul(lazy, w, ws, p);
      exact = ref_mulmod(exact, w, p);
      ASSERT_EQ(reduce_once(lazy, p), exact) << "p " << p << ", step " << i;
    }
  }
}

}  // namespace
