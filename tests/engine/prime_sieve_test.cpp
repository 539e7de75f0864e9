// The prime generator against a plain sieve of the same window and against
// Miller-Rabin near 2^52 and 2^62: every odd prime of [pmin, pmax] exactly
// once, in order; and its batches against those recorded from the segmented
// sieve the program had before, which checkpoints and progress lines follow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/globals.h"
#include "engine/engine_settings.h"
#include "engine/prime_sieve.h"
#include "test_util.h"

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
    produced.clear();
    produced_count = 0;
  }

  // One range as the sieve entry runs it; bits 0 means sized from the L2 cache.
  static std::vector<uint64_t> generate(uint64_t pmin, uint64_t pmax, uint32_t bits, uint64_t table_pmax = 0)
  {
    if (bits == 0)
      bits = sieve_bits_for(engine_settings{});
    prime_generator g;
    init_prime_sieve(g, pmin, table_pmax ? table_pmax : pmax, bits);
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
      {100000000000000ull, 100000000300000ull, 65536, "near 1e14"},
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

TEST_F(PrimeSieve, CountsMatchPiAtKnownPoints)
{
  struct {
    uint64_t x, pi;  // pi(x) counts 2, which the generator never hands out
  } known[] = {{10, 4}, {100, 25}, {1000, 168}, {1000000, 78498}, {10000000, 664579}};
  for (auto k : known) {
    for (uint32_t bits : {4096u, 65536u}) {
      prime_generator g;
      init_prime_sieve(g, 0, k.x, bits);
      produced_count = 0;
      prime_sieve(g, 0, k.x, count_only, count_batch, nullptr);
      fini_prime_sieve(g);
      EXPECT_EQ(produced_count, k.pi - 1) << "x = " << k.x << ", sieve_bits " << bits;
    }
  }
}

// Primes per batch of a range as runs {primes, batches}, recorded from the
// segmented sieve of odd numbers that generated the primes before: its table
// of the odd primes below sqrt(pmax) + 1 in batches of 8192, then segments of
// 2 * sieve_bits numbers cut every 65536 bit positions from their first prime.
struct batch_case {
  uint64_t pmin, pmax;
  uint32_t bits;
  uint64_t table_pmax;  // 0: pmax
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  const char *what;
};

std::vector<std::pair<uint32_t, uint32_t>> batch_runs(const std::vector<uint32_t> &sizes)
{
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t n : sizes)
    if (!runs.empty() && runs.back().first == n)
      runs.back().second++;
    else
      runs.push_back({n, 1});
  return runs;
}

std::vector<uint32_t> sizes;
uint32_t in_batch;
void count_in_batch(void *, uint64_t) { in_batch++; }
bool end_batch(void *)
{
  sizes.push_back(in_batch);
  in_batch = 0;
  return true;
}

TEST_F(PrimeSieve, BatchesEndAtTheSamePrimesAsBefore)
{
  const batch_case cases[] = {
      {0, 9, 4096, 0, {{1, 1}, {2, 1}}, "table {3}, then one segment"},
      {400,
       200000,
       4096,
       0,
       {{8, 1},   {989, 1}, {866, 1}, {822, 1}, {797, 1}, {772, 1}, {761, 2}, {734, 1}, {729, 1},
        {736, 1}, {714, 1}, {713, 1}, {712, 1}, {691, 1}, {706, 1}, {698, 1}, {696, 1}, {686, 1},
        {696, 1}, {675, 1}, {668, 1}, {688, 1}, {673, 1}, {669, 1}, {246, 1}},
       "the end of the table, then a segment a batch"},
      {100001,
       300000,
       4096,
       0,
       {{700, 1}, {702, 1}, {705, 1}, {698, 1}, {697, 1}, {679, 1}, {697, 1}, {666, 1}, {673, 1},
        {676, 1}, {691, 1}, {670, 1}, {666, 1}, {675, 1}, {659, 1}, {682, 1}, {634, 1}, {668, 1},
        {664, 1}, {640, 1}, {674, 1}, {643, 1}, {642, 1}, {646, 1}, {258, 1}},
       "segments from an odd start"},
      {100, 1100000, 65536, 1000000000000ull, {{8192, 9}, {4745, 1}, {7216, 1}},
       "table of a range to 10^12 in batches of 8192"},
      {100000,
       3000000,
       65536,
       0,
       {{10936, 1}, {10388, 1}, {10093, 1}, {9923, 1}, {9713, 1}, {9650, 1}, {9499, 1}, {9403, 1},
        {9383, 1},  {9276, 1},  {9236, 1},  {9141, 1}, {9106, 1}, {9124, 1}, {9033, 1}, {8990, 1},
        {8931, 1},  {8901, 1},  {8908, 1},  {8884, 1}, {8844, 1}, {8761, 1}, {1101, 1}},
       "segments from an even start"},
      {4503599626370496ull,
       4503599628370496ull,
       65536,
       0,
       {{3562, 1}, {3547, 1}, {3724, 1}, {3618, 1}, {3600, 1}, {3678, 1}, {3675, 1}, {3631, 1},
        {3617, 1}, {3669, 1}, {3651, 1}, {3659, 1}, {3569, 1}, {3741, 1}, {3595, 1}, {926, 1}},
       "across 2^52"},
      {4611686018417387903ull,
       4611686018427387903ull,
       2097152,
       0,
       {{3139, 1}, {3088, 1}, {3025, 1}, {3007, 1}, {3087, 1}, {3051, 1}, {3008, 1}, {3093, 1},
        {2908, 1}, {3056, 1}, {3106, 1}, {3041, 1}, {2999, 1}, {3040, 1}, {3009, 1}, {3047, 1},
        {3067, 1}, {3130, 1}, {3016, 1}, {3026, 1}, {3082, 1}, {2993, 1}, {3071, 1}, {3003, 1},
        {3065, 1}, {3094, 1}, {3089, 1}, {3094, 1}, {3005, 1}, {3058, 1}, {3068, 1}, {3037, 1},
        {3079, 1}, {3054, 1}, {3061, 1}, {3023, 1}, {3061, 1}, {3020, 1}, {3045, 1}, {3061, 1},
        {3036, 1}, {2979, 1}, {3031, 1}, {3050, 1}, {3065, 1}, {3021, 1}, {3111, 1}, {3025, 1},
        {3066, 1}, {3088, 1}, {3048, 1}, {3117, 1}, {3124, 1}, {3087, 1}, {3038, 1}, {3104, 1},
        {3111, 1}, {3082, 1}, {3083, 1}, {3024, 1}, {3116, 1}, {3094, 1}, {2994, 1}, {2986, 1},
        {3089, 1}, {3094, 1}, {3065, 1}, {2957, 1}, {2982, 1}, {3075, 1}, {3148, 1}, {3156, 1},
        {3125, 1}, {3067, 1}, {3036, 1}, {3101, 1}, {931, 1}},
       "just below 2^62, 2048 Kb segments (a boundary inside)"},
  };
  for (const batch_case &c : cases) {
    prime_generator g;
    init_prime_sieve(g, c.pmin, c.table_pmax ? c.table_pmax : c.pmax, c.bits);
    sizes.clear();
    in_batch = 0;
    prime_sieve(g, c.pmin, c.pmax, count_in_batch, end_batch, nullptr);
    fini_prime_sieve(g);
    EXPECT_EQ(in_batch, 0u) << c.what << ": primes after the last batch";
    EXPECT_EQ(batch_runs(sizes), c.runs) << c.what;
  }
}

// Deterministic Miller-Rabin for n < 3.3 * 10^24 (the first 13 primes as bases).
bool is_prime_mr(uint64_t n)
{
  static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
  if (n < 2)
    return false;
  for (uint64_t q : bases)
    if (n % q == 0)
      return n == q;
  uint64_t d = n - 1;
  int s = 0;
  while (d % 2 == 0) {
    d /= 2;
    s++;
  }
  auto mul = [n](uint64_t a, uint64_t b) { return (uint64_t)((unsigned __int128)a * b % n); };
  for (uint64_t a : bases) {
    uint64_t x = 1, y = a, e = d;
    for (; e != 0; e >>= 1, y = mul(y, y))
      if (e & 1)
        x = mul(x, y);
    if (x == 1 || x == n - 1)
      continue;
    int r = 1;
    for (; r < s; r++) {
      x = mul(x, x);
      if (x == n - 1)
        break;
    }
    if (r == s)
      return false;
  }
  return true;
}

TEST_F(PrimeSieve, EveryPrimeInOrderAcross2To52AndNear2To62)
{
  const std::pair<uint64_t, uint64_t> windows[] = {
      {(1ull << 52) - 300000, (1ull << 52) + 300000},
      {(1ull << 62) - 600000, (1ull << 62) - 1},
  };
  for (auto [a, b] : windows) {
    std::vector<uint64_t> want;
    for (uint64_t n = a | 1; n <= b; n += 2)
      if (is_prime_mr(n))
        want.push_back(n);
    EXPECT_EQ(generate(a, b, 65536), want) << "[" << a << ", " << b << "]";
  }
}

// A failure of the library (an allocation, say) stops the generator with
// its error instead of ending the range early as if it were complete: what
// was handed out is the range's primes in order, and the error names the
// last of them for the caller to report.
int generator_calls = 0;
void failing_generator(primesieve_iterator *it)
{
  if (++generator_calls < 3) {
    primesieve_generate_next_primes(it);
    return;
  }
  it->is_error = 1;
  it->size = 1;
}

TEST_F(PrimeSieve, LibraryErrorStopsTheGeneratorWithItsError)
{
  generator_calls = 0;
  prime_generator g;
  g.generate_next_primes = failing_generator;
  init_prime_sieve(g, 1000000, 2000000, 65536);
  prime_sieve(g, 1000000, 2000000, collect, count_batch, nullptr);
  ASSERT_TRUE(g.error.set);
  ASSERT_FALSE(produced.empty());
  EXPECT_LT(produced.back(), 2000000u);
  EXPECT_EQ(produced, reference_primes(1000000, produced.back()));
  EXPECT_EQ(std::string(g.error.text),
            "The prime generator (libprimesieve) failed after p=" + std::to_string(produced.back()) + ".");
  fini_prime_sieve(g);
  EXPECT_FALSE(g.error.set);
  EXPECT_EQ(g.generate_next_primes, failing_generator);  // kept for the next range
}

// Half the L2 cache in bits, within 8 Kb .. 2048 Kb; the generator keeps
// the size it is started with.
TEST_F(PrimeSieve, SegmentSizeComesFromL2)
{
  struct {
    uint32_t l2_kb, bits;
  } cases[] = {{16, 65536}, {256, 1048576}, {8192, 16777216}, {1u << 22, 16777216}};
  for (auto c : cases) {
    engine_settings settings;
    settings.l2_cache_kb = c.l2_kb;
    EXPECT_EQ(sieve_bits_for(settings), c.bits) << c.l2_kb;
    prime_generator g;
    init_prime_sieve(g, 3, 1000, sieve_bits_for(settings));
    EXPECT_EQ(g.sieve_bits, c.bits) << c.l2_kb;
    fini_prime_sieve(g);
  }
}

}  // namespace
