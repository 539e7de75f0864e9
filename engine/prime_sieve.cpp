// Prime generator: libprimesieve's iterator hands out the primes, a buffer
// at a time; this file only decides where the batches end (see the header).
#include "engine/prime_sieve.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "common/messages.h"

static bool is_odd_prime(uint64_t n)
{
  if (n < 3 || n % 2 == 0)
    return false;
  for (uint64_t q = 3; q * q <= n; q += 2)
    if (n % q == 0)
      return false;
  return true;
}

// The next buffer of primes; false, with the error kept, when the library
// fails.
static bool refill(prime_generator &g)
{
  if (g.at != nullptr)
    g.handed = g.at[-1];
  if (!g.error.set)
    g.generate_next_primes(&g.it);
  if (g.error.set || g.it.is_error || g.it.size == 0) {
    set_error(g.error, "The prime generator (libprimesieve) failed after p=%" PRIu64 ".", g.handed);
    g.at = g.end = nullptr;
    return false;
  }
  g.at = g.it.primes;
  g.end = g.it.primes + g.it.size;
  return true;
}

// Points the iterator at the primes from first (at least 3) and fills its
// first buffer, which near 2^62 takes most of the generator's start-up.
static void start_at(prime_generator &g, uint64_t first, uint64_t last)
{
  first = std::max<uint64_t>(first, 3);
  primesieve_jump_to(&g.it, first, last);
  g.first = first;
  g.handed = first - 1;
  g.at = g.end = nullptr;
  refill(g);
}

// After a failure of the library: above every range, so the loops end.
constexpr uint64_t NO_PRIME = UINT64_MAX;

static inline uint64_t next_prime(prime_generator &g)
{
  if (g.at == g.end && !refill(g))
    return NO_PRIME;
  return *g.at++;
}

void init_prime_sieve(prime_generator &g, uint64_t first, uint64_t last, uint32_t sieve_bits)
{
  // The table bound: the odd primes below s1 = floor(sqrt(max(last, 10))) + 1.
  uint64_t x = std::max<uint64_t>(last, 10);
  uint32_t s1 = (uint32_t)(std::sqrt((double)x) + 1);
  uint64_t t = s1 - 1;  // s1 >= 4, and 3 is prime
  while (!is_odd_prime(t))
    t--;
  g.table_prime = t;

  g.sieve_bits = sieve_bits;

  primesieve_init(&g.it);
  g.started = true;
  if (first <= last)
    start_at(g, first, last);
}

void prime_sieve(prime_generator &g, uint64_t first, uint64_t last, prime_callback each_prime,
                 batch_callback after_batch, void *ctx)
{
  if (first > last)
    return;
  if (g.at == nullptr || std::max<uint64_t>(first, 3) != g.first || g.handed != g.first - 1)
    start_at(g, first, last);
  uint64_t p = next_prime(g);

  // The table primes: batches of PRIME_BATCH primes and one for the rest.
  uint64_t low;
  if (first <= g.table_prime) {
    uint32_t n = 0;
    for (; p <= g.table_prime; p = next_prime(g)) {
      if (p > last)
        return;
      each_prime(ctx, p);
      if (++n == PRIME_BATCH) {
        if (!after_batch(ctx))
          return;
        n = 0;
      }
    }
    if (g.error.set || (n != 0 && !after_batch(ctx)))
      return;
    low = g.table_prime + 1;
  } else {
    low = first & ~(uint64_t)1;
  }

  // Segments of 2 * sieve_bits numbers from low, bit j of one standing for
  // its start + 2j + 1; a batch runs from a prime at bit j to the last
  // prime before bit j + CANDIDATE_CHUNK of the same segment.
  const uint64_t span = 2 * (uint64_t)g.sieve_bits;
  uint64_t segment = 0, stop = 0;
  bool open = false;
  for (; p <= last; p = next_prime(g)) {
    uint64_t offset = p - low, s = offset / span, j = offset % span / 2;
    if (open && (s != segment || j >= stop)) {
      if (!after_batch(ctx))
        return;
      open = false;
    }
    if (!open) {
      segment = s;
      stop = j + CANDIDATE_CHUNK;
      open = true;
    }
    each_prime(ctx, p);
  }
  if (open && !g.error.set)
    after_batch(ctx);  // the last batch: nothing is left to stop
}

void fini_prime_sieve(prime_generator &g)
{
  if (g.started)
    primesieve_free_iterator(&g.it);
  auto generate = g.generate_next_primes;
  g = prime_generator{};
  g.generate_next_primes = generate;
}
