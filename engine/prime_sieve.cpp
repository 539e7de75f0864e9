// Prime generator: the odd primes below sqrt(pmax) come from a small table
// (built once per range), the rest from segments of odd numbers crossed off
// by those table primes. A segment is half the L2 cache, so it stays cached
// while it is sieved and walked; sieving primes join only once their square
// reaches the segment, and carry their next multiple from segment to segment.
#include "engine/prime_sieve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/bitmap.h"
#include "common/globals.h"
#include "common/messages.h"

uint32_t sieve_bits = 0;

uint32_t prime_count_bound(uint64_t x)
{
  long double lx = (long double)x;
  return (uint32_t)(PRIME_COUNT_FACTOR * lx / logl(lx) + PRIME_COUNT_SLACK);
}

void init_prime_sieve(prime_generator &g, uint64_t last)
{
  uint64_t x = std::max<uint64_t>(last, 10);
  uint32_t s1 = (uint32_t)(std::sqrt((double)x) + 1);
  uint32_t s2 = (uint32_t)(std::sqrt((double)s1) + 1);

  // Primes below s2 by trial division; they sieve the table below s1.
  uint32_t *small = (uint32_t *)checked_malloc(sizeof(uint32_t) * prime_count_bound(s2));
  uint32_t small_count = 1;
  small[0] = 3;
  for (uint32_t j = 5; j < s2; j += 2) {
    for (uint32_t i = 0;; i++) {
      uint32_t q = small[i];
      if (q * q > j) {
        small[small_count++] = j;
        break;
      }
      if (j % q == 0)
        break;
    }
  }

  // The odd numbers below s1, one block at a time, so that the block being
  // crossed off and read stays in the cache even when the table reaches
  // 2^31 (pmax near 2^62): bit i of a block starting at lo stands for
  // lo + 2i + 1. A block starts as a copy of the pattern of the multiples
  // of 3, 5, 7, 11 and 13 (two fifths of all the crossing off); the other
  // small primes then cross off from q^2 on, as multiples below it have a
  // smaller factor; a block's primes are taken out as soon as it is sieved.
  constexpr uint64_t BLOCK = TABLE_SIEVE_BLOCK;
  constexpr uint32_t BLOCK_WORDS = BLOCK / 128;
  constexpr uint32_t PRESIEVED[] = {3, 5, 7, 11, 13};
  constexpr uint32_t PERIOD = 3 * 5 * 7 * 11 * 13;  // bits of one period of the pattern
  // Bit t of the pattern stands for 2t + 1; one more period's worth of
  // words lets a 64-bit window start anywhere in the first period.
  constexpr uint32_t PATTERN_WORDS = 2 * PERIOD / 64 + 2;
  uint64_t *pattern = (uint64_t *)checked_malloc(PATTERN_WORDS * sizeof(uint64_t));
  std::fill_n(pattern, PATTERN_WORDS, ~(uint64_t)0);
  for (uint32_t q : PRESIEVED)
    for (uint32_t t = (q - 1) / 2; t < 64 * PATTERN_WORDS; t += q)
      pattern[t / 64] &= ~((uint64_t)1 << (t % 64));

  uint64_t *block = (uint64_t *)checked_malloc(BLOCK_WORDS * sizeof(uint64_t));
  g.sieve_primes = (uint32_t *)checked_malloc(sizeof(uint32_t) * prime_count_bound(s1));
  g.sieve_prime_count = 0;
  uint64_t end = 2 * (uint64_t)(s1 / 2);  // every odd number below it is below s1
  for (uint64_t lo = 0; lo < end; lo += BLOCK) {
    uint64_t hi = std::min<uint64_t>(lo + BLOCK, end);
    uint32_t bits = (uint32_t)((hi - lo) / 2), words = (bits + 63) / 64;
    uint32_t offset = (uint32_t)((lo / 2) % PERIOD);
    for (uint32_t w = 0; w < words; w++) {
      uint32_t at = offset / 64, shift = offset % 64;
      block[w] = shift == 0 ? pattern[at] : (pattern[at] >> shift) | (pattern[at + 1] << (64 - shift));
      offset += 64;
      if (offset >= PERIOD)
        offset -= PERIOD;
    }
    if (lo == 0) {
      block[0] &= ~(uint64_t)1;  // 1 is not a prime; the pre-sieved primes are
      for (uint32_t q : PRESIEVED)
        block[0] |= (uint64_t)1 << ((q - 1) / 2);
    }
    if (bits % 64 != 0)
      block[words - 1] &= ((uint64_t)1 << (bits % 64)) - 1;
    for (uint32_t i = 0; i < small_count; i++) {
      uint64_t q = small[i], m = q * q;
      if (q <= PRESIEVED[4])
        continue;
      if (m >= hi)
        break;
      if (m < lo) {
        m = (lo + q - 1) / q * q;  // first multiple in the block
        if (m % 2 == 0)
          m += q;
      }
      for (uint32_t j = (uint32_t)((m - lo) / 2); j < bits; j += (uint32_t)q)
        block[j / 64] &= ~((uint64_t)1 << (j % 64));
    }
    uint32_t *out = g.sieve_primes + g.sieve_prime_count;
    for (uint32_t w = 0; w < words; w++)
      for (uint64_t word = block[w]; word != 0; word &= word - 1)
        *out++ = (uint32_t)(lo + 2 * (64 * (uint64_t)w + (uint64_t)__builtin_ctzll(word)) + 1);
    g.sieve_prime_count = (uint32_t)(out - g.sieve_primes);
  }
  free(pattern);
  free(block);
  free(small);

  g.next_multiple = (uint64_t *)checked_malloc(sizeof(uint64_t) * g.sieve_prime_count);
  g.active_primes = 0;

  if (sieve_bits == 0) {
    uint64_t bits = (uint64_t)l2_cache_kb * 4096;
    sieve_bits = (uint32_t)std::clamp<uint64_t>(bits, SIEVE_BITS_MIN, SIEVE_BITS_MAX);
    if (verbose)
      report(1, "Using %uKb for the Sieve of Eratosthenes bitmap.", sieve_bits / 8192);
  }
}

// Takes further table primes into use for the segment [low, end): all whose
// square is at most end, in blocks of ACTIVATION_STEP, each starting at its
// first odd multiple above low.
static void activate_primes(prime_generator &g, uint64_t low, uint64_t end)
{
  uint32_t before = g.active_primes;
  uint32_t active = before == 0 ? ACTIVATION_STEP : before;
  while (active < g.sieve_prime_count && (uint64_t)g.sieve_primes[active - 1] * g.sieve_primes[active - 1] <= end)
    active += ACTIVATION_STEP;
  if (active > g.sieve_prime_count)
    active = g.sieve_prime_count;
  for (uint32_t i = before; i < active; i++) {
    uint64_t q = g.sieve_primes[i];
    uint64_t v = q * (low / q + 1);
    if ((v & 1) == 0)
      v += q;
    g.next_multiple[i] = v;
  }
  g.active_primes = active;
}

// Crosses off the odd multiples of the active primes in the segment at low.
static void cross_off(prime_generator &g, uint32_t *map, uint64_t low, uint64_t end)
{
  uint32_t words = sieve_bits / 32;
  std::fill_n(map, words, ~0u);
  const uint32_t *sieve_primes = g.sieve_primes;
  uint64_t *next_multiple = g.next_multiple;
  for (uint32_t i = 0; i < g.active_primes; i++) {
    uint64_t v = next_multiple[i];
    if (v >= end)
      continue;
    // q < 2^31 + 1 and j < sieve_bits <= 2^24, so j + q fits 32 bits.
    uint32_t q = sieve_primes[i];
    uint32_t j = (uint32_t)((v - low - 1) / 2);
    for (; j < sieve_bits; j += q)
      map[j / 32] &= ~(1u << (j % 32));
    next_multiple[i] = low + 2 * (uint64_t)j + 1;
  }
}

void prime_sieve(prime_generator &g, uint64_t first, uint64_t last, prime_callback each_prime,
                 batch_callback after_batch, void *ctx)
{
  uint64_t low;
  const uint32_t *sieve_primes = g.sieve_primes;
  const uint32_t sieve_prime_count = g.sieve_prime_count;
  uint32_t last_table_prime = sieve_prime_count ? sieve_primes[sieve_prime_count - 1] : 0;

  if (sieve_prime_count != 0 && first <= last_table_prime) {
    uint32_t i = (uint32_t)(std::lower_bound(sieve_primes, sieve_primes + sieve_prime_count, first) -
                            sieve_primes);
    while (i < sieve_prime_count) {
      uint32_t batch_end = std::min(i + PRIME_BATCH, sieve_prime_count);
      for (; i < batch_end; i++) {
        uint64_t p = sieve_primes[i];
        if (p > last)
          return;
        each_prime(ctx, p);
      }
      if (!after_batch(ctx))
        return;
    }
    low = (uint64_t)last_table_prime + 1;
  } else {
    low = first & ~(uint64_t)1;
  }

  uint32_t *map = make_bitmap(sieve_bits);
  g.active_primes = 0;
  while (low <= last) {
    uint64_t end = low + 2 * (uint64_t)sieve_bits;
    if (g.active_primes < sieve_prime_count)
      activate_primes(g, low, end);
    cross_off(g, map, low, end);

    uint32_t limit = (uint32_t)std::min<uint64_t>(sieve_bits, (last - low + 1) / 2);
    uint32_t j = first_bit(map);
    while (j < limit) {
      uint32_t stop = std::min(j + CANDIDATE_CHUNK, limit);
      do {
        uint64_t p = low + 2 * (uint64_t)j + 1;
        each_prime(ctx, p);
        j = next_bit(map, j + 1);
      } while (j < stop);
      if (!after_batch(ctx)) {
        free(map);
        return;
      }
    }
    low = end;
  }
  free(map);
}

void fini_prime_sieve(prime_generator &g)
{
  free(g.sieve_primes);
  free(g.next_multiple);
  g = prime_generator{};
}
