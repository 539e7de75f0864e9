// The prime generator against a plain sieve of the same window: every odd
// prime of [pmin, pmax] exactly once, in order, across the change from the
// table primes to the segments and across segment boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/globals.h"
#include "engine/prime_sieve.h"

namespace {

// Odd primes of [a, b], by crossing off the multiples of every prime up to
// sqrt(b) in a window of b - a + 1 flags.
std::vector<uint64_t> reference_primes(uint64_t a, uint64_t b)
{
  uint64_t root = (uint64_t)std::sqrt((double)b) + 2;
  std::vector<bool> small(root + 1, true);
  std::vector<bool> window(b - a + 1, true);
  for (uint64_t q = 2; q <= root; q++) {
    if (!small[q])
      continue;
    for (uint64_t m = q * q; m <= root; m += q)
      small[m] = false;
    uint64_t start = std::max(q * q, (a + q - 1) / q * q);
    for (uint64_t m = start; m <= b; m += q)
      window[m - a] = false;
  }
  std::vector<uint64_t> primes;
  for (uint64_t n = std::max<uint64_t>(a, 3); n <= b; n++)
    if (window[n - a] && (n & 1))
      primes.push_back(n);
  return primes;
}

std::vector<uint64_t> produced;
uint64_t produced_count;
uint64_t batches;

void collect(void *, uint64_t p) { produced.push_back(p); }
void count_only(void *, uint64_t) { produced_count++; }
bool count_batch(void *)
{
  batches++;
  return true;
}

class PrimeSieve : public ::testing::Test {
protected:
  void SetUp() override
  {
    sieve_bits = 0;
    produced.clear();
    produced_count = 0;
  }
  void TearDown() override { sieve_bits = 0; }

  // One range as the sieve entry runs it; bits 0 means sized from the L2 cache.
  static std::vector<uint64_t> generate(uint64_t pmin, uint64_t pmax, uint32_t bits, uint64_t table_pmax = 0)
  {
    sieve_bits = bits;
    prime_generator g;
    init_prime_sieve(g, table_pmax ? table_pmax : pmax);
    produced.clear();
    prime_sieve(g, pmin, pmax, collect, count_batch, nullptr);
    fini_prime_sieve(g);
    return produced;
  }
};

struct range_case {
  uint64_t pmin, pmax;
  uint32_t bits;
  const char *what;
};

TEST_F(PrimeSieve, ProducesEveryOddPrimeOfTheRangeOnce)
{
  const range_case cases[] = {
      {0, 9, 4096, "pmax below 10: table {3}, segments from 4"},
      {2, 10, 65536, "2 is never produced"},
      {3, 3, 4096, "a single table prime"},
      {20, 5000, 4096, "table 3..67, then one segment"},
      {400, 200000, 4096, "starts in the table (largest 443), then 25 segments"},
      {443, 443, 4096, "pmin = pmax = largest table prime"},
      {444, 200000, 4096, "starts right after the table"},
      {100000, 300000, 4096, "even start beyond the table"},
      {100001, 300000, 4096, "odd composite start"},
      {100003, 300007, 4096, "odd prime start, prime end"},
      {100003, 300007, 65536, "same with 8 Kb segments"},
      {100003, 300007, 1u << 20, "same in a single segment"},
      {1000003, 1000003, 4096, "pmin = pmax prime"},
      {1000001, 1000001, 4096, "pmin = pmax composite"},
      {8191, 8193 + 2 * 4096 * 3, 4096, "ends on a segment boundary"},
      {100000000000000ull, 100000000300000ull, 65536, "near 1e14: all 664578 table primes sieve"},
  };
  for (const range_case &c : cases) {
    std::vector<uint64_t> want = reference_primes(c.pmin, c.pmax);
    EXPECT_EQ(generate(c.pmin, c.pmax, c.bits), want)
        << c.what << ": [" << c.pmin << ", " << c.pmax << "], sieve_bits " << c.bits;
  }
}

TEST_F(PrimeSieve, LastPrimeIsPmaxWhenPrime)
{
  std::vector<uint64_t> got = generate(999000, 1000003, 4096);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), 1000003u);
  EXPECT_EQ(generate(999000, 1000002, 4096).back(), 999983u);
}

// Sieving primes join in blocks of 2000 once their square reaches the
// segment: prime number 2000 of the table is 17393 (17393^2 = 302516449),
// so this window takes in the second block part way through.
TEST_F(PrimeSieve, SievingPrimesJoinAsTheSegmentsRise)
{
  const uint64_t a = 300000000, b = 306000000;
  EXPECT_EQ(generate(a, b, 65536, 10000000000ull), reference_primes(a, b));
  sieve_bits = 65536;
  prime_generator g;
  init_prime_sieve(g, 10000000000ull);
  prime_sieve(g, a, b, count_only, count_batch, nullptr);
  EXPECT_EQ(g.active_primes, 2 * ACTIVATION_STEP);
  fini_prime_sieve(g);
}

TEST_F(PrimeSieve, CountsMatchPiAtKnownPoints)
{
  struct {
    uint64_t x, pi;  // pi(x) counts 2, which the generator never hands out
  } known[] = {{10, 4}, {100, 25}, {1000, 168}, {1000000, 78498}, {10000000, 664579}};
  for (auto k : known) {
    for (uint32_t bits : {4096u, 65536u}) {
      sieve_bits = bits;
      prime_generator g;
      init_prime_sieve(g, k.x);
      produced_count = 0;
      prime_sieve(g, 0, k.x, count_only, count_batch, nullptr);
      fini_prime_sieve(g);
      EXPECT_EQ(produced_count, k.pi - 1) << "x = " << k.x << ", sieve_bits " << bits;
    }
    EXPECT_GE(prime_count_bound(k.x), k.pi) << k.x;
  }
}

// The bound sizes the tables, so it must never fall below pi(x). Above
// 1.87*10^6 a published bound takes over (common/tuning.h); below, every x.
TEST_F(PrimeSieve, PrimeCountBoundIsAtLeastPiUpToTwoMillion)
{
  const uint32_t top = 2000000;
  std::vector<bool> composite(top + 1, false);
  uint32_t pi = 0;
  for (uint32_t x = 2; x <= top; x++) {
    if (!composite[x]) {
      pi++;
      for (uint64_t m = (uint64_t)x * x; m <= top; m += x)
        composite[m] = true;
    }
    if (x >= 3 && prime_count_bound(x) < pi)
      FAIL() << "x = " << x << ": bound " << prime_count_bound(x) << " < pi(x) = " << pi;
  }
}

TEST_F(PrimeSieve, TableHoldsTheOddPrimesBelowTheSquareRoot)
{
  prime_generator g;
  init_prime_sieve(g, 5);  // built as for 10: s1 = 4
  ASSERT_EQ(g.sieve_prime_count, 1u);
  EXPECT_EQ(g.sieve_primes[0], 3u);
  fini_prime_sieve(g);

  // s1 = 1001; then 3162278, two blocks of the table sieve (2^21 numbers
  // each); then 169 and 170, where 13 = sqrt(169) is both pre-sieved and
  // the last small prime.
  for (auto [pmax, below] : {std::pair<uint64_t, uint64_t>{1000000, 1000}, {10000000000000ull, 3162277},
                             {168 * 168, 168}, {169 * 169, 169}, {170 * 170, 170}}) {
    init_prime_sieve(g, pmax);
    std::vector<uint64_t> table(g.sieve_primes, g.sieve_primes + g.sieve_prime_count);
    EXPECT_EQ(table, reference_primes(3, below)) << pmax;
    fini_prime_sieve(g);
  }
}

TEST_F(PrimeSieve, SegmentSizeComesFromL2OnceAndIsReportedOnce)
{
  uint32_t saved_l2 = l2_cache_kb;
  int saved_verbose = verbose;
  struct {
    uint32_t l2_kb, bits;
    const char *line;
  } cases[] = {
      {16, 65536, "Using 8Kb for the Sieve of Eratosthenes bitmap.\n"},
      {256, 1048576, "Using 128Kb for the Sieve of Eratosthenes bitmap.\n"},
      {8192, 16777216, "Using 2048Kb for the Sieve of Eratosthenes bitmap.\n"},
      {1u << 22, 16777216, "Using 2048Kb for the Sieve of Eratosthenes bitmap.\n"},
  };
  verbose = 1;
  for (auto c : cases) {
    sieve_bits = 0;
    l2_cache_kb = c.l2_kb;
    testing::internal::CaptureStdout();
    prime_generator g;
    init_prime_sieve(g, 1000);
    fini_prime_sieve(g);
    l2_cache_kb = 16;  // later ranges keep the size and print nothing
    init_prime_sieve(g, 1000);
    fini_prime_sieve(g);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.l2_kb;
    EXPECT_EQ(sieve_bits, c.bits) << c.l2_kb;
  }
  verbose = 0;
  sieve_bits = 0;
  testing::internal::CaptureStdout();
  prime_generator g;
  init_prime_sieve(g, 1000);
  fini_prime_sieve(g);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  l2_cache_kb = saved_l2;
  verbose = saved_verbose;
}

}  // namespace
